#include "interpreter/body_plan.h"

#include "datatypes/simple.h"
#include "datatypes/typeset.h"
#include "interpreter/plan_form.h"
#include "platform/platform.h"
#include "runtime/collector.h"

namespace zot::interp::plans {

PlanEntry g_plan_entries[kPlanEntries];

// Puts a new plan in its body's entry.
void install(PlanEntry& e, mem::Node node, Plan* plan) {
  if (e.plan != plan) delete e.plan;
  e.node = node;
  e.plan = plan;
  e.ctx = plan->ctx;
  e.start = plan->blocks[0].start;
  e.fails = 0;
}

namespace {

constexpr u32 kMaxMisses = 8;
constexpr u32 kMaxFails = 8;
constexpr u32 kCallsFirst = 16;

// The plan a call site runs: the one its function's body has now.
ZOT_INLINE const Plan* plan_of(const CallSite& c) {
  const PlanEntry& e = entry_of(c.body);
  const Plan* plan = e.plan;
  if (e.node != c.body || !plan || e.ctx != c.ctx || e.start != c.start || plan->foreign) return nullptr;
  return plan;
}

// ---- running a plan

// The plans check that words hold the op!, native! or function! they held
// once an epoch: a new one starts with every run but a loop's chained round
// (run_plan) and with every store a run makes over such a value.
u64 g_plan_words_epoch = 0;
ZOT_INLINE void plan_store(Cell* at, const Cell& value) {
  if (ZOT_UNLIKELY(!plain(at))) g_plan_words_epoch++;
  *at = value;
}

// The cells a run has set, with their values before, so that a run that
// cannot finish leaves nothing behind.
struct Undo {
  Cell* cell[kMaxUndo];
  Cell was[kMaxUndo];
  u32 count = 0;
  ZOT_INLINE bool set(Cell* c, const Cell& v) {
    // A cell set again (a counter in a recursion) keeps its first value.
    u32 i = count;
    while (i && cell[i - 1] != c) i--;
    if (!i) {
      if (ZOT_UNLIKELY(count == kMaxUndo)) return false;
      cell[count] = c;
      was[count++] = *c;
    }
    plan_store(c, v);
    return true;
  }
  ZOT_NOINLINE void back() {
    while (count) {
      count--;
      *cell[count] = was[count];
    }
  }
};

// What is left, as the evaluator would take it, of each stack.
struct Room {
  i64 frames;
  i64 bytes;
  i64 cells;
};

// What the runners of one run share.
struct Run {
  Undo undo;
  u64 id;  // each run its own: the blocks found unchanged in this run are not compared again
};
u64 g_runs = 0;

#ifdef ZOT_FUZZING
// A call made by a plan is a step of the fuzz build's budget; without one
// left, the run gives up and the evaluator raises the limit.
ZOT_INLINE bool fuzz_step() { return g_step_budget-- > 0; }
#else
ZOT_INLINE bool fuzz_step() { return true; }
#endif

// The plan's blocks are still as they were.
ZOT_INLINE bool blocks_still(const Plan& p) {
  for (const PBlock& b : p.blocks)
    if (!still(b, b.start)) return false;
  return true;
}

// The plan's blocks are still as they were, and the words it checks (an
// op!, a native!, a function! each) hold what they held. Within a run,
// nothing changes the blocks, and only a store over such a value (which
// starts a new epoch, g_plan_words_epoch) changes a word it checks: a plan
// stores plain values only.
ZOT_NOINLINE bool validate(const Plan& p, const Run& run) {
  if (p.fresh_run != run.id) {
    if (!blocks_still(p)) return false;
    p.fresh_run = run.id;
  }
  for (const Check& k : p.checks) {
    const Cell* v = bound_value(&k.word);
    if (!v || !same(*v, k.expect)) return false;
  }
  p.checked_epoch = g_plan_words_epoch;
  return true;
}
ZOT_INLINE bool valid(const Plan& p, const Run& run) {
  return (p.fresh_run == run.id && p.checked_epoch == g_plan_words_epoch) || validate(p, run);
}

bool exec(const Plan& p, Cell* args, Cell* r, Run& run, const Room& room, bool nested, Cell* result);

// A number operation op (the type << 8 | the slot or index) on x and y,
// into x: two integers inline, anything else by number_fast out of line
// (the instruction loop keeps its registers).
ZOT_NOINLINE bool arith_numbers(u32 op, Cell* x, const Cell* y) { return number_fast(op >> 8, op & 0xFF, *x, *y, x); }
ZOT_INLINE bool arith(u32 op, Cell* x, const Cell* y) {
  if (ZOT_LIKELY(x->is(T_INTEGER) && y->is(T_INTEGER)))
    return integer_fast(op >> 8, op & 0xFF, x->int_value(), y->int_value(), x);
  return arith_numbers(op, x, y);
}

// A call by a plan: the function's body run by its own plan on new slots,
// its arguments (argv) checked and put in theirs, the refinements' as the
// path switches them, the locals none. Everything the evaluator's call
// would check is checked; anything else gives up.
ZOT_NOINLINE bool call(const Plan& p, const CallSite& c, const Cell* argv, Run& run, const Room& room, Cell* out) {
  Room rm = room;
  rm.frames -= c.frames;
  rm.bytes -= c.bytes;
  rm.cells -= c.cells;
  if (rm.frames < 0 || rm.bytes < 0 || rm.cells < 0 || stack::machine_stack_low()) return false;
  if (ZOT_UNLIKELY(platform::interrupt_requested()) || !fuzz_step()) return false;
  if (c.planned != run.id) {
    c.callee = plan_of(c);
    c.planned = run.id;
  }
  const Plan* const callee = c.callee;
  if (!callee || !valid(*callee, run)) return false;
  Cell* const slots = stack::g_top;
  const u32 need = c.slots + callee->regs;
  if (slots + need + 1 >= stack::g_arg_limit && !stack::make_ready(slots + need + 1)) return false;
  if (c.slots != c.params)
    std::memcpy(static_cast<void*>(slots + c.params), p.fills.data() + c.fill, (c.slots - c.params) * sizeof(Cell));
  for (u32 i = 0; i < c.nargs; i++) {
    if (!typeset::has(&p.arg_types[c.arg + i], argv[i].type())) return false;
    slots[p.arg_slots[c.arg + i]] = argv[i];
  }
  stack::g_top = slots + need;
  const bool ok = exec(*callee, slots, slots + c.slots, run, rm, true, out);
  stack::g_top = slots;
  return ok;
}

// The plan's code on the slots args and the registers r: the body's value
// in result. False, when anything needs the evaluator (the caller puts back
// what the run set). nested: a call's run, whose slots are dropped when it
// ends, however it ends.
bool exec(const Plan& p, Cell* args, Cell* r, Run& run, const Room& room, bool nested, Cell* result) {
  const Ins* const code = p.code.data();
  const Cell* const lits = p.lits.data();
  const Ins* pc = code;
  for (;;) {
    const Ins in = *pc++;
    switch (in.op) {
      case kOpLit:
        r[in.a] = lits[in.b];
        break;
      case kOpLocal: {
        const Cell* v = args + in.b;
        if (!plain(v)) return false;
        r[in.a] = *v;
        break;
      }
      case kOpVar: {
        const Cell* v = bound_value(&p.words[in.b]);
        if (!v || !plain(v)) return false;
        r[in.a] = *v;
        break;
      }
      case kOpArith:
        if (ZOT_UNLIKELY(!arith(in.b, r + in.a, r + in.c))) return false;
        break;
      case kOpArithLit:
        if (ZOT_UNLIKELY(!arith(in.b, r + in.a, lits + in.c))) return false;
        break;
      case kOpArithLocal:
        if (ZOT_UNLIKELY(!arith(in.b, r + in.a, args + in.c))) return false;
        break;
      case kOpFollowVar:
        if (holds_op(p.words[in.b])) return false;
        break;
      case kOpFollowLocal:
        if (args[in.b].is(T_OP)) return false;
        break;
      case kOpCall:
        // The call may have set a word this plan checks.
        if (!call(p, p.calls[in.b], r + in.c, run, room, r + in.a) || !valid(p, run)) return false;
        break;
      case kOpIfFalsy:
        if (r[in.a].is(T_UNSET)) return false;
        if (logic::is_false(r + in.a)) pc = code + in.b;
        break;
      case kOpIfTruthy:
        if (r[in.a].is(T_UNSET)) return false;
        if (!logic::is_false(r + in.a)) pc = code + in.b;
        break;
      case kOpJump:
        pc = code + in.b;
        break;
      case kOpNone:
        set_none(r + in.a);
        break;
      case kOpSetLocal: {
        const Cell v = r[in.a];
        if (v.is(T_UNSET)) return false;
        // A call's own slots need no undoing.
        if (nested) args[in.b] = v;
        else if (!run.undo.set(args + in.b, v)) return false;
        break;
      }
      case kOpSetVar: {
        const Cell v = r[in.a];
        if (v.is(T_UNSET)) return false;
        Cell* at = in_place_cell(p.words[in.b]);
        if (!at) return false;
        const u64 epoch = g_plan_words_epoch;
        if (!run.undo.set(at, v)) return false;
        if (ZOT_UNLIKELY(epoch != g_plan_words_epoch) && !valid(p, run)) return false;
        break;
      }
      case kOpEnd:
        *result = r[in.a];
        return true;
      default:
        return false;
    }
  }
}

// The stacks' room as the evaluator would find it now.
Room room_now() {
  Room r;
  r.frames = i64(stack::g_call_limit - stack::g_ctop) - i64(g_bare_parens) - 8;
  // The evaluator makes more cells ready as it goes, up to the stack's normal end.
  r.cells = i64((stack::g_end - stack::kArgHeadroom) - stack::g_top) - 16;
  const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  r.bytes = stack::g_machine_limit ? i64(here) - i64(stack::g_machine_limit) : INT64_MAX;
  return r;
}

// The entry's plan for the body, made (again) when there is none or the
// body changed; null when none serves.
ZOT_NOINLINE Plan* find_slow(PlanEntry& e, const Cell& body, mem::Node ctx, const Cell* args) {
  const mem::Node node = body.series_node();
  if (e.node != node) {
    delete e.plan;
    e = PlanEntry{};
    e.node = node;
    return nullptr;
  }
  if (!e.plan && !e.given_up && ++e.calls < kCallsFirst) return nullptr;
  if (e.given_up) {
    if (e.epoch == collector::count()) return nullptr;
    e.given_up = false;
    e.misses = 0;
  }
  if (e.plan) {
    delete e.plan;
    e.plan = nullptr;
    if (++e.misses > kMaxMisses) {
      e.given_up = true;
      e.epoch = collector::count();
      return nullptr;
    }
  }
  Plan* plan = make_plan(body, ctx, args);
  // Making the plans of the functions it calls may have taken this entry.
  PlanEntry& again = entry_of(node);
  if (!plan) {
    if (again.node == node) {
      again.given_up = true;
      again.epoch = collector::count();
    }
    return nullptr;
  }
  if (again.node != node) {
    delete again.plan;
    again = PlanEntry{};
  }
  install(again, node, plan);
  return plan->blocks[0].start == u32(body.series_index()) ? plan : nullptr;
}

// A run that gave up: after a few in a row the body goes to the evaluator
// until the next collection (a run that calls functions can waste much).
ZOT_NOINLINE void gave_up(mem::Node node) {
  PlanEntry& e = entry_of(node);
  if (e.node != node || ++e.fails <= kMaxFails) return;
  delete e.plan;
  e.plan = nullptr;
  e.given_up = true;
  e.epoch = collector::count();
}

// A body's run by its plan: a function's (ctx its context, args its slots)
// or a loop's (kNoContext, no slots).
// chain: a loop's round whose previous round ran by this plan with nothing
// run since (the run that did; 0 for none): the blocks it found unchanged
// still are. It is set to this round's run, or 0.
PlanRun run_plan(const Cell& body, mem::Node ctx, Cell* args, Cell* result, u64* chain = nullptr) {
  if (ZOT_UNLIKELY(g_walk) || !body.is(T_BLOCK)) return PlanRun::kNever;
  const mem::Node node = body.series_node();
  PlanEntry* e = &entry_of(node);
  Plan* plan = e->plan;
  if (ZOT_UNLIKELY(e->node != node || !plan)) {
    if (mem::series_of(node)->flags & mem::kLibrary) return PlanRun::kNever;
    plan = find_slow(*e, body, ctx, args);
    e = &entry_of(node);
    if (!plan) return e->node == node && e->given_up ? PlanRun::kNever : PlanRun::kNot;
  }
  if (ZOT_UNLIKELY(e->ctx != ctx || e->start != u32(body.series_index()))) return PlanRun::kNot;
  // A chained round: its plan's blocks were found unchanged by the round
  // before, and its checked words changed since only by stores that
  // started a new epoch (plan_store). The loop's own store between rounds
  // (its counter) is no such store: the cell it stores into was stored into
  // before the chain's first round too, so it held a plain value when that
  // round made the checks.
  const bool chained = chain && *chain && *chain == g_runs && plan->fresh_run == *chain;
  if (!chained) {
    // Anything may have run since the last run: every plan's checks are
    // made again.
    g_plan_words_epoch++;
    if (ZOT_UNLIKELY(!blocks_still(*plan))) {
      plan = find_slow(*e, body, ctx, args);
      e = &entry_of(node);
      if (!plan) return e->node == node && e->given_up ? PlanRun::kNever : PlanRun::kNot;
      if (!blocks_still(*plan)) return PlanRun::kNot;
    }
  }
  // Ctrl+C: the evaluator's own road stops the code.
  if (ZOT_UNLIKELY(platform::interrupt_requested())) return PlanRun::kNot;
  ZOT_FUZZ_STEP();
  Run run;
  run.id = chained ? *chain : ++g_runs;
  plan->fresh_run = run.id;
  Cell* const regs = stack::g_top;
  if (regs + plan->regs + 1 >= stack::g_arg_limit && !stack::make_ready(regs + plan->regs + 1)) return PlanRun::kNot;
  stack::g_top = regs + plan->regs;
  const bool ok =
      valid(*plan, run) && exec(*plan, args, regs, run, plan->calls.empty() ? Room{} : room_now(), false, result);
  stack::g_top = regs;
  if (ZOT_LIKELY(ok)) {
    e->fails = 0;
    if (chain) *chain = run.id;
    return PlanRun::kRan;
  }
  if (chain) *chain = 0;
  run.undo.back();
  gave_up(node);
  return PlanRun::kNot;
}

}  // namespace

PlanRun run_pure(const Cell& fn, const Cell& body, Cell* args, Cell* result) {
  return run_plan(body, fn.function_context(), args, result);
}

PlanRun run_round(const Cell& block, u64& chain) {
  if (ZOT_UNLIKELY(g_tracing)) return PlanRun::kNot;
  Cell v;
  const PlanRun done = run_plan(block, kNoContext, nullptr, &v, &chain);
  if (done == PlanRun::kRan) stack::set_only_result(&v);
  return done;
}

void clear() {
  for (PlanEntry& e : g_plan_entries) {
    delete e.plan;
    e = PlanEntry{};
  }
}

}  // namespace zot::interp::plans
