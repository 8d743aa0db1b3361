#include "interpreter/plan_form.h"

#include "datatypes/function.h"
#include "datatypes/simple.h"
#include "interpreter/call_shape.h"
#include "runtime/collector.h"

namespace zot::interp::plans {

namespace {

// Blocks, nesting and set-words a plan takes at most.
constexpr u32 kMaxBlocks = 64;
constexpr u32 kMaxDepth = 8;
constexpr u32 kMaxSets = 16;
// Plans made at once: a plan and the plans of the functions it calls.
constexpr u32 kMaxMaking = 8;

// What the evaluator's own call of a function takes at most of the machine
// stack, for the call and for each level of nesting around it in the
// caller's body (measured, with a wide margin; far more without
// optimisation or with the sanitizers).
#if defined(__OPTIMIZE__) && !defined(ZOT_ASAN)
constexpr i64 kCallBytes = 4096;
constexpr i64 kNestBytes = 1024;
#else
constexpr i64 kCallBytes = 65536;
constexpr i64 kNestBytes = 16384;
#endif

// The bodies whose plans are being made: a call of one of them is resolved
// when it runs.
mem::Node g_making[kMaxMaking];
u32 g_making_count = 0;

}  // namespace

namespace {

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

  // A pure expression at pos (an operand and its number operations).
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
      if (!number_operation(s.op) || q + 1 >= end || !operand(blk, q + 1, end, depth, &s.right, &r)) return -1;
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

}  // namespace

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

}  // namespace zot::interp::plans
