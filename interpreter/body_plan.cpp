#include "interpreter/body_plan.h"

#include <cstring>
#include <vector>

#include "datatypes/function.h"
#include "datatypes/simple.h"
#include "datatypes/typeset.h"
#include "interpreter/call_shape.h"
#include "interpreter/eval_fast.h"
#include "interpreter/loop_plan.h"
#include "platform/platform.h"
#include "runtime/collector.h"

namespace zot::interp::plans {

// An operand: a literal, the plain value of one of the function's own
// words (its arguments and locals) or of another word, a paren of one
// pure expression, or a call of a function whose body has a plan of its own.
enum OperandKind : u8 { kLiteral, kLocal, kVariable, kPureParen, kCall };
struct Operand {
  OperandKind kind;
  u32 sub;    // kLocal: the word's slot; kPureParen: its block; kCall: its call site
  Cell cell;  // the literal, the word
};

struct Plan;

// A call by a plan: the function's arguments are pure expressions, its body
// runs by its own plan on new slots above the stack's top.
struct CallSite {
  Cell word;       // the function's word (never one of the plan's own), or a path's first
  Cell expect;     // the function! it held
  mutable u64 planned;        // the run that found the callee's plan,
  mutable const Plan* callee; // which stays while the run lasts
  mem::Node body;  // that function's body, where it starts and its context:
  u32 start;       // they find the body's plan
  mem::Node ctx;
  // Its arguments in the order the evaluator takes them (the plain ones,
  // then each refinement's of the path): kPure nodes, p.arg_nodes[arg] on;
  // the slots they go to, p.arg_slots[arg] on; their typesets, p.arg_types[arg] on.
  u32 nargs;
  u32 arg;
  u32 params;      // the plain ones
  u32 slots;       // its arguments, refinements' slots and locals
  u32 fill;        // the starting values of the slots past the plain arguments, p.fills[fill] on
  i32 path;        // a call by a path: the plan's block of the path (its cells checked), else -1
  // The most the evaluator's own call would take here of the call stack,
  // the machine stack and the argument stack (a plan that would go past
  // what is left gives up: the evaluator raises the overflow where it does).
  i32 frames;
  i64 bytes;
  i32 cells;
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

// The plan's code: its tree made into a list of instructions on registers
// (cells above the slots of the run or call).
enum OpCode : u8 {
  kOpLit,          // r[a] = lits[b]
  kOpLocal,        // r[a] = args[b], a plain value
  kOpVar,          // r[a] = the value of words[b], a plain value
  kOpArith,        // r[a] = r[a] op r[c], both integers (b: the op's type << 8 | its slot or index)
  kOpArithLit,     // r[a] = r[a] op lits[c]
  kOpArithLocal,   // r[a] = r[a] op args[c]
  kOpFollowVar,    // words[b] holds no op!
  kOpFollowLocal,  // args[b] holds no op!
  kOpCall,         // r[a] = calls[b] on the arguments from r[c] on
  kOpIfFalsy,      // r[a] unset: give up; false or none: go to b
  kOpIfTruthy,     // r[a] unset: give up; else unless false or none: go to b
  kOpJump,         // go to b
  kOpNone,         // r[a] = none
  kOpSetLocal,     // args[b] = r[a], not unset
  kOpSetVar,       // words[b] = r[a], not unset, in place
  kOpEnd,          // the body's value is r[a]
};
struct Ins {
  u8 op;
  u8 a;
  u16 c;
  u32 b;
};
constexpr u32 kMaxRegisters = 256;

// A word that must hold the value it held (an op!, a conditional native,
// a function!).
struct Check {
  Cell word;
  Cell expect;
};

struct Plan {
  mem::Node ctx;               // the function's context (its words are read from its slots)
  // It reads or sets words of another function's context: whose values are
  // those of that function's latest call, so it cannot run inside another
  // plan, which makes calls without switching any context's values.
  bool foreign = false;
  std::vector<PBlock> blocks;  // the body first
  std::vector<PNode> nodes;
  std::vector<u32> seq;
  std::vector<Step> steps;
  std::vector<CallSite> calls;
  std::vector<u32> arg_nodes;
  std::vector<u8> arg_slots;
  std::vector<Cell> arg_types;
  std::vector<Cell> fills;
  // Its code.
  std::vector<Ins> code;
  std::vector<Cell> lits;
  std::vector<Cell> words;
  std::vector<Check> checks;
  u32 regs = 0;
  // Its blocks were found unchanged in this run, and its checks holding at
  // this epoch: both are made at once, when a run first needs the plan and
  // whenever a set or a call may have changed a word.
  mutable u64 fresh_run = 0;
  mutable u64 checked_epoch = 0;
};

namespace {

// The context of a loop's plan: no word is bound to it.
constexpr mem::Node kNoContext = ~0u;

// Blocks, nesting and set-words a plan takes at most.
constexpr u32 kMaxBlocks = 64;
constexpr u32 kMaxDepth = 8;
constexpr u32 kMaxSets = 16;
// Words a run may set outside the slots of the calls it makes.
constexpr u32 kMaxUndo = 32;
// Plans made at once: a plan and the plans of the functions it calls.
constexpr u32 kMaxMaking = 8;

// What the evaluator's own call of a function takes at most of the machine
// stack, for the call and for each level of nesting around it in the
// caller's body (measured, with a wide margin; far more without
// optimisation or with the sanitizers).
#if defined(__SANITIZE_ADDRESS__)
#define ZOT_PLAN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOT_PLAN_SANITIZED 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(ZOT_PLAN_SANITIZED)
constexpr i64 kCallBytes = 4096;
constexpr i64 kNestBytes = 1024;
#else
constexpr i64 kCallBytes = 65536;
constexpr i64 kNestBytes = 16384;
#endif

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

// ---- plans by body

constexpr u32 kMaxMisses = 8;
constexpr u32 kMaxFails = 8;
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
  u32 fails = 0;      // runs in a row that gave up
  u32 epoch = 0;      // given up until the collection count moves from it
  bool given_up = false;
  Plan* plan = nullptr;
};
constexpr u32 kPlanEntries = 1024;
PlanEntry g_plan_entries[kPlanEntries];

ZOT_INLINE PlanEntry& entry_of(mem::Node node) { return g_plan_entries[(node * 2654435761u) >> 22]; }

// The plan a call site runs: the one its function's body has now.
ZOT_INLINE const Plan* plan_of(const CallSite& c) {
  const PlanEntry& e = entry_of(c.body);
  const Plan* plan = e.plan;
  if (e.node != c.body || !plan || e.ctx != c.ctx || e.start != c.start || plan->foreign) return nullptr;
  return plan;
}

// Puts a new plan in its body's entry.
void install(PlanEntry& e, mem::Node node, Plan* plan) {
  if (e.plan != plan) delete e.plan;
  e.node = node;
  e.plan = plan;
  e.ctx = plan->ctx;
  e.start = plan->blocks[0].start;
  e.fails = 0;
}

// The bodies whose plans are being made: a call of one of them is resolved
// when it runs.
mem::Node g_making[kMaxMaking];
u32 g_making_count = 0;

Plan* make_plan(const Cell& body, mem::Node ctx, const Cell* args);

// ---- making a plan

struct Maker {
  Plan& p;
  const Cell* args;  // the call's arguments and locals (null: a plan made for another's call)
  u32 sets = 0;

