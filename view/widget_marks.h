// What the check and radio kinds share: a mark before the face's text (the
// widget's own text, built by a helper), reverse video while focused, Space
// or a click setting the data.
#pragma once

#include "view/widget.h"

namespace zot::view {

// Stores the helper's text (a mark and the face's text) as the widget's.
void store_mark_text(Widget* w, const char* helper);
void mark_render(Canvas& canvas, i32 x, i32 y, Widget* w);
// Toggles (check) or sets (radio) the data, then shows it and tells the face.
i32 mark_event(Widget* w, i32 type, EventRecord* record, bool radio);
// The set-up: the update builds the first text.
void set_up_mark(Widget* w);

// A kind's callbacks: its helper and whether it is a radio.
template <const char* Helper>
void mark_update(Widget* w) {
  store_mark_text(w, Helper);
}
template <bool Radio>
i32 mark_event_of(Widget* w, i32 type, EventRecord* record) {
  return mark_event(w, type, record, Radio);
}

}  // namespace zot::view
