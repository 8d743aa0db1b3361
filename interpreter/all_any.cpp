#include "interpreter/all_any.h"

#include "datatypes/simple.h"
#include "interpreter/eval.h"
#include "interpreter/eval_fast.h"
#include "runtime/stack.h"

namespace zot::interp {

bool all_any_rest(const Cell* code, u32 pos, bool all, Cell* v) {
  while (pos < view_of(code->series_node()).length) {
    pos = eval_next(code, pos, view_of(code->series_node()).length, true);
    if (ZOT_UNLIKELY(runtime::pending())) return false;
    *v = *stack::top_value();
    stack::g_top = stack::g_base + 1;
    if (logic::is_false(v) == all) break;
  }
  return true;
}

}  // namespace zot::interp
