// The form of a body plan (body_plan.h), shared by its maker and its
// runner: the tree read from the code, the instructions compiled from it,
// and the table of plans by body.
#pragma once

#include <cstring>
#include <vector>

#include "interpreter/eval_fast.h"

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

// An infix number operation and its right operand.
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
  kOpArith,        // r[a] = r[a] op r[c], integer! or float! (b: the op's type << 8 | its slot or index)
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

// The context of a loop's plan: no word is bound to it.
constexpr mem::Node kNoContext = ~0u;
// Words a run may set outside the slots of the calls it makes.
constexpr u32 kMaxUndo = 32;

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
extern PlanEntry g_plan_entries[kPlanEntries];

ZOT_INLINE PlanEntry& entry_of(mem::Node node) { return g_plan_entries[(node * 2654435761u) >> 22]; }

// Puts a new plan in its body's entry.
void install(PlanEntry& e, mem::Node node, Plan* plan);

// A plan for the body, a function's (ctx its context, args its slots as
// they are now) or a loop's (kNoContext, no slots): made with the plans of
// the functions it calls. Null when the body cannot be planned.
Plan* make_plan(const Cell& body, mem::Node ctx, const Cell* args);

}  // namespace zot::interp::plans
