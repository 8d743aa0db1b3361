// The expressions of `all` and `any` evaluated in turn until one decides:
// written once for the natives and the compiled form, both running in the
// native's frame with the block as its argument.
#pragma once

#include "datatypes/simple.h"
#include "interpreter/eval_fast.h"
#include "runtime/stack.h"

namespace zot::interp {

// The expressions of code from pos on, each evaluated as the native does
// by next(pos) (in a frame of its own, its value kept at the top: eval_next,
// or the compiled form's run of the same expression), v the last one's
// value: stops at the first false one for all, the first true one for any.
// False on a pending exit.
template <class Next>
ZOT_INLINE bool all_any_of(const Cell* code, u32 pos, bool all, Cell* v, Next&& next) {
  while (pos < view_of(code->series_node()).length) {
    pos = next(pos);
    if (ZOT_UNLIKELY(runtime::pending())) return false;
    *v = *stack::top_value();
    stack::g_top = stack::g_base + 1;
    if (logic::is_false(v) == all) break;
  }
  return true;
}

// The same, each expression by the walker.
bool all_any_rest(const Cell* code, u32 pos, bool all, Cell* v);

}  // namespace zot::interp
