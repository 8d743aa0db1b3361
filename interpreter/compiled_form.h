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

#include <string>
#include <vector>

#include "interpreter/call_shape.h"
#include "interpreter/loops.h"
#include "interpreter/compiled_entries.h"
#include "interpreter/eval_fast.h"
#include "interpreter/instructions.inc"
#include "interpreter/switch_cases.h"

namespace zot::interp::callpath {
struct Shape;
}

namespace zot::interp::compiled {

// The node kinds (instructions.inc): the pure kinds first, then kPure.
#define ZOT_PURITY_pure true
#define ZOT_PURITY_effect false
enum Op : u8 {
#define ZOT_ENUM(name, ...) name,
  ZOT_NODES(ZOT_ENUM)
#undef ZOT_ENUM
  kNodeKinds
};
constexpr bool kPureNode[] = {
#define ZOT_PURE(name, purity, ...) ZOT_PURITY_##purity,
    ZOT_NODES(ZOT_PURE)
#undef ZOT_PURE
};
// The runs test purity by place: the list must keep the pure kinds first.
constexpr bool pure_kinds_first() {
  for (u32 op = 0; op < kNodeKinds; op++)
    if (kPureNode[op] != (op < kPure)) return false;
  return true;
}
static_assert(pure_kinds_first(), "instructions.inc lists the pure node kinds first, kPure after them");
constexpr u32 kLastPure = kPure - 1;
// A pure node: computed into a C++ cell with no frame.
ZOT_INLINE constexpr bool pure_node(u32 op) { return op < kPure; }
// A pure node, or a pure tree as a whole expression (kPure).
ZOT_INLINE constexpr bool pure_or_tree(u32 op) { return op <= kPure; }
// A node whose road in Run::exec leaves an operator after it to its caller:
// an effect's, or a pure call's made by its word (its pure body's value,
// else the call). Pure trees look themselves, the walker and infix chains
// take their own.
static_assert(kNodeKinds <= 64, "leaves_infix's kinds are one word's bits");
constexpr u64 kLeavesInfix = [] {
  u64 m = 1ull << kCallPure | 1ull << kPathPure;
  for (u32 op = kPure + 1; op < kNodeKinds; op++)
    if (op != kWalk && op != kInfix) m |= 1ull << op;
  return m;
}();
ZOT_INLINE constexpr bool leaves_infix(u32 op) { return (kLeavesInfix >> op) & 1; }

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
// native_args' first word of a site whose callable number_fast may run.
constexpr u64 kNativeNumbers = 1ull << 63;
// The words of a native_args site before its arguments' words.
constexpr u32 kNativeSiteWords = 3;
// An argument's word of native_args: its parameter's place above the types.
constexpr u32 kParamShift = 56;
// Set in an argument's word when the argument is read as it stands: a
// literal, or a word's slot (a global's or a local's), with no code.
constexpr u64 kArgRead = 1ull << 55;
static_assert(kTypeCount < 55, "a parameter's place and kArgRead sit above the type bits");

// A kStep's index when its op!'s function had no body form when the step
// was compiled (else 0).
constexpr u32 kRemakeStep = 1;
// A call site's first count of tries (FieldSite::index) when the function
// its word held had no body form when the form was made: below zero while
// that function's calls there find no pure body, so the first that finds
// one knows to make the form again (Run::find_callee); a success, or
// another function there, counts afresh. (Far enough below to outlast the
// runs a body takes to get its form; not so far that a body that never
// gets one is looked for long.)
constexpr i32 kRemakeSite = -1024;
// Set in a node's code when it is a lone operation (fLone, its operation,
// fEnd, or fLone, fLocal, a one-operand operation, fEnd): Run::pure runs
// it in place, knowing so from the node alone.
constexpr u32 kLoneCode = 1u << 31;

// A pure node's block2 when a word stands after it: that word's slot plus
// one, kFollowLocal set when it is the running function's (else global).
constexpr u32 kFollowLocal = 1u << 31;
ZOT_INLINE u32 follow_slot(bool local, u32 index) { return (local ? kFollowLocal : 0) | (index + 1); }

// The flat code of a pure tree: its nodes in the order the tree takes
// them, each computing into a register from registers, ending in fEnd with
// the value in register 0. A tree's value the same, and the same checks
// (each node's as the tree walk makes it), without the walk's recursion.
#define ZOT_ONE(...) +1
enum FlatOp : u8 {
#define ZOT_ENUM(name, ...) name,
  ZOT_FLAT_BEFORE_NUMBERS(ZOT_ENUM)
  // The commonest number operations, infix or prefix, each its own
  // instruction (no operation to dispatch on, two floats computed inline),
  // one per place of the operands (FlatOperand).
  ZOT_NUMBER_OPS(ZOT_ENUM)
  fNumbersEnd,
  fLastNumber = fAdd + (fNumbersEnd - fAdd) * (0 ZOT_OPERANDS(ZOT_ONE)) - 1,
  ZOT_FLAT_AFTER_NUMBERS(ZOT_ENUM)
#undef ZOT_ENUM
  kFlatKinds
};
#undef ZOT_ONE
struct Flat {
  u8 op;
  u8 a, b;
  u8 pad;
  u32 node;  // the node it computes; a skip's: where it goes (form.flat[node]); a word's slot
};
constexpr u32 kFlatRegisters = 16;
// The number operations' instructions: fAdd + operand * kNumberOps + the op.
constexpr u32 kNumberOps = fNumbersEnd - fAdd;
enum FlatOperand : u32 {
#define ZOT_ENUM(name, ...) name,
  ZOT_OPERANDS(ZOT_ENUM)
#undef ZOT_ENUM
  kOperandKinds
};
constexpr u32 kLeftLocal = kLocalLit - kOperandLit;    // from a right operand's kind to the pair's
constexpr u32 kLeftGlobal = kGlobalLit - kOperandLit;
static_assert(fLastNumber == fAdd + kOperandKinds * kNumberOps - 1);

// A check of flat code, made before it runs (nothing it runs can change
// what it looks at).
enum GuardKind : u8 {
#define ZOT_ENUM(name, ...) name,
  ZOT_GUARDS(ZOT_ENUM)
#undef ZOT_ENUM
};
#define ZOT_ONE(...) +1
constexpr u32 kGuardKinds = 0 ZOT_GUARDS(ZOT_ONE);
#undef ZOT_ONE
// The first stamp check of an fChecks' run of them keeps the code epoch in
// which all of the run last held, and how many they are: while the epoch
// stands, none of their stamps moved (mem::g_code_epoch), and the run is
// passed over.
struct StampsHeld {
  mem::Epoch epoch;
  u32 count;
};
struct Guard {
  GuardKind kind;
  u32 a;
  mem::Stamp b;                // gGlobal, gNoOp: the slot's offset in bytes from the first
  union {
    Cell expect;               // gGlobal, gWord
    mutable StampsHeld held;   // gStamp
  };
};
static_assert(sizeof(Guard) == 32);
// A global word's check looks at its slot with one add to the globals.
ZOT_INLINE const Cell& global_slot(const Cell* globals, const Guard& g) {
  return *reinterpret_cast<const Cell*>(reinterpret_cast<const char*>(globals) + g.b);
}
// A no-op check's slot among the values it looks at (the running
// function's when a has kFollowLocal, else the globals).
ZOT_INLINE bool op_in_checked_slot(const Guard& g, const Cell* values) {
  return reinterpret_cast<const Cell*>(reinterpret_cast<const char*>(values) + g.b)->is(T_OP);
}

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
  // or be seen but the slots it sets. The top block's is computed by its
  // flat code (code), one of one pure expression (single_pure) by that
  // expression's own: a body flat code cannot lay out is no pure body.
  bool pure_body;
  // The call frames the walker may push at most for one of its roots,
  // counted high (each level of a root's tree, and its blocks'), beyond
  // the frame the block runs in: the block runs compiled only while that
  // many more would fit, so that where the walker would run out of frames
  // the walker itself runs and raises stack-overflow (room).
  u8 need = 0;
  // A loop's block (a while's both) with flat code of simple blocks that
  // set none of the words their checks look at: once their checks held,
  // rounds that ran by that code alone leave them holding (nothing else
  // ran), so the next rounds skip them.
  bool checks_once = false;
  u8 lead = 0;  // (at most 255: see lead_code)
  // One `reduce` of a literal block of pure values, the whole block (a
  // branch that makes a leaf of a tree): its value can be made with no frame.
  bool single_reduce = false;
  // Its flat code (form.flat[code ...]), or kNoCode: the top block's when
  // it is a pure body (a failure found by Form::body_roots), a simple
  // block's (its roots in turn, where a failure left them told by fRoot);
  // either way the roots before a failure are done.
  u32 code = kNoCode;
  // A simple block's code past its checks (fChecks). A top block that is
  // not simple: the flat code of its lead and then of the value of the
  // switch after it, kNoCode when it has none (switch_lead).
  u32 unchecked = kNoCode;
  // A block that is not simple but starts with simple roots (sets in place,
  // as a simple block's): the flat code that runs its first `lead` roots
  // (kNoCode: none), laid out as a simple block's. The rest runs by the
  // effect loop from the root after them, or from the one the code failed in.
  u32 lead_code = kNoCode;
  // Its code is a simple block's (the roots in turn, where a failure left
  // them told by fRoot), which a loop may run in part.
  bool simple_flat() const { return simple && unchecked != kNoCode; }
  // The code of its lead and of its switch's value (Run::switch_round).
  u32 switch_lead() const { return simple ? kNoCode : unchecked; }
};

