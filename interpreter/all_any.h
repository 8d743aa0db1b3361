// The expressions of `all` and `any` evaluated in turn until one decides:
// written once for the natives and the compiled form, both running in the
// native's frame with the block as its argument.
#pragma once

#include "runtime/cell.h"

namespace zot::interp {

// The expressions of code from pos on, each evaluated as the native does
// (eval_next, its value kept), v the last one's value: stops at the first
// false one for all, the first true one for any. False on a pending exit.
bool all_any_rest(const Cell* code, u32 pos, bool all, Cell* v);

}  // namespace zot::interp
