// A run of a compiled form over one block of it: the dispatch over the node
// kinds (compiled_run.cpp: expressions, calls, operators, blocks;
// compiled_control.cpp: conditionals and loops).
#pragma once

#include "datatypes/object.h"
#include "interpreter/call_path.h"
#include "interpreter/compiled_form.h"

namespace zot::interp::compiled {

extern u32 g_pure_depth;

// The run of a group's form by one of its copies in progress
// (compiled_entries.h): the form's words of the object it was made from
// read in the copy's object, the stamps of its blocks checked on the
// copy's blocks (its top the run's code).
struct CopyRun {
  const Form* form = nullptr;
  mem::Node from = 0, to = 0;
};
extern CopyRun g_copy;
extern u64 g_pure_run;
extern u32 g_pure_rounds;  // loops' rounds by flat code that calls pure bodies (Run::flat_rounds) in progress
extern u32 g_pure_frames;
extern u32 g_root_unasked;  // where flat code writes its root when no caller asks
extern u32 g_flat_failed;   // the instruction (in its form's flat) at which flat_where failed last
extern u32 g_case_block;    // the case block whose flat code a switch in flat code stopped in last
// Where a switch's case stopped (Run::switch_case): the case's root.
constexpr u32 kInCase = 1u << 31;
// Where it did not enter a case: the table's answer stands (Run::switch_found).
constexpr u32 kCaseFound = 1u << 30;
constexpr u32 kPureCells = 8;
constexpr u32 kPureCallTries = 64;  // calls in a row that look for a function's pure body

// How a root of each kind but kPure runs: ROOT(Run's member taking (node,
// flags), its kinds...). Run::exec_here's dispatch and the rows of rounds
// of a loop's one root (root_run_of) both read this one list; the kinds
// given as HERE root_run_of leaves to exec (rare as a loop's one root: a
// pointer of their own cost the others more than it saved). (Each member
// once, under all its kinds' labels: once per kind, it was written in as
// often.)
#define ZOT_ROOT_RUNS(ROOT, HERE)                                                                      \
  ROOT(set, kSetLocal, kSetGlobal, kSetOther)                                                          \
  ROOT(call_by_word, kCallFunction, kCallPure)                                                         \
  ROOT(call_native, kCallNative, kCallRoutine)                                                         \
  ROOT(native_reads, kNativeReads)                                                                     \
  ROOT(call_field, kCallField)                                                                         \
  ROOT(poke, kPoke)                                                                                    \
  HERE(infix, kInfix)                                                                                  \
  ROOT(conditional, kIf, kUnless, kEither)                                                             \
  ROOT(loop, kWhile, kLoop, kRepeat, kUntil, kForever, kForeach)                                       \
  HERE(all_any, kAllRun, kAnyRun)                                                                      \
  HERE(reduce, kReduceRun)                                                                             \
  HERE(case_of, kCase, kTail)                                                                          \
  ROOT(switch_of, kSwitch)                                                                             \
  HERE(paren, kParen)                                                                                  \
  ROOT(call_path, kCallPath, kPathPure)                                                                \
  ROOT(set_path, kSetPath)
// The case labels of one to six kinds.
#define ZOT_CASES_PICK(_1, _2, _3, _4, _5, _6, NAME, ...) NAME
#define ZOT_CASES_1(a) case a:
#define ZOT_CASES_2(a, b) case a: case b:
#define ZOT_CASES_3(a, b, c) case a: case b: case c:
#define ZOT_CASES_4(a, b, c, d) case a: case b: case c: case d:
#define ZOT_CASES_5(a, b, c, d, e) case a: case b: case c: case d: case e:
#define ZOT_CASES_6(a, b, c, d, e, g) case a: case b: case c: case d: case e: case g:
#define ZOT_CASES(...)                                                                                     \
  ZOT_CASES_PICK(__VA_ARGS__, ZOT_CASES_6, ZOT_CASES_5, ZOT_CASES_4, ZOT_CASES_3, ZOT_CASES_2, ZOT_CASES_1, \
                 _)(__VA_ARGS__)

// The general roads of the walk (ZOT_EVAL=walk) while it stands: for a
// block run close to the stacks' end, so that a runaway recursion stops
// where the walk stops it.
struct WalkHere {
  bool saved = g_walk;
  WalkHere() {
    ZOT_ROAD(kHandRoom);
    g_walk = true;
  }
  ~WalkHere() { g_walk = saved; }
  WalkHere(const WalkHere&) = delete;
  WalkHere& operator=(const WalkHere&) = delete;
};

struct Run {
  const Form& f;
  const Cell* code;  // the block being run, as the walker takes it
  u32 end;
  mem::Stamp code_stamp;  // its stamp as compiled
  // The form's arrays, read once (the form does not change while it runs).
  const Node* nodes = f.nodes.data();
  const u32* kids = f.kids.data();
  // A run of a group's form by one of its copies (g_copy).
  ZOT_INLINE bool copy() const { return &f == g_copy.form; }
  // A word of a kWord, kGetWord or kSetOther node as this run reads it.
  ZOT_INLINE Cell here(const Cell& w) const {
    if (ZOT_LIKELY(!copy()) || w.word_context() != g_copy.from) return w;
    Cell c = w;
    c.set_word_binding(g_copy.to, w.word_index());
    return c;
  }
  ZOT_INLINE const Cell* bound_here(const Cell& w) const {
    if (ZOT_LIKELY(!copy()) || w.word_context() != g_copy.from) return bound_value(&w);
    return w.word_index() >= 0 ? context::value_at(g_copy.to, u32(w.word_index())) : nullptr;
  }
  // A gStamp check made on the copy's block (Guard::expect: at 0 the top
  // block, else the paren at that position plus one in it).
  bool copy_stamp(const Guard& g) const;
  bool copy_stamp_holds(u32 guard) const;