// Its last root is a kTail: a loop's body's trailing simple roots as one.
template <class F>
ZOT_INLINE bool ends_in_tail(const F& f, const Block& b) {
  return b.nroots && f.nodes[f.roots[b.root + b.nroots - 1]].op == kTail;
}

// (A cache line: the form's blocks are indexed on every run of one.)
static_assert(sizeof(Block) == 64);

struct Form;

// An array of a form's, in the one allocation the form is made in
// (compile): its length is known once the compiler is done with it.
template <class T>
class FormArray {
 public:
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  T* data() { return p_; }
  const T* data() const { return p_; }
  T& operator[](size_t i) { return p_[i]; }
  const T& operator[](size_t i) const { return p_[i]; }
  T* begin() { return p_; }
  T* end() { return p_ + n_; }
  const T* begin() const { return p_; }
  const T* end() const { return p_ + n_; }
  void place(T* p, u32 n) {
    p_ = p;
    n_ = n;
  }

 private:
  T* p_ = nullptr;
  u32 n_ = 0;
};

// A call site's callee with a pure body as last found (Form::callees).
// What its call needs of the body's form is read once, when found: the
// slots past the arguments, and the body's expression (a lone one's code).
constexpr u32 kProvedChecks = ~0u - 1;  // FormCallee::expr of a body whose first checks the call proves
// The checks a function's body's code starts with (its guards from
// checks - 1), when those among them that may differ from call to call
// look only at slots a pure call lays out itself: its arguments, of types
// that are no op! or looked at as the body starts (op_args), and its
// locals. The marks of the global words and blocks' stamps then tell
// whether they hold, with no run of them. Found once, for the function of
// one spec (Form::proved).
struct ProvedChecks {
  // The marks that say they hold: the word epoch in which its global words'
  // checks last held (Form::words_held), and the code epoch in which its
  // blocks' stamps did; for none of either, that epoch itself.
  const u64* words = nullptr;
  const mem::Epoch* stamps = nullptr;
  u32 spec = 0;     // 0: not looked for yet
  u32 checks = 0;   // 0: none proved
  u32 past = 0;     // the body's code past them
  u16 op_args = 0;  // the arguments, by bit, whose parameter takes an op!
  u8 globals = 0;   // the global words' checks among them (first)
};
struct FormCallee {
  u64 key = 0;  // the function's spec and "more" nodes, as its shape keys them
  u32 epoch = 0;
  u32 forms = 0;
  const callpath::Shape* shape = nullptr;
  const Form* form = nullptr;
  i32 slots = 0;       // the refinements' and locals' slots past the arguments
  u32 expr = ~0u;      // a body of one pure expression: its node, else none (or kProvedChecks)
  // That expression's lone code, run straight; for kProvedChecks, the
  // body's first checks (Run::lone takes them as a lone read's road).
  const Flat* lone = nullptr;
  // The code epoch in which the record's checks of the collection count and
  // the body's stamp last held (its series guarded), so that a call in the
  // same epoch makes neither again; 0: none.
  u64 code = 0;
  u64 unused = 0;  // (64 bytes: a site's entry is found by a shift)
};
static_assert(sizeof(FormCallee) == 64);
// Where a root of a pure body's code starts (Form::body_roots).
struct FormBodyRoot {
  u32 pc;
  u32 block;
  u32 root;
  u32 in;
};

