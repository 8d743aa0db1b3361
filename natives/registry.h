// The natives defined at start-up: each action's and native's word made from
// the table (interpreter/natives.inc), and each native's function put in the
// natives table by its family's register function, under its id.
#pragma once

#include "interpreter/natives.h"
#include "runtime/base.h"

namespace zot::natives {

// Defines the native of the table at index (its id): the table entry, and the
// global word made from the name and spec that the table gives it.
void define_native(u32 index, EntryFn fn);
// Defines a native from its "name [spec]" text: one the table lists must have
// the table's text; tests add their own at an index the table leaves free.
void define_native(u32 index, const char* text, EntryFn fn);

// Defines every action and native (called once at start-up).
void init();

}  // namespace zot::natives
