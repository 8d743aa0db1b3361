// The compiled form of a block: its expressions read once into a tree of
// nodes held beside the block, keyed by the block's node, start and
// version stamp (every writer of a series' cells changes the stamp, so a
// block changed in any way is compiled again). The literal blocks of
// conditionals and loops are compiled into the same form, each with its
// own stamp, checked as it is entered. Nodes name code by position and
// words by context and index, never by address: the collector's moves need
// nothing.
//
// Each node checks what it assumed (a word still holds the function or op!
// it held, operands are numbers...) before any effect of its own; a check
// that fails hands the expression (or what is left of it) to the
// tree-walker at the position the walker would be at, with the frames the
// walker would have pushed by then, so results, errors and traces are the
// walker's own.
#pragma once

#include <vector>

#include "interpreter/loops.h"
#include "interpreter/compiled_entries.h"
#include "interpreter/eval_fast.h"

namespace zot::interp::callpath {
struct Shape;
}

namespace zot::interp::compiled {

enum Op : u8 {
  // Pure nodes: computed into a C++ cell; nothing can fail, run Zot code,
  // allocate or be traced. A failed check means "not pure now": the walker
  // takes the expression from its start.
  kLit,         // cell
  kLocal,       // a plain value of the running function's word: index
  kGlobal,      // a plain value of a global word: index
  kWord,        // a plain value of another bound word: cell
  kGetWord,     // a get-word's value, whatever it is: cell
  kArith,       // kids[0] op kids[1]: cell the op's word, expect the op!
  kPrefix,      // a prefix number operation on kids[0], kids[1]: cell its word, expect its value
  kUnary,       // absolute or negate of kids[0]: cell its word, expect its value
  kPick,        // pick kids[0] kids[1] of a block, string or binary: cell, expect
  kLength,      // length? kids[0] of a block, string or binary: cell, expect
  kAll,         // all/any of a literal block of pure expressions: cell, expect, block
  kAny,
  kPureParen,   // a paren of one pure expression: block, kids[0] that expression
  kInline,      // a call of a function whose body is one pure expression, that expression
                // in place: cell its word, expect the function; kids: the arguments (plain
                // values), then the body's tree on them; lits[index]: the body and its stamp,
                // then each parameter's typeset
  kCallPure,    // a call by its word (cell, expect the function) of a function whose body's
                // form is a pure body, on pure arguments (kids): the body computed with no
                // frame; block its site as kCallFunction's. A root or a set-word's value is
                // a kCallFunction (a call there may go on with frames)
  kPathPure,    // a function! with a pure body by a path of refinements, on pure arguments:
                // as kCallPath, computed as kCallPure (a root or a set-word's value: kCallPath)
  kPath,        // a path through object fields and block picks: cell the path, index its
                // stamp, block its first field site
  kLastPure = kPath,
  // Nodes with effects: their value is pushed on the argument stack.
  kPure,        // kids[0], a pure tree; else the walker from pos
  kSetLocal,    // set-word (cell) of kids[0], stored in place
  kSetGlobal,
  kSetOther,    // set-word through context::set when not in place
  kCallFunction,  // cell: the word holding a function! of as many arguments as kids; block its
                  // site: the function last called (its "more" node) and its calls that found no pure body
  kCallNative,    // cell: the word holding a native! or action! of as many arguments as kids
  kCallRoutine,   // cell: the word holding a routine! of as many plain arguments as kids
  kCallPath,      // a native or action (expect, its word cell) by a path of refinements: the path
                  // and its stamp in lits[index ...], refs[block] the count of its refinements,
                  // then each (block2 stays free: a pure node's follow slot); kids: the plain arguments, then the refinements'

