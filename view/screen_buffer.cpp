/*
 * Keeps a row-major grid of screen cells and paints rectangles into it, each clipped to the grid.
 */
#include "view/screen_buffer.h"

#include <algorithm>
#include <cstring>

namespace zot::view {

void ScreenBuffer::resize(i32 width, i32 height) {
  // Negative sizes become 0, and the cell count is multiplied in size_t so it cannot overflow i32.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  cells_.resize(std::size_t(width_) * std::size_t(height_));
}

void ScreenBuffer::clear() {
  // All-zero cells are code point 0 (painted as a space), default colours and no attributes.
  if (!cells_.empty()) std::memset(static_cast<void*>(cells_.data()), 0, cells_.size() * sizeof(ScreenCell));
}

namespace {

template <typename Fn>
void each_cell(ScreenBuffer& s, i32 column, i32 row, i32 width, i32 height, Fn fn) {
  // Edges are clamped to the buffer with sums in i64: column -3, width 10 on a 5-wide buffer
  // covers columns 0 to 4.
  i32 left = std::max(column, 0), top = std::max(row, 0);
  i32 right = i32(std::min<i64>(i64(column) + width, s.width()));
  i32 bottom = i32(std::min<i64>(i64(row) + height, s.height()));
  for (i32 y = top; y < bottom; y++)
    for (i32 x = left; x < right; x++) fn(s.at(x, y));
}

}  // namespace

void ScreenBuffer::fill_rect(i32 column, i32 row, i32 width, i32 height, u32 background) {
  each_cell(*this, column, row, width, height, [background](ScreenCell& c) {
    c.code_point = ' ';
    c.background = background;
  });
}

void ScreenBuffer::blank_rect(i32 column, i32 row, i32 width, i32 height) {
  each_cell(*this, column, row, width, height, [](ScreenCell& c) { c.code_point = ' '; });
}

void ScreenBuffer::release() {
  cells_.clear();
  // Unlike resize, this gives the memory back.
  cells_.shrink_to_fit();
  width_ = height_ = 0;
}

}  // namespace zot::view
