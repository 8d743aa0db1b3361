// The backend running Zot code: a function called under a try/all frame
// that puts the stacks back as they were however it ends, the global words
// the backend reads (system/view/awake, TUI-helpers), and switching
// system/view/auto-sync? off around the widgets' updates.
#pragma once

#include "runtime/cell.h"

namespace zot::view {

// Calls the function! with the argument values under a try/all frame. True
// with its answer when it returned; false when it raised an error or threw
// (the error, when one, goes to *answer). A quit request passes on; a halt
// is held (below).
bool call_guarded(const Cell* fn, const Cell* frame_word, const Cell* args, u32 count, Cell* answer);

// A halt (Ctrl+C's request, `halt`) that left the code call_guarded ran,
// outside any catch for it (a dispatcher of the script's own, say), is held
// rather than dropped: the backend finishes the step it is in, dispatching
// nothing more, then passes it on to the script with pass_halt_on (nothing
// when none is held).
bool halt_held();
void hold_halt();
void pass_halt_on();

// A field of the object a global word holds ("TUI-helpers", "make-radio-ui");
// none when either is missing.
Cell global_field(const char* object_word, const char* field);
// A path of fields from system: {"view", "awake"}; none when missing.
Cell system_field(const char* const* path, int count);

// Calls TUI-helpers/name with the face; an error is printed and the answer
// is none.
Cell call_helper(const char* name, const Cell* face);

// While in scope, system/view/auto-sync? is false (then put back).
class AutoSyncOff {
 public:
  AutoSyncOff();
  ~AutoSyncOff();
  AutoSyncOff(const AutoSyncOff&) = delete;
  AutoSyncOff& operator=(const AutoSyncOff&) = delete;

 private:
  Cell saved_;
  bool held_ = false;
};

}  // namespace zot::view