  ZOT_INLINE const Node& node(u32 n) const { return nodes[n]; }
  ZOT_INLINE u32 kid(const Node& n, u32 k) const { return kids[n.kid + k]; }
  ZOT_INLINE bool stale() const { return stamp_of(code->series_node()) != code_stamp; }
  // After code that may have run Zot code, at p where the form expected to
  // be: the code as compiled, untraced (tracing switched on hands the rest
  // to the walker, which fires its events).
  ZOT_INLINE bool on_course(u32 p, u32 expected) const { return p == expected && !stale() && !g_tracing; }
  ZOT_INLINE static bool stale_block(const Block& b) { return stamp_of(b.node) != b.stamp; }
  // The walk would have room for the frames and cells its run of any of
  // the block's roots may push: else the block is the walk's (WalkHere),
  // which then meets stack-overflow where it meets it.
  ZOT_INLINE static bool room(const Block& b) {
    if (ZOT_UNLIKELY(stack::g_ctop + b.need >= stack::g_call_limit)) return false;
    // Cells past those made ready so far are made ready now (a block that
    // runs where a chunk ends must not fall to the walk at every run).
    Cell* const cells = stack::g_top + 4 * u32(b.need) + 8;
    return ZOT_LIKELY(cells < stack::g_arg_limit) || stack::make_ready(cells);
  }

  // The word of node nd still holds what it held when compiled.
  ZOT_INLINE static bool holds(const Node& nd) {
    if (nd.cell.word_context() == context::g_global && nd.cell.word_index() >= 0)
      return same_cell(globals()[nd.cell.word_index()], nd.expect);
    const Cell* v = bound_value(&nd.cell);
    return v && same_cell(*v, nd.expect);
  }

  // The word at p holds an op! now: the walker's infix goes on from there.
  ZOT_INLINE bool op_follows(u32 p) const {
    const CodeView cv = view_of(code->series_node());
    return p < end && infix_op_at(cv, p, end) != nullptr;
  }

  // The same after root `at` of the form (f.roots[at]), ended at p where
  // it ends as compiled, its block's stamp standing: the word there is the
  // one compiled, a global one read in its slot (Form::follows).
  ZOT_INLINE bool op_after_root(u32 at, u32 p) const {
    if (const u32 slot = f.follows[at]) return p < end && op_in_slot(slot);
    return op_follows(p);
  }

  // The same after pure node nd (marked follow): the word's global slot
  // read when the compiler kept it (the code it stands in is unchanged
  // while a pure tree runs).
  // (Not written through op_after_in: the lambda is a stack object in the
  // sanitized build, and every call site's frame grew by it.)
  ZOT_INLINE bool op_after(const Node& nd) const {
    if (ZOT_LIKELY(nd.block2)) return nd.end < end && op_in_slot(nd.block2);
    return op_follows(nd.end);
  }
  // The same in a run of a block end long that in() makes, only when the
  // code is looked at.
  template <class In>
  ZOT_INLINE static bool op_after_in(const Node& nd, u32 end, In in) {
    if (ZOT_LIKELY(nd.block2)) return nd.end < end && op_in_slot(nd.block2);
    return in().op_follows(nd.end);
  }
  // The word of a pure node's block2 (follow_slot) holds an op!.
  // (globals() read only for a global word's.)
  ZOT_INLINE static bool op_in_slot(u32 slot) {
    const Cell* at = slot & kFollowLocal ? g_places.fn_values + (slot & ~kFollowLocal) : globals() + slot;
    return at[-1].is(T_OP);
  }
  // The same, the globals read already.
  ZOT_INLINE static bool op_in_slot(u32 slot, const Cell* global) {
    const Cell* at = slot & kFollowLocal ? g_places.fn_values + (slot & ~kFollowLocal) : global + slot;
    return at[-1].is(T_OP);
  }

  // A pure body's set or conditional whose root a word of the function's
  // own follows (its slot + 1 in b and pad): that word holds an op!.
  ZOT_INLINE static bool own_op_after(const Flat& in) {
    const u32 own = in.b | u32(in.pad) << 8;
    return own && g_places.fn_values[own - 1].is(T_OP);
  }

  ZOT_INLINE static bool word_value(const Cell* v, Cell* out) {
    if (!v || !plain_value(v)) return false;
    *out = *v;
    return true;
  }

  // The walker's expression at p, pushed (flags: kExprNoInfix or 0). Out
  // of line: each node kind that can hand over calls it.
  u32 walk(u32 p, u32 flags) const;
  // The operators after a value at t0, from p on, by the walker.
  ZOT_INLINE u32 hand_infix(u32 p, Cell* t0) const {
    ZOT_ROAD(kHandInfix);
    return eval_infix(code, p, end, t0);
  }
  // The block's expressions from p to e, by the walker (walk_expressions).
  bool walk_rest(u32 p, u32 e, bool library, Cell* mark) const;

