// The conditionals called by their word from untraced code (`if`,
// `unless`, `either`): the call the native's own road makes, the literal
// blocks read in place, the branch run in the call's frame.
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

bool checked_true(const Cell* c) {
  if (c->is(T_UNSET)) raise_error(Err::ScriptNoReturn);
  return !logic::is_false(c);
}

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

// The condition is taken as any argument is; the blocks, when they stand in
// the code as literal blocks with no operator after them, are read in place
// and the branch runs in the call's frame (the frame errors name). Anything
// else takes the native's own road.
u32 call_conditional(const Cell& fn, const CallSite& site) {
  using namespace callpath;
  ZOT_ROAD(kConditional);
  Cell* const t0 = stack::g_top;
  stack::push(&fn);
  stack::push_frame(site.name, stack::kHdrInterpStep);
  // The condition takes any value (its type needs no check).
  if (ZOT_UNLIKELY(site.pos >= site.end || site.pos >= view_of(site.code->series_node()).length)) {
    Call c;
    start(c, fn, site.name);
    raise_no_arg(c, 0);
  }
  const u32 past = push_expression(site.code, site.pos, site.end, 0);
  if (ZOT_UNLIKELY(runtime::pending())) return past;
  return conditional_branches(fn, CallSite{site.code, past, site.end, site.name}, t0);
}

}  // namespace zot::interp
