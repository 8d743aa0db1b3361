// Conditionals and loops on literal blocks, run by their compiled form: the
// frames the call of the native would push (so errors name the same
// frames), the blocks run by the form in place of eval_block_here, break
// and continue landing as the loop natives land them.
#include <optional>

#include "datatypes/series.h"
#include "datatypes/simple.h"
#include "interpreter/compiled_run.h"
#include "interpreter/all_any.h"
#include "interpreter/case_arms.h"
#include "interpreter/loop_body.h"
#include "interpreter/loop_drivers.h"
#include "interpreter/loops.h"
#include "interpreter/reduce_values.h"
#include "interpreter/switch_cases.h"
#include "platform/platform.h"

namespace zot::interp::compiled {

using Round = LoopStep;

namespace {

// A compiled loop's block, its rounds as the loop drivers take them
// (loop_drivers.h): each by its form in the loop's frame. A form let go
// while the loop runs (made again to gain, Run::remake) gives way between
// rounds to the block's own form, as a loop native takes it (LoopBody).
// kOne: a block of one root of effects (neither flat nor simple), known so
// as the loop starts: each round runs that root without asking the block's
// kind again, and no flat road is tried. kCondition: a while's condition,
// most often flat code, which its rounds then run with no call around it
// (asked of bodies, the question cost more than it saved). kRows: a
// condition whose body may be several roots of effects, their rounds then
// in a row with it (not asked where the body is known to be one root: the
// code of that road would change the registers of a one-root loop's).
template <bool kOne, bool kCondition = false, bool kRows = true>
struct FormRoundsOf {
  FormRoundsOf(const Run& r, const Block& blk, const Block* bd = nullptr)
      : run(r), b(blk), body(bd), own{r.f, &blk.cell, view_of(blk.node).length, blk.stamp, r.nodes, r.kids} {}
  const Run& run;
  const Block& b;
  const Block* body = nullptr;  // a while's condition: its body
  // The rounds' own run of b, made once: its length stands while its stamp
  // does, which each round looks at first (a stale block's rounds take
  // another road).
  const Run own;
  // Block::checks_once: the block's checks held at its last round, and
  // only its flat code ran since.
  bool checked = false;
  // A condition of flat code, its kind read once as the loop starts.
  const bool flat_ = kCondition && b.simple_flat();
  std::optional<LoopBody> anew{};  // the rounds once run.f was let go

  ZOT_INLINE Round round() {
    if (ZOT_UNLIKELY(run.f.retired)) return taken_round();
    if constexpr (kOne) {
      return loop_round_of([&] { own.loop_one_root(b); });
    } else {
      if (kCondition && flat_ && ZOT_LIKELY(!g_tracing && !platform::interrupt_requested() && !Run::stale_block(b))) {
        // By the block's flat code, with no call around it (it cannot
        // raise, nor break or continue); the root it failed in starts the
        // full road.
        ZOT_FUZZ_STEP();
        stack::clear_frame();
        Cell v;
        u32 from = 0;
        if (ZOT_LIKELY(own.flat(checked ? b.unchecked : b.code, &v, &from))) {
          stack::set_only_result(&v);
          checked = b.checks_once;
          return Round::kNormal;
        }
        ZOT_ROAD(kHandRoot);
        checked = false;
        return loop_round_of([&] { own.round_rest(b, from); });
      }
      bool flat = false;
      const Round st = loop_round_of([&] { flat = own.loop_round_here(b, checked); });
      checked = b.checks_once && flat && st == Round::kNormal;
      return st;
    }
  }
  // The kernels take a body of flat code (and a while's condition of it):
  // tried only then (a call per round that cannot serve cost a tenth of
  // some programs' time, through code layout). (A form let go is left at
  // the next round(): counted_rounds refuses it, a while's row runs on.)
  bool counted(Cell* counter, i64& i, i64 n, Round* step, bool until, const Cell* = nullptr) {
    if constexpr (kOne) return false;
    return ZOT_UNLIKELY(b.simple_flat()) && counted_rounds(run.f, b, checked, counter, i, n, until, step);
  }
  // Rounds i to n of a counted loop in a row, its word set to each count
  // (kOne: Run::loop_one_rounds; false: the caller goes on as it would).
  bool rows(Cell* word, i64& i, i64 n, Round* step) {
    if constexpr (kOne) return own.loop_one_rounds(b, word, i, n, step);
    return Run::roots_rows(b) && own.loop_roots_rounds(b, word, i, n, step);
  }
  WhileAt while_rounds(Round* step) {
    if (ZOT_LIKELY(!b.simple_flat() || !body->simple_flat())) {
      // A condition of flat code over a body of several roots: their
      // rounds in a row too, the condition's checks made each round.
      if (!kCondition || !kRows || !flat_ || !Run::roots_rows(*body)) return WhileAt::kNothing;
      checked = false;
      return own.while_roots_rounds(b, *body, step);
    }
    return compiled::while_rounds(run.f, b, *body, b.checks_once, checked, step);
  }
  bool each(Round* step) {
    if constexpr (kOne) return false;
    return ZOT_UNLIKELY(b.simple_flat()) && each_rounds(run.f, b, checked, step);
  }
  void unchecked() { checked = false; }

