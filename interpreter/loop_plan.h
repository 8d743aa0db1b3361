// Loop plans: a loop body (or a while condition) made only of pure
// expressions, each alone or the value of a set-word stored in place, is
// decoded once into number operations on value cells, which the following
// rounds run without reading the code again.
//
// Why a plan stays true from one round to the next: a round that the plan
// ran ran nothing else (no Zot code, no allocation, no collection, no trace
// event, no change handler), so the block, its words' bindings, the places
// of their values and every value but those the plan stores (and a loop
// counter set in place) are as they were. Each operation still reads its
// operands where they live and checks their types; anything the plan did
// not foresee (an operand that is no integer! or float!, an error left to the
// action, a word that no longer holds its operation, a buffer moved,
// tracing, Ctrl+C) hands the round, from the expression it was at, to the
// full evaluation, and the plan is dropped. Whatever runs outside a plan (a
// round in full, a counter set through change handlers) drops it too: the
// loop natives see to that.
#pragma once

#include "interpreter/eval_fast.h"
#include "platform/platform.h"

namespace zot::interp {

class LoopPlan {
 public:
  LoopPlan() = default;
  LoopPlan(const LoopPlan&) = delete;
  LoopPlan& operator=(const LoopPlan&) = delete;
  // The loop ends (or is left by a throw): what its rounds learned of the
  // block is kept for the block's next loop.
  ~LoopPlan() {
    if (node_) remember();
  }
  // One round of the block by the plan, built first when there is none
  // (unless the block's recent rounds, in this loop or earlier ones, showed
  // it not worth trying). True: done, the value is the frame's only cell.
  // False: the plan is dropped and the round goes to the full evaluation
  // from *from (the block at the first expression not done; the ones before
  // it are).
  ZOT_INLINE bool round(const Cell& block, Cell* from) {
    if (ZOT_UNLIKELY(!count_) && !due_and_built(block)) {
      *from = block;
      return false;
    }
    const u32 missed_at = run();
    if (ZOT_LIKELY(missed_at == kDone)) return true;
    miss(block, missed_at, from);
    return false;
  }
  // Sets a loop counter's word to n in place (set_word_in_place) and answers
  // true, or answers false for a word that must be set through context::set.
  // While a plan stands, the cell is the one found before it was built.
  ZOT_INLINE bool set_counter(const Cell& word, i32 n) {
    if (ZOT_LIKELY(count_ != 0) && counter_) {
      set_integer(counter_, n);
      return true;
    }
    counter_ = in_place_cell(word);
    if (!counter_) return false;
    set_integer(counter_, n);
    return true;
  }
  // Forgets the plan: something ran that it cannot vouch for.
  ZOT_INLINE void drop() {
    chain_ = 0;
    if (count_) missed();
  }
  // The loop's last round that a plan of the whole block ran (body_plan.h),
  // while nothing else ran since; else 0.
  ZOT_INLINE u64& chain() { return chain_; }
  // Whether this round may try a plan of the whole block: one that none
  // serves is tried again after a wait that doubles (up to kMaxWait rounds).
  ZOT_INLINE bool block_plan_due() {
    if (ZOT_LIKELY(!block_wait_)) return true;
    block_wait_--;
    return false;
  }
  ZOT_INLINE void no_block_plan() {
    block_wait_ = block_backoff_;
    block_backoff_ = longer(block_backoff_);
  }
  // The longest wait, in rounds, before a block that missed is tried again.
  static constexpr u32 kMaxWait = 1024;

 private:
  // A number operation: *out = op(*a, *b), op the value of a word whose
  // cell still has fn_type. Operands and results are cells: a word's value, a literal
  // kept here, an earlier operation's out.
  struct Operation {
    const Cell* a;
    const Cell* b;
    Cell* out;
    const Cell* fn;
    u8 fn_type;
    u8 op;  // an action's slot, or kNative + a native's index
  };
  static constexpr u8 kNative = 64;
  // integer_fast of the operation op on two integers, each case with its
  // own constants.
  ZOT_INLINE static bool operate(u8 op, i64 a, i64 b, Cell* out);
  // An expression: its operations up to `end`, its value *value, stored in
  // *target when it is a set-word's; the next one starts at the block
  // position next.
  struct Expression {
    u32 end;
    u32 next;
    const Cell* value;
    Cell* target;
  };
  static constexpr u32 kMaxOperations = 8;
  static constexpr u32 kMaxExpressions = 4;
  static constexpr u32 kMaxCells = 12;

  static constexpr u32 kDone = ~0u;

