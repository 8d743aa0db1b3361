// The natives table and the action entries, which the evaluator calls
// through; natives/ fills them at start-up. Both are called the same way:
// the caller has pushed a frame and the arguments (the frame base cell is the
// first argument and becomes the result); refs holds one integer per
// refinement of the spec, in spec order: -1 when absent, else the offset in
// cells from the frame base of the refinement's first argument.
#pragma once

#include "runtime/base.h"
#include "runtime/cell.h"
#include "runtime/throw.h"

namespace zot::natives {

using EntryFn = void (*)(const i32* refs);

constexpr u32 kTableSize = 120;

// The ids of the natives, their indexes in the table (natives.inc). The
// evaluator knows a few: the conditionals, which it calls through a path of
// their own, and the comparisons, which the call path runs inline on two
// numbers.
enum Native : u32 {
#define ZOT_ACTION(slot, name, spec)
#define ZOT_NATIVE(id, index, name, spec) id = index,
#include "interpreter/natives.inc"
#undef ZOT_NATIVE
#undef ZOT_ACTION
};
// The evaluator tells the conditionals from every other native by their ids
// alone (an id past kEither is no conditional), and the number natives by a
// 64-bit set.
static_assert(kIf == 1 && kUnless == 2 && kEither == 3, "the conditionals are natives 1 to 3");
static_assert(kEqualQ < 64 && kNotEqualQ < 64 && kLesserQ < 64 && kGreaterQ < 64 && kLesserOrEqualQ < 64 &&
                  kGreaterOrEqualQ < 64,
              "the comparison natives' ids fit the number natives' set");

extern EntryFn g_table[kTableSize + 1];   // by 1-based index
extern const char* g_names[kTableSize + 1];  // the "name [spec]" text of each

// The action entries by slot (1-62): they read the frame and dispatch on the
// type of the first argument.
extern EntryFn g_action_entries[63];

// Calls an entry as the evaluator does: an exit it raises as a C++ throw
// comes back as the pending exit (runtime::pend_thrown).
ZOT_INLINE void run_entry(EntryFn fn, const i32* refs) {
  try {
    fn(refs);
  } catch (const RuntimeThrow& t) {
    runtime::pend_thrown(t);
  }
}

ZOT_INLINE bool exists(u32 index) { return index >= 1 && index <= kTableSize && g_table[index]; }

}  // namespace zot::natives
