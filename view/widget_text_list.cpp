// The text-list widget: the face's data as lines, one of them selected,
// moved by the arrow keys and picked by a click; the helpers build the
// visible lines into the face's text, and the widget's data word keeps the
// first visible row.
#include "datatypes/map.h"
#include "datatypes/series.h"
#include "runtime/rooted.h"
#include "view/dispatch.h"
#include "view/face_facets.h"
#include "view/input_codes.h"
#include "view/script_calls.h"
#include "view/widget_kinds.h"
#include "view/windows.h"

namespace zot::view {

namespace {

void text_list_update(Widget* w) {
  Rooted face(w->face);
  call_helper("make-text-list-ui", &face.cell);
}

i32 item_count(const Cell* data) {
  if (data->is(T_BLOCK) || data->is(T_HASH)) return series::length_at(data);
  if (data->is(T_MAP)) return map::size(data);
  return 0;
}

i32 text_list_event(Widget* w, i32 type, EventRecord* record) {
  Rooted face(w->face);
  if (type == kEventFocus) {
    w->update(w);
    if (face_widget(&face.cell) == w) request_redraw(w);
    return 0;
  }
  if (type != kEventKey && type != kEventClick) return 0;
  const Cell data = facet_value(&face.cell, kFacetData);
  const i32 count = item_count(&data);
  i32 width, height;
  widget_size(w, &width, &height);
  const Cell selected = facet_value(&face.cell, kFacetSelected);
  const i32 old = selected.is(T_INTEGER) ? selected.int_value() : 0;
  i32 sel = old;
  if (type == kEventKey) {
    if (record->code == kKeyUp) {
      if (sel > 1) sel--;
      if (sel - 1 < w->data && w->data > 0) w->data--;
    } else if (record->code == kKeyDown) {
      if (sel < count) sel++;
      if (w->data < sel - height) w->data++;
    } else {
      return 0;
    }
  } else {
    sel = w->data + to_cells(record->y) + 1;
    if (!selected.is(T_INTEGER)) {
      Cell n;
      set_integer(&n, sel);
      set_facet_quiet(&face.cell, kFacetSelected, &n);
    }
  }
  if (sel == old) return 0;
  const Cell before = facet_value(&face.cell, kFacetSelected);
  u32 epoch = widget_epoch();
  bool done = send_code(kEventSelect, w, sel);
  if (widget_epoch() != epoch && face_widget(&face.cell) != w) return 0;
  // A handler of select that chose another row itself has the last word.
  const Cell state = facet_value(&face.cell, kFacetState);
  const Cell now = facet_value(&face.cell, kFacetSelected);
  const bool kept = now.type() == before.type() && now.w1 == before.w1 && now.w2 == before.w2 && now.w3 == before.w3;
  if (!state.is(T_BLOCK) || !kept) return 0;
  Cell n;
  set_integer(&n, sel);
  set_facet_quiet(&face.cell, kFacetSelected, &n);
  w->update(w);
  if (face_widget(&face.cell) != w) return 0;
  request_redraw(w);
  if (!done) send_code(kEventChange, w, sel);
  return 0;
}

void set_up_text_list(Widget* w) {
  w->data = 0;
  w->update(w);
}

}  // namespace

const WidgetKind kTextListKind = {"text-list", nullptr, text_list_event, text_list_update, set_up_text_list};

}  // namespace zot::view
