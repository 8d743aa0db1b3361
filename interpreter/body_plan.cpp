#include "interpreter/body_plan.h"

#include <cstring>
#include <vector>

#include "datatypes/simple.h"
#include "interpreter/eval_fast.h"
#include "interpreter/loop_plan.h"
#include "platform/platform.h"
#include "runtime/collector.h"

namespace zot::interp::plans {

// An operand: a literal, the plain value of one of the function's own
// words (its arguments and locals) or of another word, or a paren of one
// pure expression.
enum OperandKind : u8 { kLiteral, kLocal, kVariable, kPureParen };
struct Operand {
  OperandKind kind;
  u32 sub;    // kLocal: the word's slot; kPureParen: its block
  Cell cell;  // the literal, the word
};

// An infix integer operation and its right operand.
struct Step {
  Cell word;    // the operator's word
  Cell expect;  // the op! it held
  Cell op;      // that op! retyped to the native or action it wraps
  Operand right;
};

// kPure: an operand and its steps; kSet: a set-word of a kPure value stored
// in place; kCond: if, unless or either on a kPure condition and literal
// blocks.
enum Kind : u8 { kPure, kSet, kCond };

struct PNode {
  Kind kind;
  u8 blocks;      // kCond: its branches (1 or 2)
  bool follow;    // a word stands at end: were it an operator, the expression would go on
  i32 follow_slot;  // that word's slot when it is one of the function's own, else -1
  u32 end;        // where it ends
  u32 step, nsteps;
  u32 kid;        // kSet: its value; kCond: its condition
  i32 slot;       // kSet: the slot of one of the function's own words, else -1
  u32 sub[2];     // kCond: its branches' blocks
  Operand first;  // kPure
  Cell cell;      // kSet, kCond: the word
  Cell expect;    // kCond: the native the word held
  Cell follow_word;
};

// A block the plan runs, its cells as they were when the plan was made.
struct PBlock {
  mem::Node node;
  u32 start, length;
  u32 seq, count;  // its expressions, in seq
  std::vector<Cell> snap;  // its cells from start on
};

struct Plan {
  mem::Node ctx;               // the function's context (its words are read from its slots)
  std::vector<PBlock> blocks;  // the body first
  std::vector<PNode> nodes;
  std::vector<u32> seq;
  std::vector<Step> steps;
};

namespace {

// Blocks, nesting and set-words a plan takes at most.
constexpr u32 kMaxBlocks = 64;
constexpr u32 kMaxDepth = 8;
constexpr u32 kMaxSets = 16;

ZOT_INLINE bool same(const Cell& a, const Cell& b) {
  u64 x[2], y[2];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}
ZOT_INLINE bool plain(const Cell* v) { return !((kNotPlainValue >> v->type()) & 1); }
// Words of other contexts than the function's: operators, conditionals
// and the words after expressions.
ZOT_INLINE bool holds_op(const Cell& word) {
  const Cell* v = bound_value(&word);
  return v && v->is(T_OP);
}

// The block's cells from pos to its tail are those the plan was made from.
ZOT_INLINE bool still(const PBlock& b, u32 pos) {
  const mem::Series* s = mem::series_of(b.node);
  if ((s->tail - s->head) / u32(sizeof(Cell)) != b.length) return false;  // blocks hold cells
  return std::memcmp(s->cells() + pos, b.snap.data() + (pos - b.start), (b.length - pos) * sizeof(Cell)) == 0;
}

// ---- making a plan

struct Maker {
  Plan& p;
  const Cell* args;  // the call's arguments and locals
  u32 sets = 0;

  // Where the word's value is now: the function's own words in their slots.
  const Cell* value_of(const Cell& word) const {
    if (word.word_context() == p.ctx) return word.word_index() >= 0 ? args + word.word_index() : nullptr;
    return bound_value(&word);
  }

  const Cell& at(u32 blk, u32 pos) const {
    const PBlock& b = p.blocks[blk];
    return b.snap[pos - b.start];
  }