  // The element of a block at a 1-based integer index, when there is one.
  ZOT_INLINE static Cell* block_element(const Cell& s, const Cell& i) {
    if (!s.is(T_BLOCK) || !i.is(T_INTEGER) || i.int_value() < 1 || s.series_index() < 0) return nullptr;
    mem::Series* const series = mem::series_of(s.series_node());
    const u64 at = u64(s.series_index()) + u64(i.int_value()) - 1;
    if (at >= (series->tail - series->head) / sizeof(Cell)) return nullptr;  // blocks hold cells
    return series->cells() + at;
  }
  // The element of block blk a path's step el picks: an integer, or a
  // get-word holding one; else null.
  ZOT_INLINE static Cell* step_element(const Cell& blk, const Cell& el) {
    const Cell* k = &el;
    if (el.is(T_GET_WORD) && !(k = bound_value(&el))) return nullptr;
    return block_element(blk, *k);
  }
  // A field site that found a map's key names no class: this one.
  static constexpr u32 kMapSite = ~0u;
  static const Cell* map_word_value(const Cell& m, const Cell& word, actions::FieldSite* site = nullptr);
  static bool word_step(Cell* v, const Cell& el);
  static bool set_map_word(const Cell& m, const Cell& el, const Cell& value, actions::FieldSite* site = nullptr);
  static bool element(const Cell& s, const Cell& i, Cell* out);
  static bool length_of(const Cell& s, Cell* out);
  // A path's value (kPath): a word and one step by path_step, its common
  // reads (a shape-proved field, a block's element) first on few registers,
  // any other by path_steps; false, with nothing done, for the walker.
  // Out of line: the flat code's dispatch keeps its registers.
  bool path(const Node& nd, Cell* out) const;
  bool path_steps(const Node& nd, Cell* out) const;
  // path_step's common read, apart so that it needs few registers: the
  // field of an object head at a site that proved it for the object's shape
  // (the element is the word the site serves), a plain value; else null.
  ZOT_INLINE const Cell* shaped_field(const Node& nd, const Cell& head) const {
    const actions::FieldSite& site = f.sites[nd.block];
    const Cell* const c = context::ctx_cell(head.object_context());
    if (c->context_shape() != site.shape) return nullptr;
    ZOT_ASSERT(!(c->header & context::kStackValues));  // such a context has no shape
    const Cell* const v = mem::series_of(c->context_values())->cells() + site.index;
    constexpr u64 kNotRead = kNotPlainValue | 1ull << T_NONE_ID;
    return (kNotRead >> v->type()) & 1 ? nullptr : v;
  }
  // set_step_flat's common set, apart so that the flat code's dispatch
  // makes it on few registers: a plain value into an object's field of a
  // plain value at a site that proved the field for the object's shape (a
  // shape is an object context's alone, never self's), no handler to hear
  // it. False, with nothing done, for set_step_flat.
  ZOT_INLINE bool set_shaped_field(const Node& nd, const Cell& value) const {
    if (ZOT_UNLIKELY(stamp_of(nd.cell.series_node()) != stamp_in(nd.expect)) || !plain_value(&value)) return false;
    const Cell* const head = bound_value(f.lits.data() + nd.index);
    if (!head || !head->is(T_OBJECT) || head->object_events()) return false;
    const mem::Node ctx = head->object_context();
    const Cell* const c = context::ctx_cell(ctx);
    const actions::FieldSite& site = f.sites[nd.block];
    if (c->context_shape() != site.shape) return false;
    ZOT_ASSERT(!(c->header & context::kStackValues));  // such a context has no shape
    Cell* const slot = mem::series_of(c->context_values())->cells() + site.index;
    if (!plain_value(slot)) return false;
    context::word_at(ctx, u32(site.index))->header |= context::kWordStored;
    *slot = value;
    return true;
  }
  // The same of a map head: the value of the step's word key where the
  // step's site found that key last (map_word_value's first look, its
  // spelling the same), a plain value; else null (path_step looks it up).
  ZOT_INLINE const Cell* sited_map_value(const Node& nd, const Cell& head) const {
    const Cell& el = f.lits[nd.index + 1];
    const Cell* const key = sited_map_key(head, f.sites[nd.block]);
    if (!key || !el.is(T_WORD) || key->word_symbol() != el.word_symbol()) return nullptr;
    return plain_value(key + 1) ? key + 1 : nullptr;
  }
  // The live set-word key of map m where site found a key last, or null.
  static ZOT_INLINE const Cell* sited_map_key(const Cell& m, const actions::FieldSite& site) {
    if (site.class_id != kMapSite) return nullptr;
    const mem::Series* const pairs = mem::series_of(m.map_block());
    const u32 at = u32(site.index);
    if (at + 1 >= pairs->length()) return nullptr;
    const Cell* const key = pairs->cells() + at;
    return key->is(T_SET_WORD) && key[1].header ? key : nullptr;
  }
  // A path of a word and one step, its two cells kept in the form
  // (lits[nd.index ...]) and good while the path's stamp holds, past what
  // Run::path read itself (it checked the stamp and found the head's
  // value): an object's field found through the step's site, or a map's
  // value at a word, read with no walk over the path. Other values go the
  // whole path's way.
  bool path_step(const Node& nd, const Cell* head, Cell* out) const;
  // The head's step past the reads in line (Run::path's, fField's): a map's
  // value at its site's key (sited_map_value), else path_step.
  bool head_step(const Node& nd, const Cell* head, Cell* out) const;
  static const callpath::Shape* pure_shape(const Cell& fn);
  // An inlined call's checks (fInline), its arguments in the registers
  // from args on: 0, or past (the place after the expression inlined) when
  // the word holds another function now, whose pure body's value
  // other_inline_call puts in args[0]; kNoCode when not pure now.
  u32 inline_call(const Node& nd, Cell* args, u32 past) const;
  u32 inline_call_checked(const Node& nd, Cell* args, u32 past) const;
  u32 other_inline(const Node& nd, Cell* args, u32 past) const;
  // 0 when the arguments from args on are of their parameters' types, else
  // kNoCode.
  ZOT_INLINE u32 inline_types(const Node& nd, const Cell* args) const {
    const u32 params = nd.nkids - 1u;
    for (u32 i = 0; i < params; i++) {
      if (!((mask_in(f.lits[nd.index + 2 + i]) >> args[i].type()) & 1)) return kNoCode;
    }
    return 0;
  }
  bool other_inline_call(const Node& nd, Cell* args) const;
  // The field of object obj that a path's word el names: the site's index
  // when the object's context is of the shape the site proved it for (the
  // site serves el alone: its path is the form's own, as its stamp says),
  // else field_found.
  ZOT_INLINE i32 field(const Cell& obj, const Cell& el, u32 site) const {
    const actions::FieldSite* const at = &f.sites[site];
    const i32 index = object::shaped_index(obj.object_context(), at);
    return index >= 0 ? index : field_found(obj, el, site);
  }
  // Its own binding when bound there, else the index the form's field site
  // found last, else a lookup remembered at that site (-1: none). The word
  // at the site's index settles it whatever the object's class, so objects
  // made alike by makes of their own (each a class of its own) share the
  // site; found there in an object with a shape, the site learns it.
  ZOT_INLINE i32 field_found(const Cell& obj, const Cell& el, u32 site) const {
    if (el.word_context() == obj.object_context() && el.word_index() >= 0) return el.word_index();
    actions::FieldSite* at = &f.sites[site];
    const actions::FieldSite same_class{obj.object_class(), at->index};
    const i32 index = object::site_index(&obj, el.word_symbol(), &same_class);
    if (index < 0) return object::field_index(&obj, &el, at);
    if (object::shape_of(obj.object_context())) object::remember_field(&obj, el.word_symbol(), index, at);
    return index;
  }
  bool set_fields(const Node& nd, const Cell& value) const;
  bool set_step(const Node& nd, const Cell& value) const;
  bool set_step_out(const Node& nd, const Cell* head, const Cell& value) const;
  // set_step in a simple block (flat code): into a block none of the form's
  // own or a map; set_simply: the root's value first.
  bool set_step_flat(const Node& nd, const Cell& value) const;
  bool set_field_flat(const Node& nd, const Cell& obj, const Cell& el, const Cell& value) const;
  bool set_element_flat(const Node& nd, const Cell& value, const Cell& head, const Cell& index) const;
  // Whether a series is one of the form's blocks: flat code runs on past a
  // write without looking at its blocks again, so it writes into none.
  ZOT_INLINE bool holds_own_code(mem::Node series) const {
    if (!(f.block_bits & block_bit(series)) || series == f.set_apart) return false;
    return !apart(series, f.set_apart);
  }
  bool set_simply(const Node& nd, Cell* v) const;
  ZOT_INLINE bool set_block_element(const Cell& b, const Cell& el, const Cell& value) const;