  kPoke,        // poke kids[0] kids[1] kids[2] into a block
  kInfix,       // kids[0] then the steps kids[1..]: each a kStep
  kStep,        // an operator (cell, expect) and its right operand kids[0]
  kIf,          // if, unless, either: cond kids[0], its blocks block, block2
  kUnless,
  kEither,
  kWhile,       // while block block2
  kLoop,        // loop kids[0] block
  kRepeat,      // repeat word (index: the word in lits) kids[0] block
  kUntil,       // until block
  kForeach,     // foreach word (lits[index]) kids[0] block
  kParen,       // a paren: its block
  kAllRun,      // all/any of a literal block (block) whose expressions are not all pure: cell, expect
  kAnyRun,
  kReduceRun,   // reduce of a literal block (block): cell, expect
  kCase,        // case of a literal block (block) of arms: cell, expect
  kArm,         // a condition kids[0] and its body, the literal block block
  kSetPath,     // a set-path (cell) of kids[0]; a path of words: index its stamp, block its
                // first field site, block2 their number
  kWalk,        // the walker from pos
};

struct Node {
  u8 op;
  u8 nkids;
  bool pure_kids;   // every kid is a pure tree
  bool follow;      // a word stands at end: if it holds an op! now, infix goes on from there
  u32 index;        // kLocal, kGlobal, kSetLocal, kSetGlobal
  u32 pos, end;     // the code this node covers
  u32 kid;          // its kids: form.kids[kid ...]
  u32 block, block2;  // blocks of conditionals and loops: form.blocks[...]
  u32 code;         // a pure tree's flat code: form.flat[code ...], or kNoCode
  Cell cell;
  Cell expect;      // kPath, kSetPath: the path's stamp (stamp_cell)
};
static_assert(sizeof(Node) == 64, "a node is a cache line");

constexpr u32 kNoCode = ~0u;

// A pure node's block2 when a word stands after it: that word's slot plus
// one, kFollowLocal set when it is the running function's (else global).
constexpr u32 kFollowLocal = 1u << 31;
ZOT_INLINE u32 follow_slot(bool local, u32 index) { return (local ? kFollowLocal : 0) | (index + 1); }

// The flat code of a pure tree: its nodes in the order the tree takes
// them, each computing into a register from registers, ending in fEnd with
// the value in register 0. A tree's value the same, and the same checks
// (each node's as the tree walk makes it), without the walk's recursion.
enum FlatOp : u8 {
  fLit,       // r[a] = the node's cell
  fLocal,     // r[a] = the running function's slot (node: the slot), a plain value
  fGlobal,    // r[a] = the global slot (node: the slot), a plain value
  fWord,      // r[a] = the node's word's plain value
  fGetWord,   // r[a] = the node's get-word's value
  fArith,     // r[a] = r[a] op r[b] (infix: the node's op! held by its word)
  // The commonest number operations, infix or prefix, each its own
  // instruction (no operation to dispatch on, two floats computed inline),
  // in twelve kinds by where the operands are (FlatOperand).
  fAdd, fSubtract, fMultiply, fDivide,
  fEqual, fNotEqual, fLesser, fGreater, fLesserOrEqual, fGreaterOrEqual, fRemainder,
  fLastNumber = fAdd + 12 * 11 - 1,
  fPrefix,    // r[a] = op r[a] r[b] (prefix: the node's native or action held by its word)
  fUnary,     // r[a] = absolute or negate r[a] (the node's action held by its word)
  fPick,      // r[a] = pick r[a] r[b] of a block, string or binary
  fPoke,      // poke r[a] r[a + 1] r[a + 2] into a block in place (no block of the form's): r[a] = r[a + 2]
  fLength,    // r[a] = length? r[a]
  fPath,      // r[a] = the node's path
  fCall,      // r[a] = the call (node, a kCallPure) on its arguments in r[a ...]
  fPathCall,  // r[a] = the call (node, a kPathPure)
  fChecks,    // the tree's checks, before its first instruction: form.guards[node ...], b of them, the first a
              // gGlobal; pad: none looks at the running function's words (made once in a pure computation)
  fNone,      // r[a] = none
  fMove,      // r[a] = r[b]
  fSkipIfFalsy,   // on to form.flat[node] when r[a] is false or none
  fSkip,      // on to form.flat[node]
  // A pure body's or simple block's (Block::code):
  fRoot,      // the block's root (node) starts: where a failure leaves the block's run
  fSetLocal,  // the running function's slot (node) = r[a], not unset
  fSetGlobal, // the global slot (node) = r[a], not unset
  fSetGlobalHeld,  // the same in code that calls pure bodies: a set from or to a function or op starts
                   // another pure computation (g_pure_run)
  fCallPure,  // r[a] = the call (node, in the form's block b | pad << 8) of another pure body
  fIfNot,     // r[a] unset: not pure; false or none: on to form.flat[node]
  fIfSo,      // r[a] unset: not pure; else unless false or none: on to form.flat[node]
  fEnd,       // the value: r[0]
};
struct Flat {
  u8 op;
  u8 a, b;
  u8 pad;
  u32 node;  // the node it computes; a skip's: where it goes (form.flat[node]); a word's slot
};
constexpr u32 kFlatRegisters = 16;
// The number operations' instructions: fAdd + operand * kNumberOps + the op.
constexpr u32 kNumberOps = 11;
enum FlatOperand : u32 {
  // r[a] = r[a] op the right operand: r[b], the node's literal, the running
  // function's slot (node) or the global slot (node).
  kOperandRegister, kOperandLit, kOperandLocal, kOperandGlobal,
  // r[a] = the function's slot (node & 0xffff) op the node's literal,
  // another slot of the function or a global slot (node >> 16); or op r[a]
  // (kLocalRegister, the slot in node).
  kLocalLit, kLocalLocal, kLocalGlobal, kLocalRegister,
  // The same with a global slot on the left.
  kGlobalLit, kGlobalLocal, kGlobalGlobal, kGlobalRegister,
};
constexpr u32 kLeftLocal = kLocalLit - kOperandLit;    // from a right operand's kind to the pair's
constexpr u32 kLeftGlobal = kGlobalLit - kOperandLit;
static_assert(fLastNumber == fAdd + 12 * kNumberOps - 1);

// A check of a flat tree, made before it runs (nothing the tree runs can
// change what it looks at).
enum GuardKind : u8 {
  gGlobal,  // the global word's slot (a) holds expect
  gWord,    // node a's word (of another context) holds its expect
  gStamp,   // the series node a has the stamp b (a paren's or all's block unchanged)
  gNoOp,    // the word of follow_slot a holds no op!
};
struct Guard {
  GuardKind kind;
  u32 a;
  mem::Stamp b;
  Cell expect;
};

// A block of the form: the top one, or a literal block of a conditional
// or loop.
struct Block {
  Cell cell;          // the block as the code holds it
  mem::Node node;
  u32 start;
  mem::Stamp stamp;
  u32 root, nroots;   // its expressions: form.roots[root ...]
  u32 end;            // where the last one ends (the block's length when all are compiled)
  bool library;
  bool single_pure;   // one pure expression, the whole block
  bool simple;        // pure expressions and set-words of them stored in place only, the whole block
  // Its value can be computed with no frame, on the running function's
  // slots: pure expressions, set-words of the function's own words (pure
  // values, calls of other such bodies), conditionals of pure conditions
  // and such blocks, the whole block. Nothing in it can fail, run Zot code
  // or be seen but the slots it sets.
  bool pure_body;
  // The running function's words a pure body sets, here and in its
  // blocks: a bit per slot (kManySets: one past the first 31).
  u32 sets;
  // A loop's block (a while's both) with flat code of simple blocks that
  // set none of the words their checks look at: once their checks held,
  // rounds that ran by that code alone leave them holding (nothing else
  // ran), so the next rounds skip them.
  bool checks_once = false;
  // Its flat code (form.flat[code ...]), or kNoCode: the top block's when
  // it is a pure body (all or nothing), a simple block's (its roots in turn,
  // those before a failure done).
  u32 code = kNoCode;
  u32 unchecked = kNoCode;  // a simple block's code past its checks (fChecks)
  // Its code is a simple block's (the roots in turn, where a failure left
  // them told by fRoot), which a loop may run in part.
  bool simple_flat() const { return simple && unchecked != kNoCode; }
};
constexpr u32 kManySets = 1u << 31;

// What runs of a block share.
struct Form {
  // The running function's context its kLocal nodes read (0: none).
  mem::Node ctx = 0;
  // It reads a word through its binding (get-words, paths, other words),
  // which may be one of the running function's: the context's values must
  // point at the function's slots while it runs.
  bool bound_reads = false;
  // Its flat code calls pure bodies (fCall, fPathCall, fCallPure): a loop's
  // rounds by it are one pure computation for their checks.
  bool calls_pure = false;
  // The call frames a call of this body would push at most, counted high
  // (its own, and one for each conditional, paren, all or any in it): a pure
  // call with none has room for them (Run::pure_room).
  u32 frames = 2;
  u32 active = 0;       // runs in progress: the form stays while any lasts
  bool retired = false; // replaced while running: freed at the end of the last run
  std::vector<Node> nodes;
  std::vector<u32> kids;
  std::vector<u32> roots;
  std::vector<Block> blocks;  // the top block first
  std::vector<Cell> lits;     // repeat's words, paths of calls and their stamps
  std::vector<u8> refs;       // the refinements of calls by paths, by their place in the shape
  // The field sites of kPath and kSetPath nodes, one per element after
  // the head: the class id of the object last met there and its field's
  // index; and the sites of kCallFunction nodes.
  mutable std::vector<actions::FieldSite> sites;
  // A call site's callee with a pure body as last found (beside sites,
  // same index): its shape and form, kept while the function, the
  // collections and the forms made or let go are the same.
  struct Callee {
    u64 key = 0;  // the function's spec and "more" nodes, as its shape keys them
    u32 epoch = 0;
    u32 forms = 0;
    const callpath::Shape* shape = nullptr;
    const Form* form = nullptr;
  };
  mutable std::vector<Callee> callees;
  std::vector<Flat> flat;  // the flat code of pure trees (Node::code)
  std::vector<Guard> guards;  // their checks (fChecks)
  // The pure computation (g_pure_run) in which the checks from guards[i]
  // last held, for those marked so (fChecks' pad): nothing a pure
  // computation runs changes what they look at, so within it they are
  // made once.
  mutable std::vector<u64> held_in;
  // A while native's condition's form holds its body too: the block of it
  // (kNoCode: none), and whether the two may make their checks once.
  u32 second = kNoCode;
  bool second_once = false;
};

// The stamp of a block's series.
ZOT_INLINE mem::Stamp stamp_of(mem::Node node) { return mem::series_of(node)->stamp; }

// A stamp kept in a cell of a form (a node's expect, a literal), and read back.
ZOT_INLINE Cell stamp_cell(mem::Stamp stamp) {
  Cell c{};
  c.w2 = u32(stamp);
  c.w3 = u32(stamp >> 32);
  return c;
}
ZOT_INLINE mem::Stamp stamp_in(const Cell& c) { return mem::Stamp(c.w2) | mem::Stamp(c.w3) << 32; }

// The form of a function's body as the body is now, if it has one.
ZOT_INLINE const Form* body_form(const Cell& body) {
  const mem::Series* s = mem::series_of(body.series_node());
  if (!s->forms) return nullptr;
  const Entry* e = entry_of(s, u32(body.series_index()));
  return e && e->stamp == s->stamp ? e->form : nullptr;
}

// Counts the forms let go of: a pointer to one kept elsewhere holds while
// the count is the same.
extern u32 g_forms_gone;

// Compiles the block's expressions from start on (ctx: the running
// function's context, whose words are read from its argument slots;
// loop_body: a loop native's body, whose flat code may make its checks once
// for many rounds). Null when nothing in it compiles.
Form* compile(const Cell& block, mem::Node ctx, bool loop_body = false, const Cell* second = nullptr);

// Runs the block's expressions from pos on in its compiled form, when it
// has one that fits (else makes one once the block has run a few times):
// each value pushed at mark, as run_expressions_at does. Returns the
// position the walker goes on from (end: all done); on a pending exit
// returns at once.
u32 run(const Cell* code, u32 pos, u32 end, Cell* mark);

// The value of a block that is one pure expression, whole, computed by its
// form with no frame (nothing in it can fail, run Zot code or be seen);
// untraced and not on the walk. False when it has no such form (yet) or the
// expression is not pure now: the caller evaluates the block in full.
bool block_value(const Cell& block, Cell* out);

// A block of a form.
struct BlockOf {
  const Form* form;
  u32 index;
};
// The blocks, run by their flat code in turn with nothing else between,
// may make their checks once: they are simple blocks with flat code whose
// sets touch none of the words their checks look at (and their checks look
// at no word of another context, which may be the function's own).
bool checks_once(const std::vector<BlockOf>& blocks);

// A loop native's body (loop_body.h): its block's form, made now unless
// the block has none to gain, held until let_go. Null when the rounds are
// the walker's. second: a while's body, the block the form of its
// condition holds too (Form::second).
Form* loop_form(const Cell& body, const Cell* second = nullptr);
void let_go(Form* f);
// One round of that body in the loop's frame, its end in *step. checked:
// the form's checks held at the last round and only its flat code ran
// since (kept up by the round). False when the block was changed since
// the form was made: the round is not run.
bool loop_round(const Form& f, bool& checked, LoopStep* step);
// The kernels of the loops, native or compiled: rounds in a row by their
// blocks' flat code, in the loop's frame, with nothing between them.
//
// Rounds *i to n of a loop whose body is the block b of form f (repeat:
// counter, its word's cell, is set in place to each count first; until: up
// to a round whose value is true or unset), in a row while each runs
// whole; a round that fails part-way goes on by the full road and ends the
// row, its end in *step. *i: the next round to run. checked: the body's
// checks held at its last round and only its flat code ran since (kept up
// here). False when no round was run (the body has no flat code, or
// Ctrl+C).
bool counted_rounds(const Form& f, const Block& b, bool& checked, Cell* counter, i64& i, i64 n, bool until,
                    LoopStep* step);
// Rounds of a while loop (its condition c and its body b, blocks of form
// f) in a row while each runs whole, in one run of their flat code. once: the two may make their
// checks once (checks_once). Answers what ran last: nothing (no flat code,
// or Ctrl+C), the condition (its value the frame's only cell: false or
// unset; or a condition that went on by the full road, *step its end) or
// the body (a round whole, or one that went on by the full road, *step its
// end).
enum class WhileAt : u8 { kNothing, kCondition, kBody };
WhileAt while_rounds(const Form& f, const Block& c, const Block& b, bool once, bool& checked, LoopStep* step);

void clear();

// While the library is booted no form is made or run: its code runs once.
extern bool g_enabled;

}  // namespace zot::interp::compiled
