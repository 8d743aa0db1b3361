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

void reduce_rest(const Cell* code, u32 pos) {
  reduce_of(code, pos, [code](u32 p) { return eval_next(code, p, view_of(code->series_node()).length, true); });
}

}  // namespace zot::interp