  // A pure tree's value, or false when it is not pure now: a leaf read in
  // place, else the node's flat code.
  bool pure(u32 n, Cell* out) const;
  bool proved_body(Cell* out) const;
  bool proved_run(Cell* out) const;
  // root: where a simple block's code was when it failed (its fRoot).
  bool flat(u32 start, Cell* out, u32* root = &g_root_unasked) const;
  bool lone(const Flat* c, Cell* out) const;
  bool lone_read(const Flat& in, Cell* out) const;
  bool lone_of_local(const Flat* c, Cell* out) const;
  bool lone_moved(const Flat* c, Cell* out) const;
  // A loop's rounds *i to n of a simple block by its flat code, in a row:
  // each round's count set in counter first (when not null), each round
  // after the first from again; until: up to a round whose value is true
  // (or unset, which the loop refuses). False: round *i failed at *root.
  // A while's: its condition's code runs first, then its body's from body
  // (from body_again after its first), the condition's again from again;
  // *in_body tells which of the two the run ended in.
  struct Rounds {
    Cell* counter;
    i64* i;
    i64 n;
    u32 again;
    bool until;
    u32 body = kNoCode;
    u32 body_again = kNoCode;
    bool* in_body = nullptr;
    Cell* each = nullptr;  // foreach's word, set in place (body: its rounds' start)
    Cell* series = nullptr;  // and its series, at the next value's position
  };
  bool flat_rounds(u32 start, Cell* out, u32* root, const Rounds& rounds) const;
  template <bool kRounds, bool kWhere = false>
  bool flat_code(u32 start, Cell* out, u32* root, const Rounds* rounds) const;
  bool flat_where(u32 start, Cell* out, u32* root) const;
  bool guards_hold(u32 start, u32 n, u32 global_words) const;  // the first global_words are gGlobal
  bool words_hold_anew(u32 start, u32 n, u32 global_words) const;
  bool stamps_and_words_hold(const Guard* g, const Guard* e, const Cell* global) const;
  bool guards_rest(const Guard* g, const Guard* e, u32 global_words) const;
  bool copied_guards_hold(const Guard* g, const Guard* e) const;
  bool own_words_hold(u32 start, u32 n) const;
  // The same, the commonest leaves (a literal, a word's value with no word
  // after it) read inline.
  ZOT_INLINE bool operand(u32 n, Cell* out) const {
    const Node& nd = node(n);
    if (ZOT_LIKELY(!nd.follow)) {
      if (nd.op == kLocal) return word_value(g_places.fn_values + nd.index, out);
      if (nd.op == kLit) {
        *out = nd.cell;
        return true;
      }
      if (nd.op == kGlobal) return word_value(globals() + nd.index, out);
    }
    return pure(n, out);
  }
  // The same of an argument of a pure body's call, a get-word with no word
  // after it (f :x) read in place too, as its lone read reads it.
  ZOT_INLINE bool argument_operand(u32 n, Cell* out) const {
    const Node& nd = node(n);
    if (nd.op == kGetWord && !nd.follow) {
      ZOT_ROAD(kLoneOperation);
      const Cell* v = bound_here(nd.cell);
      if (!v) return false;
      *out = *v;
      return true;
    }
    return operand(n, out);
  }
  // pure_here of a node with code.
  ZOT_INLINE bool pure_code(const Node& vn, Cell* out) const {
    return (ZOT_UNLIKELY(vn.code & kLoneCode) ? lone(f.flat.data() + (vn.code ^ kLoneCode), out) : flat(vn.code, out)) &&
           (!vn.follow || !op_after(vn));
  }
  // The cell of a leaf vn with no code (a literal, or a slot's plain
  // value) with no op! after it, read in place as pure_here reads it; else
  // null.
  ZOT_INLINE const Cell* leaf_value(const Node& vn) const {
    ZOT_ROAD(kPureTree);
    // (The compiler lays out code for every other pure node.)
    ZOT_ASSERT(vn.op <= kGlobal);
    const Cell* v = vn.op == kLit ? &vn.cell : vn.op == kLocal ? g_places.fn_values + vn.index : globals() + vn.index;
    if (!plain_value(v) || (vn.follow && op_after(vn))) return nullptr;
    return v;
  }
  // pure() itself, written into the node that takes the value (an
  // argument, a condition, a branch, paren or element of one pure
  // expression): a node's code run, or a leaf read (a word after it looked
  // at), with no call between.
  ZOT_INLINE bool pure_here(u32 n, Cell* out) const {
    const Node& vn = node(n);
    if (vn.code != kNoCode) return pure_code(vn, out);
    ZOT_ROAD(kPureTree);
    switch (vn.op) {
      case kLit:
        *out = vn.cell;
        break;
      case kLocal:
        if (!word_value(g_places.fn_values + vn.index, out)) return false;
        break;
      case kGlobal:
        if (!word_value(globals() + vn.index, out)) return false;
        break;
      default:
        // (The compiler lays out code for every other pure node.)
        ZOT_ASSERT(false);
        return false;
    }
    return !vn.follow || !op_after(vn);
  }
  // Node n's value pushed; flags: how the walker would take this
  // expression (kExprNoInfix for an operand). Returns the next position:
  // another than the node's end means the walker took over.
  u32 exec(u32 n, u32 flags) const;
  // exec itself, written in where a block's one root or an operator's operand runs.
  ZOT_INLINE u32 exec_here(u32 n, u32 flags) const {
    ZOT_ROAD(kEffectNode);
    const Node& nd = node(n);
    switch (nd.op) {
      case kPure: {
        Cell v;
        if (ZOT_LIKELY(pure(kid(nd, 0), &v))) {
          stack::push(&v);
          return nd.end;
        }
        return twin_or_walk(nd, flags);
      }
#define ZOT_RUN_CASE(run, ...) \
  ZOT_CASES(__VA_ARGS__)       \
  return run(nd, flags);
      ZOT_ROOT_RUNS(ZOT_RUN_CASE, ZOT_RUN_CASE)
#undef ZOT_RUN_CASE
      default:
        if (pure_node(nd.op)) {
          Cell v;
          if (ZOT_LIKELY(pure(n, &v))) {
            stack::push(&v);
            return nd.end;
          }
        }
        return walk(nd.pos, flags);
    }
  }
  // A pure root that could not be computed so runs its twin n (of calls
  // made as calls), if it has one (Node::index), else the walker from its
  // start.
  u32 twin_or_walk(const Node& nd, u32 flags) const;
  u32 twin(u32 n, u32 flags) const;
  // exec, then the walker's infix when an op! follows now.
  u32 expression(u32 n, u32 flags) const;
  bool store(const Node& nd, const Cell& v) const;
  bool set_other(const Cell& w, const Cell& v) const;
  template <bool kFlat>
  bool set_object_word(const Cell& w, const Cell& v) const;
  u32 set_by_pure_call(const Node& nd, u32 flags) const;
  u32 set_by_field(const Node& nd, u32 flags) const;
  u32 set(const Node& nd, u32 flags) const;
  u32 set_pure(const Node& nd, u32 flags) const;
  u32 set_rest(const Node& nd, u32 flags) const;
  u32 set_others(const Node& nd, u32 flags) const;
  u32 set_stored(const Node& nd, u32 flags) const;
  u32 set_framed(const Node& nd, const Node& kn) const;
  u32 native_operand(u32 k) const;
  u32 native_value(const Node& kn) const;
  bool stored(u32 k, Cell* v) const;
  // A chain of set-words stored in place ending in a pure value.
  bool chained_set(const Node& nd) const {
    if (nd.op != kSetLocal && nd.op != kSetGlobal) return false;
    const Node& v = node(kid(nd, 0));
    return pure_node(v.op) || chained_set(v);
  }
  u32 argument(u32 k, u32 i, u32 p, bool& synced, const Cell& fn, const Cell& name) const;
  template <bool kNatives = false>
  u32 effect_argument(u32 k, u32 i, u32 p, bool& synced, const Cell& fn, const Cell& name) const;
  bool op_after_call(const Node& kn, u32 p) const;
  // The first n arguments of call nd, pushed and checked against the
  // parameters' types (sh re-read after each). kRoomFound: the argument
  // stack was found to have room for them. ran, when given, is set once an
  // argument takes the effect road: until then each was a leaf or pure
  // code, which ran no Zot code and reached no call site's road.
  template <bool kRoomFound = false>
  u32 arguments(const Node& nd, u32 n, bool& synced, const Cell& fn, const Cell& name,
                const callpath::Shape*& sh, bool* ran = nullptr) const;
  // Argument a of refinement j (kid k) the same, checked against its type.
  u32 refinement_argument(u32 k, u32 j, u32 a, u32 p, bool& synced, const Cell& fn, const Cell& name,
                          const callpath::Shape*& sh) const;
  // Those of call by path nd's refinements (f.refs), from kid i on, in
  // their slots, each refinement's set on.
  u32 path_refinements(const Node& nd, u32 i, u32 p, bool& synced, const Cell& fn, const Cell& name,
                       const callpath::Shape*& sh) const;
  u32 call_path(const Node& nd, u32 flags) const;
  u32 function_path(const Node& nd, u32 flags) const;
  template <class Arg>
  bool pure_path_value(const Node& nd, const Cell& fn, u32 site, Cell* out, Arg arg) const;
  // A function whose body's form is one pure expression or a pure body,
  // called with pure arguments of its parameters' types: its value pushed
  // (pure_call) or into out (pure_value), its words reading the arguments
  // and locals in slots past the top, with no frame. False, before any
  // effect, when the call must be made.
  bool pure_call(const Node& nd, const Cell& fn) const;
  bool pure_value(const Node& nd, const Cell& fn, Cell* out) const;
  // The same on nargs arguments that fill puts in the slots (false: no
  // pure call), the site's tries counted in f.sites[at]. A body of one
  // lone operation runs it straight, as the site's callee found it.
  // kValue: a value for flat code's register, so that unset, no value
  // there, is no pure call either (written into out even so).
  template <bool kValue = false, class Fill>
  ZOT_INLINE bool pure_value_of(u32 at, const Cell& fn, u32 nargs, Cell* out, Fill fill) const;
  template <bool kValue>
  ZOT_INLINE static bool pure_end(bool done, Cell* args, const Cell* out, actions::FieldSite& site);
  template <bool kValue>
  bool bound_body(const Form::Callee& c, const callpath::Shape* sh, Cell* args, Cell* out,
                  actions::FieldSite& site) const;
  // A fill of values already computed (registers, operands in hand): it
  // runs no Zot code, so the callee's shape found before it still stands.
  struct CopiedArgs {
    static constexpr bool kRunsNoCode = true;
    const Cell* from;
    u32 n;
    ZOT_INLINE bool operator()(Cell* to) const {
      // (One argument, the commonest, with no loop around it.)
      if (ZOT_LIKELY(n == 1)) {
        *to = *from;
        return true;
      }
      for (u32 i = 0; i < n; i++) to[i] = from[i];
      return true;
    }
  };
  // The arguments of call nd into to, as argument_operand reads them:
  // while each is a leaf read as it stands (a literal, a word's plain
  // value, a get-word's value, no word after any), in line with no code
  // run; from the first that is not (or whose value is no plain one) on,
  // by operands_from, out of line.
  ZOT_INLINE bool leaf_arguments(const Node& nd, Cell* to) const {
    for (u32 i = 0, n = nd.nkids; i < n; i++) {
      const u32 k = kid(nd, i);
      const Node& an = node(k);
      const Cell* v;
      if (ZOT_UNLIKELY(an.follow)) goto code;
      switch (an.op) {
        case kGetWord:
          if (!(v = bound_here(an.cell))) return false;
          break;
        case kLocal:
          v = g_places.fn_values + an.index;
          if (!plain_value(v)) return false;
          break;
        case kLit:
          v = &an.cell;
          break;
        case kGlobal:
          v = globals() + an.index;
          if (!plain_value(v)) return false;
          break;
        default:
          goto code;
      }
      to[i] = *v;
      continue;
    code:
      // (Such an argument is read by its code as argument_operand reads it.)
      return i + 1 == n ? pure(k, to + i) : operands_from(nd, to, i);
    }
    return true;
  }
  bool operands_from(const Node& nd, Cell* to, u32 i) const;
  bool operands_before_last(const Node& nd, Cell* to, u32 i) const;
  const Form::Callee* callee_of(u32 at, const Cell& fn, u32 nargs) const;
  static bool holds_anew(Form::Callee& c);
  const Form::Callee* other_callee(u32 at, const Cell& fn, u32 nargs) const;
  const Form::Callee* find_callee(u32 at, const Cell& fn, u32 nargs) const;
  bool pure_operator(const Node& s, const Cell& right, Cell* t0) const;
  bool remade_operator(const Node& s, const Cell& right, Cell* t0) const;
  void remake() const;
  bool pure_call_value(const Node& nd, Cell* out) const;
  bool call_of_registers(const Node& nd, Cell* args) const;
  bool op_of_registers(const Node& nd, Cell* args) const;
  bool pure_path_call(const Node& nd, Cell* args) const;  // fPathCall, its arguments in args ...
  // A pure body (Block::pure_body) run as a block of the running function
  // by its flat code (one of one pure expression by that expression's):
  // its value at mark. False when that code failed: *from tells a simple
  // block's root it failed in (g_flat_failed a pure body code's place).
  bool body_here(const Block& b, Cell* mark, u32* from) const;
  bool single_here(const Block& b, Cell* out) const;
  // Where a block goes on by the full road: its root `root`, or, when inner
  // is set, the branch that root (a conditional) took, from inner's place.
  struct Resume {
    u32 block;
    u32 root;
    const Resume* inner;
  };
  // The rest of such a body by the full road from the root its code failed
  // in, the roots before it done and kept: a failure in a conditional's
  // branch goes on inside that branch, in the conditional's frame.
  bool body_rest(const Block& b, Cell* mark, u32 from) const;
  bool resume_from(u32 entry, const Resume* inner, Cell* mark) const;
  bool resume_root(const Block& b, u32 root, const Resume& inner, Cell* mark) const;
  u32 branch_rest(const Node& nd, const Resume& inner) const;
  // The call site has not yet found that fn has no pure body.
  ZOT_INLINE bool worth_pure_call(const Node& nd, const Cell& fn) const { return worth_pure_site(nd.block, fn); }
  ZOT_INLINE bool worth_pure_site(u32 at, const Cell& fn) const {
    const actions::FieldSite& site = f.sites[at];
    return site.class_id != fn.function_more() || site.index < i32(kPureCallTries);
  }
  u32 call(const Node& nd, u32 flags) const;
  u32 call_by_word(const Node& nd, u32 flags) const;
  // A call by a word looks for its function's pure body: its arguments
  // are pure trees and the site has not given up on that function.
  ZOT_INLINE bool pure_worth(const Node& nd, const Cell& fn) const { return nd.pure_kids && worth_pure_call(nd, fn); }
  template <bool kPath>
  u32 framed_call(const Node& nd, const Cell& fn, callpath::Kept& kept) const;
  u32 call_native(const Node& nd, u32 flags) const;
  u32 native_reads(const Node& nd, u32 flags) const;
  u32 native_read_failed(const Node& nd, u32 flags) const;
  u32 call_held(const Node& nd, u32 flags) const;
  template <bool kPath>
  u32 known_native(const Node& nd, u32 flags) const;
  u32 walked_arguments(const Node& nd, const u64* wants, u32 i, u32 p) const;
  u32 lean_call(const Node& nd, u32 flags, const Cell& fn, const Cell& name, bool native) const;
  template <bool kPath, bool kMethod = false>
  u32 function_road(const Node& nd, u32 flags, const Cell& fn, const Cell& name, callpath::Kept& kept) const;
  u32 call_field(const Node& nd, u32 flags) const;
  bool pure_field_call(const Node& nd, const Cell& fn) const;
  // A call of a field's function as an operand (nd its kCallField node),
  // by the function's pure body with no frame, frames: those the walk
  // would push around the call meanwhile. False, before any effect, when
  // the call must be made.
  bool method_operand(const Node& nd, u32 frames, Cell* out) const;
  // An infix expression's value with no frame, when each operand is a pure
  // tree's or such a call's (one at least) and each operation two numbers'.
  bool infix_value(const Node& nd, u32 frames, Cell* out) const;
  bool set_by_field_call(const Node& nd, const Node& kn) const;
  bool field_callee(const Node& nd, Cell* fn, Cell* name) const;
  // Room for a pure call of a body of form cf, its slots up to top, nested
  // in others: the frames all of them would push (g_pure_frames, each
  // counted high) and more cells than their slots (kPureCells a level), and
  // the machine stack. A deeper call is made with frames, which find the
  // stack-overflow where it comes.
  ZOT_INLINE static bool pure_room(const Form& cf, const Cell* top) {
    const Cell* const need = top + kPureCells * (g_pure_depth + 1);
    return stack::g_ctop + (g_pure_frames + cf.frames) < stack::g_call_limit && !stack::machine_stack_low() &&
           (need < stack::g_arg_limit || stack::make_ready(need));
  }
  u32 poke(const Node& nd, u32 flags) const;
  // poke of a block's element in place (false, before any effect, when the
  // native must make it); poke_flat: into no block of the form's code
  // either; poked: a poke node of a simple block so, its value in v.
  bool poke_in_place(const Cell& s, const Cell& i, const Cell& v) const;
  bool poke_flat(const Cell& s, const Cell& i, const Cell& v) const;
  bool apart(mem::Node target, mem::Node& last) const;
  bool poked(const Node& nd, Cell* v) const;
  u32 infix(const Node& nd, u32 flags) const;
  u32 number_operator(const Node& s, Cell* t0) const;
  u32 paren(const Node& nd, u32 flags) const;
  u32 set_path(const Node& nd, u32 flags) const;
  u32 path_set(const Node& nd, const Cell* computed) const;
  u32 conditional(const Node& nd, u32 flags) const;
  bool condition_by_pure_call(const Node& kn, Cell* out) const;
  bool condition_by_pure_branch(const Node& kn, Cell* out) const;
  bool reduced_branch(const Block& b) const;
  u32 simple_branch(const Node& nd, const Block& b, const Cell& cond) const;
  bool reduced_values_from(const Block& rb, mem::Node made, u32 i, Cell* t0) const;
  void roots_in_frame(const Block& b) const;
  void branch_here(const Block& b) const;
  u32 loop(const Node& nd, u32 flags) const;
  template <bool kOne = false>
  u32 framed_loop(const Node& nd, const Block& body, Cell* t0) const;
  u32 flat_while(const Node& nd, const Block& c, const Block& b) const;
  u32 flat_count(const Node& nd, const Block& b) const;
  u32 flat_each(const Node& nd, const Block& b, Cell* t0, u32 p) const;
  Cell* open_block_call(const Node& nd, const Block& b) const;
  u32 all_any(const Node& nd, u32 flags) const;
  u32 reduce(const Node& nd, u32 flags) const;
  void reduce_values(const Block& b) const;
  u32 case_of(const Node& nd, u32 flags) const;
  u32 tail(const Node& nd) const;
  u32 switch_of(const Node& nd, u32 flags) const;
  const Block* case_body(const Node& nd, const Cell& cases, u32 at) const;
  const Block* flat_case(const Node& nd, const Cell& cases, u32 at) const;
  bool switch_case(const Node& nd, Cell* v, u32* root, i64* found) const;
  u32 switch_found(const Node& nd, const Cell& v, i64 found) const;
  void case_general(const Block& b, const Cell& v, i64 found) const;
  u32 case_rest(const Node& nd, const Block& b, Cell* t0, u32 from, const Resume* inner = nullptr) const;
  void case_failed(const Block& b, u32 from, const Resume* inner = nullptr) const;
  enum CaseRun : u8 { kCaseNot, kCaseRan, kCaseStopped };
  CaseRun case_roots(const Node& sw, Cell* v, i64 found, u32* from, Resume* inner) const;

