// The values of a block's expressions gathered into a new block, as
// `reduce` makes it: written once for the native and the compiled form.
#pragma once

#include "interpreter/eval_fast.h"
#include "runtime/cell.h"

namespace zot::interp {

// Values gathered on the stack before they go into the block: one
// allocation for a small block, one growth check per stretch for a big one.
constexpr u32 kReduceStretch = 256;

// The values gathered on the stack above the current frame's first cell go
// into the block there, made on the first stretch with room for `more`
// cells beyond them (a value takes at least one cell of code, so the
// block's remaining cells bound what is to come). A block made at the end
// gets its exact size.
void flush_reduced(u32 more);

// The stretch is full: its values go into the block, the code from pos on
// bounding what is to come.
void flush_stretch(const Cell* code, u32 pos);

// Called after each value is kept (inline: once per value of every reduce):
// flushes a full stretch.
ZOT_INLINE void reduced_one(const Cell* code, u32 pos) {
  clear_new_line(stack::g_top - 1);
  if (ZOT_UNLIKELY(u32(stack::g_top - (stack::g_base + 1)) == kReduceStretch)) flush_stretch(code, pos);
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
  flush_reduced(0);
}

// The same, each expression by the block's compiled form where it has
// one, else by the walker.
void reduce_rest(const Cell* code, u32 pos);

}  // namespace zot::interp
