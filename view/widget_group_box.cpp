// The group-box kind: its face without its text, a border on its outer
// cells (square or round corners, in the border colour of its options) and
// its text as the title on the top edge.
#include "datatypes/series.h"
#include "view/colours.h"
#include "view/face_facets.h"
#include "view/face_painter.h"
#include "view/widget_kinds.h"

namespace zot::view {

namespace {

void group_box_render(Canvas& canvas, i32 x, i32 y, Widget* w) {
  const ViewWords& words = view_words();
  const u32 corners_sym = words.border_corners, round_sym = words.round, colour_sym = words.border_color,
            color_sym = words.color;
  // The face is painted first without its text, so the border drawn next overwrites its outer
  // cells and the title goes over the top edge.
  render_face(canvas, x, y, w, kPaintSkipText);
  ScreenBuffer& screen = canvas.screen;
  Rect clip = clip_rect(x, y, w, screen.width(), screen.height());
  bool round = false;
  bool coloured = false;
  u32 border = kColourDefault;
  const Cell* options = facet(&w->face, kFacetOptions);
  if (options && options->is(T_BLOCK)) {
    const mem::Series* s = series::buffer_of(options);
    // Each adjacent pair counts as key and value from the block's index; a key at the end has no
    // value and is skipped. A later border-color pair overrides an earlier one.
    for (u32 i = u32(options->series_index()); i + 1 < s->length(); i++) {
      const Cell* k = s->cells() + i;
      const Cell* v = s->cells() + i + 1;
      if (is_word(k, corners_sym) && is_word(v, round_sym)) round = true;
      if (is_word(k, colour_sym) && v->is(T_TUPLE)) {
        border = colour_of(v);
        coloured = true;
      }
    }
  }
  i32 width, height;
  widget_size(w, &width, &height);
  // A widget with no width or height gets no border and no title.
  if (width < 1 || height < 1) return;
  const i32 right = x + width - 1, bottom = y + height - 1;
  // Cells outside the clip rectangle are dropped. Attributes are reset, and the foreground changes
  // only when a colour tuple was given, so it otherwise keeps the face's colour.
  auto put = [&](i32 cx, i32 cy, u32 cp) {
    if (cx < clip.left || cx >= clip.right || cy < clip.top || cy >= clip.bottom) return;
    ScreenCell& c = screen.at(cx, cy);
    c.code_point = cp;
    c.attributes = 0;
    if (coloured) c.foreground = border;
  };
  // The edges stop short of the corners; with a width of 1, right equals x and this loop draws
  // nothing.
  for (i32 cx = x + 1; cx < right; cx++) {
    put(cx, y, 0x2500);
    put(cx, bottom, 0x2500);
  }
  for (i32 cy = y + 1; cy < bottom; cy++) {
    put(x, cy, 0x2502);
    put(right, cy, 0x2502);
  }
  // The corners are drawn last, so on a one-cell-wide box they overwrite the vertical edge.
  put(x, y, round ? 0x256D : 0x250C);
  put(right, y, round ? 0x256E : 0x2510);
  put(x, bottom, round ? 0x2570 : 0x2514);
  put(right, bottom, round ? 0x256F : 0x2518);
  const Cell* text = facet(&w->face, kFacetText);
  if (!text || !text->is(T_STRING)) return;
  TextStyle style;
  style.paint_flags = kPaintEscapes;
  const Cell* font = facet(&w->face, kFacetFont);
  const Cell* colour = font ? field_of(font, color_sym) : nullptr;
  if (colour && colour->is(T_TUPLE)) style.foreground = colour_of(colour);
  // The title starts one cell right of the left corner on the top row, clipped like the border, in
  // the font's color when that is a tuple.
  draw_text(screen, string_source(text), x + 1, y, clip, style);
}

}  // namespace

const WidgetKind kGroupBoxKind = {"group-box", group_box_render, nullptr, nullptr, nullptr};

}  // namespace zot::view
