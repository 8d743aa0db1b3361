#include "interpreter/reduce_values.h"

#include <cstring>

#include "datatypes/block.h"
#include "datatypes/series.h"
#include "interpreter/eval.h"
#include "interpreter/eval_fast.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace zot::interp {

void flush_reduced(u32 more) {
  Cell* const out = stack::g_base;
  const u32 n = u32(stack::g_top - (out + 1));
  if (out->is(T_UNSET)) {
    block::make_at(out, i32(n + more));
    mem::Series* s = series::buffer_of(out);
    std::memcpy(s->cells(), out + 1, std::size_t(n) * sizeof(Cell));
    s->tail = s->head + n * u32(sizeof(Cell));
  } else if (n) {
    u8* at = mem::alloc_tail_bytes(out->series_node(), n * u32(sizeof(Cell)));
    std::memcpy(at, out + 1, std::size_t(n) * sizeof(Cell));
  }
  stack::g_top = out + 1;
}

void flush_stretch(const Cell* code, u32 pos) {
  const u32 len = view_of(code->series_node()).length;
  flush_reduced(pos < len ? len - pos : 0);
}

void reduce_rest(const Cell* code, u32 pos) {
  reduce_of(code, pos, [code](u32 p) { return eval_next(code, p, view_of(code->series_node()).length, true); });
}

}  // namespace zot::interp