  // The block's expressions (each pure, a set-word of a pure value or, with
  // conds, a conditional), else -1.
  i32 block(const Cell& cell, bool conds, u32 depth) {
    if (depth > kMaxDepth || p.blocks.size() >= kMaxBlocks) return -1;
    const mem::Series* s = mem::series_of(cell.series_node());
    const u32 length = (s->tail - s->head) / u32(sizeof(Cell));  // blocks hold cells
    const u32 start = u32(cell.series_index());
    if (start >= length) return -1;
    const u32 blk = u32(p.blocks.size());
    PBlock b;
    b.node = cell.series_node();
    b.start = start;
    b.length = length;
    b.seq = b.count = 0;
    b.snap.assign(s->cells() + start, s->cells() + length);
    p.blocks.push_back(std::move(b));
    std::vector<u32> seq;
    for (u32 pos = start; pos < length;) {
      const i32 k = expr(blk, pos, length, conds, depth);
      if (k < 0) return -1;
      seq.push_back(u32(k));
      pos = p.nodes[u32(k)].end;
    }
    p.blocks[blk].seq = u32(p.seq.size());
    p.blocks[blk].count = u32(seq.size());
    p.seq.insert(p.seq.end(), seq.begin(), seq.end());
    return i32(blk);
  }

  bool operand(u32 blk, u32 pos, u32 depth, Operand* o) {
    const Cell c = at(blk, pos);
    const u32 t = c.type();
    o->cell = c;
    o->sub = 0;
    if (!((kNotSelfEvaluating >> t) & 1)) {
      o->kind = kLiteral;
      return true;
    }
    if (t == T_WORD) {
      const Cell* v = value_of(c);
      if (!v || !plain(v)) return false;
      o->kind = kVariable;
      if (c.word_context() == p.ctx) {
        o->kind = kLocal;
        o->sub = u32(c.word_index());
      }
      return true;
    }
    if (t == T_PAREN) {
      const i32 sub = block(c, false, depth + 1);
      if (sub < 0 || p.blocks[u32(sub)].count != 1 || p.nodes[p.seq[p.blocks[u32(sub)].seq]].kind != kPure)
        return false;
      o->kind = kPureParen;
      o->sub = u32(sub);
      return true;
    }
    return false;
  }

  i32 push(const PNode& n) {
    p.nodes.push_back(n);
    return i32(p.nodes.size() - 1);
  }

  // The follow word of an expression ending at q (false: a word that
  // holds an operator now).
  bool follow(PNode& n, u32 blk, u32 q, u32 end) {
    n.follow_slot = -1;
    if (q < end && at(blk, q).is(T_WORD)) {
      const Cell w = at(blk, q);
      n.follow = true;
      n.follow_word = w;
      if (w.word_context() == p.ctx) {
        if (w.word_index() < 0) return false;
        n.follow_slot = w.word_index();
      }
      const Cell* v = value_of(w);
      if (v && v->is(T_OP)) return false;
    }
    return true;
  }

  // A pure expression at pos (an operand and its integer operations).
  i32 pure(u32 blk, u32 pos, u32 end, u32 depth) {
    if (pos >= end || depth > kMaxDepth) return -1;
    PNode n{};
    n.kind = kPure;
    if (!operand(blk, pos, depth, &n.first)) return -1;
    u32 q = pos + 1;
    std::vector<Step> steps;
    while (q < end && at(blk, q).is(T_WORD) && at(blk, q).word_context() != p.ctx && holds_op(at(blk, q))) {
      Step s{};
      s.word = at(blk, q);
      s.expect = *bound_value(&s.word);
      s.op = s.expect;
      s.op.header = s.op.op_type();
      if (!integer_operation(s.op) || q + 1 >= end || !operand(blk, q + 1, depth, &s.right)) return -1;
      steps.push_back(s);
      q += 2;
    }
    n.step = u32(p.steps.size());
    n.nsteps = u32(steps.size());
    p.steps.insert(p.steps.end(), steps.begin(), steps.end());
    n.end = q;
    if (!follow(n, blk, q, end)) return -1;
    return push(n);
  }

