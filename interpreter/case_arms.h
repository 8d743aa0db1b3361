// The arms of `case`: each condition evaluated, the block after the first
// true one (each true one with /all) run. Written once for the native and
// the compiled form. Both run in the native's scratch frame, whose result
// slot takes each value.
#pragma once

#include "runtime/cell.h"

namespace zot::interp {

// After a condition whose value is in the result slot, pos past it: its
// arm's body run when the condition is true (hit set), pos past the body.
// True when case is done (a true condition without /all).
bool case_arm_body(const Cell* code, u32& pos, bool all, bool& hit);

// The arms from pos on, as the native takes them. Returns early on a
// pending exit.
void case_arms(const Cell* code, u32 pos, bool all, bool& hit);

}  // namespace zot::interp