  // The block's expressions, each value at mark, the walker taking over
  // where they stop. False on a pending exit.
  bool roots_here(const Block& b, Cell* mark, u32 from = 0) const;
  // roots_here of a whole block, written into where bodies, branches and
  // parens are entered: most hold one expression, which then runs with no
  // loop around it and no call between.
  ZOT_INLINE bool block_roots(const Block& b, Cell* mark) const {
    if (b.nroots != 1) return roots_here(b, mark);
    const Node& nd = node(f.roots[b.root]);
    if (!b.library) g_near.set_series_index(i32(nd.pos));
    ZOT_FUZZ_STEP();
    stack::g_top = mark;
    const u32 p = exec_here(f.roots[b.root], 0);
    if (ZOT_UNLIKELY(runtime::pending())) return false;
    if (ZOT_LIKELY(p == nd.end && !nd.follow && !g_tracing && !stale_block(b) && b.end >= end)) return true;
    return root_ended(b, nd, p, mark);
  }
  bool root_ended(const Block& b, const Node& nd, u32 p, Cell* mark) const;
  bool after_root(const Block& b, const Node& nd, u32 root, u32 p, Cell* mark) const;
  bool failed_root(const Block& b, Cell* mark, u32 from) const;
  // A run over another block of the form.
  // (Its blocks are compiled whole: while its stamp stands, its length is
  // where its last expression ends.)
  ZOT_INLINE Run sub(const Block& b) const { return Run{f, &b.cell, b.end, b.stamp, nodes, kids}; }
  // A literal block of a conditional or loop run in the current frame, as
  // eval_block_here runs it. True when its flat code ran it whole; checked:
  // its checks are known to hold (a loop's Block::checks_once), that code skips them.
  bool block_here(const Block& b, bool checked = false) const;
  // The same for a round of loop_round, which has just found the block
  // current and emptied the frame: neither is done again, and the block is
  // held by the loop's argument. This run is the round's own (code the
  // block's cell, end its length), which its roots run on: no other is built.
  bool round_here(const Block& b, bool checked) const;
  // A round of a compiled loop (the frame emptied, the block the loop's
  // argument) on such a run, made once for the loop's rounds (the length
  // stands while the stamp does): its stamp looked at, then round_here.
  bool loop_round_here(const Block& b, bool checked) const;
  // The same of a block of one root of effects, known so as the loop began.
  void loop_one_root(const Block& b) const;
  // Its rounds *i to n of a counted loop in a row (word: the loop's, or
  // null); false when round *i is to be run by loop_one_root.
  bool loop_one_rounds(const Block& b, const Cell* word, i64& i, i64 n, LoopStep* step) const;
  // The same of a block of several roots of effects (roots_rows), each
  // round as loop_round_here runs it.
  bool loop_roots_rounds(const Block& b, const Cell* word, i64& i, i64 n, LoopStep* step) const;
  // Rounds of a while loop in a row, this run its condition c's (flat code)
  // and b its body (roots_rows): each condition by its code, each
  // body as loop_round_here runs it. Answers as while_rounds does (a
  // condition stopped at: its value the frame's only cell, any that is
  // not true, or a true one whose body is to take the round's own road).
  WhileAt while_roots_rounds(const Block& c, const Block& b, LoopStep* step) const;
  // A round of a block of roots of effects in the frame emptied, as
  // round_here runs one (its checks made, Near saved by the caller).
  void roots_round(const Block& b) const;
  // Block b's lead code run: the root the rest of the round starts from.
  u32 after_lead(const Block& b) const;
  // A block that those rows take: several roots, not simple.
  ZOT_INLINE static bool roots_rows(const Block& b) { return !b.simple && b.nroots > 1; }
  bool here(const Block& b, bool checked, bool round) const;
  bool simple_roots(const Block& b, Cell* v, u32* from) const;
  bool simply(const Block& b, Cell* v, u32* from) const;
  // A round of a block with a switch after its lead (Block::switch_lead),
  // as round_here runs it: the case the switch's table finds by the case's
  // own flat code, no effect loop or frame between.
  void switch_round(const Block& b) const;
  // The rest of such a block from its root `from` on, by the full road.
  void rest_here(const Block& b, u32 from) const;
  void rest_resumed(const Block& b, u32 from, const Resume& inner) const;
  void round_rest(const Block& b, u32 from) const;
  // The same, inline; inner: that root is a conditional whose branch goes
  // on from there (Resume).
  // round: a loop's round, the frame known empty and the block held by the
  // loop's argument.
  void rest_of_block(const Block& b, u32 from, const Resume* inner = nullptr, bool round = false) const;
  void rest_in(const Block& b, u32 from, const Resume* inner, const Cell* code) const;
  void roots_from(const Block& b, u32 from, const Resume* inner) const;
  void one_root(const Block& b, bool round) const;
  void one_root_in(const Block& b, const Cell* code) const;
};

}  // namespace zot::interp::compiled