  i32 expr(u32 blk, u32 pos, u32 end, bool conds, u32 depth) {
    const Cell c = at(blk, pos);
    if (c.is(T_SET_WORD)) {
      const i32 k = pure(blk, pos + 1, end, depth + 1);
      const bool own = c.word_context() == p.ctx && c.word_index() >= 0;
      if (k < 0 || ++sets > kMaxSets || (!own && !in_place_cell(c))) return -1;
      PNode n{};
      n.kind = kSet;
      n.kid = u32(k);
      n.slot = own ? c.word_index() : -1;
      n.cell = c;
      n.end = p.nodes[u32(k)].end;
      return push(n);
    }
    if (conds && c.is(T_WORD) && c.word_context() != p.ctx) {
      const Cell* v = bound_value(&c);
      if (v && v->is(T_NATIVE) && v->native_index() <= natives::kEither) {
        const Cell fn = *v;
        const u32 blocks = fn.native_index() == natives::kEither ? 2 : 1;
        const i32 cond = pure(blk, pos + 1, end, depth + 1);
        if (cond < 0) return -1;
        const u32 q = p.nodes[u32(cond)].end;
        if (q + blocks > end || !at(blk, q).is(T_BLOCK) || (blocks == 2 && !at(blk, q + 1).is(T_BLOCK))) return -1;
        PNode n{};
        n.kind = kCond;
        n.blocks = u8(blocks);
        n.kid = u32(cond);
        n.cell = c;
        n.expect = fn;
        n.end = q + blocks;
        if (!follow(n, blk, n.end, end)) return -1;
        // Both branches must be the plan's: a body whose runs would often
        // go to the evaluator anyway is better left to it.
        for (u32 b = 0; b < blocks; b++) {
          const i32 sub = block(at(blk, q + b), false, depth + 1);
          if (sub < 0) return -1;
          n.sub[b] = u32(sub);
        }
        return push(n);
      }
    }
    return pure(blk, pos, end, depth);
  }
};

Plan* make_plan(const Cell& body, mem::Node ctx, const Cell* args) {
  Plan* plan = new Plan;
  plan->ctx = ctx;
  Maker m{*plan, args};
  if (m.block(body, true, 0) != 0) {
    delete plan;
    return nullptr;
  }
  return plan;
}

// ---- running a plan

// The cells a run has set, with their values before, so that a run that
// cannot finish leaves nothing behind.
struct Undo {
  Cell* cell[kMaxSets];
  Cell was[kMaxSets];
  u32 count = 0;
  ZOT_INLINE void set(Cell* c, const Cell& v) {
    cell[count] = c;
    was[count++] = *c;
    *c = v;
  }
  ZOT_NOINLINE void back() {
    while (count) {
      count--;
      *cell[count] = was[count];
    }
  }
};

struct Runner {
  const Plan& p;
  Cell* args;

  ZOT_INLINE bool operand(const Operand& o, Cell* out) const {
    const Cell* v;
    if (o.kind == kLocal) {
      v = args + o.sub;
    } else if (o.kind == kLiteral) {
      *out = o.cell;
      return true;
    } else if (o.kind == kVariable) {
      v = bound_value(&o.cell);
      if (!v) return false;
    } else {
      return pure_paren(o.sub, out);
    }
    if (!plain(v)) return false;
    *out = *v;
    return true;
  }

  ZOT_NOINLINE bool pure_paren(u32 sub, Cell* out) const {
    const PBlock& b = p.blocks[sub];
    return still(b, b.start) && pure(p.nodes[p.seq[b.seq]], out);
  }

  // A pure node's value; false when anything needs the evaluator.
  ZOT_INLINE bool pure(const PNode& n, Cell* out) const {
    if (!operand(n.first, out)) return false;
    for (u32 k = 0; k < n.nsteps; k++) {
      const Step& s = p.steps[n.step + k];
      const Cell* ov = bound_value(&s.word);
      Cell r;
      if (!ov || !same(*ov, s.expect) || !out->is(T_INTEGER) || !operand(s.right, &r) || !r.is(T_INTEGER) ||
          !integer_fast(s.op.type(), s.op.callable_target(), out->int_value(), r.int_value(), out))
        return false;
    }
    return !n.follow || !follows_op(n);
  }

  // The word after the node holds an operator now.
  ZOT_INLINE bool follows_op(const PNode& n) const {
    if (n.follow_slot >= 0) return args[n.follow_slot].is(T_OP);
    return holds_op(n.follow_word);
  }

  // A pure node or a set-word's: its value in out, the word set.
  ZOT_INLINE bool simple(const PNode& n, Cell* out, Undo& undo) const {
    if (n.kind == kPure) return pure(n, out);
    if (!pure(p.nodes[n.kid], out) || out->is(T_UNSET)) return false;
    Cell* at = n.slot >= 0 ? args + n.slot : in_place_cell(n.cell);
    if (!at) return false;
    undo.set(at, *out);
    return true;
  }