// What runs of a block share, its arrays of the kind Array: growing ones
// while the compiler makes it, then FormArray, all in one allocation.
template <template <class...> class Array>
struct FormOf {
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
  mutable bool remade = false;  // let go to be made again (Run::remake)
  // A call site waits for its function's body to have a form (kRemakeSite).
  bool waits = false;
  Array<Node> nodes;
  Array<u32> kids;
  Array<u32> roots;
  // Beside each root, the global word's slot (follow_slot) that stands
  // after it when it is marked follow and leaves an operator to its caller
  // (0: none, or a word of another context): while the block's stamp
  // stands, that word's value tells whether an op! follows, the code unread.
  Array<u32> follows;
  Array<Block> blocks;  // the top block first
  // A bit for each of its blocks' series (block_bit): a block written into
  // whose bit is clear holds no code of its own, with no scan of blocks.
  u64 block_bits = 0;
  Array<Cell> lits;     // repeat's words, paths of calls and their stamps
  // The tables of kSwitch nodes' literal cases (node.block), made as the
  // form is: good while the cases' stamp is the one they were made at.
  std::vector<CaseTable> case_tables;
  Array<u8> refs;       // the refinements of calls by paths, by their place in the shape
  // What a call of a native or action (kCallNative, kPoke: by its word,
  // node.index; kCallPath: by a path of refinements, node.block2) knows
  // while its word holds the callable it was compiled for, from
  // native_args at that place on: a first word of kNativeNumbers, a bit
  // per argument (of the first 32) whose type is settled (a literal its
  // parameter takes) and, for a path, the place of its refinements' array
  // in native_refs (bits 32 on); then the header of the frame the call
  // pushes (its word's symbol) with its word's context in bits 32 on (both
  // as the node's word has them, which never changes); then the entry the
  // callable runs by (callpath::entry_of, fixed once the library is
  // registered); then a word per
  // argument, its parameter's types (a bit per type id, as
  // Shape::accepts), kArgRead when the argument is read as it stands, and
  // its parameter's place in the spec (bits kParamShift on, for errors).
  Array<u64> native_args;
  // The refinements' array a call by a path hands the native (as natives.h
  // has it): each one's place among the arguments is known when compiled.
  Array<i32> native_refs;
  // The last block poke_flat found none of its own (0: none yet): its
  // blocks never change, so that block stays none of them.
  mutable mem::Node poked_apart = 0;
  // The same of the last block holds_own_code found none of its own among
  // those whose bit is in block_bits (else a block whose node's bit meets
  // one of theirs, one program in a few, would be scanned for at every
  // write).
  mutable mem::Node set_apart = 0;
  // The field sites of kPath and kSetPath nodes, one per element after
  // the head: the class id of the object last met there and its field's
  // index; and the sites of kCallFunction nodes.
  mutable Array<actions::FieldSite> sites;
  // A call site's callee with a pure body as last found (beside sites,
  // same index): its shape and form, kept while the function, the
  // collections and the forms made or let go are the same.
  using Callee = FormCallee;
  mutable Array<Callee> callees;
  // The shape of the function! a call site by a word or by fields called
  // last (beside sites, same index): a copy its calls find it in with no
  // lookup (callpath::kept_shape).
  mutable Array<callpath::Kept> kept;
  Array<Flat> flat;  // the flat code of pure trees (Node::code)
  // Where each root of the top block's pure body code starts, and each root
  // of the blocks of its conditionals, in the code's order: its first
  // instruction, its block and place there, and the entry of the
  // conditional whose branch that block is (kNoCode: the top's). A failure
  // in that code is in the last root that starts at or before it (one in
  // the checks before the first, in the first).
  using BodyRoot = FormBodyRoot;
  Array<BodyRoot> body_roots;
  Array<Guard> guards;  // their checks (fChecks)
  // The pure computation (g_pure_run) in which the checks from guards[i]
  // last held, for those marked so (fChecks' pad): nothing a pure
  // computation runs changes what they look at, so within it they are
  // made once.
  mutable Array<u64> held_in;
  // The word epoch (context::g_word_epoch) in which the global words'
  // checks from guards[i] last held, for a run that starts with them (the
  // fChecks' a): while it stands they are passed over. kNeverHeld: one of
  // the words is set by compiled code, so they are made at every run.
  mutable Array<u64> words_held;
  // A while native's condition's form holds its body too: the block of it
  // (kNoCode: none), and whether the two may make their checks once.
  u32 second = kNoCode;
  bool second_once = false;
};

