#include "view/draw_shapes.h"

#include <algorithm>
#include <vector>

namespace zot::view {

namespace {

bool inside(const Rect& clip, i64 column, i64 row) {
  return column >= clip.left && column < clip.right && row >= clip.top && row < clip.bottom;
}

void plot(const DrawCanvas& canvas, i64 column, i64 row, u32 colour) {
  if (!inside(canvas.clip, column, row) || !canvas.screen->contains(i32(column), i32(row))) return;
  ScreenCell& cell = canvas.screen->at(i32(column), i32(row));
  cell.code_point = kOutlineBlock;
  cell.foreground = colour;
}

// Spaces on the colour from column `from` to `to` (both included) of the
// row, cut to the clip.
void fill_span(const DrawCanvas& canvas, i64 row, i64 from, i64 to, u32 colour) {
  const Rect& c = canvas.clip;
  if (row < c.top || row >= c.bottom) return;
  from = std::max<i64>(from, c.left);
  to = std::min<i64>(to, c.right - 1);
  if (from <= to) canvas.screen->fill_rect(i32(from), i32(row), i32(to - from + 1), 1, colour);
}

u32 box_character(bool left, bool right, bool top, bool bottom) {
  if (top && left) return 0x250C;
  if (top && right) return 0x2510;
  if (bottom && left) return 0x2514;
  if (bottom && right) return 0x2518;
  if (left || right) return 0x2502;
  return 0x2500;
}

// Absolute coordinates with the canvas origin added.
CellPoint moved(const DrawCanvas& canvas, CellPoint p) { return CellPoint{p.x + canvas.x, p.y + canvas.y}; }

// The ellipse's steps by the midpoint method (from the leftmost point of the
// middle row upward): each gives the horizontal and vertical distance of four
// symmetric points from the centre. The error term is kept in 128 bits: its
// products reach past 64 bits for the largest radii.
template <class Step>
void walk_ellipse(i64 a, i64 b, Step&& step) {
  using Wide = __int128;
  const Wide aa = Wide(a) * a, bb = Wide(b) * b;
  i64 x = -a, y = 0;
  Wide err = Wide(x) * (2 * bb + x) + bb;
  do {
    step(-x, y);
    const Wide e2 = 2 * err;
    if (e2 >= (Wide(x) * 2 + 1) * bb) {
      ++x;
      err += (Wide(x) * 2 + 1) * bb;
    }
    if (e2 <= (Wide(y) * 2 + 1) * aa) {
      ++y;
      err += (Wide(y) * 2 + 1) * aa;
    }
  } while (x <= 0);
  // A flat ellipse stops early: its tips are finished straight up and down.
  while (y++ < b) step(0, y);
}

}  // namespace

void draw_box(const DrawCanvas& canvas, const DrawBrush& brush, CellPoint a, CellPoint b) {
  const CellPoint p = moved(canvas, a), q = moved(canvas, b);
  const i64 left = std::min(p.x, q.x), right = std::max(p.x, q.x);
  const i64 top = std::min(p.y, q.y), bottom = std::max(p.y, q.y);
  const Rect& c = canvas.clip;
  const i64 x0 = std::max<i64>(left, c.left), x1 = std::min<i64>(right, c.right - 1);
  const i64 y0 = std::max<i64>(top, c.top), y1 = std::min<i64>(bottom, c.bottom - 1);
  if (x0 > x1 || y0 > y1) return;
  if (brush.fill_on) canvas.screen->fill_rect(i32(x0), i32(y0), i32(x1 - x0 + 1), i32(y1 - y0 + 1), brush.fill);
  if (!brush.pen_on) return;
  for (i64 row = y0; row <= y1; row++) {
    const bool edge_row = row == top || row == bottom;
    for (i64 column = x0; column <= x1; column++) {
      const bool l = column == left, r = column == right;
      if (!edge_row && !l && !r) {
        column = right - 1;  // on to the right edge
        continue;
      }
      ScreenCell& cell = canvas.screen->at(i32(column), i32(row));
      cell.code_point = box_character(l, r, row == top, row == bottom);
      cell.foreground = brush.pen;
    }
  }
}

void draw_line(const DrawCanvas& canvas, u32 colour, CellPoint a, CellPoint b) {
  const CellPoint p = moved(canvas, a), q = moved(canvas, b);
  const i64 dx = q.x - p.x, dy = q.y - p.y;
  const i64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool along_x = adx >= ady;
  const i64 steps = std::max(adx, ady);
  const i64 minor_span = along_x ? ady : adx;
  const i64 major0 = along_x ? p.x : p.y, minor0 = along_x ? p.y : p.x;
  const i64 major_sign = (along_x ? dx : dy) < 0 ? -1 : 1, minor_sign = (along_x ? dy : dx) < 0 ? -1 : 1;
  // Only the steps whose major coordinate lies inside the clip are walked.
  const i64 lo = along_x ? canvas.clip.left : canvas.clip.top;
  const i64 hi = (along_x ? canvas.clip.right : canvas.clip.bottom) - 1;
  i64 first = major_sign > 0 ? lo - major0 : major0 - hi;
  i64 last = major_sign > 0 ? hi - major0 : major0 - lo;
  first = std::max<i64>(first, 0);
  last = std::min(last, steps);
  for (i64 i = first; i <= last; i++) {
    // Step i's minor offset is i x span / steps rounded half up: the cells
    // of the incremental method, found without walking to them.
    const i64 offset = steps == 0 ? 0 : i64((__int128(2) * i * minor_span + steps) / (__int128(2) * steps));
    const i64 major = major0 + major_sign * i, minor = minor0 + minor_sign * offset;
    if (along_x) {
      plot(canvas, major, minor, colour);
    } else {
      plot(canvas, minor, major, colour);
    }
  }
}

void draw_triangle(const DrawCanvas& canvas, const DrawBrush& brush, const CellPoint (&v)[3]) {
  CellPoint s[3] = {moved(canvas, v[0]), moved(canvas, v[1]), moved(canvas, v[2])};
  std::sort(s, s + 3, [](const CellPoint& l, const CellPoint& r) { return l.y < r.y; });
  const CellPoint &first = s[0], &middle = s[1], &last = s[2];
  if (brush.fill_on) {
    const i64 rows = last.y - first.y, upper = middle.y - first.y, lower = last.y - middle.y;
    const i64 from = std::max<i64>(0, canvas.clip.top - first.y);
    const i64 to = std::min<i64>(rows - 1, canvas.clip.bottom - 1 - first.y);
    for (i64 i = from; i <= to; i++) {
      const i64 long_edge = first.x + i64(double(last.x - first.x) * (double(i) / double(rows)));
      i64 short_edge;
      if (i <= upper && upper != 0) {
        short_edge = first.x + i64(double(middle.x - first.x) * (double(i) / double(upper)));
      } else {
        short_edge = middle.x + i64(double(last.x - middle.x) * (double(i - upper) / double(lower)));
      }
      fill_span(canvas, first.y + i, std::min(long_edge, short_edge), std::max(long_edge, short_edge), brush.fill);
    }
  }
  if (!brush.pen_on) return;
  // The edges in face cells again: draw_line adds the origin itself.
  const CellPoint origin{canvas.x, canvas.y};
  auto back = [&](const CellPoint& p) { return CellPoint{p.x - origin.x, p.y - origin.y}; };
  draw_line(canvas, brush.pen, back(first), back(middle));
  draw_line(canvas, brush.pen, back(middle), back(last));
  draw_line(canvas, brush.pen, back(last), back(first));
}

void draw_ellipse(const DrawCanvas& canvas, const DrawBrush& brush, CellPoint centre, i64 a, i64 b) {
  if (a < 0 || b < 0 || a > kMaxEllipseRadius || b > kMaxEllipseRadius) return;
  const CellPoint c = moved(canvas, centre);
  const Rect& clip = canvas.clip;
  if (c.x + a < clip.left || c.x - a >= clip.right || c.y + b < clip.top || c.y - b >= clip.bottom) return;
  if (brush.fill_on && clip.height() > 0) {
    // Each row is filled once, as wide as its outermost point.
    std::vector<i64> widest(std::size_t(clip.height()), -1);
    walk_ellipse(a, b, [&](i64 dx, i64 dy) {
      for (i64 row : {c.y - dy, c.y + dy}) {
        if (row < clip.top || row >= clip.bottom) continue;
        i64& w = widest[std::size_t(row - clip.top)];
        w = std::max(w, dx);
      }
    });
    for (i32 r = 0; r < clip.height(); r++) {
      const i64 w = widest[std::size_t(r)];
      if (w >= 0) fill_span(canvas, clip.top + r, c.x - w, c.x + w, brush.fill);
    }
  }
  if (!brush.pen_on) return;
  walk_ellipse(a, b, [&](i64 dx, i64 dy) {
    plot(canvas, c.x - dx, c.y + dy, brush.pen);
    plot(canvas, c.x + dx, c.y + dy, brush.pen);
    plot(canvas, c.x - dx, c.y - dy, brush.pen);
    plot(canvas, c.x + dx, c.y - dy, brush.pen);
  });
}

}  // namespace zot::view
