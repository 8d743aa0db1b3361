/*
 * Paints one widget's face in layers, later layers covering earlier ones: the cleared clip, image
 * cells, wrapped styled text, widget text, the aligned face text, then the Draw hook. A look hook
 * turns the face into a FaceLook first. The default look refuses every widget, so nothing paints
 * until set_face_look installs one.
 */
#include "view/face_painter.h"

#include "view/draw_entries.h"

namespace zot::view {

namespace {

// The default look, which makes render_face return before touching the screen.
bool no_look(Widget*, FaceLook*) { return false; }
FaceLookFn g_look = no_look;
// set_draw_hook(nullptr) turns Draw blocks off, since render_face checks g_draw before calling it.
DrawHookFn g_draw = draw_face_facet;

// The face's image, as cells made for the widget's size, over its colour.
void paint_image_cells(ScreenBuffer& screen, const Widget* w, i32 x, i32 y, Rect clip) {
  const i32 width = w->image_width;
  if (width <= 0 || w->image_cells.empty()) return;
  // Rows are the whole cells over the width, so 10 cells at width 3 make 3 rows and the last cell
  // is never drawn.
  const i32 height = i32(w->image_cells.size() / std::size_t(width));
  for (i32 row = 0; row < height; row++) {
    for (i32 column = 0; column < width; column++) {
      const i32 cx = x + column, cy = y + row;
      if (cx < clip.left || cx >= clip.right || cy < clip.top || cy >= clip.bottom) continue;
      screen.at(cx, cy) = w->image_cells[std::size_t(row) * std::size_t(width) + std::size_t(column)];
    }
  }
}

}  // namespace

// A null hook restores no_look, so g_look is never null when render_face calls it.
void set_face_look(FaceLookFn fn) { g_look = fn ? fn : no_look; }
void set_draw_hook(DrawHookFn fn) { g_draw = fn; }

void render_face(Canvas& canvas, i32 x, i32 y, Widget* w, u32 paint_flags) {
  ScreenBuffer& screen = canvas.screen;
  FaceLook look;
  if (!g_look(w, &look)) return;
  Rect clip = clip_rect(x, y, w, screen.width(), screen.height());
  if (clip.width() < 1 || clip.height() < 1) return;
  // A face covers what is beneath it; without a colour of its own it lets
  // the colour beneath show (a window's backdrop, a coloured panel).
  if (look.coloured) {
    screen.fill_rect(clip.left, clip.top, clip.width(), clip.height(), look.background);
  } else {
    screen.blank_rect(clip.left, clip.top, clip.width(), clip.height());
  }
  paint_image_cells(screen, w, x, y, clip);
  TextStyle style;
  style.paint_flags = paint_flags;
  style.foreground = look.foreground;
  style.background = look.background;
  if (!w->styled_text.empty()) {
    TextSource cells;
    cells.styled = w->styled_text.data();
    cells.length = u32(w->styled_text.size());
    // Styled text always wraps whatever the face's paragraph says; the look's own flags are put
    // back just below for the other texts.
    TextStyle wrap = style;
    wrap.para_flags = kParaWrap;
    draw_text(screen, cells, x, y, clip, wrap);
  }
  style.para_flags = look.para_flags;
  if (look.widget_text.length > 0) draw_text(screen, look.widget_text, x, y, clip, style);
  if (!(paint_flags & kPaintSkipText) && look.text.length > 0) {
    if (look.hint) style.paint_flags |= kAttrDim;
    i32 width, height;
    widget_size(w, &width, &height);
    // The text is aligned within the widget's full size, and the offset is added to x and y, so
    // the clip still cuts whatever lies outside it.
    Rect at = align_text(look.text, width, height, look.para_flags);
    draw_text(screen, look.text, x + at.left, y + at.top, clip, style);
  }
  if (look.draw && g_draw) g_draw(w, screen, x, y, clip, paint_flags);
}

void default_render(Canvas& canvas, i32 x, i32 y, Widget* w) { render_face(canvas, x, y, w, kPaintEscapes); }

}  // namespace zot::view
