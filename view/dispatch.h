// Sending events to widgets: the widget's own event callback, then the
// face's handlers in Zot. The backend does not build event values itself:
// the View core installs the function that makes the event of a record and
// runs the handlers, and says whether they answered `done`.
#pragma once

#include "view/widget.h"

namespace zot::view {

// Runs the Zot handlers of an event (type code, record, flag bits) on the
// record's widget's face; true when the answer was `done`. Errors and throws
// stay inside it.
using ScriptDispatchFn = bool (*)(i32 type, const EventRecord& record, u32 flags);
void set_script_dispatch(ScriptDispatchFn fn);

// The installed dispatch; false when none is installed.
bool dispatch_event(i32 type, const EventRecord& record, u32 flags);

// A positional event: nothing when the widget is disabled; else the widget's
// callback, then its face's handlers. True when they answered `done`, or
// when the widget was freed on the way (nothing may reach it any more).
bool send_to_widget(i32 type, Widget* w, float x, float y, u32 flags);
// send_to_widget with a record made already (its widget is the target).
bool send_with_record(i32 type, EventRecord& record, u32 flags);
// A non-positional event (select, change ...): only the face's handlers,
// with the code in the record and no flags; nothing when the widget is
// disabled or has no face.
bool send_code(i32 type, Widget* w, i32 code);

// A key to the widget (null: the focused one): key-down, then key unless
// answered `done`, then the widget's own callback with key unless answered
// `done`. The code is a code point, or with kFlagSpecial a special-key code;
// code 0 sends nothing.
void send_key(Widget* w, i32 code, u32 flags);

}  // namespace zot::view
