#include "interpreter/reduce_values.h"

#include <cstring>

#include "datatypes/block.h"
#include "datatypes/series.h"
#include "interpreter/compiled_form.h"
#include "interpreter/eval.h"
#include "interpreter/eval_fast.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace zot::interp {

void flush_reduced(u32 more, Cell* out) {
  const u32 n = u32(stack::g_top - (out + 1));
  if (out->is(T_UNSET)) {
    // The block made here at its full size (room for one cell at least, as
    // every block has); a short one's cells copied one by one.
    const u32 room = n + more;
    const mem::Node node = mem::alloc_cells(room ? room : 1);
    mem::Series* s = mem::series_of(node);
    Cell* to = s->cells();
    if (n <= 4) {
      for (u32 i = 0; i < n; i++) to[i] = out[1 + i];
    } else {
      std::memcpy(to, out + 1, std::size_t(n) * sizeof(Cell));
    }
    s->tail = s->head + n * u32(sizeof(Cell));
    make_cell(out, (out->header & ~kCellTypeMask) | T_BLOCK, 0, node, 0);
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

namespace {

// The value at pos when it is taken as it stands: one that evaluates to
// itself, or a word holding a plain value, with no operator after it. It
// needs no frame of its own; the walker (ZOT_EVAL=walk), a trace, and a
// call stack at its limit (where the frame would overflow) take the
// general road.
ZOT_INLINE const Cell* value_as_it_stands(const CodeView& cv, u32 pos) {
  if (ZOT_UNLIKELY(g_tracing || g_walk)) return nullptr;
  const Cell* c = cv.cells + pos;
  const Cell* v = c;
  if ((kNotSelfEvaluating >> c->type()) & 1) {
    if (!c->is(T_WORD)) return nullptr;
    v = bound_value(c);
    if (!v || !plain_value(v)) return nullptr;
  }
  if (infix_op_at(cv, pos + 1, cv.length)) return nullptr;
  if (ZOT_UNLIKELY(stack::g_ctop >= stack::g_call_limit) || ZOT_UNLIKELY(stack::machine_stack_low())) return nullptr;
  return v;
}

}  // namespace

void reduce_rest(const Cell* code, u32 pos) {
  if (compiled::reduce_block(code, pos)) return;
  reduce_of(code, pos, [code](u32 p) {
    const CodeView cv = view_of(code->series_node());
    if (const Cell* v = value_as_it_stands(cv, p)) {
      ZOT_FUZZ_STEP();
      const Cell value = *v;  // a function's argument lives on the stack
      stack::push(&value);
      return p + 1;
    }
    return eval_next(code, p, cv.length, true);
  });
}

}  // namespace zot::interp