 private:
  // A round by the block's own form; checked then tells that nothing but
  // these rounds ran since the last.
  ZOT_NOINLINE Round taken_round() {
    if (!anew) anew.emplace(b.cell, body ? &body->cell : nullptr);
    if (!checked) anew->unchecked();
    checked = true;
    return anew->round();
  }
};
using FormRounds = FormRoundsOf<false>;
using ConditionRounds = FormRoundsOf<false, true>;

// A counted loop of one root of effects, apart from framed_loop<true>: its
// rows of rounds change no register of foreach's rounds there.
ZOT_NOINLINE bool counted_one_root(FormRoundsOf<true>& rounds, Cell* word, i64 n) {
  return counted_loop(rounds, word, n);
}

// foreach's next round of one word over a block, a string or a binary:
// the series and the word are read again each round (the body may set
// them; the stack cells stay where they are).
ZOT_INLINE bool foreach_next() {
  Cell* series = stack::g_base - 2;
  const i32 at = series->series_index();
  const mem::Series* s = mem::series_of(series->series_node());
  if (at < 0 || u32(at) >= s->length()) return false;
  // A block's value, a string's char, a binary's byte as an integer.
  Cell v;
  if (series->is(T_BLOCK)) v = s->cells()[at];
  else zot::series::read_element(series, at, &v);
  Cell* word = stack::g_base - 1;
  if (Cell* c = in_place_cell(*word)) *c = v;
  else context::set(word, &v);
  series = stack::g_base - 2;
  series->set_series_index(series->series_index() + 1);
  return true;
}

}  // namespace

// A loop native's rows of rounds of a body of one root of effects: its
// block current, the form not let go, room for its roots (the same at
// every round: each starts on the loop's emptied frame), on the round's own
// run as loop_round makes it.
bool one_root_rows(const Form& f, const Cell* word, i64& i, i64 n, LoopStep* step) {
  const Block& b = f.blocks[0];
  if (ZOT_UNLIKELY(Run::stale_block(b) || f.retired) || ZOT_UNLIKELY(!Run::room(b))) return false;
  const Run r{f, &b.cell, view_of(b.node).length, b.stamp};
  return r.loop_one_rounds(b, word, i, n, step);
}

namespace {

// A leaf's value (a literal, a word's) read in place as operand() reads
// it, a word after it looked at as a pure tree looks (`reduce [none
// none]`); any other pure node by its code. nd: node n of a block end
// long, whose run in() makes only off the road of a leaf.
template <class In>
ZOT_INLINE bool reduced_leaf_in(const Node& nd, u32 n, u32 end, Cell* out, In in) {
  if (nd.op == kLit || nd.op == kLocal || nd.op == kGlobal) {
    if (nd.op == kLit) *out = nd.cell;
    else if (!Run::word_value(nd.op == kLocal ? g_places.fn_values + nd.index : globals() + nd.index, out))
      return false;
    return !nd.follow || !Run::op_after_in(nd, end, in);
  }
  return in().operand(n, out);
}
ZOT_INLINE bool reduced_leaf(const Run& in, u32 n, Cell* out) {
  return reduced_leaf_in(in.node(n), n, in.end, out, [&in]() -> const Run& { return in; });
}

// A value of a reduce added to the block it makes, made with room for it.
// (Its series found again each time: a value's code may have moved it.)
// The cell is copied whole and its new-line flag cleared where it lands:
// cleared in a copy first, the compiler took the cell apart field by field.
ZOT_INLINE void reduced_into(mem::Node made, const Cell& v) {
  mem::Series* const s = mem::series_of(made);
  Cell* const to = s->cells_tail();
  *to = v;
  clear_new_line(to);
  s->tail += u32(sizeof(Cell));
}

// The value of root (node rn), when it is pure now: read with no frame,
// nothing in it can be seen.
ZOT_INLINE bool pure_root(const Run& in, u32 root, const Node& rn, Cell* out) {
  return pure_or_tree(rn.op) && reduced_leaf(in, rn.op == kPure ? in.kid(rn, 0) : root, out);
}

}  // namespace

// A block of effects of the form that stands as compiled, untraced, its
// frame pushed and the interrupt asked about: its roots in that frame,
// without block_here's look at what the caller checked.
ZOT_INLINE void Run::roots_in_frame(const Block& b) const {
  // Held for the collector: the code it runs may drop every other reference.
  Rooted held(b.cell);
  stack::clear_frame();
  NearGuard near;
  if (!b.library) g_near = held;
  // Compiled whole and its stamp standing: its length is its end.
  const Run in{f, &held, b.end, b.stamp, nodes, kids};
  in.block_roots(b, stack::g_base);
}

// A conditional's branch of effects so: in the conditional's frame, which
// the walker's branch clears of its argument.
ZOT_INLINE void Run::branch_here(const Block& b) const {
  ZOT_FUZZ_STEP();
  if (ZOT_UNLIKELY(platform::interrupt_requested()) && !b.library) halt_on_interrupt();
  if (b.nroots != 1) {
    roots_in_frame(b);
    return;
  }
  // Most branches hold one expression: roots_in_frame's run of it as
  // block_roots runs it, Near set at its position at once and no look at
  // the run's end (the block's own).
  Rooted held(b.cell);
  stack::clear_frame();
  NearGuard near;
  const Run in{f, &held, b.end, b.stamp, nodes, kids};
  const u32 root = f.roots[b.root];
  const Node& nd = node(root);
  // (Written whole, then its position: a cell built aside first was put
  // together field by field.)
  if (!b.library) {
    g_near = held;
    g_near.set_series_index(i32(nd.pos));
  }
  ZOT_FUZZ_STEP();
  const u32 p = in.exec_here(root, 0);
  if (ZOT_UNLIKELY(runtime::pending())) return;
  if (ZOT_LIKELY(p == nd.end && !nd.follow && !g_tracing && !stale_block(b))) return;
  in.root_ended(b, nd, p, stack::g_base);
}

// A condition that calls a pure body by its word (`if f :x [...]`): its
// value with no frame, the conditional's own frame counted as pushed, so
// the call has room where the walk's would. False, before any effect, when
// the call must be made in that frame.
ZOT_NOINLINE bool Run::condition_by_pure_call(const Node& kn, Cell* out) const {
  if (kn.follow && op_follows(kn.end)) return false;
  const Cell* held = bound_value(&kn.cell);
  if (!held || !held->is(T_FUNCTION) || !worth_pure_call(kn, *held)) return false;
  ZOT_FUZZ_STEP();
  const Cell fn = *held;
  g_pure_frames++;
  const bool done = pure_value(kn, fn, out);
  g_pure_frames--;
  return done && !out->is(T_UNSET);
}

// A condition that is itself a conditional of a pure condition, its chosen
// branch one pure expression (`either either a [b] [false] [...]`): its
// value with no frame, as its walk would answer. False, before any effect,
// when it must run as the general road runs it.
ZOT_NOINLINE bool Run::condition_by_pure_branch(const Node& kn, Cell* out) const {
  if (ZOT_UNLIKELY(g_tracing) || !holds(kn) || (kn.follow && op_follows(kn.end))) return false;
  const u32 ck = kid(kn, 0);
  Cell cond;
  if (!pure_node(node(ck).op) || !pure_here(ck, &cond) || cond.is(T_UNSET)) return false;
  const bool falsy = logic::is_false(&cond);
  if (kn.op != kEither && falsy != (kn.op == kUnless)) {
    set_none(out);
    return true;
  }
  const Block& b = f.blocks[kn.op == kEither && falsy ? kn.block2 : kn.block];
  if (!b.single_pure || stale_block(b)) return false;
  ZOT_FUZZ_STEP();
  return sub(b).pure_here(kid(node(f.roots[b.root]), 0), out) && !out->is(T_UNSET);
}

// A branch that is one reduce of pure values (`[reduce [none none]]`, a
// leaf of a tree, Block::single_reduce): the block made at its size and
// pushed, with no frame at all; the conditional's, the reduce's and its
// scratch frame counted as pushed, so that at the call stack's limit the
// general road meets the overflow where the walker does. Nothing in it can
// fail or be seen, so a value that is not pure now leaves it, the made
// block dropped, to the frames' road: false, with nothing pushed.
ZOT_NOINLINE bool Run::reduced_branch(const Block& b) const {
#ifdef ZOT_FUZZING
  return false;  // (the fuzz build counts steps where the frames stand)
#endif
  const Node& nd = node(f.roots[b.root]);
  const Block& rb = f.blocks[nd.block];
  Cell* const t0 = stack::g_top;
  if (ZOT_UNLIKELY(g_tracing) || stack::g_ctop + 2 >= stack::g_call_limit || t0 + 4 >= stack::g_arg_limit ||
      stack::machine_stack_low() || stale_block(rb) || !holds(nd) || (nd.follow && sub(b).op_follows(nd.end)))
    return false;
  ZOT_FUZZ_STEP();
  // The block held at t0 while its values are read, made at its size. A
  // leaf is read in place with nothing allocated, so each goes straight
  // into its cell and the length is set once at the end. A value by code,
  // or a word after a leaf not read in a slot, leaves the rest to
  // reduced_values_from (out of line: this loop calls nothing).
  const u32 n = rb.nroots;
  const mem::Node made = mem::alloc_cells(n ? n : 1);
  make_cell(t0, T_BLOCK, 0, made, 0);
  stack::g_top = t0 + 1;
  const u32* const roots = f.roots.data() + rb.root;
  const Node* const ns = nodes;
  const u32* const ks = kids;
  const Cell* const own = g_places.fn_values;
  const Cell* const global = globals();
  mem::Series* const s = mem::series_of(made);
  Cell* const cells = s->cells();
  for (u32 i = 0; i < n; i++) {
    const Node& ln = ns[ks[ns[roots[i]].kid]];
    Cell* const to = cells + i;
    if (ln.op == kLit) {
      *to = ln.cell;
    } else if (ln.op == kLocal || ln.op == kGlobal) {
      const Cell* const v = ln.op == kLocal ? own + ln.index : global + ln.index;
      if (!plain_value(v)) {
        stack::g_top = t0;
        return false;
      }
      *to = *v;
    } else {
      return reduced_values_from(rb, made, i, t0);
    }
    if (ln.follow) {
      if (!ln.block2) return reduced_values_from(rb, made, i, t0);
      if (ln.end < rb.end && op_in_slot(ln.block2, global)) {
        stack::g_top = t0;
        return false;
      }
    }
    clear_new_line(to);
  }
  s->tail = n * u32(sizeof(Cell));
  return true;
}

// reduced_branch's values of block rb from its root i on, into the block
// made (held at t0, its first i cells written): a value by code may
// allocate, so the cells before it are counted first, and the series and
// the globals found again after it.
ZOT_NOINLINE bool Run::reduced_values_from(const Block& rb, mem::Node made, u32 i, Cell* t0) const {
  const u32 n = rb.nroots;
  const u32* const roots = f.roots.data() + rb.root;
  const Cell* global = globals();
  mem::Series* s = mem::series_of(made);
  Cell* cells = s->cells();
  for (; i < n; i++) {
    const u32 k = kid(node(roots[i]), 0);
    const Node& ln = node(k);
    Cell* const to = cells + i;
    if (ln.op == kLit) {
      *to = ln.cell;
    } else if (ln.op == kLocal || ln.op == kGlobal) {
      const Cell* const v = ln.op == kLocal ? g_places.fn_values + ln.index : global + ln.index;
      if (!plain_value(v)) {
        stack::g_top = t0;
        return false;
      }
      *to = *v;
    } else {
      s->tail = i * u32(sizeof(Cell));
      Cell v;
      if (!sub(rb).operand(k, &v)) {
        stack::g_top = t0;
        return false;
      }
      global = globals();
      s = mem::series_of(made);
      cells = s->cells();
      clear_new_line(&v);
      cells[i] = v;
      continue;
    }
    if (ln.follow && (ln.block2 ? ln.end < rb.end && op_in_slot(ln.block2, global) : sub(rb).op_follows(ln.end))) {
      stack::g_top = t0;
      return false;
    }
    clear_new_line(to);
  }
  s->tail = n * u32(sizeof(Cell));
  return true;
}

// Cells up to `to` made ready on the argument stack.
static ZOT_INLINE bool cells_ready(Cell* to) { return ZOT_LIKELY(to < stack::g_arg_limit) || stack::make_ready(to); }

// A branch that is a simple block (values and sets in place): the call's
// cells laid as its road lays them (the function, the condition), its
// frame counted, not pushed, and the block run as here() runs it, by its
// flat code or root by root; when it may not run so (tracing, Ctrl+C, no
// room) the frame's road, which meets those where the walker does. A root
// it stops in pushes the frame, and the block goes on in it from there.
ZOT_NOINLINE u32 Run::simple_branch(const Node& nd, const Block& b, const Cell& cond) const {
#ifdef ZOT_FUZZING
  constexpr bool kFuzzing = true;  // (the fuzz build counts steps where the frames stand)
#else
  constexpr bool kFuzzing = false;
#endif
  Cell* const t0 = stack::g_top;
  if (kFuzzing || ZOT_UNLIKELY(g_tracing) || ZOT_UNLIKELY(platform::interrupt_requested()) ||
      stack::machine_stack_low() || stack::g_ctop + 1 + b.need >= stack::g_call_limit || !cells_ready(t0 + 2 + 4 * u32(b.need) + 8)) {
    // The frame's road, as the conditional's call runs it.
    stack::push(&nd.expect);
    stack::push_frame(&nd.cell, stack::kHdrInterpStep);
    stack::push(&cond);
    block_here(b);
    if (ZOT_UNLIKELY(runtime::pending())) return nd.end;
    return callpath::finish_call({code, nd.end, end, &nd.cell}, t0);
  }
  t0[0] = nd.expect;
  t0[1] = cond;
  stack::g_top = t0 + 2;
  Cell v;
  u32 from = 0;
  g_pure_frames++;
  const bool done = sub(b).simply(b, &v, &from);
  g_pure_frames--;
  if (ZOT_LIKELY(done)) {
    *t0 = v;
    stack::g_top = t0 + 1;
    return nd.end;
  }
  ZOT_ROAD(kHandRoot);
  stack::g_top = t0 + 1;
  stack::push_frame(&nd.cell, stack::kHdrInterpStep);
  stack::g_top = t0 + 2;
  rest_here(b, from);
  if (ZOT_UNLIKELY(runtime::pending())) return nd.end;
  return callpath::finish_call({code, nd.end, end, &nd.cell}, t0);
}

u32 Run::conditional(const Node& nd, u32 flags) const {
  // An operator after the blocks makes them no literal branches: the
  // walker's general road.
  if (!holds(nd) || (nd.follow && op_follows(nd.end))) return walk(nd.pos, flags | kExprNoInfix);
  const u32 ck = kid(nd, 0);
  const Cell& fn = nd.expect;  // (the form does not change while it runs)
  const Cell& name = nd.cell;
  Cell* const t0 = stack::g_top;
  const Node& cn = node(ck);
  Cell cond;
  if (pure_node(cn.op) || (cn.op == kCallFunction && cn.pure_kids && condition_by_pure_call(cn, &cond)) ||
      ((cn.op == kEither || cn.op == kIf || cn.op == kUnless) && condition_by_pure_branch(cn, &cond))) {
    if (pure_node(cn.op) && !pure_here(ck, &cond)) return walk(nd.pos, flags | kExprNoInfix);
    const bool falsy = logic::is_false(&cond);
    const bool run = nd.op == kEither || falsy == (nd.op == kUnless);
    if (!run) {
      Cell none;
      set_none(&none);
      stack::push(&none);
      return nd.end;
    }
    const Block& b = f.blocks[nd.op == kEither && falsy ? nd.block2 : nd.block];
    if (stale_block(b)) return walk(nd.pos, flags | kExprNoInfix);
    if (b.single_pure) {
      ZOT_FUZZ_STEP();
      Cell v;
      if (sub(b).pure_here(kid(node(f.roots[b.root]), 0), &v)) {
        stack::push(&v);
        return nd.end;
      }
    } else if (b.single_reduce && reduced_branch(b)) {
      return nd.end;
    } else if (b.simple) {
      return simple_branch(nd, b, cond);
    }
    // The branch runs in the conditional's frame, as its call makes it.
    stack::push(&fn);
    stack::push_frame(&name, stack::kHdrInterpStep);
    if (!b.nroots || ZOT_UNLIKELY(g_tracing)) {
      stack::push(&cond);
      block_here(b);
    } else {
      branch_here(b);
    }
  } else {
    stack::push(&fn);
    stack::push_frame(&name, stack::kHdrInterpStep);
    const u32 p = expression(ck, 0);
    if (ZOT_UNLIKELY(runtime::pending())) return p;
    if (!on_course(p, node(ck).end) || (nd.follow && op_follows(nd.end)))
      return ZOT_ROAD(kHandBranches), conditional_branches(fn, {code, p, end, &name}, t0);
    // either's condition must have a value (checked_true raises for none);
    // if's and unless's may be unset.
    const Cell* const c = stack::g_base;
    const bool falsy = nd.op == kEither && ZOT_UNLIKELY(c->is(T_UNSET)) ? !checked_true(c) : logic::is_false(c);
    if (nd.op == kEither || falsy == (nd.op == kUnless)) {
      block_here(f.blocks[nd.op == kEither && falsy ? nd.block2 : nd.block]);
    } else {
      set_none(stack::g_base);
      stack::g_top = stack::g_base + 1;
    }
  }
  // An exit from inside the branch has already unwound the stacks past us.
  if (ZOT_UNLIKELY(runtime::pending())) return nd.end;
  return callpath::finish_call({code, nd.end, end, &name}, t0);
}

// A while of two simple blocks (most inner loops are): the native's cells
// laid as its call lays them, its two frames counted, not pushed (as a
// switch's flat case), and the rounds in a row by the blocks' flat code
// from the first. kNoCode, before any effect, when it may not start so.
// When the code stops before the condition is false (a root it failed in,
// an unset condition, Ctrl+C), the frames are pushed and the loop goes on
// in them from there, as the loop's driver takes it.
ZOT_NOINLINE u32 Run::flat_while(const Node& nd, const Block& c, const Block& b) const {
#ifdef ZOT_FUZZING
  return kNoCode;  // (the fuzz build counts steps where the frames stand)
#endif
  // Room as room() finds it for each block in the frames and past the cells.
  const u32 need = c.need > b.need ? c.need : b.need;
  if (ZOT_UNLIKELY(g_tracing) || ZOT_UNLIKELY(platform::interrupt_requested()) || stack::machine_stack_low() ||
      stack::g_ctop + 2 + need >= stack::g_call_limit)
    return kNoCode;
  Cell* const t0 = stack::g_top;
  Cell* const cells = t0 + 3 + 4 * need + 8;
  if (ZOT_UNLIKELY(cells >= stack::g_arg_limit) && !stack::make_ready(cells)) return kNoCode;
  t0[0] = nd.expect;
  t0[1] = c.cell;
  t0[2] = b.cell;
  stack::g_top = t0 + 3;
  const Run rc{f, &c.cell, c.end, c.stamp, nodes, kids};
  bool in_body = false;
  // The rounds after the first skip the checks when the two may.
  const bool once = c.checks_once;
  const Rounds rounds{nullptr, nullptr, 0, once ? c.unchecked : c.code, false,
                      b.code, once ? b.unchecked : b.code, &in_body};
  Cell v;
  u32 from = 0;
  g_pure_frames += 2;
  const bool whole = rc.flat_rounds(c.code, &v, &from, rounds);
  g_pure_frames -= 2;
  if (ZOT_LIKELY(whole && !in_body && !v.is(T_UNSET))) {
    // The condition false: the loop's value.
    set_unset(t0);
    stack::g_top = t0 + 1;
    return nd.end;
  }
  // The native's frames, then the loop from where its code stopped.
  stack::g_top = t0 + 1;
  stack::push_frame(&nd.cell, stack::kHdrInterpStep);
  stack::g_top = t0 + 3;
  stack::push_loop_frame(body_word());
  LoopStep st = LoopStep::kNormal;
  WhileAt at = WhileAt::kBody;  // Ctrl+C after a round of the body: the next round stops
  if (!whole) {
    ZOT_ROAD(kHandRoot);
    const Run& in = in_body ? Run{f, &b.cell, b.end, b.stamp} : rc;
    st = loop_round_of([&] { in.rest_here(in_body ? b : c, from); });
    at = in_body ? WhileAt::kBody : WhileAt::kCondition;
  } else if (!in_body) {
    stack::set_only_result(&v);  // unset: the driver refuses it
    at = WhileAt::kCondition;
  }
  ConditionRounds cond{*this, c, &b};
  FormRounds body{*this, b};
  if (!while_loop(cond, body, at, st)) return nd.end;
  stack::drop_frame();
  set_unset(stack::g_base);
  stack::g_top = stack::g_base + 1;
  return callpath::finish_call({code, nd.end, end, &nd.cell}, t0);
}

namespace {

// Where a row of rounds by a block's flat code stopped, the loop's frame
// pushed now: whole (Ctrl+C after a round: the next stops), its last
// round's value; else the rest of the round, by the full road from the
// root its code failed in.
ZOT_INLINE LoopStep stopped_round(const Run& r, const Block& b, bool whole, const Cell& v, u32 from) {
  if (whole) {
    stack::set_only_result(&v);
    return LoopStep::kNormal;
  }
  ZOT_ROAD(kHandRoot);
  return loop_round_of([&] { r.rest_here(b, from); });
}

}  // namespace

// loop or repeat of a pure count, or until, over a simple block the same:
// its rounds in a row by the block's flat code from the first, the
// native's cells laid and its two frames counted, not pushed; kNoCode,
// before any effect, when it may not start so (no rounds to run too: the
// native's road). When the code stops before the loop is done (a root it
// failed in, an unset value of until's, Ctrl+C), the frames are pushed and
// the loop goes on in them.
ZOT_NOINLINE u32 Run::flat_count(const Node& nd, const Block& b) const {
#ifdef ZOT_FUZZING
  return kNoCode;
#endif
  if (ZOT_UNLIKELY(g_tracing) || ZOT_UNLIKELY(platform::interrupt_requested()) || stack::machine_stack_low() ||
      stack::g_ctop + 2 + b.need >= stack::g_call_limit)
    return kNoCode;
  const bool worded = nd.op == kRepeat;
  const bool until = nd.op == kUntil;
  Cell* counter = nullptr;
  if (worded && !(counter = in_place_cell(f.lits[nd.index]))) return kNoCode;
  Cell count;
  i64 n = INT64_MAX;
  if (!until) {
    // The count, in the native's frame as the walk computes it.
    g_pure_frames++;
    const bool counted = pure(kid(nd, 0), &count);
    g_pure_frames--;
    if (!counted || !(count.is(T_INTEGER) || count.is(T_FLOAT))) return kNoCode;
    n = loop_count(&count);
    if (n < 1) return kNoCode;
  }
  Cell* const t0 = stack::g_top;
  Cell* const cells = t0 + 4 + 4 * u32(b.need) + 8;
  if (ZOT_UNLIKELY(cells >= stack::g_arg_limit) && !stack::make_ready(cells)) return kNoCode;
  Cell* a = t0;
  *a++ = nd.expect;
  if (worded) *a++ = f.lits[nd.index];
  if (!until) *a++ = count;
  *a++ = b.cell;
  stack::g_top = a;
  i64 i = 1;
  if (counter) set_integer(counter, 1);
  const Run r{f, &b.cell, b.end, b.stamp, nodes, kids};
  // The rounds after the first skip the checks when they may.
  const Rounds rounds{counter, &i, n, b.checks_once ? b.unchecked : b.code, until};
  Cell v;
  u32 from = 0;
  g_pure_frames += 2;
  const bool whole = r.flat_rounds(b.code, &v, &from, rounds);
  g_pure_frames -= 2;
  if (ZOT_LIKELY(whole && (until ? !v.is(T_UNSET) && !logic::is_false(&v) : i >= n))) {
    // The last round's value is the loop's.
    *t0 = v;
    stack::g_top = t0 + 1;
    return nd.end;
  }
  // The native's frames, then the loop from where its code stopped.
  stack::g_top = t0 + 1;
  stack::push_frame(&nd.cell, stack::kHdrInterpStep);
  stack::g_top = a;
  stack::push_loop_frame(body_word());
  const LoopStep st = stopped_round(r, b, whole, v, from);
  if (st == LoopStep::kExit) return nd.end;
  // Round i ended as the driver ends one: then the rounds after it.
  FormRounds body{*this, b};
  bool more = true;
  if (until) more = st == LoopStep::kBreak || (st == LoopStep::kNormal && checked_true(stack::g_base)) || until_loop(body);
  else if (st != LoopStep::kBreak) more = counted_loop(body, worded ? t0 + 1 : nullptr, n, i + 1);
  if (!more) return nd.end;
  stack::pop_frame_to_result();
  stack::g_top = stack::g_base + 1;
  return callpath::finish_call({code, nd.end, end, &nd.cell}, t0);
}

// foreach of one word over a block, its body a simple block: the native's
// frame and cells as framed_loop lays them, the loop's frame counted, not
// pushed, and the rounds in a row by the body's flat code from the first.
// kNoCode, before any effect, when it may not start so (no value: the
// native's road). When the code stops before the series' end (a root it
// failed in, Ctrl+C), the loop's frame is pushed and the loop goes on in
// it from there, as the driver takes it.
ZOT_NOINLINE u32 Run::flat_each(const Node& nd, const Block& b, Cell* const t0, u32 p) const {
#ifdef ZOT_FUZZING
  return kNoCode;  // (the fuzz build counts steps where the frames stand)
#endif
  // The native's arguments, then foreach's series and word (below where
  // the loop's frame goes).
  Cell* const base = stack::g_base;
  Cell* const series = base + 4;
  Cell* const word = in_place_cell(base[5]);
  if (!word || !series->is(T_BLOCK) || ZOT_UNLIKELY(g_tracing) || stale_block(b) || f.retired ||
      stack::machine_stack_low() || stack::g_ctop + 1 + b.need >= stack::g_call_limit)
    return kNoCode;
  Cell* const cells = base + 6 + 4 * u32(b.need) + 8;
  if (ZOT_UNLIKELY(cells >= stack::g_arg_limit) && !stack::make_ready(cells)) return kNoCode;
  if (!each_step(series, word)) return kNoCode;
  stack::g_top = base + 6;
  const Run r{f, &b.cell, b.end, b.stamp, nodes, kids};
  // The rounds after the first skip the checks when they may.
  const u32 again = b.checks_once ? b.unchecked : b.code;
  const Rounds rounds{nullptr, nullptr, 0, again, false, again, again, nullptr, word, series};
  Cell v;
  u32 from = 0;
  g_pure_frames++;
  const bool whole = r.flat_rounds(b.code, &v, &from, rounds);
  g_pure_frames--;
  if (ZOT_LIKELY(whole) &&
      (series->series_index() < 0 || u32(series->series_index()) >= mem::series_of(series->series_node())->length())) {
    // The last round's value is the loop's.
    stack::set_only_result(&v);
    return callpath::finish_call({code, p, end, &nd.cell}, t0);
  }
  // The loop's frame, then the loop from where its code stopped.
  stack::g_top = base + 6;
  stack::push_loop_frame(body_word());
  set_unset(stack::g_base);
  const LoopStep st = stopped_round(r, b, whole, v, from);
  if (st == LoopStep::kExit) return p;
  FormRounds body{*this, b};
  if (st != LoopStep::kBreak && !foreach_loop(body, foreach_next)) return p;
  stack::pop_frame_to_result();
  stack::g_top = base + 1;
  return callpath::finish_call({code, p, end, &nd.cell}, t0);
}

u32 Run::loop(const Node& nd, u32 flags) const {
  const Block& body = f.blocks[nd.op == kWhile ? nd.block2 : nd.block];
  if (!holds(nd) || stale_block(body) || (nd.op == kWhile && stale_block(f.blocks[nd.block])) ||
      (nd.follow && op_follows(nd.end)))
    return walk(nd.pos, flags | kExprNoInfix);
  ZOT_FUZZ_STEP();
  if (body.simple_flat()) {
    // Most inner loops: their rounds by their flat code from the first.
    u32 p = kNoCode;
    if (nd.op == kWhile && f.blocks[nd.block].simple_flat()) p = flat_while(nd, f.blocks[nd.block], body);
    else if (nd.op == kUntil || ((nd.op == kLoop || nd.op == kRepeat) && pure_node(node(kid(nd, 0)).op)))
      p = flat_count(nd, body);
    if (p != kNoCode) return p;
  }
  // The cells the native's arguments and foreach's state take, made ready
  // at once so that none is asked for again (no room: the walker's road,
  // which meets stack-overflow where it comes).
  Cell* const t0 = stack::g_top;
  if (ZOT_UNLIKELY(t0 + 8 >= stack::g_arg_limit) && !stack::make_ready(t0 + 8))
    return walk(nd.pos, flags | kExprNoInfix);
  return framed_loop(nd, body, t0);
}

// A loop in the native's frames: its arguments laid on cells made ready
// (loop), then its rounds by the driver of its kind. Apart from loop, so
// that a loop taken by its flat code pays none of this one's frame. A body
// of one root of effects takes a copy of its own (kOne), so that the
// others' drivers keep their code.
template <bool kOne>
ZOT_NOINLINE u32 Run::framed_loop(const Node& nd, const Block& body, Cell* const t0) const {
  if constexpr (!kOne) {
    if (!body.simple && body.nroots == 1) return framed_loop<true>(nd, body, t0);
  }
  const Cell fn = nd.expect;
  const Cell name = nd.cell;
  *t0 = fn;
  stack::g_top = t0 + 1;
  stack::push_frame(&name, stack::kHdrInterpStep);
  u32 p = nd.pos + 1;
  const bool worded = nd.op == kRepeat || nd.op == kForeach;
  if (worded) {
    *stack::g_top++ = f.lits[nd.index];
    p++;
  }
  u32 blocks_at = p;
  if (nd.op == kLoop || worded) {
    // The count, then the body: read by the walker when the count's
    // expression left it elsewhere.
    const u32 k = kid(nd, 0);
    Cell v;
    if (pure_node(node(k).op) && pure(k, &v)) {
      *stack::g_top++ = v;
      p = node(k).end;
    } else {
      p = expression(k, 0);
      if (ZOT_UNLIKELY(runtime::pending())) return p;
    }
    const u32 param = worded ? 1 : 0;
    const Cell* count = stack::g_top - 1;
    // foreach takes any value as its series (the native checks it).
    if (ZOT_UNLIKELY(nd.op != kForeach && !count->is(T_INTEGER) && !count->is(T_FLOAT)))
      callpath::raise_expect(fn, &name, param, count);
    blocks_at = node(k).end;
    if (!on_course(p, blocks_at)) {
      const CodeView cv = view_of(code->series_node());
      if (ZOT_UNLIKELY(p >= end || p >= cv.length)) callpath::raise_no_arg(fn, &name, param + 1);
      p = eval_expression(code, p, end, kExprPush);
      if (ZOT_UNLIKELY(runtime::pending())) return p;
      const Cell* b = stack::g_top - 1;
      if (!b->is(T_BLOCK)) callpath::raise_expect(fn, &name, param + 1, b);
      const i32 refs[1] = {-1};
      natives::run_entry(natives::g_table[fn.native_index()], refs);
      if (ZOT_UNLIKELY(runtime::pending())) return p;
      return callpath::finish_call({code, p, end, &name}, t0);
    }
    // (A count of code run: the cells above the top were made ready
    // before it, and those stay ready.)
  }
  if (nd.op == kWhile) *stack::g_top++ = f.blocks[nd.block].cell;
  *stack::g_top++ = body.cell;
  p = nd.end;
  Cell* const b = stack::g_base;  // the native's arguments
  if (nd.op == kForeach && !(b[0].is(T_WORD) && (b[1].is(T_BLOCK) || b[1].is(T_STRING) || b[1].is(T_BINARY)))) {
    // Another kind of series, or none: the native's own road.
    const i32 refs[1] = {-1};
    natives::run_entry(natives::g_table[fn.native_index()], refs);
    if (ZOT_UNLIKELY(runtime::pending())) return p;
    return callpath::finish_call({code, p, end, &name}, t0);
  }
  i64 n = INT64_MAX;  // forever's
  if (nd.op == kLoop || nd.op == kRepeat) {
    n = loop_count(b + (nd.op == kRepeat ? 1 : 0));
    if (n < 1) {
      set_none(b);
      stack::g_top = b + 1;
      return callpath::finish_call({code, p, end, &name}, t0);
    }
  }
  if (nd.op == kForeach) {
    // Below the loop frame, as the native keeps them: no count (one word),
    // the series at its position, the word.
    set_integer(b + 3, 0);
    b[4] = b[1];
    b[5] = b[0];
    stack::g_top = b + 6;
    if constexpr (!kOne) {
      if (body.simple_flat()) {
        // Most inner foreach loops: their rounds by their flat code from the first.
        const u32 q = flat_each(nd, body, t0, p);
        if (q != kNoCode) return q;
      }
    }
  }
  stack::push_loop_frame(body_word());
  if (nd.op == kForeach) set_unset(stack::g_base);
  FormRoundsOf<kOne> rounds{*this, body};
  bool more;
  switch (nd.op) {
    case kWhile: {
      FormRoundsOf<false, true, !kOne> cond{*this, f.blocks[nd.block], &body};
      if (!while_loop(cond, rounds)) return p;
      stack::drop_frame();
      set_unset(b);
      stack::g_top = b + 1;
      return callpath::finish_call({code, p, end, &name}, t0);
    }
    case kUntil:
      more = until_loop(rounds);
      break;
    case kLoop: case kForever:
      if constexpr (kOne) more = counted_one_root(rounds, nullptr, n);
      else more = counted_loop(rounds, nullptr, n);
      break;
    case kForeach:
      more = foreach_loop(rounds, foreach_next);
      break;
    default:  // kRepeat
      if constexpr (kOne) more = counted_one_root(rounds, b, n);
      else more = counted_loop(rounds, b, n);
      break;
  }
  if (!more) return p;
  stack::pop_frame_to_result();
  stack::g_top = b + 1;
  return callpath::finish_call({code, p, end, &name}, t0);
}

// The call of a native on a literal block of the form, as the walker
// makes it: the native's frame, the block its argument (held there).
// Null, before any effect, when the walker is to take the expression.
// (Inline: it opens every reduce, all, any and case of the form.)
ZOT_INLINE Cell* Run::open_block_call(const Node& nd, const Block& b) const {
  if (!holds(nd) || stale_block(b) || (nd.follow && op_follows(nd.end))) return nullptr;
  ZOT_FUZZ_STEP();
  stack::push(&nd.expect);
  stack::push_frame(&nd.cell, stack::kHdrInterpStep);
  return stack::push(&b.cell);
}

// The roots of a block of the form (a literal block of all, any, reduce or
// case, held at the native's argument), taken in turn while the code at
// the position they are asked for is as compiled: else the walker takes
// that expression and every one after it, as the native would.
namespace {

struct Roots {
  const Run& in;
  const Block& b;
  u32 i = 0;
  bool synced = true;
  // The root standing at pos, next in turn; kNoCode: the walker's.
  u32 at(u32 pos) {
    if (ZOT_LIKELY(synced) && i < b.nroots) {
      const u32 root = in.f.roots[b.root + i];
      if (in.on_course(pos, in.node(root).pos)) {
        i++;
        return root;
      }
    }
    if (synced) ZOT_ROAD(kHandNativeLoop);
    synced = false;
    return kNoCode;
  }
};

}  // namespace

// all or any of a literal block: the native's call (its frame, the block
// as its argument), each expression run by the form in the frame the
// native evaluates it in, the walker going on where the form cannot.
u32 Run::all_any(const Node& nd, u32 flags) const {
  const Block& b = f.blocks[nd.block];
  const bool all = nd.op == kAllRun;
  Cell* const t0 = stack::g_top;
  Cell* const base = open_block_call(nd, b);
  if (!base) return walk(nd.pos, flags | kExprNoInfix);
  const Run in{f, base, view_of(b.node).length, b.stamp};
  Roots roots{in, b};
  Cell v;
  set_none(&v);
  const bool done = all_any_of(base, b.start, all, &v, [&](u32 pos) {
    const u32 root = roots.at(pos);
    if (root == kNoCode) return eval_next(base, pos, view_of(base->series_node()).length, true);
    stack::push_interpreted_native_frame(body_word());
    const u32 p = in.expression(root, 0);
    if (ZOT_LIKELY(!runtime::pending())) stack::pop_frame();
    return p;
  });
  if (!done) return nd.end;
  // all: none at a false one, else the last; any: the first true one, else none.
  if (logic::is_false(&v)) set_none(&v);
  stack::set_only_result(&v);
  return callpath::finish_call({code, nd.end, end, &nd.cell}, t0);
}

namespace {

// The values of block b's expressions from its root i on (at pos in in's
// code) into the block at the scratch frame's first cell, as the native
// gathers them: each run by the form in the frame the native evaluates it
// in, the walker going on where the code is no longer as compiled. check:
// whether the code is to be looked at before root i (after anything that
// may have run Zot code). Returns early on a pending exit. Written once,
// inline in both of its callers. kInRoom: the caller found room for each
// expression's frame (the call stack's limit and the machine stack, which
// stand where they were after each expression), which is then pushed with
// no look at them, and made the block at the scratch cell at its final
// size (a value per root): each value goes straight into it, with no
// stretch gathered on the stack and copied after.
template <bool kInRoom>
ZOT_INLINE void reduce_roots(const Run& in, const Block& b, u32 i, u32 pos, bool check) {
  const Cell* const code = in.code;
  const u32* const roots = in.f.roots.data() + b.root;
  // Each expression's frame, its header made once for them all.
  const Cell* const body = body_word();
  const u32 header = stack::frame_header(body, stack::kHdrInterpStep);
  const mem::Node body_ctx = body->word_context();
  // Each is pushed over the native's frame and popped back to it (the
  // stacks never move: its base stands for the loop).
  Cell* const base = stack::g_base;
  const u32 caller = stack::index_of(base);
  // (kInRoom: the block the values go into, held at the base.)
  [[maybe_unused]] const mem::Node made = kInRoom ? base->series_node() : 0;
  // The block's stamp found standing after the last expression: the next
  // one's look at the code asks only whether tracing came on.
  bool stood = false;
  // (kInRoom: the expression's frame pushed for one root of effects stands
  // for the next such root, emptied, as the same frame pushed again would
  // be: nothing runs between the two. A pure root, or the walker, finds it
  // dropped, as it would.)
  [[maybe_unused]] bool framed = false;
  const auto unframe = [&framed, base] {
    if constexpr (kInRoom) {
      if (framed) {
        stack::drop_frame_to(base);
        stack::g_top = base + 1;
        framed = false;
      }
    }
  };
  for (; i < b.nroots; i++) {
    const u32 root = roots[i];
    const Node& rn = in.node(root);
    if (check) {
      if (stood ? pos != rn.pos || g_tracing : !in.on_course(pos, rn.pos)) break;
      check = false;
    }
    // A pure value (`reduce [none none]`, a node of a tree) needs no frame
    // of its own. When it fails its expression takes the frame and road
    // below.
    Cell v;
    if (pure_or_tree(rn.op)) {
      unframe();
      if (pure_root(in, root, rn, &v)) {
        pos = rn.end;
        if constexpr (kInRoom) {
          reduced_into(made, v);
          continue;
        }
        stack::push(&v);
        reduced_one(code, pos);
        continue;
      }
    }
    if constexpr (kInRoom) {
      if (framed) stack::g_top = stack::g_base;
      else stack::push_frame_over(header, body_ctx, caller);
      framed = true;
    } else {
      if (ZOT_UNLIKELY(stack::g_ctop >= stack::g_call_limit) || ZOT_UNLIKELY(stack::machine_stack_low()))
        stack::overflow();
      stack::push_frame_over(header, body_ctx, caller);
    }
    // A call by a word (`reduce [f x f y]`, a node of a tree) reaches its
    // road with no look at the other kinds; the operators after it as
    // expression() takes them: a global word after it that the block's
    // stamp, standing, says is the one compiled is read in its slot
    // (Form::follows).
    static_assert(leaves_infix(kCallFunction));
    if (rn.op == kCallFunction) {
      Cell* const t0 = stack::g_top;
      pos = in.call_by_word(rn, 0);
      if (ZOT_LIKELY(!runtime::pending())) {
        stood = pos == rn.end && !in.stale();
        if (stood ? rn.follow && in.op_after_root(b.root + i, pos) : in.op_follows(pos)) {
          pos = in.hand_infix(pos, t0);
          stood = false;
        }
      }
    } else {
      pos = in.expression(root, 0);
      stood = false;
    }
    if (ZOT_UNLIKELY(runtime::pending())) return;
    check = true;
    if constexpr (kInRoom) {
      // (The value at the frame's base, where its code put it.)
      reduced_into(made, *stack::g_base);
    } else {
      stack::pop_frame_to(base);
      reduced_one(code, pos);
    }
  }
  unframe();
  // Every root taken, the code as compiled: its end is the code's length.
  if (ZOT_LIKELY(i == b.nroots && pos == in.end) && (!check || stood || !in.stale())) {
    if constexpr (!kInRoom) finish_reduced();
    return;
  }
  // The rest is the walker's, as the native takes it.
  if (pos < view_of(code->series_node()).length) ZOT_ROAD(kHandNativeLoop);
  reduce_of(code, pos, [code](u32 p) { return eval_next(code, p, view_of(code->series_node()).length, true); });
}

}  // namespace

// reduce of a literal block: the native's call (its frame, the block as
// its argument, the scratch frame holding the block it makes), each
// expression run by the form in the frame the native evaluates it in.
// The pure values before the first that is not are read before the frames
// are pushed (nothing can see them missing): a block of pure values (a leaf
// of a tree) is made with no frame at all.
u32 Run::reduce(const Node& nd, u32 flags) const {
  const Block& b = f.blocks[nd.block];
  Cell* const t0 = stack::g_top;
  // (Room for the call's two frames and an expression's: all pushed with
  // no look at the limits again.)
  if (ZOT_LIKELY(!g_tracing) && b.nroots <= kReduceStretch && stack::g_ctop + 2 < stack::g_call_limit &&
      t0 + 4 + b.nroots < stack::g_arg_limit && !stack::machine_stack_low()) {
    if (!holds(nd) || stale_block(b) || (nd.follow && op_follows(nd.end))) return walk(nd.pos, flags | kExprNoInfix);
    ZOT_FUZZ_STEP();
    // The cells the call would push: the native's expectation, its
    // argument (the block), the scratch frame's cell; the values above.
    Cell* const arg = t0 + 1;
    Cell* const out = t0 + 2;
    t0[0] = nd.expect;
    arg[0] = b.cell;
    set_unset(out);
    stack::g_top = out + 1;
    // (Compiled whole and its stamp standing: its length is its end.)
    const Run in{f, arg, b.end, b.stamp, nodes, kids};
    if (ZOT_UNLIKELY(!b.nroots)) {
      flush_reduced(0, out);
      *t0 = *out;
      stack::g_top = t0 + 1;
      return nd.end;
    }
    const u32* const roots = f.roots.data() + b.root;
    u32 i = 0;
    // The block is made at once at its final size (a value per root), held
    // at the scratch cell, and every value goes straight into it: the pure
    // values before the first that is not here, with no frame; the rest
    // each in its frame (reduce_roots).
    const mem::Node made = mem::alloc_cells(b.nroots);
    make_cell(out, (out->header & ~kCellTypeMask) | T_BLOCK, 0, made, 0);
    if (pure_or_tree(node(roots[0]).op)) {
      for (; i < b.nroots; i++) {
        const u32 root = roots[i];
        Cell v;
        if (!pure_root(in, root, node(root), &v)) break;
        reduced_into(made, v);
      }
      if (ZOT_LIKELY(i == b.nroots)) {
        *t0 = *out;
        stack::g_top = t0 + 1;
        return nd.end;
      }
    }
    // The frames the call has from its start.
    Cell* const top = stack::g_top;
    stack::g_top = arg;
    stack::push_frame_in_room(stack::frame_header(&nd.cell, stack::kHdrInterpStep), nd.cell.word_context());
    stack::g_top = out;
    const Cell* const body = body_word();
    stack::push_frame_in_room(stack::frame_header(body, stack::kHdrNative), body->word_context());
    stack::g_top = top;
    reduce_roots<true>(in, b, i, node(roots[i]).pos, false);
  } else {
    Cell* const arg = open_block_call(nd, b);
    if (!arg) return walk(nd.pos, flags | kExprNoInfix);
    stack::push_native_frame(body_word());
    set_unset(stack::reserve_slot());  // the block, made from the first stretch
    const Run in{f, arg, b.end, b.stamp, nodes, kids};
    reduce_roots<false>(in, b, 0, b.start, true);
  }
  if (ZOT_UNLIKELY(runtime::pending())) return nd.end;
  // The block goes straight from the scratch frame to the call's place.
  const Cell made = *stack::g_base;
  stack::drop_frame();
  return callpath::finish_call_with({code, nd.end, end, &nd.cell}, t0, made);
}

void Run::reduce_values(const Block& b) const { reduce_roots<false>(*this, b, 0, b.start, true); }

// case of a literal block of conditions and literal blocks: the native's
// call (its frame, the block as its argument, its scratch frame taking
// each value), each condition run by the form in the frame the native
// evaluates it in, the arm's body run as the native runs it.
u32 Run::case_of(const Node& nd, u32 flags) const {
  if (nd.op == kTail) return tail(nd);  // (its entry in exec, kept out of the hot switch)
  const Block& b = f.blocks[nd.block];
  Cell* const t0 = stack::g_top;
  Cell* const arg = open_block_call(nd, b);
  if (!arg) return walk(nd.pos, flags | kExprNoInfix);
  stack::push_native_frame(anon_word());
  set_none(stack::g_base);
  stack::g_top = stack::g_base + 1;
  const Run in{f, arg, view_of(b.node).length, b.stamp};
  Roots arms{in, b};
  bool hit = false;
  zot::interp::case_of(arg, b.start, false, hit, [&](u32 pos) {
    const u32 arm = arms.at(pos);
    if (arm == kNoCode) return eval_next(arg, pos, view_of(arg->series_node()).length, false);
    stack::push_interpreted_native_frame(body_word());
    const u32 p = in.expression(kid(node(arm), 0), 0);
    if (ZOT_LIKELY(!runtime::pending())) stack::pop_frame_to_result();
    return p;
  });
  if (ZOT_UNLIKELY(runtime::pending())) return nd.end;
  if (!hit) set_none(stack::g_base);
  stack::pop_frame_to_result();
  stack::g_top = stack::g_base + 1;
  return callpath::finish_call({code, nd.end, end, &nd.cell}, t0);
}

// A loop body's trailing simple roots (kTail) by their flat code; from
// the root it stopped in, each by its own road as roots_here runs a root
// (the roots before it done). A root that ends off its course ends the
// kTail there: the caller's loop goes on from that place as after any root.
ZOT_NOINLINE u32 Run::tail(const Node& nd) const {
  Cell* const mark = stack::g_top;
  Cell v;
  u32 from = 0;
  if (ZOT_LIKELY(flat(nd.code, &v, &from))) {
    stack::push(&v);
    return nd.end;
  }
  ZOT_ROAD(kHandRoot);
  const bool library = f.blocks[nd.block].library;
  for (u32 i = from; i < nd.nkids; i++) {
    const Node& kn = node(kid(nd, i));
    if (!library) g_near.set_series_index(i32(kn.pos));
    ZOT_FUZZ_STEP();
    stack::g_top = mark;
    u32 p = exec(kid(nd, i), 0);
    if (ZOT_UNLIKELY(runtime::pending())) return p;
    if (ZOT_LIKELY(p == kn.end && !g_tracing && !stale()) &&
        (!kn.follow || !leaves_infix(kn.op) || !op_follows(p)))
      continue;
    if (leaves_infix(kn.op) && (p != kn.end || kn.follow || stale()) && op_follows(p)) p = hand_infix(p, mark);
    return p;
  }
  return nd.end;
}

// The block of the form for the body at position at of switch nd's cases,
// found by their table (so the cases are as compiled), when the body is as
// compiled and it may run here; else null: the body runs as a block of its
// own. Inlined: it runs on every switch.
ZOT_INLINE const Block* Run::case_body(const Node& nd, const Cell& cases, u32 at) const {
  const u32 k = at - u32(cases.series_index());
  if (k >= nd.block2) return nullptr;
  const Cell& c = f.lits[nd.index + 1 + k];
  if (!c.is(T_INTEGER)) return nullptr;
  const Block& b = f.blocks[u32(c.int_value())];
  if (stale_block(b) || ZOT_UNLIKELY(g_tracing) || !room(b)) return nullptr;
  return &b;
}

// The same for a body whose flat code runs it whole (a simple block) and
// may run with the native's frames only counted: no Ctrl+C waits (whose
// error would name them) and, with those frames, room for the block's
// roots as case_body finds it and for the frames themselves (else the
// native's road, which meets the stack-overflow where the walker does).
ZOT_INLINE const Block* Run::flat_case(const Node& nd, const Cell& cases, u32 at) const {
#ifdef ZOT_FUZZING
  return nullptr;  // (the fuzz build counts steps where the frames stand)
#endif
  const u32 k = at - u32(cases.series_index());
  if (k >= nd.block2) return nullptr;
  const Cell& c = f.lits[nd.index + 1 + k];
  if (!c.is(T_INTEGER)) return nullptr;
  const Block& b = f.blocks[u32(c.int_value())];
  if (!b.simple_flat() || stale_block(b) || ZOT_UNLIKELY(g_tracing) ||
      ZOT_UNLIKELY(platform::interrupt_requested()) || stack::machine_stack_low() ||
      stack::g_ctop + 1 + b.need >= stack::g_call_limit)
    return nullptr;
  Cell* const cells = stack::g_top + 4 + 4 * u32(b.need) + 8;
  return ZOT_LIKELY(cells < stack::g_arg_limit) || stack::make_ready(cells) ? &b : nullptr;
}

// A flat case that stopped at its root `from`, the native's cells laid
// from t0: its two frames pushed there, the rest of the case run in them
// as block_here runs it (inner: its root `from` a conditional whose branch
// goes on from there), then the native's call ended.
ZOT_NOINLINE u32 Run::case_rest(const Node& nd, const Block& b, Cell* t0, u32 from, const Resume* inner) const {
  ZOT_ROAD(kHandRoot);
  stack::g_top = t0 + 1;
  stack::push_frame(&nd.cell, stack::kHdrInterpStep);
  stack::g_top = t0 + 4;
  stack::push_block_frame(body_word(), b.library ? (stack::kHdrEval & ~stack::kInterpreted) : stack::kHdrEval,
                          b.node);
  if (inner) rest_resumed(b, from, *inner);
  else rest_here(b, from);
  if (ZOT_UNLIKELY(runtime::pending())) return nd.end;
  stack::pop_frame_to_result();
  stack::g_top = stack::g_base + 1;
  return callpath::finish_call({code, nd.end, end, &nd.cell}, t0);
}

// The switch after a block's lead code, its value in *v (computed by that
// code, its word checked with the lead's). The case the table finds, when it is a flat case, runs by its own flat
// code as switch_of runs it, its value into *v; *root then says the case
// was entered (kInCase) and where its code stopped. A case that is not
// flat (a case of effects, no room, Ctrl+C), or a value the table finds no
// case for or keys nothing of, is left with *root kCaseFound and *found
// what the table said, for switch_found. Else nothing is done: the root
// goes to switch_of (no value, changed cases).
ZOT_INLINE bool Run::switch_case(const Node& nd, Cell* v, u32* root, i64* found) const {
#ifdef ZOT_FUZZING
  return false;  // (the fuzz build counts the steps of the switch's own road)
#endif
  if (v->is(T_UNSET)) return false;
  const Cell cases = f.lits[nd.index];
  const CaseTable& table = f.case_tables[nd.block];
  if (stamp_of(cases.series_node()) != table.stamp) return false;
  *found = table.find(*v);
  *root = kCaseFound;
  if (*found < 0) return false;
  const Block* const b = flat_case(nd, cases, u32(*found));
  if (!b) return false;
  Cell* const t0 = stack::g_top;
  t0[0] = nd.expect;
  t0[1] = *v;
  t0[2] = cases;
  t0[3] = view_of(cases.series_node()).cells[*found];
  stack::g_top = t0 + 4;
  g_pure_frames += 2;
  u32 from = 0;
  const bool done = sub(*b).flat(b->code, v, &from);
  g_pure_frames -= 2;
  *root = kInCase | from;
  if (ZOT_LIKELY(done)) {
    stack::g_top = t0;
    return true;
  }
  // (The cells stay for the rest: case_failed.)
  g_case_block = u32(b - f.blocks.data());
  return false;
}

// The switch's road after its value v and what the cases' table found for
// it (or kSwitchSearch when the cases changed) when no flat case ran: the
// native's call (its frame, the value and the cases as its arguments), the
// block found run as the native runs it.
ZOT_INLINE u32 Run::switch_found(const Node& nd, const Cell& v, i64 found) const {
  Cell* const t0 = stack::g_top;
  const Cell cases = f.lits[nd.index];
  const Cell name = nd.cell;
  stack::push(&nd.expect);
  stack::push_frame(&name, stack::kHdrInterpStep);
  stack::push(&v);
  stack::push(&cases);
  Cell body;
  u32 at = u32(found);
  if (found >= 0) body = view_of(cases.series_node()).cells[at];
  if (found >= 0 || (found == kSwitchSearch && switch_body(v, cases, &body, &at))) {
    Cell held = *stack::push(&body);  // kept on the stack while it runs
    if (const Block* b = found >= 0 ? case_body(nd, cases, at) : nullptr) {
      // As eval_block runs it: in a frame of its own that holds it.
      ZOT_FUZZ_STEP();
      if (ZOT_UNLIKELY(platform::interrupt_requested()) && !b->library) halt_on_interrupt();
      stack::push_block_frame(body_word(), b->library ? (stack::kHdrEval & ~stack::kInterpreted) : stack::kHdrEval,
                              b->node);
      if (b->simple || !b->nroots) block_here(*b);
      else roots_in_frame(*b);
      if (ZOT_UNLIKELY(runtime::pending())) return nd.end;
      stack::pop_frame_to_result();
    } else {
      eval_block(&held, true);
      if (ZOT_UNLIKELY(runtime::pending())) return nd.end;
    }
  } else {
    set_none(stack::g_base);
  }
  stack::g_top = stack::g_base + 1;
  return callpath::finish_call({code, nd.end, end, &name}, t0);
}

// A case that is not flat but whose roots are values and sets in place
// and conditionals of pure conditions over such branches (the case found
// at `found` for switch sw, its cells laid from the stack's top: a
// round's empty frame, or switch_of's). Each root by its own road, the native's two frames
// counted, not pushed (and a conditional's while its branch runs), the
// last value into *v. kCaseRan when all ran; kCaseStopped when a root may
// not run so now: *from names it and, when a branch stopped part-way,
// *inner where that branch goes on (the roots before done, nothing run
// twice); the cells stand for case_failed or case_rest. kCaseNot: nothing
// was done.
ZOT_NOINLINE Run::CaseRun Run::case_roots(const Node& sw, Cell* v, i64 found, u32* from, Resume* inner) const {
#ifdef ZOT_FUZZING
  return kCaseNot;  // (the fuzz build counts steps where the frames stand)
#endif
  const Cell cases = f.lits[sw.index];
  const u32 k = u32(found) - u32(cases.series_index());
  if (k >= sw.block2) return kCaseNot;
  const Cell& c = f.lits[sw.index + 1 + k];
  if (!c.is(T_INTEGER)) return kCaseNot;
  const Block& b = f.blocks[u32(c.int_value())];
  // Its first root must be one this road takes, or it is no gain.
  if (!b.nroots || b.simple || stale_block(b) || ZOT_UNLIKELY(g_tracing)) return kCaseNot;
  const u8 op0 = node(f.roots[b.root]).op;
  if (op0 != kIf && op0 != kUnless && op0 != kEither && op0 != kPure && op0 != kSetLocal && op0 != kSetGlobal)
    return kCaseNot;
  if (ZOT_UNLIKELY(platform::interrupt_requested()) || stack::machine_stack_low() ||
      stack::g_ctop + 2 + b.need >= stack::g_call_limit || !cells_ready(stack::g_top + 6 + 4 * u32(b.need) + 8))
    return kCaseNot;
  Cell* const t0 = stack::g_top;
  t0[0] = sw.expect;
  t0[1] = *v;
  t0[2] = cases;
  t0[3] = view_of(cases.series_node()).cells[found];
  stack::g_top = t0 + 4;
  const Run in = sub(b);
  const u32* const roots = f.roots.data() + b.root;
  g_pure_frames += 2;
  u32 i = 0;
  for (; i < b.nroots; i++) {
    const u32 root = roots[i];
    const Node& nd = node(root);
    if (nd.op == kPure) {
      if (!in.pure(kid(nd, 0), v) || (nd.follow && in.op_follows(nd.end))) break;
      continue;
    }
    if (nd.op == kSetLocal || nd.op == kSetGlobal) {
      if (!nd.pure_kids || !pure_node(node(kid(nd, 0)).op) || (nd.follow && in.op_follows(nd.end)) ||
          !in.stored(root, v) || v->is(T_UNSET))
        break;
      continue;
    }
    if (nd.op != kIf && nd.op != kUnless && nd.op != kEither) break;
    // A conditional as Run::conditional runs it on its frameless roads.
    const u32 ck = kid(nd, 0);
    Cell cond;
    if (!in.holds(nd) || (nd.follow && in.op_follows(nd.end)) || !pure_node(node(ck).op) ||
        !in.pure_here(ck, &cond))
      break;
    const bool falsy = logic::is_false(&cond);
    if (nd.op != kEither && falsy != (nd.op == kUnless)) {
      set_none(v);
      continue;
    }
    const u32 bi = nd.op == kEither && falsy ? nd.block2 : nd.block;
    const Block& br = f.blocks[bi];
    if (stale_block(br)) break;
    if (br.single_pure) {
      if (!sub(br).pure_here(kid(node(f.roots[br.root]), 0), v)) break;
      continue;
    }
    if (!br.simple) break;
    u32 at = 0;
    g_pure_frames++;
    const bool done = sub(br).simply(br, v, &at);
    g_pure_frames--;
    if (ZOT_LIKELY(done)) continue;
    *inner = Resume{bi, at, nullptr};
    break;
  }
  g_pure_frames -= 2;
  if (ZOT_LIKELY(i == b.nroots)) {
    stack::g_top = t0;
    return kCaseRan;
  }
  ZOT_ROAD(kHandRoot);
  g_case_block = u32(&b - f.blocks.data());
  *from = i;
  return kCaseStopped;
}

// A round of block b whose switch's case is not flat (switch_case left
// it): the switch's root from its value on, as roots_here runs the root,
// then the block's roots after it. The frame is the round's, emptied.
ZOT_NOINLINE void Run::case_general(const Block& b, const Cell& v, i64 found) const {
  NearGuard near;
  if (!b.library) g_near = b.cell;
  const Node& nd = node(f.roots[b.root + b.lead]);
  if (!b.library) g_near.set_series_index(i32(nd.pos));
  ZOT_ROAD(kEffectNode);
  Cell* const mark = stack::g_base;
  stack::g_top = mark;
  const u32 p = switch_found(nd, v, found);
  if (ZOT_UNLIKELY(runtime::pending())) return;
  after_root(b, nd, b.lead, p, mark);
}

// The lead's sets in place and the switch's value, as here runs the lead
// code; then the case its table finds by the case's code, its cells from
// the frame's base on (the frame is empty: a round's), and the roots after
// the switch by the full road. A case the table does not find, or one of
// effects, leaves the switch's root to the full road too; a case stopped
// part-way goes on in its frames pushed on those cells (case_failed).
void Run::switch_round(const Block& b) const {
  if (ZOT_UNLIKELY(g_tracing)) {
    eval_block_here(&b.cell);
    return;
  }
  ZOT_FUZZ_STEP();
  if (ZOT_UNLIKELY(platform::interrupt_requested()) && !b.library) halt_on_interrupt();
  u32 from = 0;
  Cell v;
  if (ZOT_LIKELY(sub(b).flat(b.switch_lead(), &v, &from))) {
    from = b.lead;
    const Node& sw = node(f.roots[b.root + b.lead]);
    u32 at = 0;
    i64 found;
    if (ZOT_LIKELY(sub(b).switch_case(sw, &v, &at, &found))) {
      if (ZOT_LIKELY(b.lead + 1u == b.nroots && b.end >= view_of(b.node).length)) {
        stack::set_only_result(&v);
        return;
      }
      from = b.lead + 1;
    } else if (at & kInCase) {
      case_failed(b, at & ~kInCase);
      return;
    } else if (at & kCaseFound) {
      stack::clear_frame();
      Resume inner{kNoCode, 0, nullptr};
      u32 stop = 0;
      const CaseRun r = case_roots(sw, &v, found, &stop, &inner);
      if (r == kCaseNot) {
        case_general(b, v, found);
        return;
      }
      if (r == kCaseStopped) {
        case_failed(b, stop, inner.block != kNoCode ? &inner : nullptr);
        return;
      }
      if (ZOT_LIKELY(b.lead + 1u == b.nroots && b.end >= view_of(b.node).length)) {
        stack::set_only_result(&v);
        return;
      }
      from = b.lead + 1;
    }
  } else {
    ZOT_ROAD(kHandRoot);
  }
  round_rest(b, from);
}

// switch of a pure value over a literal block of cases: the native's call
// (its frame, the value and the cases as its arguments), the case found by
// the table of the cases made with the form (else as the native finds it),
// the block after it run as the native runs it.
u32 Run::switch_of(const Node& nd, u32 flags) const {
  Cell v;
  if (!holds(nd) || (nd.follow && op_follows(nd.end)) || !operand(kid(nd, 0), &v) || v.is(T_UNSET))
    return walk(nd.pos, flags | kExprNoInfix);
  ZOT_FUZZ_STEP();
  const Cell cases = f.lits[nd.index];
  // The table made with the form answers while the cases are as they were
  // then; a value of a type it keys nothing of, or changed cases, are
  // searched.
  const CaseTable& table = f.case_tables[nd.block];
  const i64 found = stamp_of(cases.series_node()) == table.stamp ? table.find(v) : kSwitchSearch;
  Cell* const t0 = stack::g_top;
  if (found >= 0) {
    if (const Block* b = flat_case(nd, cases, u32(found))) {
      // The call's cells as the native's call lays them (flat_case found
      // room for them), its two frames counted but pushed only when the
      // code fails: the rest of the block then runs in them, as block_here
      // runs it.
      t0[0] = nd.expect;
      t0[1] = v;
      t0[2] = cases;
      t0[3] = view_of(cases.series_node()).cells[found];
      stack::g_top = t0 + 4;
      g_pure_frames += 2;
      Cell out;
      u32 from = 0;
      const bool done = sub(*b).flat(b->code, &out, &from);
      g_pure_frames -= 2;
      if (ZOT_LIKELY(done)) {
        *t0 = out;
        stack::g_top = t0 + 1;
        return nd.end;
      }
      return case_rest(nd, *b, t0, from);
    }
    // A case of conditionals and sets: on the same cells, root by root.
    Resume inner{kNoCode, 0, nullptr};
    u32 stop = 0;
    Cell out = v;
    const CaseRun r = case_roots(nd, &out, found, &stop, &inner);
    if (r == kCaseRan) {
      *t0 = out;
      stack::g_top = t0 + 1;
      return nd.end;
    }
    if (r == kCaseStopped)
      return case_rest(nd, f.blocks[g_case_block], t0, stop, inner.block != kNoCode ? &inner : nullptr);
  }
  return switch_found(nd, v, found);
}

}  // namespace zot::interp::compiled
