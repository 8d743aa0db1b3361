// The base kind: a face, or (with `caret` options) the place of another
// face's caret, which it paints nothing for.
#include "datatypes/series.h"
#include "view/face_facets.h"
#include "view/face_painter.h"
#include "view/widget_kinds.h"

namespace zot::view {

namespace {

// The widgets of the faces its options name after `caret` (key/value
// pairs); fn gets each.
template <typename Fn>
bool each_caret_face(const Widget* w, Fn fn) {
  const u32 caret_sym = view_words().caret;
  const Cell* options = facet(&w->face, kFacetOptions);
  if (!options || !options->is(T_BLOCK)) return false;
  const mem::Series* s = series::buffer_of(options);
  const u32 from = u32(options->series_index()), n = s->length() > from ? s->length() - from : 0;
  if (n % 2) return false;
  bool any = false;
  for (u32 i = from; i + 1 < s->length(); i += 2) {
    if (!is_word(s->cells() + i, caret_sym)) continue;
    any = true;
    const Cell* value = s->cells() + i + 1;
    fn(value->is(T_OBJECT) ? face_widget(value) : nullptr);
  }
  return any;
}

void base_render(Canvas& canvas, i32 x, i32 y, Widget* w) {
  if (!(w->flags & kWidgetCaretPlacer)) {
    render_face(canvas, x, y, w, kPaintEscapes);
    return;
  }
  Widget* shown = nullptr;
  each_caret_face(w, [&shown](Widget* c) {
    if (c) shown = c;
  });
  if (shown && has_focus(shown)) canvas.place_caret(x, y);
}

void set_up_base(Widget* w) {
  bool placer = each_caret_face(w, [](Widget* c) {
    if (c) c->flags |= kWidgetCaret;
  });
  if (placer) w->flags |= kWidgetCaretPlacer;
}

}  // namespace

const WidgetKind kBaseKind = {"base", base_render, nullptr, nullptr, set_up_base};

}  // namespace zot::view