bool loop_round(const Form& f, bool& checked, LoopStep* step);
using RoundOf = bool (*)(const Form& f, bool& checked, LoopStep* step);

struct Form : FormOf<FormArray> {
  // Made for a loop's body: its top block has the flat code of a simple
  // block even for one operation (a form the walker made first is made
  // again so, once).
  bool loop_laid = false;
  // A loop native's round of its top block, chosen as the form is made:
  // loop_round, or switch_round for a block with a switch after its lead
  // (so that the common round's code is not touched by that road).
  RoundOf round = loop_round;
  // Its first checks as a pure call of its function proves them.
  mutable ProvedChecks proved;
  // The size class of its allocation (make_form), whose spare allocations
  // free_form keeps for the next form of that class; 0: none, freed.
  u8 room_class = 0;
  Form() = default;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
};

// Frees a form compile made.
void free_form(Form* f);

// A series' bit among a form's block_bits: one of 64, spread by a hash.
ZOT_INLINE u64 block_bit(mem::Node node) { return 1ull << ((u64(node) * 0x9E3779B97F4A7C15ull) >> 58); }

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
// A mask of type ids kept in a literal the same way (an inlined call's
// parameter: the plain types it takes).
ZOT_INLINE Cell mask_cell(u64 mask) { return stamp_cell(mem::Stamp(mask)); }
ZOT_INLINE u64 mask_in(const Cell& c) { return u64(stamp_in(c)); }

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

