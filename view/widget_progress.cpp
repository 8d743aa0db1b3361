// The progress kind: a bar of "#" that the helpers build into the face's
// text from its data.
#include "runtime/rooted.h"
#include "view/face_painter.h"
#include "view/script_calls.h"
#include "view/widget_kinds.h"

namespace zot::view {

namespace {

void progress_update(Widget* w) {
  Rooted face(w->face);
  call_helper("make-progress-ui", &face.cell);
}

void progress_render(Canvas& canvas, i32 x, i32 y, Widget* w) { render_face(canvas, x, y, w, 0); }

void set_up_progress(Widget* w) { w->update(w); }

}  // namespace

const WidgetKind kProgressKind = {"progress", progress_render, nullptr, progress_update, set_up_progress};

}  // namespace zot::view
