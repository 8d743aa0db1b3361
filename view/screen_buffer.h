// The screen buffer: a grid of character cells that a frame is painted into
// before it is written to the terminal, with the cell's colour values and
// attribute bits.
#pragma once

#include <vector>

#include "runtime/base.h"

namespace zot::view {

// A colour value: the kind in the top byte, the value in the low 24 bits.
// Kind 0 is the terminal's default, 1 a 16-colour index (0-7, 9 default,
// 10-17 bright), 2 a 256-colour index, 4 true colour (R, G, B from the top).
constexpr u32 kColourDefault = 0;
constexpr u32 colour_16(u32 index) { return (1u << 24) | (index & 0x1F); }
constexpr u32 colour_256(u32 index) { return (2u << 24) | (index & 0xFF); }
constexpr u32 colour_rgb(u32 r, u32 g, u32 b) { return (4u << 24) | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF); }
constexpr u32 colour_kind(u32 colour) { return colour >> 24; }

// Cell attribute bits.
constexpr u32 kAttrBlink = 0x0001;  // kept, never written
constexpr u32 kAttrBold = 0x0002;
constexpr u32 kAttrDim = 0x0004;
constexpr u32 kAttrReverse = 0x0008;
constexpr u32 kAttrUnderline = 0x0010;
constexpr u32 kAttrStrike = 0x0040;
constexpr u32 kAttrItalic = 0x0100;
constexpr u32 kAttrHidden = 0x0200;        // kept, never written
constexpr u32 kAttrContinuation = 0x0400;  // right half of a wide character
constexpr u32 kAttrMasked = 0x0800;        // painted as "*"
constexpr u32 kAttrEscapes = 0x1000;       // laid out with escape sequences read

// The most cells a frame (or a face's image) holds: a terminal may report
// any size, and a window any size; what is past these is not shown.
constexpr i32 kMostColumns = 4096;
constexpr i64 kMostCells = i64(1) << 20;

struct ScreenCell {
  u32 code_point;  // 0 paints as a space
  u32 background;
  u32 foreground;
  u32 attributes;
};

struct Rect {
  i32 left, top, right, bottom;
  i32 width() const { return right - left; }
  i32 height() const { return bottom - top; }
};

class ScreenBuffer {
 public:
  // A buffer of width x height cells; its memory grows only when a
  // dimension does, a smaller size reuses it. The cells are undefined until
  // clear().
  void resize(i32 width, i32 height);
  void clear();
  // Spaces with that background over the rectangle (cut to the buffer);
  // foreground and attributes stay.
  void fill_rect(i32 column, i32 row, i32 width, i32 height, u32 background);
  // Spaces over the rectangle (cut to the buffer); colours and attributes stay.
  void blank_rect(i32 column, i32 row, i32 width, i32 height);
  void release();

  i32 width() const { return width_; }
  i32 height() const { return height_; }
  bool contains(i32 column, i32 row) const { return column >= 0 && row >= 0 && column < width_ && row < height_; }
  ScreenCell& at(i32 column, i32 row) { return cells_[std::size_t(row) * std::size_t(width_) + std::size_t(column)]; }
  const ScreenCell& at(i32 column, i32 row) const {
    return cells_[std::size_t(row) * std::size_t(width_) + std::size_t(column)];
  }

 private:
  std::vector<ScreenCell> cells_;
  i32 width_ = 0;
  i32 height_ = 0;
};

}  // namespace zot::view