// reduce of a block the native was given (not one a form holds): the
// values of its expressions from pos on into the block at the current
// frame's first cell, each run by the block's own form (made when due, as
// run makes it) in the frame the native evaluates it in, the walker going
// on where the code is no longer as compiled. False when the block has no
// form to run it by (none yet, another function's, the walk, a trace):
// nothing ran. Returns early on a pending exit.
bool reduce_block(const Cell* code, u32 pos);


// A loop native's body (loop_body.h): its block's form, made now unless
// the block has none to gain, held until let_go. Null when the rounds are
// the walker's. second: a while's body, the block the form of its
// condition holds too (Form::second).
Form* loop_form(const Cell& body, const Cell* second = nullptr);
// The same when the block has it made now (by an earlier loop or run of
// it), else null: nothing is compiled.
Form* made_loop_form(const Cell& body, const Cell* second = nullptr);
void let_go(Form* f);
// The form was let go while in use (Run::remake) though its block stands
// as it was: the block's form now is to be taken in its place.
bool replaced(const Form& f);
// One round of that body in the loop's frame, its end in *step. checked:
// the form's checks held at the last round and only its flat code ran
// since (kept up by the round). False when the block was changed since
// the form was made, or the form was let go: the round is not run.
bool loop_round(const Form& f, bool& checked, LoopStep* step);
// The same for a body whose lead ends with a switch's value
// (Block::switch_lead): the case run by its own code (Form::round).
bool switch_round(const Form& f, bool& checked, LoopStep* step);
// The kernels of the loops, native or compiled: rounds in a row by their
// blocks' flat code, in the loop's frame, with nothing between them.
//
// Rounds *i to n of a loop whose body is the block b of form f (repeat:
// counter, its word's cell, is set in place to each count first; until: up
// to a round whose value is true or unset), in a row while each runs
// whole; a round that fails part-way goes on by the full road and ends the
// row, its end in *step. *i: the next round to run. checked: the body's
// checks held at its last round and only its flat code ran since (kept up
// here). False when no round was run (the body has no flat code, the
// form was let go, or Ctrl+C).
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
// Rounds of a foreach of one word over a block, the loop's frame over the
// series and the word as foreach keeps them: the word set in place to the
// next value and the series moved on, then the body b of form f run, in a
// row while each round runs whole; a round that fails part-way goes on by
// the full road and ends the row, its end in *step. checked as
// counted_rounds keeps it (a body's checks_once holds only when none of
// its checks looks at the word, which may take any value). False when no
// round was run (no value left, the body has no flat code, the word is not
// set in place, the form was let go, or Ctrl+C).
bool each_rounds(const Form& f, const Block& b, bool& checked, LoopStep* step);
// The first of those rounds' steps: word (its value's cell) set to the
// value at series' position, and the series moved past it. False, with
// nothing done, when no value is left or on Ctrl+C.
bool each_step(Cell* series, Cell* word);

void clear();
// A global word that compiled code sets in place (kSetGlobal) with no look
// at what its slot held: the checks of it are never passed over by the
// word epoch (Form::words_held). Marking one moves the epoch on.
void note_set_by_code(u32 index);
bool set_by_code(u32 index);
// A loop's word, set to each count in place: a global one is marked so.
ZOT_INLINE void note_counter(const Cell& word) {
  if (word.word_context() == context::g_global && word.word_index() >= 0 && !set_by_code(u32(word.word_index())))
    note_set_by_code(u32(word.word_index()));
}
constexpr u64 kNeverHeld = ~0ull;

// The names of instructions (instructions.inc) and the text of a form.
std::string node_name(u32 op);
std::string flat_name(u32 op);
std::string guard_name(u32 kind);
std::string dump(const Form& f);
// ZOT_DUMP_FORMS set at start-up: each form made is written to standard
// error.
extern bool g_dump_forms;
void dump_made(const Form& f);

// While the library is booted no form is made or run: its code runs once.
extern bool g_enabled;

}  // namespace zot::interp::compiled
