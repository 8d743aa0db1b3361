// The window kind: the root of a widget tree, with its window record. It
// paints its colour (a layout's backdrop) over its box; its text, the
// title, has no place on a terminal's cells.
#include "view/colours.h"
#include "view/face_facets.h"
#include "view/widget_kinds.h"
#include "view/windows.h"

namespace zot::view {

namespace {

void window_render(Canvas& canvas, i32 x, i32 y, Widget* w) {
  const Cell colour = facet_value(&w->face, kFacetColor);
  if (!colour.is(T_TUPLE)) return;
  const u32 background = colour_of(&colour);
  if (background == kColourDefault) return;
  i32 width, height;
  widget_size(w, &width, &height);
  canvas.screen.fill_rect(x, y, width, height, background);
}

void set_up_window(Widget* w) {
  make_window(w);
  fit_window(w);
}

}  // namespace

const WidgetKind kWindowKind = {"window", window_render, nullptr, nullptr, set_up_window};

}  // namespace zot::view
