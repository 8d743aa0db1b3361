/*
 * Holds the one installed script dispatch and routes events through it after a widget's own event
 * callback.
 */
#include "view/dispatch.h"

#include "view/input_codes.h"
#include "view/windows.h"

namespace zot::view {

namespace {

ScriptDispatchFn g_script = nullptr;

}  // namespace

void set_script_dispatch(ScriptDispatchFn fn) { g_script = fn; }

bool dispatch_event(i32 type, const EventRecord& record, u32 flags) {
  return g_script ? g_script(type, record, flags) : false;
}

bool send_with_record(i32 type, EventRecord& record, u32 flags) {
  Widget* w = static_cast<Widget*>(record.widget);
  if (!w || (w->flags & kWidgetDisabled)) return false;
  u32 epoch = widget_epoch();
  w->event(w, type, &record);
  // A widget epoch that changed during the callback counts as handled, and the face's handlers are
  // skipped.
  if (widget_epoch() != epoch) return true;
  return has_face(w) && dispatch_event(type, record, flags);
}

bool send_to_widget(i32 type, Widget* w, float x, float y, u32 flags) {
  EventRecord record{w, x, y, 0, 0};
  return send_with_record(type, record, flags);
}

bool send_code(i32 type, Widget* w, i32 code) {
  // Unlike send_with_record, this never calls the widget's own callback.
  if (!w || (w->flags & kWidgetDisabled) || !has_face(w)) return false;
  EventRecord record{w, 0, 0, code, 0};
  return dispatch_event(type, record, 0);
}

void send_key(Widget* w, i32 code, u32 flags) {
  if (!w) w = focused_widget();
  if (!w || (w->flags & kWidgetDisabled) || code == 0) return;
  EventRecord record{w, 0, 0, code, 0};
  u32 epoch = widget_epoch();
  if (has_face(w)) {
    // The epoch is checked after each dispatch, so a handler that changes the widgets stops the
    // key before its next step reaches the widget.
    if (dispatch_event(kEventKeyDown, record, flags)) return;
    if (widget_epoch() != epoch) return;
    if (dispatch_event(kEventKey, record, flags)) return;
    if (widget_epoch() != epoch) return;
  }
  w->event(w, kEventKey, &record);
}

}  // namespace zot::view
