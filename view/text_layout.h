// Text into screen cells: wide characters, line feeds, clipping, wrapping at
// the clip's right edge, and the SGR subset that face text may carry; with
// the measuring and aligning that place a text in a box.
#pragma once

#include "runtime/base.h"
#include "view/screen_buffer.h"

namespace zot::view {

// Characters of a string's units (1, 2 or 4 bytes each), or styled cells,
// which bring their own colours and attributes.
struct TextSource {
  const void* units = nullptr;
  u32 length = 0;
  u8 unit_size = 1;
  const ScreenCell* styled = nullptr;  // used instead of units when set

  u32 at(u32 i) const {
    if (styled) return styled[i].code_point;
    if (unit_size == 1) return static_cast<const u8*>(units)[i];
    if (unit_size == 2) return static_cast<const u16*>(units)[i];
    return static_cast<const u32*>(units)[i];
  }
};

// Paragraph flags.
constexpr u32 kParaRight = 0x01;
constexpr u32 kParaCenter = 0x02;
constexpr u32 kParaMiddle = 0x04;
constexpr u32 kParaBottom = 0x08;
constexpr u32 kParaWrap = 0x20;

// Text-paint flags besides the attribute bits ORed into every text cell.
constexpr u32 kPaintEscapes = 0x1000;    // read escape sequences in the text
constexpr u32 kPaintSkipText = 0x2000;   // do not draw the face's text
constexpr u32 kPaintMask = kAttrMasked;  // paint every character as "*"

struct TextStyle {
  u32 paint_flags = 0;
  u32 para_flags = 0;
  u32 foreground = kColourDefault;
  u32 background = kColourDefault;
};

// The colours and attributes that face text's escape sequences change.
struct SgrState {
  u32 foreground, background, attributes;
};

// Reads the escape sequence at text[at] (an Escape): only Escape "[" counts.
// Returns the characters it takes (0 when it is not one), applying an "m"
// sequence's codes to the state; other finals have no effect.
u32 read_text_escape(const TextSource& text, u32 at, SgrState& state);

// Lays the text out from column x, row y, inside clip, into the screen.
void draw_text(ScreenBuffer& screen, const TextSource& text, i32 x, i32 y, Rect clip, const TextStyle& style);

struct TextSize {
  i32 width;  // the widest line in cells
  i32 lines;
};
// The text's size in cells when laid out without wrapping.
TextSize measure_lines(const TextSource& text);

// Offset of a text in a box of width x height cells by paragraph flags:
// {dx, dy, dx + text width, dy + text height}.
Rect align_text(const TextSource& text, i32 width, i32 height, u32 para_flags);

// Walks the text while its current line is narrower than limit: the widest
// line's width, the characters taken and the lines begun (from 1). A
// character that took the width over the limit is given back.
i32 measure_text(const TextSource& text, i32 limit, u32* characters, i32* lines);

}  // namespace zot::view
