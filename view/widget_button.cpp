// The button kind: its face, in reverse video while it has the focus;
// Space clicks it.
#include "view/dispatch.h"
#include "view/face_painter.h"
#include "view/input_codes.h"
#include "view/widget_kinds.h"
#include "view/windows.h"

namespace zot::view {

namespace {

void button_render(Canvas& canvas, i32 x, i32 y, Widget* w) {
  render_face(canvas, x, y, w, kPaintEscapes | (has_focus(w) ? kAttrReverse : 0));
}

i32 button_event(Widget* w, i32 type, EventRecord* record) {
  if (type != kEventKey) return 0;
  if (record->code == ' ') {
    u32 epoch = widget_epoch();
    send_to_widget(kEventClick, w, 0, 0, 0);
    if (widget_epoch() != epoch) return 0;
  }
  request_redraw(w);
  return 0;
}

}  // namespace

const WidgetKind kButtonKind = {"button", button_render, button_event, nullptr, nullptr};

}  // namespace zot::view
