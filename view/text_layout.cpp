/*
 * Lays text out into the screen buffer and measures it. draw_text walks characters by display
 * width, wrapping or cutting at the clip. Unless the text carries per-character styles, it reads
 * SGR escape sequences through read_text_escape and apply_sgr_list into a running colour and
 * attribute state. measure_lines, align_text and measure_text give text sizes, alignment offsets
 * and how much text fits a width.
 */
#include "view/text_layout.h"

#include <algorithm>

#include "runtime/unicode.h"

namespace zot::view {

namespace {

// Parameters past this count are dropped.
constexpr u32 kMaxTextParameters = 32;

// The attribute that SGR codes 1-9 set (and 21-29 clear).
u32 sgr_attribute(u32 code) {
  // Indexed by SGR code; code 6 sets nothing.
  static constexpr u32 kBits[10] = {0,         kAttrBold,    kAttrDim, kAttrItalic, kAttrUnderline,
                                    kAttrBlink, 0,           kAttrReverse, kAttrHidden, kAttrStrike};
  return code < 10 ? kBits[code] : 0;
}

void apply_sgr(u32 code, SgrState& s) {
  if (code == 0) {
    s = SgrState{kColourDefault, kColourDefault, 0};
  } else if (code <= 9) {
    s.attributes |= sgr_attribute(code);
  } else if (code >= 21 && code <= 29) {
    s.attributes &= ~sgr_attribute(code - 20);
  } else if ((code >= 30 && code <= 37) || code == 39) {
    // Code 39 gives index 9, the default; codes 90-97 below map to the bright indices 10-17.
    s.foreground = colour_16(code - 30);
  } else if ((code >= 40 && code <= 47) || code == 49) {
    s.background = colour_16(code - 40);
  } else if (code >= 90 && code <= 97) {
    s.foreground = colour_16(code - 80);
  } else if (code >= 100 && code <= 107) {
    s.background = colour_16(code - 90);
  }
}

void apply_sgr_list(const u32* p, u32 count, SgrState& s) {
  // An empty list, as in ESC [ m, resets the state.
  if (count == 0) apply_sgr(0, s);
  for (u32 i = 0; i < count;) {
    bool extended = p[i] == 38 || p[i] == 48;
    u32* target = p[i] == 38 ? &s.foreground : &s.background;
    // 38 or 48 followed by 5 and an index sets a 256-colour value; followed by 2 and three
    // components it sets a true colour. Out-of-range values are consumed but not applied, and with
    // too few parameters the 38 or 48 alone changes nothing. Example: 1;38;5;196 sets bold and
    // foreground index 196.
    if (extended && i + 2 < count && p[i + 1] == 5) {
      if (p[i + 2] <= 255) *target = colour_256(p[i + 2]);
      i += 3;
    } else if (extended && i + 4 < count && p[i + 1] == 2) {
      if (p[i + 2] <= 255 && p[i + 3] <= 255 && p[i + 4] <= 255) *target = colour_rgb(p[i + 2], p[i + 3], p[i + 4]);
      i += 5;
    } else {
      apply_sgr(p[i], s);
      i++;
    }
  }
}

}  // namespace

u32 read_text_escape(const TextSource& text, u32 at, SgrState& state) {
  // 0 means no escape starts here: the text is styled, the escape is its last character, or no '['
  // follows it.
  if (text.styled || at + 1 >= text.length || text.at(at + 1) != '[') return 0;
  u32 params[kMaxTextParameters];
  u32 count = 0, value = 0;
  bool open = false;
  u32 i = at + 2;
  for (; i < text.length; i++) {
    u32 c = text.at(i);
    if (c >= '0' && c <= '9') {
      // The value is kept modulo 65535 so that long digit runs stay bounded.
      value = (value * 10 + (c - '0')) % 65535;
      open = true;
    } else if (c == ';') {
      if (count < kMaxTextParameters) params[count++] = value;
      value = 0;
      open = true;
    } else {
      break;
    }
  }
  if (i >= text.length) return text.length - at;  // cut off: the rest is the sequence
  // A value after a trailing ';' still counts: ESC [ 1 ; m gives 1 and 0, which is bold then
  // reset.
  if (open && count < kMaxTextParameters) params[count++] = value;
  // Any other final character ends the sequence without applying it. For ESC [ 1 ; 3 1 m the
  // answer is 7, the whole sequence.
  if (text.at(i) == 'm') apply_sgr_list(params, count, state);
  return i + 1 - at;
}

void draw_text(ScreenBuffer& screen, const TextSource& text, i32 x, i32 y, Rect clip, const TextStyle& style) {
  bool wrap = style.para_flags & kParaWrap;
  bool escapes = (style.paint_flags & kPaintEscapes) && !text.styled;
  // Masked text shows one "*" per character, whatever its width.
  bool masked = style.paint_flags & kPaintMask;
  // Without styled text, the background is never written, so cells keep what was painted under
  // them.
  SgrState current{style.foreground, style.background, 0};
  // Wrapped lines restart at left (the later of the clip's left and x), while a newline goes back
  // to x.
  i32 left = std::max(clip.left, x);
  i32 column = x, row = y;
  bool rest_of_line = false;  // without wrap, the line went past the right edge
  for (u32 i = 0; i < text.length && row < clip.bottom;) {
    u32 c = text.at(i);
    if (c == '\n') {
      row++;
      column = x;
      rest_of_line = false;
      i++;
      continue;
    }
    if (rest_of_line) {
      i++;
      continue;
    }
    if (escapes && c == 27) {
      u32 n = read_text_escape(text, i, current);
      if (n > 0) {
        i += n;
        continue;
      }
    }
    i32 width = masked ? 1 : unicode::char_width(c);
    if (width == 0) {  // a combining mark has no cell of its own
      i++;
      continue;
    }
    if (column + width > clip.right) {
      if (!wrap) {
        rest_of_line = true;
      } else if (column == left) {
        i++;  // wider than the clip: it never fits
      } else {
        // i is not advanced, so the same character is tried again on the next row.
        row++;
        column = left;
      }
      continue;
    }
    // Characters left of the clip still move the column, so text scrolled left keeps its place.
    if (column < clip.left) {
      column += width;
      i++;
      continue;
    }
    if (row >= clip.top && screen.contains(column, row)) {
      ScreenCell& cell = screen.at(column, row);
      cell.code_point = c;
      if (text.styled) {
        const ScreenCell& s = text.styled[i];
        cell.foreground = s.foreground;
        cell.background = s.background;
        cell.attributes = s.attributes | style.paint_flags;
      } else {
        cell.foreground = current.foreground;
        cell.attributes = current.attributes | style.paint_flags;
      }
      // The cells after a wide character become its continuation half.
      for (i32 k = 1; k < width; k++) {
        if (!screen.contains(column + k, row)) break;
        ScreenCell& half = screen.at(column + k, row);
        half.code_point = 0;
        half.attributes = kAttrContinuation;
      }
    }
    column += width;
    i++;
    // Reaching the right edge wraps or cuts before the next character is read.
    if (column >= clip.right) {
      if (wrap) {
        row++;
        column = left;
      } else {
        rest_of_line = true;
      }
    }
  }
}

TextSize measure_lines(const TextSource& text) {
  // Empty text measures 0 wide and one line.
  TextSize size{0, 1};
  i32 line = 0;
  for (u32 i = 0; i < text.length; i++) {
    u32 c = text.at(i);
    if (c == '\n') {
      size.lines++;
      line = 0;
      continue;
    }
    line += unicode::char_width(c);
    size.width = std::max(size.width, line);
  }
  return size;
}

Rect align_text(const TextSource& text, i32 width, i32 height, u32 para_flags) {
  TextSize size = measure_lines(text);
  i32 dx = 0, dy = 0;
  // Text as wide or as tall as the box gets offset 0 on that axis; centring rounds down, so 3
  // columns in 10 gives dx 3.
  if (size.width < width) {
    if (para_flags & kParaCenter) {
      dx = (width - size.width) / 2;
    } else if (para_flags & kParaRight) {
      dx = width - size.width;
    }
  }
  if (size.lines < height) {
    if (para_flags & kParaMiddle) {
      dy = (height - size.lines) / 2;
    } else if (para_flags & kParaBottom) {
      dy = height - size.lines;
    }
  }
  return Rect{dx, dy, dx + size.width, dy + size.lines};
}

i32 measure_text(const TextSource& text, i32 limit, u32* characters, i32* lines) {
  i32 widest = 0, line = 0, last = 0;
  u32 taken = 0;
  *lines = 1;
  // The walk stops once the current line reaches limit columns; lines counts only the newlines
  // before that point.
  for (u32 i = 0; i < text.length && line < limit; i++) {
    u32 c = text.at(i);
    taken++;
    if (c == '\n') {
      ++*lines;
      line = last = 0;
      continue;
    }
    last = unicode::char_width(c);
    line += last;
    widest = std::max(widest, line);
  }
  // When the last character pushed the width past limit, it is taken back: limit 4 with "abc" and
  // a two-column character gives widest 3 and 3 characters.
  if (widest > limit) {
    widest -= last;
    taken--;
  }
  *characters = taken;
  return widest;
}

}  // namespace zot::view