  // The body's value in out; false (and nothing changed) when any piece
  // needs the evaluator.
  bool body(Cell* out, Undo& undo) const {
    const PBlock& root = p.blocks[0];
    for (u32 i = 0; i < root.count; i++) {
      const PNode& n = p.nodes[p.seq[root.seq + i]];
      if (n.kind != kCond) {
        if (!simple(n, out, undo)) return false;
        continue;
      }
      const Cell* fv = bound_value(&n.cell);
      Cell c;
      if (!fv || !same(*fv, n.expect) || !pure(p.nodes[n.kid], &c) || c.is(T_UNSET) || (n.follow && follows_op(n)))
        return false;
      const bool falsy = logic::is_false(&c);
      u32 which;
      if (n.blocks == 1) {
        if (falsy != (n.expect.native_index() == natives::kUnless)) {
          set_none(out);
          continue;
        }
        which = 0;
      } else {
        which = falsy ? 1 : 0;
      }
      const u32 sub = n.sub[which];
      if (!still(p.blocks[sub], p.blocks[sub].start)) return false;
      const PBlock& b = p.blocks[sub];
      for (u32 j = 0; j < b.count; j++)
        if (!simple(p.nodes[p.seq[b.seq + j]], out, undo)) return false;
    }
    return true;
  }
};

constexpr u32 kMaxMisses = 8;
constexpr u32 kCallsFirst = 16;

// Plans by their body's node, made once a body has been called kCallsFirst
// times: making one costs as much as some twenty runs of a body, and
// functions made anew in a loop are often called only a few times.
struct PlanEntry {
  mem::Node node = 0;
  mem::Node ctx = 0;  // the plan's function context and the body's start, for the one check
  u32 start = 0;
  u32 calls = 0;      // calls of the body seen while it had no plan
  u32 misses = 0;     // plans made again for a changed body
  u32 epoch = 0;      // given up until the collection count moves from it
  bool given_up = false;
  Plan* plan = nullptr;
};
constexpr u32 kPlanEntries = 1024;
PlanEntry g_plan_entries[kPlanEntries];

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
  if (!plan) {
    e.given_up = true;
    e.epoch = collector::count();
    return nullptr;
  }
  e.plan = plan;
  e.ctx = ctx;
  e.start = plan->blocks[0].start;
  return plan->blocks[0].start == u32(body.series_index()) ? plan : nullptr;
}

}  // namespace

PlanRun run_pure(const Cell& fn, const Cell& body, Cell* args, Cell* result) {
  if (ZOT_UNLIKELY(g_no_plans) || !body.is(T_BLOCK)) return PlanRun::kNever;
  const mem::Node node = body.series_node();
  PlanEntry& e = g_plan_entries[(node * 2654435761u) >> 22];
  Plan* plan = e.plan;
  if (ZOT_UNLIKELY(e.node != node || !plan)) {
    if (mem::series_of(node)->flags & mem::kLibrary) return PlanRun::kNever;
    plan = find_slow(e, body, fn.function_context(), args);
    if (!plan) return e.given_up ? PlanRun::kNever : PlanRun::kNot;
  }
  if (ZOT_UNLIKELY(e.ctx != fn.function_context() || e.start != u32(body.series_index()))) return PlanRun::kNot;
  const PBlock& root = plan->blocks[0];
  if (ZOT_UNLIKELY(!still(root, root.start))) {
    plan = find_slow(e, body, fn.function_context(), args);
    if (!plan) return e.given_up ? PlanRun::kNever : PlanRun::kNot;
    if (!still(plan->blocks[0], plan->blocks[0].start)) return PlanRun::kNot;
  }
  // Ctrl+C: the evaluator's own road stops the code.
  if (ZOT_UNLIKELY(platform::interrupt_requested())) return PlanRun::kNot;
  ZOT_FUZZ_STEP();
  Undo undo;
  const Runner r{*plan, args};
  if (ZOT_LIKELY(r.body(result, undo))) return PlanRun::kRan;
  undo.back();
  return PlanRun::kNot;
}

void clear() {
  for (PlanEntry& e : g_plan_entries) {
    delete e.plan;
    e = PlanEntry{};
  }
}

}  // namespace zot::interp::plans
