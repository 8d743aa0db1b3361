// The shapes of the Draw dialect laid into screen cells: boxes drawn with
// box-drawing characters, lines, triangles and ellipses. Coordinates are a
// face's cells (its origin added here); only cells inside the clip rectangle
// are written, and the work done is bounded by the clip, not by how far off
// a shape reaches.
#pragma once

#include "runtime/base.h"
#include "view/screen_buffer.h"

namespace zot::view {

// Where shapes go: the screen, the absolute cell of the face's 0x0, and the
// cells that may be written (within the screen).
struct DrawCanvas {
  ScreenBuffer* screen;
  i64 x, y;
  Rect clip;
};

// Outlines and fills: outline cells take the pen colour as foreground,
// filled cells become spaces on the fill colour.
struct DrawBrush {
  bool pen_on;
  u32 pen;
  bool fill_on;
  u32 fill;
};

struct CellPoint {
  i64 x, y;
};

constexpr u32 kOutlineBlock = 0x2588;  // full block

// A box with corners a and b (either order; both included): the fill, then
// the outline in box-drawing characters.
void draw_box(const DrawCanvas& canvas, const DrawBrush& brush, CellPoint a, CellPoint b);

// A line from a to b, both ends included, as full blocks in the colour.
void draw_line(const DrawCanvas& canvas, u32 colour, CellPoint a, CellPoint b);

// A triangle: its rows filled (the lowest vertex's row left out), then its
// edges drawn as lines when the pen is on.
void draw_triangle(const DrawCanvas& canvas, const DrawBrush& brush, const CellPoint (&v)[3]);

// An ellipse around the centre with horizontal radius a and vertical radius
// b, by the midpoint method: the fill, then the outline. Radii beyond
// kMaxEllipseRadius draw nothing.
constexpr i64 kMaxEllipseRadius = i64(1) << 20;
void draw_ellipse(const DrawCanvas& canvas, const DrawBrush& brush, CellPoint centre, i64 a, i64 b);

}  // namespace zot::view