  // Where the word's value is now: the function's own words in their
  // slots. Without the slots, a plain value stands for them: a run checks
  // the type of every value it reads.
  const Cell* value_of(const Cell& word) const {
    if (word.word_context() == p.ctx) {
      if (word.word_index() < 0) return nullptr;
      static const Cell kSomeValue = {T_NONE, 0, 0, 0};
      return args ? args + word.word_index() : &kSomeValue;
    }
    note(word);
    return bound_value(&word);
  }
  // A word of another function's context makes the plan foreign.
  void note(const Cell& word) const {
    const u32 ctx = word.word_context();
    if (ctx && ctx != p.ctx && context::on_stack(ctx)) p.foreign = true;
  }

  const Cell& at(u32 blk, u32 pos) const {
    const PBlock& b = p.blocks[blk];
    return b.snap[pos - b.start];
  }

  // The block's expressions (each pure, a set-word of a pure value or, with
  // conds, a conditional), else -1.
  i32 block(const Cell& cell, bool conds, u32 depth) {
    if (depth > kMaxDepth) return -1;
    const i32 made = snapshot(cell);
    if (made < 0) return -1;
    const u32 blk = u32(made);
    const u32 start = p.blocks[blk].start, length = p.blocks[blk].length;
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

  // An operand at pos; end: where the expression must end (a call's
  // arguments are read up to it).
  bool operand(u32 blk, u32 pos, u32 end, u32 depth, Operand* o, u32* next) {
    const Cell c = at(blk, pos);
    const u32 t = c.type();
    o->cell = c;
    o->sub = 0;
    *next = pos + 1;
    if (!((kNotSelfEvaluating >> t) & 1)) {
      o->kind = kLiteral;
      return true;
    }
    if (t == T_WORD) {
      const Cell* v = value_of(c);
      if (v && v->is(T_FUNCTION) && c.word_context() != p.ctx)
        return call(blk, pos, end, depth, c, *v, Cell{}, -1, o, next);
      if (!v || !plain(v)) return false;
      o->kind = kVariable;
      if (c.word_context() == p.ctx) {
        o->kind = kLocal;
        o->sub = u32(c.word_index());
      }
      return true;
    }
    if (t == T_PATH) return path_call(blk, pos, end, depth, o, next);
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

  // A path of a function's word and its refinements, each a word spelled as
  // in the spec.
  bool path_call(u32 blk, u32 pos, u32 end, u32 depth, Operand* o, u32* next) {
    const Cell path = at(blk, pos);
    const CodeView pv = view_of(path.series_node());
    const u32 head_at = u32(path.series_index());
    if (head_at + 1 >= pv.length) return false;
    const Cell head = pv.cells[head_at];
    if (!head.is(T_WORD) || head.word_context() == p.ctx) return false;
    const Cell* v = value_of(head);
    if (!v || !v->is(T_FUNCTION)) return false;
    const Cell fn = *v;
    const i32 snap = snapshot(path);
    if (snap < 0) return false;
    return call(blk, pos, end, depth, head, fn, path, snap, o, next);
  }

  // A block of the plan, its cells as they are now (its expressions are
  // added by block()).
  i32 snapshot(const Cell& cell) {
    if (p.blocks.size() >= kMaxBlocks) return -1;
    const mem::Series* s = mem::series_of(cell.series_node());
    PBlock b;
    b.node = cell.series_node();
    b.start = u32(cell.series_index());
    b.length = (s->tail - s->head) / u32(sizeof(Cell));  // blocks hold cells
    if (b.start >= b.length) return -1;
    b.seq = b.count = 0;
    b.snap.assign(s->cells() + b.start, s->cells() + b.length);
    p.blocks.push_back(std::move(b));
    return i32(p.blocks.size() - 1);
  }

  // A call of the function fn, the value of word (the cell at pos, or the
  // first of the path there): its arguments (with the path's refinements'),
  // and a plan for its body (made now when it has none).
  bool call(u32 blk, u32 pos, u32 end, u32 depth, const Cell word, const Cell fn, const Cell path, i32 snap,
            Operand* o, u32* next) {
    if (fn.header & (function::kTraceFlag | function::kNoTraceFlag)) return false;
    // The shape may be made now, which may allocate: nothing here holds a
    // pointer into a series. It is read before anything else is made.
    const callpath::Shape& sh = callpath::shape_of(fn);
    if (!sh.lean || !sh.body.is(T_BLOCK)) return false;
    const Cell body = sh.body;
    CallSite c{};
    c.word = word;
    c.expect = fn;
    c.body = body.series_node();
    c.start = u32(body.series_index());
    c.ctx = fn.function_context();
    c.params = sh.params;
    c.slots = sh.params + sh.tail_slots + u32(sh.locals > 0 ? sh.locals : 0);
    c.path = snap;
    c.fill = u32(p.fills.size());
    for (u32 i = 0; i < sh.tail_slots; i++) {
      Cell v;
      if ((sh.tail_refinements >> i) & 1) set_logic(&v, false);
      else set_none(&v);
      p.fills.push_back(v);
    }
    for (i32 i = 0; i < sh.locals; i++) {
      Cell v;
      if (i == 0) set_logic(&v, false);
      else set_none(&v);
      p.fills.push_back(v);
    }
    std::vector<u8> slots;
    std::vector<Cell> types;
    for (u32 i = 0; i < sh.params; i++) {
      slots.push_back(u8(i));
      types.push_back(sh.types[i]);
    }
    if (snap >= 0) {
      // The refinements, each switched on in its slot, and their arguments.
      if (sh.ref_count == callpath::kNoTail) return false;
      const CodeView pv = view_of(path.series_node());
      u32 used = 0;
      for (u32 k = u32(path.series_index()) + 1; k < pv.length; k++) {
        const Cell el = pv.cells[k];
        if (!el.is(T_WORD)) return false;
        const u32 j = callpath::find_refinement(sh, el.word_symbol());
        if (j == sh.ref_count || ((used >> j) & 1)) return false;
        used |= 1u << j;
        set_logic(&p.fills[c.fill + sh.ref_slot[j] - sh.params], true);
        for (u32 q = 1; q <= sh.ref_params[j]; q++) {
          const Cell e = callpath::refinement_param(sh, j, q);
          if (function::param_kind(&e) != function::kNormal) return false;
          slots.push_back(u8(sh.ref_slot[j] + q));
          types.push_back(e);
        }
      }
    }
    c.nargs = u32(slots.size());
    c.frames = i32(2 * depth + 4);
    c.bytes = kCallBytes + kNestBytes * i64(depth + 1);
    // The evaluator's cells: the slots, the function, and what the calls
    // and operations around this one in the body hold meanwhile.
    c.cells = i32(c.slots + 16 + 8 * depth);
    if (mem::series_of(c.body)->flags & mem::kLibrary) return false;
    if (!callee_plan(body, c.ctx)) return false;
    std::vector<u32> nodes;
    u32 q = pos + 1;
    for (u32 i = 0; i < c.nargs; i++) {
      const i32 k = pure(blk, q, end, depth + 1);
      if (k < 0) return false;
      nodes.push_back(u32(k));
      q = p.nodes[u32(k)].end;
    }
    c.arg = u32(p.arg_nodes.size());
    p.arg_nodes.insert(p.arg_nodes.end(), nodes.begin(), nodes.end());
    p.arg_slots.insert(p.arg_slots.end(), slots.begin(), slots.end());
    p.arg_types.insert(p.arg_types.end(), types.begin(), types.end());
    o->kind = kCall;
    o->sub = u32(p.calls.size());
    p.calls.push_back(c);
    *next = q;
    return true;
  }

  // The callee's body has a plan that can run inside another's, or is
  // having one made (this one's own, or a caller's: found when it runs).
  bool callee_plan(const Cell& body, mem::Node ctx) {
    const mem::Node node = body.series_node();
    for (u32 i = 0; i < g_making_count; i++)
      if (g_making[i] == node) return true;
    PlanEntry& e = entry_of(node);
    if (e.node == node && e.plan && e.ctx == ctx && e.start == u32(body.series_index()) &&
        still(e.plan->blocks[0], e.start))
      return !e.plan->foreign;
    if (e.node == node && e.given_up && e.epoch == collector::count()) return false;
    Plan* plan = make_plan(body, ctx, nullptr);
    if (!plan) return false;
    PlanEntry& again = entry_of(node);  // the same entry: making plans does not move entries
    install(again, node, plan);
    again.calls = 0;
    again.misses = 0;
    again.given_up = false;
    return !plan->foreign;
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
    u32 q;
    if (!operand(blk, pos, end, depth, &n.first, &q)) return -1;
    std::vector<Step> steps;
    while (q < end && at(blk, q).is(T_WORD) && at(blk, q).word_context() != p.ctx && holds_op(at(blk, q))) {
      Step s{};
      s.word = at(blk, q);
      note(s.word);
      s.expect = *bound_value(&s.word);
      s.op = s.expect;
      s.op.header = s.op.op_type();
      u32 r;
      if (!integer_operation(s.op) || q + 1 >= end || !operand(blk, q + 1, end, depth, &s.right, &r)) return -1;
      // A call as the right operand takes the operators after it into its
      // last argument.
      steps.push_back(s);
      q = r;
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
      if (!own) note(c);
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
      note(c);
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

// ---- the plan's code

struct Compiler {
  Plan& p;
  bool ok = true;

  u32 emit(OpCode op, u32 a, u32 b, u32 c = 0) {
    if (a >= kMaxRegisters || c >= kMaxRegisters) ok = false;
    if (a + 1 > p.regs) p.regs = a + 1;
    if ((op == kOpArith || op == kOpCall) && c + 1 > p.regs) p.regs = c + 1;
    p.code.push_back(Ins{op, u8(a), u16(c), b});
    return u32(p.code.size() - 1);
  }
  u32 here() const { return u32(p.code.size()); }
  u32 word(const Cell& w) {
    p.words.push_back(w);
    return u32(p.words.size() - 1);
  }
  void check(const Cell& w, const Cell& expect) { p.checks.push_back(Check{w, expect}); }

  // The operand's value into r[d].
  void operand(const Operand& o, u32 d) {
    switch (o.kind) {
      case kLiteral:
        p.lits.push_back(o.cell);
        emit(kOpLit, d, u32(p.lits.size() - 1));
        break;
      case kLocal:
        emit(kOpLocal, d, o.sub);
        break;
      case kVariable:
        emit(kOpVar, d, word(o.cell));
        break;
      case kPureParen: {
        const PBlock& b = p.blocks[o.sub];
        expression(p.nodes[p.seq[b.seq]], d);
        break;
      }
      case kCall: {
        const CallSite& c = p.calls[o.sub];
        check(c.word, c.expect);
        for (u32 i = 0; i < c.nargs; i++) expression(p.nodes[p.arg_nodes[c.arg + i]], d + i);
        emit(kOpCall, d, o.sub, d);
        break;
      }
    }
  }

  // A pure node's value into r[d]: its operand, its operations, the word after it.
  void expression(const PNode& n, u32 d) {
    operand(n.first, d);
    for (u32 k = 0; k < n.nsteps; k++) {
      const Step& s = p.steps[n.step + k];
      check(s.word, s.expect);
      const u32 op = (s.op.type() << 8) | s.op.callable_target();
      if (s.right.kind == kLocal) {
        emit(kOpArithLocal, d, op, s.right.sub);
      } else if (s.right.kind == kLiteral && p.lits.size() < kMaxRegisters) {
        p.lits.push_back(s.right.cell);
        emit(kOpArithLit, d, op, u32(p.lits.size() - 1));
      } else {
        operand(s.right, d + 1);
        emit(kOpArith, d, op, d + 1);
      }
    }
    follow(n);
  }
  void follow(const PNode& n) {
    if (!n.follow) return;
    if (n.follow_slot >= 0) emit(kOpFollowLocal, 0, u32(n.follow_slot));
    else emit(kOpFollowVar, 0, word(n.follow_word));
  }

  // A block's expressions, each value into r[0].
  void block(u32 blk) {
    const PBlock& b = p.blocks[blk];
    for (u32 i = 0; i < b.count; i++) statement(p.nodes[p.seq[b.seq + i]]);
  }
  void statement(const PNode& n) {
    if (n.kind == kPure) {
      expression(n, 0);
    } else if (n.kind == kSet) {
      expression(p.nodes[n.kid], 0);
      if (n.slot >= 0) emit(kOpSetLocal, 0, u32(n.slot));
      else emit(kOpSetVar, 0, word(n.cell));
    } else {
      check(n.cell, n.expect);
      expression(p.nodes[n.kid], 0);
      follow(n);
      const bool unless = n.expect.native_index() == natives::kUnless;
      const u32 test = emit(n.blocks == 1 && unless ? kOpIfTruthy : kOpIfFalsy, 0, 0);
      block(n.sub[0]);
      const u32 skip = emit(kOpJump, 0, 0);
      p.code[test].b = here();
      if (n.blocks == 1) {
        emit(kOpNone, 0, 0);
      } else {
        block(n.sub[1]);
      }
      p.code[skip].b = here();
    }
  }
};

// The plan's code; false when it needs more registers than there are.
bool compile(Plan& p) {
  Compiler c{p};
  c.block(0);
  c.emit(kOpEnd, 0, 0);
  return c.ok;
}

Plan* make_plan(const Cell& body, mem::Node ctx, const Cell* args) {
  if (g_making_count >= kMaxMaking) return nullptr;
  g_making[g_making_count++] = body.series_node();
  Plan* plan = new Plan;
  plan->ctx = ctx;
  Maker m{*plan, args};
  const bool made = m.block(body, true, 0) == 0 && compile(*plan);
  g_making_count--;
  if (!made) {
    delete plan;
    return nullptr;
  }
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

// An integer operation op (the type << 8 | the slot or index) on x and y,
// into x.
ZOT_INLINE bool arith(u32 op, Cell* x, const Cell* y) {
  return x->is(T_INTEGER) && y->is(T_INTEGER) && integer_fast(op >> 8, op & 0xFF, x->int_value(), y->int_value(), x);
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
        if (!arith(in.b, r + in.a, r + in.c)) return false;
        break;
      case kOpArithLit:
        if (!arith(in.b, r + in.a, lits + in.c)) return false;
        break;
      case kOpArithLocal:
        if (!arith(in.b, r + in.a, args + in.c)) return false;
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

}  // namespace

namespace {

// A body's run by its plan: a function's (ctx its context, args its slots)
// or a loop's (kNoContext, no slots).
// chain: a loop's round whose previous round ran by this plan with nothing
// run since (the run that did; 0 for none): the blocks it found unchanged
// still are. It is set to this round's run, or 0.
PlanRun run_plan(const Cell& body, mem::Node ctx, Cell* args, Cell* result, u64* chain = nullptr) {
  if (ZOT_UNLIKELY(g_no_plans) || !body.is(T_BLOCK)) return PlanRun::kNever;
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
  // started a new epoch (plan_store). The loop's own stores between rounds
  // (its counter, its loop plans' set-words) are no such stores: each cell
  // they store into was stored into before the chain's first round too, so
  // it held a plain value when that round made the checks.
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
