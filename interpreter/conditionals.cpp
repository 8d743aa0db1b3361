// The branches of a conditional (`if`, `unless`, `either`) whose condition
// the compiled form has taken: the call the native's own road makes, the
// literal blocks read in place, the branch run in the call's frame; and
// checked_true, the truth of a condition that must have a value.
#include "datatypes/simple.h"
#include "interpreter/call_path.h"
#include "interpreter/eval.h"
#include "platform/platform.h"

namespace zot::interp {

namespace {

// The branch blocks of a conditional (blocks of them) when they stand at p
// in the code as literal blocks with no operator after them.
ZOT_INLINE bool literal_branches(const CodeView& cv, u32 p, u32 end, u32 blocks) {
  return p + blocks <= end && p + blocks <= cv.length && cv.cells[p].is(T_BLOCK) &&
         (blocks == 1 || cv.cells[p + 1].is(T_BLOCK)) && !infix_op_at(cv, p + blocks, end);
}

// The branch that runs for a condition that is false (falsy) or not:
// either's first or second block, if's (unless's) block when the condition
// is not (is) false. False when none runs.
ZOT_INLINE bool chosen_branch(const Cell& fn, bool falsy, const CodeView& cv, u32 p, u32 blocks, Cell* branch) {
  *branch = cv.cells[p];
  if (blocks == 1) return falsy == (fn.native_index() == natives::kUnless);
  if (falsy) *branch = cv.cells[p + 1];
  return true;
}

}  // namespace

// (Out of line: checked_true is in the loops' hot paths.)
void no_condition() { raise_error(Err::ScriptNoReturn); }

u32 conditional_branches(const Cell& fn, const CallSite& site, Cell* t0) {
  using namespace callpath;
  const u32 blocks = fn.native_index() == natives::kEither ? 2 : 1;
  CodeSource src{site};
  const u32 p = site.pos, end = site.end;
  const CodeView cv = view_of(site.code->series_node());
  if (literal_branches(cv, p, end, blocks)) {
    // either's condition must have a value; if's and unless's may be unset.
    const bool falsy = blocks == 2 ? !checked_true(stack::g_base) : logic::is_false(stack::g_base);
    Cell branch;
    const bool run = chosen_branch(fn, falsy, cv, p, blocks, &branch);
    src.pos = p + blocks;
    if (run) {
      eval_block_here(&branch);
    } else {
      set_none(stack::g_base);
      stack::g_top = stack::g_base + 1;
    }
  } else {
    Call c;
    start(c, fn, site.name);
    for (u32 i = 1; i <= blocks; i++) {
      if (src.take(c, c.sh->types[i], i, true)) {
        if (ZOT_UNLIKELY(runtime::pending())) return src.pos;
        c.sh = &shape_of(c.fn);
      }
    }
    invoke(c, 0);
  }
  // An exit from inside the branch has already unwound the stacks past us.
  if (ZOT_UNLIKELY(runtime::pending())) return src.pos;
  return finish_call({site.code, src.pos, end, site.name}, t0);
}

}  // namespace zot::interp
