/*
 * Shared code behind the check and radio kinds. store_mark_text calls a script helper with the
 * face and keeps a string result as the widget's own text, and mark_render paints the face in
 * reverse while focused. mark_event changes the data on a click or Space, then runs the update,
 * asks for a redraw and sends a change. Around each script call, both compare the widget epoch and
 * stop if the face no longer maps to this widget.
 */
#include "view/widget_marks.h"

#include "runtime/rooted.h"
#include "view/dispatch.h"
#include "view/face_facets.h"
#include "view/face_painter.h"
#include "view/input_codes.h"
#include "view/script_calls.h"
#include "view/widget_kinds.h"
#include "view/windows.h"

namespace zot::view {

void store_mark_text(Widget* w, const char* helper) {
  Rooted face(w->face);
  u32 epoch = widget_epoch();
  Rooted text(call_helper(helper, &face.cell));
  // The helper's handlers may have freed the widget.
  if (widget_epoch() != epoch && face_widget(&face.cell) != w) return;
  // A result that is not a string leaves the previous widget text in place.
  if (is_any_string(text.cell.type())) w->widget_text = text.cell.series_node();
}

void mark_render(Canvas& canvas, i32 x, i32 y, Widget* w) {
  render_face(canvas, x, y, w, kPaintEscapes | kPaintSkipText | (has_focus(w) ? kAttrReverse : 0));
}

i32 mark_event(Widget* w, i32 type, EventRecord* record, bool radio) {
  if (type == kEventFocus) {
    request_redraw(w);
    return 0;
  }
  bool trigger = type == kEventClick || (type == kEventKey && record->code == ' ');
  if (!trigger) return 0;
  Rooted face(w->face);
  Cell* data = facet(&face.cell, kFacetData);
  if (!data) return 0;
  // A radio always sets true. A check turns none into true, flips a logic value (true becomes
  // false), and makes any other type false.
  if (radio || data->is(T_NONE)) {
    set_logic(data, true);
  } else if (data->is(T_LOGIC)) {
    set_logic(data, !data->logic_value());
  } else {
    set_logic(data, false);
  }
  u32 epoch = widget_epoch();
  w->update(w);
  // The update may run handlers that free widgets: stop before touching w again.
  if (widget_epoch() != epoch && face_widget(&face.cell) != w) return 0;
  request_redraw(w);
  send_code(kEventChange, w, 0);
  return 0;
}

void set_up_mark(Widget* w) { w->update(w); }

}  // namespace zot::view
