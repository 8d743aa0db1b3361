/*
 * Runs case's arms by the walker: case_arms gives case_of eval_next to evaluate each condition,
 * and case_arm_body then skips or runs that arm's body.
 */
#include "interpreter/case_arms.h"

#include "datatypes/block.h"
#include "datatypes/words.h"
#include "interpreter/eval.h"
#include "interpreter/eval_fast.h"
#include "interpreter/natives.h"
#include "runtime/errors.h"
#include "runtime/stack.h"

namespace zot::interp {

bool case_arm_body(const Cell* code, u32& pos, bool all, bool& hit) {
  if (pos >= view_of(code->series_node()).length) raise_error(Err::ScriptNeedValue, words::word(w::case_));
  // A false condition leaves hit as it was and passes over the body, one value, without evaluating
  // it.
  if (!checked_true(stack::g_base)) {
    pos++;  // the body passed over unevaluated
    return false;
  }
  hit = true;
  Cell next = *block::cell_at(code, i32(pos));
  if (next.is(T_BLOCK)) {
    stack::g_top = stack::g_base + 1;
    eval_block(&next, true);
    if (ZOT_UNLIKELY(runtime::pending())) return true;
    pos++;
  } else {
    // A body that is no block is evaluated as one expression; eval_next returns the position after
    // it.
    pos = eval_next(code, pos, view_of(code->series_node()).length, false);
    if (ZOT_UNLIKELY(runtime::pending())) return true;
  }
  // The stack is trimmed back to the result slot, so the next condition starts as the first did.
  stack::g_top = stack::g_base + 1;
  return !all;
}

void case_arms(const Cell* code, u32 pos, bool all, bool& hit) {
  case_of(code, pos, all, hit,
          [code](u32 p) { return eval_next(code, p, view_of(code->series_node()).length, false); });
}

}  // namespace zot::interp
