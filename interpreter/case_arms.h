// The arms of `case`: each condition evaluated, the block after the first
// true one (each true one with /all) run. Written once for the native and
// the compiled form. Both run in the native's scratch frame, whose result
// slot takes each value.
#pragma once

#include "interpreter/eval_fast.h"
#include "runtime/cell.h"

namespace zot::interp {

// After a condition whose value is in the result slot, pos past it: its
// arm's body run when the condition is true (hit set), pos past the body.
// True when case is done (a true condition without /all).
bool case_arm_body(const Cell* code, u32& pos, bool all, bool& hit);

// The arms from pos on, each condition evaluated by next(pos) as the native
// evaluates it (in a frame of its own, its value to the result slot:
// eval_next, or the compiled form's run of the same condition). Returns
// early on a pending exit.
template <class Next>
ZOT_INLINE void case_of(const Cell* code, u32 pos, bool all, bool& hit, Next&& next) {
  while (pos < view_of(code->series_node()).length) {
    if (all) hit = false;
    stack::g_top = stack::g_base + 1;
    pos = next(pos);
    if (ZOT_UNLIKELY(runtime::pending())) return;
    if (case_arm_body(code, pos, all, hit) || ZOT_UNLIKELY(runtime::pending())) return;
  }
}

// The same, each condition by the walker.
void case_arms(const Cell* code, u32 pos, bool all, bool& hit);

}  // namespace zot::interp
