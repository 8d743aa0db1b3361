// What the loop natives and the compiled form's loops share: the count of
// a counted loop, and one round of a body with break and continue landed.
#pragma once

#include <cmath>
#include <cstring>

#include "runtime/cell.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace zot::interp {

// The count of a counted loop (loop, repeat): an integer, or a float
// truncated toward zero and held within the integer range (NaN counts 0).
ZOT_INLINE i64 loop_count(const Cell* c) {
  if (!c->is(T_FLOAT)) return c->int_value();
  const double d = c->float_value();
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return -2147483647 - 1;
  return i64(i32(d));
}

// A count into a word's cell, as set_integer writes it, in two stores of
// a word each: built whole, the cell took a shuffle each round.
ZOT_INLINE void set_count(Cell* c, i64 i) {
  const u64 words[2] = {u64(T_INTEGER), u64(u32(i32(i)))};
  static_assert(sizeof words == sizeof(Cell));
  std::memcpy(static_cast<void*>(c), words, sizeof words);
}

enum class LoopStep { kNormal, kContinue, kBreak, kExit };

// One round of a loop body (run evaluates it into the loop frame's result
// slot; the frame is emptied first). Break and continue land here, pending
// or thrown; every other exit goes on outward: kExit, on which the loop
// returns at once.
template <class Body>
ZOT_INLINE LoopStep loop_round_of(Body&& run) {
  stack::clear_frame();
  try {
    run();
    if (ZOT_UNLIKELY(runtime::pending())) {
      const u32 code = runtime::g_pending;
      if (code != kThrowBreak && code != kThrowContinue) return LoopStep::kExit;
      runtime::take_pending();
      runtime::g_thrown_code = 0;
      return code == kThrowBreak ? LoopStep::kBreak : LoopStep::kContinue;
    }
    return LoopStep::kNormal;
  } catch (const RuntimeThrow& t) {
    if (t.code != kThrowBreak && t.code != kThrowContinue) throw;
    runtime::g_thrown_code = 0;
    return t.code == kThrowBreak ? LoopStep::kBreak : LoopStep::kContinue;
  }
}

}  // namespace zot::interp
