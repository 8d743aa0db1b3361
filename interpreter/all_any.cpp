/*
 * Runs all/any over a block with the walker: each expression is evaluated by eval_next up to the
 * block's full length.
 */
#include "interpreter/all_any.h"

#include "interpreter/eval.h"

namespace zot::interp {

bool all_any_rest(const Cell* code, u32 pos, bool all, Cell* v) {
  return all_any_of(code, pos, all, v,
                    [code](u32 p) { return eval_next(code, p, view_of(code->series_node()).length, true); });
}

}  // namespace zot::interp
