// The values of a block's expressions gathered into a new block, as
// `reduce` makes it: written once for the native and the compiled form.
#pragma once

#include "interpreter/eval_fast.h"
#include "runtime/cell.h"
#include "runtime/memory.h"

namespace zot::interp {

// Values gathered on the stack before they go into the block: one
// allocation for a small block, one growth check per stretch for a big one.
constexpr u32 kReduceStretch = 256;

// The values gathered on the stack above out (the current frame's first
// cell) go into the block there, made on the first stretch with room for
// `more` cells beyond them (a value takes at least one cell of code, so the
// block's remaining cells bound what is to come). A block made at the end
// gets its exact size.
void flush_reduced(u32 more, Cell* out = stack::g_base);

// The stretch is full: its values go into the block, the code from pos on
// bounding what is to come.
void flush_stretch(const Cell* code, u32 pos);

// Called after each value is kept (inline: once per value of every reduce):
// flushes a full stretch.
ZOT_INLINE void reduced_one(const Cell* code, u32 pos) {
  clear_new_line(stack::g_top - 1);
  if (ZOT_UNLIKELY(u32(stack::g_top - (stack::g_base + 1)) == kReduceStretch)) flush_stretch(code, pos);
}

// The last flush, in line: a block of one to four values with none gone
// out in a stretch before (a pair, a node of a tree) made at its size and
// its values copied with no call; any other by flush_reduced.
ZOT_INLINE void finish_reduced() {
  Cell* const out = stack::g_base;
  const u32 n = u32(stack::g_top - (out + 1));
  if (ZOT_UNLIKELY(!out->is(T_UNSET)) || n - 1u >= 4u) {
    flush_reduced(0);
    return;
  }
  const mem::Node node = mem::alloc_cells(n);
  mem::Series* const s = mem::series_of(node);
  Cell* const to = s->cells();
  for (u32 i = 0; i < n; i++) to[i] = out[1 + i];
  s->tail = s->head + n * u32(sizeof(Cell));
  make_cell(out, (out->header & ~kCellTypeMask) | T_BLOCK, 0, node, 0);
  stack::g_top = out + 1;
}

// The expressions of code from pos on, each evaluated as the native does
// by next(pos) (in a frame of its own, its value kept at the top: eval_next,
// or the compiled form's run of the same expression), into the block at
// the current frame's first cell. Returns early on a pending exit.
template <class Next>
ZOT_INLINE void reduce_of(const Cell* code, u32 pos, Next&& next) {
  while (pos < view_of(code->series_node()).length) {
    pos = next(pos);
    if (ZOT_UNLIKELY(runtime::pending())) return;
    reduced_one(code, pos);
  }
  finish_reduced();
}

// The same, each expression by the block's compiled form where it has
// one, else by the walker.
void reduce_rest(const Cell* code, u32 pos);

}  // namespace zot::interp