  // Whether a plan stands now, built at this round unless plans are off or
  // the block's wait goes on (counted down inline: most rounds of a block
  // that no plan serves come here).
  ZOT_INLINE bool due_and_built(const Cell& block) {
    if (ZOT_UNLIKELY(g_walk)) return false;
    if (wait_) {
      wait_--;
      return false;
    }
    return build(block);
  }
  bool build(const Cell& block);
  // The round by the plan: kDone, or the index of the expression where the
  // full evaluation must take over.
  ZOT_INLINE u32 run();
  // The rest of run's round from the operation o of the expression e, which
  // operate did not take (a float! operand, a division, or what number_fast
  // turns down too): each operation by number_fast. Out of line: the
  // integer loop keeps its registers.
  ZOT_NOINLINE u32 run_from(const Operation* o, const Expression* e);
  // The round's operations from o (of the expression e) on, and the stores
  // of the expressions' values: by operate, handing over to run_from
  // (kIntegers), or each by number_fast.
  template <bool kIntegers>
  ZOT_INLINE u32 steps(const Operation* o, const Expression* e);
  // The plan missed at expression `at`: *from becomes the block there.
  ZOT_NOINLINE void miss(const Cell& block, u32 at, Cell* from);
  // Drops the plan and waits before the next try: the longer the more plans
  // missed without serving a round after the one they were built for.
  void missed();
  // The wait of a block is its own, not one loop's: a loop entered anew (each
  // call of the function that holds it) goes on with the wait its block's
  // last loop left, so that a block that cannot be planned, or whose plans
  // serve a round at most, is not decoded again at each entry. recall takes
  // the wait up at the loop's first try; remember puts it back at its end,
  // a plan still standing then that served one round at most counting as
  // one that missed.
  void recall(const Cell& block);
  ZOT_NOINLINE void remember();
  // The wait after one of wait rounds: twice as long, up to kMaxWait.
  static constexpr u32 longer(u32 wait) { return wait ? (wait * 2 < kMaxWait ? wait * 2 : kMaxWait) : 1; }

  u32 count_ = 0;  // expressions
  mem::Node node_ = 0;  // the block's node and position, once recalled
  u32 index_ = 0;
  u64 chain_ = 0;
  u32 block_wait_ = 0;
  u32 block_backoff_ = 0;
  Cell* counter_ = nullptr;
  u32 moves_ = 0;
  bool library_ = false;
  // Rounds still to go before the next try, the next wait after a miss, and
  // the rounds the plan ran.
  u32 wait_ = 0;
  u32 backoff_ = 0;
  u32 runs_ = 0;
  Expression expressions_[kMaxExpressions];
  Operation operations_[kMaxOperations];
  Cell cells_[kMaxCells];  // literals and results of operations

  friend struct PlanDecoder;
};

bool LoopPlan::operate(u8 op, i64 a, i64 b, Cell* out) {
  switch (op) {
#define ZOT_PLAN_ACTION(slot) \
  case actions::slot: return integer_fast(T_ACTION, actions::slot, a, b, out);
#define ZOT_PLAN_NATIVE(index) \
  case kNative + natives::index: return integer_fast(T_NATIVE, natives::index, a, b, out);
    ZOT_PLAN_ACTION(kAdd)
    ZOT_PLAN_ACTION(kSubtract)
    ZOT_PLAN_ACTION(kMultiply)
    ZOT_PLAN_ACTION(kRemainder)
    ZOT_PLAN_ACTION(kAnd)
    ZOT_PLAN_ACTION(kOr)
    ZOT_PLAN_ACTION(kXor)
    ZOT_PLAN_NATIVE(kEqualQ)
    ZOT_PLAN_NATIVE(kNotEqualQ)
    ZOT_PLAN_NATIVE(kStrictEqualQ)
    ZOT_PLAN_NATIVE(kLesserQ)
    ZOT_PLAN_NATIVE(kGreaterQ)
    ZOT_PLAN_NATIVE(kLesserOrEqualQ)
    ZOT_PLAN_NATIVE(kGreaterOrEqualQ)
#undef ZOT_PLAN_ACTION
#undef ZOT_PLAN_NATIVE
    default: return false;  // an operation not listed here: operate_rest's
  }
}

template <bool kIntegers>
u32 LoopPlan::steps(const Operation* o, const Expression* e) {
  const Expression* const last = expressions_ + count_ - 1;
  for (;;) {
    for (const Operation* end = operations_ + e->end; o < end; o++) {
      if constexpr (kIntegers) {
        if (ZOT_UNLIKELY(o->fn->type() != o->fn_type) || ZOT_UNLIKELY(!o->a->is(T_INTEGER)) ||
            ZOT_UNLIKELY(!o->b->is(T_INTEGER)) ||
            ZOT_UNLIKELY(!operate(o->op, o->a->int_value(), o->b->int_value(), o->out)))
          return run_from(o, e);
      } else {
        if (o->fn->type() != o->fn_type ||
            !number_fast(o->op >= kNative ? T_NATIVE : T_ACTION, o->op & (kNative - 1), *o->a, *o->b, o->out))
          return u32(e - expressions_);
      }
    }
    if (e->target) *e->target = *e->value;
    if (e == last) break;
    e++;
  }
  stack::set_only_result(e->value);
  runs_++;
  return kDone;
}

u32 LoopPlan::run() {
  if (ZOT_UNLIKELY(g_tracing) || ZOT_UNLIKELY(moves_ != mem::g_moves) ||
      (ZOT_UNLIKELY(platform::interrupt_requested()) && !library_))
    return 0;
  ZOT_FUZZ_STEP();
  return steps<true>(operations_, expressions_);
}

}  // namespace zot::interp
