// Runs compiled forms (compiled_form.h): one dispatch over the node kinds.
// A node whose checks fail, or that finds the code changed or the walker's
// position elsewhere than it expected, hands over to the walker at the
// position the walker would be at; from there on that expression (or the
// rest of the block) is the walker's.
#include "interpreter/compiled_run.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>

#include "datatypes/block.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/simple.h"
#include "datatypes/words.h"
#include "datatypes/typeset.h"
#include "interpreter/call_body.h"
#include "interpreter/routines.h"
#include "platform/platform.h"
#include "runtime/collector.h"
#include "runtime/hashtable.h"

namespace zot::interp::compiled {

u32 g_forms_gone = 0;
CopyRun g_copy;

namespace {

// A run of a group's form for one of its copies: g_copy that copy's while
// it lasts, then as it was. (Written in: the roads through it build no frame.)
struct CopyingRun {
  CopyRun saved;
  ZOT_INLINE explicit CopyingRun(const CopyRun& now) : saved(g_copy) { g_copy = now; }
  ZOT_INLINE ~CopyingRun() { g_copy = saved; }
  CopyingRun(const CopyingRun&) = delete;
  CopyingRun& operator=(const CopyingRun&) = delete;
};

constexpr u32 kRunsFirst = 4;  // runs before a block is compiled: most code runs once
// Each 64 forms kept ask one run more of the next block: a program that
// makes blocks by the thousand (the methods of each object made, copied
// with it) and runs each a few times does not pay a compilation for each.
constexpr u32 kFormsPerRun = 64;
u32 g_forms_kept = 0;
// The forms kept when the last collection was seen, those made since, and
// the share (of kWhole) of those made in the cycle before that lived
// through it.
constexpr u32 kWhole = 16;
// Until a collection has measured it, forms made are taken to die young:
// a program that makes functions in a loop before its first collection
// compiles them after their first few runs, and one whose forms live is
// charged for them as soon as a collection has seen them live.
constexpr u32 kSurviveFirst = 0;
u32 g_forms_lived = 0;
u32 g_forms_made = 0;
u32 g_forms_survive = kSurviveFirst;
u32 g_collections = 0;
// The runs a block is compiled at (count_runs_due).
u32 g_runs_due = kRunsFirst;

// The runs a block is compiled at. Each form kept asks more of the next
// block, but the forms made since the last collection count only as far
// as those of the cycle before lived through it: a program whose blocks
// die young (functions made in a loop) is not taxed for those gone.
// Counted again as a form is made or let go, not on each run.
void count_runs_due() {
  const u32 old = std::min(g_forms_lived, g_forms_kept);
  const u32 young = g_forms_kept - old;
  g_runs_due = kRunsFirst + (old + young * g_forms_survive / kWhole) / kFormsPerRun;
}

// A form was made: after a collection, the share of the forms made before
// it that lived through it (taken of enough forms to tell: until then the
// cycle goes on).
void count_form_made() {
  g_forms_kept++;
  g_forms_made++;
  if (g_collections != collector::count() && g_forms_made > kFormsPerRun) {
    g_collections = collector::count();
    // (Of the forms kept now, the one just made and those kept before the
    // cycle are not its survivors.)
    const u32 made = g_forms_made - 1;
    const u32 lived = g_forms_kept - 1 > g_forms_lived ? g_forms_kept - 1 - g_forms_lived : 0;
    // (Most of them lived: all count.)
    g_forms_survive = lived * 4 >= made * 3 ? kWhole : lived * kWhole / made;
    g_forms_lived = g_forms_kept - 1;
    g_forms_made = 1;
  }
  count_runs_due();
}

void retire(Form* f) {
  if (!f) return;
  g_forms_gone++;
  g_forms_kept--;
  count_runs_due();
  if (f->active) f->retired = true;
  else free_form(f);
}

ZOT_NOINLINE void free_retired(Form* f) { free_form(f); }

// A form in use: kept while any run of it lasts (let_go, written in).
struct Using {
  Form* f;
  explicit Using(Form* form) : f(form) { f->active++; }
  ZOT_INLINE ~Using() {
    if (ZOT_UNLIKELY(--f->active == 0 && f->retired)) free_retired(f);
  }
};

}  // namespace

ZOT_NOINLINE u32 Run::walk(u32 p, u32 flags) const {
  ZOT_ROAD(kHandExpression);
  return eval_expression(code, p, end, kExprPush | flags);
}

ZOT_NOINLINE bool Run::walk_rest(u32 p, u32 e, bool library, Cell* mark) const {
  ZOT_ROAD(kHandRest);
  return walk_expressions(code, p, e, library, mark);
}

std::vector<Entry>& g_entries = *new std::vector<Entry>(1);

ZOT_INLINE bool Run::poke_in_place(const Cell& s, const Cell& i, const Cell& v) const {
  if (v.is(T_UNSET)) return false;
  Cell* c = block_element(s, i);
  if (!c) return false;
  mem::Series* series = mem::series_of(s.series_node());
  // An owned series is the walker's to poke, and so is a block whose stamp
  // compiled code's checks rely on (a code block: seldom poked), so that
  // this touch needs no test of its own.
  if (series->flags & (mem::kOwned | mem::kGuarded)) return false;
  ZOT_FUZZ_STEP();
  *c = v;
  mem::touch_unguarded(series);
  return true;
}

// The same into a block no code of the form stands in: flat code runs on
// past it without looking at its blocks again.
// (Inline: the flat code's dispatch makes it with no call.)
ZOT_INLINE bool Run::poke_flat(const Cell& s, const Cell& i, const Cell& v) const {
  if (!s.is(T_BLOCK)) return false;  // (a node is read of a series only)
  const mem::Node target = s.series_node();
  if (ZOT_UNLIKELY(target != f.poked_apart) && !apart(target, f.poked_apart)) return false;
  return poke_in_place(s, i, v);
}

// The block is none of the form's own: kept in last as the last one found
// so (each road that writes keeps its own). A block whose bit is not among
// the form's is told with no scan (two blocks poked in turn meet here at
// every poke).
ZOT_NOINLINE bool Run::apart(mem::Node target, mem::Node& last) const {
  if (!(f.block_bits & block_bit(target))) {
    last = target;
    return true;
  }
  for (const Block& b : f.blocks) {
    if (b.node == target) return false;
  }
  last = target;
  return true;
}

// ---- pure nodes

// A lone operation on leaves (fLone, the operation, fEnd; or fLone, a
// local's read and a one-operand operation on it, fEnd) run in place: its
// check, then its one instruction, operands read where they are; or a
// word's or path's value read by its one instruction; or a pure call's
// body from its first checks (Run::proved_body).
// Every road off the operation's own is a tail call (a read, the globals
// moved, a float's equality), so that its own keeps no register to save.
ZOT_NOINLINE bool Run::lone(const Flat* c, Cell* out) const {
  ZOT_ROAD(kLoneOperation);
  // (The proved checks stand past fLone, the reads before it: one compare
  // tells all three apart.)
  static_assert(fChecks > fLone && fChecksVarying > fLone && fWord < fLone && fGetWord < fLone && fPath < fLone);
  if (ZOT_UNLIKELY(c->op > fLone)) return proved_body(out);
  if (ZOT_UNLIKELY(c->op != fLone)) return lone_read(*c, out);
  if (ZOT_UNLIKELY(g_places.moves != mem::g_moves)) return lone_moved(c, out);
  const Cell* const global = g_places.globals;
  const Guard& g = f.guards[c->node];
  if (!same_cell(global_slot(global, g), g.expect)) return false;
  const Flat in = c[1];
  const Cell* const local = g_places.fn_values;
  switch (in.op) {
#define ZOT_LONE_PAIR(KIND, K, TYPE, INDEX, LEFT, RIGHT) \
  case fAdd + KIND * kNumberOps + K:                     \
    return number_fast_of<TYPE, INDEX>(LEFT, RIGHT, out);
#define ZOT_LONE_NUMBER(K, TYPE, INDEX)                                                                       \
  ZOT_LONE_PAIR(kLocalLit, K, TYPE, INDEX, local[in.node & 0xffff], node(in.node >> 16).cell)                 \
  ZOT_LONE_PAIR(kLocalLocal, K, TYPE, INDEX, local[in.node & 0xffff], local[in.node >> 16])                   \
  ZOT_LONE_PAIR(kLocalGlobal, K, TYPE, INDEX, local[in.node & 0xffff], global[in.node >> 16])                 \
  ZOT_LONE_PAIR(kGlobalLit, K, TYPE, INDEX, global[in.node & 0xffff], node(in.node >> 16).cell)               \
  ZOT_LONE_PAIR(kGlobalLocal, K, TYPE, INDEX, global[in.node & 0xffff], local[in.node >> 16])                 \
  ZOT_LONE_PAIR(kGlobalGlobal, K, TYPE, INDEX, global[in.node & 0xffff], global[in.node >> 16])
#define ZOT_LONE_NUMBER_OP(name, word, TYPE, INDEX) ZOT_LONE_NUMBER(name - fAdd, TYPE, INDEX)
    ZOT_NUMBER_OPS(ZOT_LONE_NUMBER_OP)
#undef ZOT_LONE_NUMBER_OP
#undef ZOT_LONE_NUMBER
#undef ZOT_LONE_PAIR
    case fLocal:
      return lone_of_local(c, out);
    default:
      // The compiler marks no other operation fLone.
      ZOT_ASSERT(false);
      __builtin_unreachable();
  }
}

// A lone one-operand operation on a local's plain value (fLone, fLocal,
// fUnary or fTypeTest, fEnd), its check made: as flat code runs them.
ZOT_NOINLINE bool Run::lone_of_local(const Flat* c, Cell* out) const {
  Cell a;
  if (!word_value(g_places.fn_values + c[1].node, &a)) return false;
  const Flat& in = c[2];
  const Node& nd = node(in.node);
  if (in.op == fUnary) return unary_fast(nd.expect, a, out);
  if (ZOT_LIKELY(nd.index != routines::kTypesetTest)) {
    set_logic(out, a.type() == nd.index);
    return true;
  }
  const routines::TypesetAnswer answer = routines::in_typeset_of(nd.block, a.type());
  if (answer == routines::TypesetAnswer::kUnknown) return false;
  set_logic(out, answer == routines::TypesetAnswer::kYes);
  return true;
}

// The globals moved since they were last read: read again, then the same.
ZOT_NOINLINE bool Run::lone_moved(const Flat* c, Cell* out) const {
  read_globals();
  return lone(c, out);
}

// A lone read: fWord, fGetWord or fPath, as flat code runs it.
ZOT_NOINLINE bool Run::lone_read(const Flat& in, Cell* out) const {
  switch (in.op) {
    case fWord:
      return word_value(bound_here(node(in.node).cell), out);
    case fGetWord: {
      const Cell* v = bound_here(node(in.node).cell);
      if (!v) return false;
      *out = *v;
      return true;
    }
    default:  // fPath
      return path(node(in.node), out);
  }
}

// A leaf read in place, or the node's flat code: every other pure node
// has code (one flat code cannot lay out is made no pure node).
bool Run::pure(u32 n, Cell* out) const { return pure_here(n, out); }

// (Written into guards_hold and copy_stamp_holds.)
ZOT_INLINE bool Run::copy_stamp(const Guard& g) const {
  const mem::Series* top = mem::series_of(code->series_node());
  if (!g.a) return top->stamp == code_stamp;
  const u32 at = g.a - 1;
  // The top at the copy's stamp is the copy as it joined its group, alike
  // the one the form was made from: its paren stands at the same place.
  if (ZOT_LIKELY(top->stamp == code_stamp)) return stamp_of(top->cells()[at].series_node()) == code_stamp;
  const CodeView v = view_of(code->series_node());
  return at < v.length && v.cells[at].is(T_PAREN) && stamp_of(v.cells[at].series_node()) == code_stamp;
}

// fCheckCopyStamp's check, out of line: the dispatch loop stays as small.
ZOT_NOINLINE bool Run::copy_stamp_holds(u32 guard) const { return copy_stamp(f.guards[guard]); }

// The blocks' stamps from g on, if any, in the order they were made: a
// block's stamp before those of the blocks in it, which are read only
// while it stands. Past them; null when one moved. Once all held, none is
// read again until a guarded stamp moves (Guard::held).
static ZOT_INLINE const Guard* stamps_hold(const Guard* g, const Guard* const e) {
  if (g == e || g->kind != gStamp) return g;
  const mem::Epoch epoch = mem::g_code_epoch;
  if (ZOT_LIKELY(g->held.epoch == epoch)) return g + g->held.count;
  const Guard* const first = g;
  for (; g < e && g->kind == gStamp; g++) {
    if (mem::series_of(g->a)->stamp != g->b) return nullptr;
  }
  first->held = StampsHeld{epoch, u32(g - first)};
  return g;
}

static std::vector<u64> g_set_by_code;  // a bit for each global word kSetGlobal sets

void note_set_by_code(u32 index) {
  if (index / 64 >= g_set_by_code.size()) g_set_by_code.resize(index / 64 + 1);
  u64& bits = g_set_by_code[index / 64];
  if ((bits >> (index % 64)) & 1) return;
  bits |= 1ull << (index % 64);
  context::g_word_epoch++;  // (records made before it was marked are made again)
}

bool set_by_code(u32 index) {
  return index / 64 < g_set_by_code.size() && ((g_set_by_code[index / 64] >> (index % 64)) & 1);
}

// The global words' checks from g, n of them, held: kept for the runs in
// this word epoch, unless one of the words is set by compiled code.
static ZOT_NOINLINE void words_held_now(u64& held, const Guard* g, u32 n) {
  if (held == kNeverHeld) return;
  for (u32 i = 0; i < n; i++) {
    if (set_by_code(g[i].a)) {
      held = kNeverHeld;
      return;
    }
  }
  held = context::g_word_epoch;
}

// The checks from g to e past the global words': the blocks' stamps, then
// the words that must hold no op!: the global ones, then (but for a copy's
// stamps between, out of line) the running function's to the end.
ZOT_INLINE bool Run::stamps_and_words_hold(const Guard* g, const Guard* const e, const Cell* global) const {
  if (!(g = stamps_hold(g, e))) return false;
  if (g == e) return true;
  while (g->kind == gNoOp && !(g->a & kFollowLocal)) {
    if (op_in_checked_slot(*g, global)) return false;
    if (++g == e) return true;
  }
  if (ZOT_UNLIKELY(g->kind != gNoOp)) return copied_guards_hold(g, e);
  const Cell* const local = g_places.fn_values;
  do {
    ZOT_ASSERT(g->kind == gNoOp && (g->a & kFollowLocal));
    if (op_in_checked_slot(*g, local)) return false;
  } while (++g < e);
  return true;
}

// A flat tree's checks, n of them from guards[start]. The commonest (the
// global words', the blocks' stamps, the words that must hold no op!) are
// read here with nothing to save on the frame; a copy's stamps, all of a
// tree that looks at another context's words (last, if any), and all when
// the globals moved, out of line. The global words' that held in this word
// epoch are passed over (else read out of line, so that this road calls
// nothing it must come back from).
bool Run::guards_hold(u32 start, u32 n, u32 global_words) const {
  ZOT_ASSERT(n > 0);
  const Guard* g = f.guards.data() + start;
  const Guard* const e = g + n;
  if (ZOT_UNLIKELY(e[-1].kind == gWord || g_places.moves != mem::g_moves)) return guards_rest(g, e, global_words);
  if (global_words) {
    if (ZOT_UNLIKELY(f.words_held[start] != context::g_word_epoch)) return words_hold_anew(start, n, global_words);
#ifndef NDEBUG
    for (const Guard* w = g; w < g + global_words; w++) ZOT_ASSERT(same_cell(global_slot(g_places.globals, *w), w->expect));
#endif
    g += global_words;
  }
  return stamps_and_words_hold(g, e, g_places.globals);
}

// guards_hold's global words read, in a word epoch they have not held in.
ZOT_NOINLINE bool Run::words_hold_anew(u32 start, u32 n, u32 global_words) const {
  const Cell* const global = g_places.globals;
  const Guard* g = f.guards.data() + start;
  const Guard* const e = g + n;
  for (const Guard* const w = g + global_words; g < w; g++) {
    if (!same_cell(global_slot(global, *g), g->expect)) return false;
  }
  words_held_now(f.words_held[start], g - global_words, global_words);
  return stamps_and_words_hold(g, e, global);
}

// The running function's words that must hold no op!, n of them from
// guards[start] (a tree's checks that may differ from call to call, when
// they are all such).
ZOT_NOINLINE bool Run::own_words_hold(u32 start, u32 n) const {
  const Cell* const local = g_places.fn_values;
  for (const Guard *g = f.guards.data() + start, *const e = g + n; g < e; g++) {
    ZOT_ASSERT(g->kind == gNoOp && (g->a & kFollowLocal));
    if (op_in_checked_slot(*g, local)) return false;
  }
  return true;
}

// A copy's stamps from g on, then the running function's words that must
// hold no op!, then any other checks.
ZOT_NOINLINE bool Run::copied_guards_hold(const Guard* g, const Guard* const e) const {
  // Its top block, or a paren in it, as it joined its group (the top
  // changed since: copy_stamp). Nothing here moves the top.
  const mem::Series* const top = mem::series_of(code->series_node());
  if (ZOT_UNLIKELY(top->stamp != code_stamp)) return guards_rest(g, e, 0);
  for (; g < e && g->kind == gCopyStamp; g++) {
    if (g->a && stamp_of(top->cells()[g->a - 1].series_node()) != code_stamp) return false;
  }
  const Cell* const local = g_places.fn_values;
  for (; g < e && g->kind == gNoOp && (g->a & kFollowLocal); g++) {
    if (op_in_checked_slot(*g, local)) return false;
  }
  return g == e || guards_rest(g, e, 0);
}

// The checks from g to e, of any kind (the first global_words are gGlobal).
ZOT_NOINLINE bool Run::guards_rest(const Guard* g, const Guard* const e, u32 global_words) const {
  const Cell* const global = globals();
  for (const Guard* const w = g + global_words; g < w; g++) {
    if (!same_cell(global_slot(global, *g), g->expect)) return false;
  }
  if (!(g = stamps_hold(g, e))) return false;
  for (; g < e; g++) {
    switch (g->kind) {
      case gGlobal:
        if (!same_cell(global_slot(global, *g), g->expect)) return false;
        break;
      case gWord:
        if (!holds(node(g->a))) return false;
        break;
      case gStamp:
        if (mem::series_of(g->a)->stamp != g->b) return false;
        break;
      case gNoOp:
        if (op_in_slot(g->a)) return false;
        break;
      default:  // gCopyStamp
        if (!copy_stamp(*g)) return false;
        break;
    }
  }
  return true;
}

// The flat code from start: the tree's checks, then its computations as
// pure() makes them. Out of line: its registers stay off the frames of the
// nodes that run Zot code (deep recursion goes through those).
// root is never null: flat code writes where a block's root starts with no test.
ZOT_NOINLINE bool Run::flat(u32 start, Cell* out, u32* root) const { return flat_code<false>(start, out, root, nullptr); }

// The same for a function's body in its frame, which goes on from where it
// failed: it tells where (g_flat_failed), and looks at the words after the
// body's roots (fNoOp and the instructions that look), so that a failure
// leaves the root it is in undone. Elsewhere a body's code runs all or
// nothing (a pure call, made again when it fails), and the word is seen
// where the next root reads it. (A copy of its own: keeping the place
// costs the others' loop.)
ZOT_NOINLINE bool Run::flat_where(u32 start, Cell* out, u32* root) const {
  return flat_code<false, true>(start, out, root, nullptr);
}

// A loop's rounds that call pure bodies are one pure computation for the
// checks of those bodies: nothing the rounds run changes a word's function
// or op or a block, but a set of a global word from or to one and a poke,
// which start another.
ZOT_NOINLINE bool Run::flat_rounds(u32 start, Cell* out, u32* root, const Rounds& rounds) const {
  ZOT_ROAD(kLoopKernel);
  if (!f.calls_pure) return flat_code<true>(start, out, root, &rounds);
  struct Span {
    Span() { g_pure_depth++, g_pure_run++, g_pure_rounds++; }
    ~Span() { g_pure_depth--, g_pure_rounds--; }
  } span;
  return flat_code<true>(start, out, root, &rounds);
}

// A store took a function, op! or unset out of a slot or put one in: pure
// runs start again, and so do the global words' checks that held.
ZOT_INLINE static void callable_moved() {
  g_pure_run++;
  context::g_word_epoch++;
}

// The set a number operation is made with (fAddSetGlobal...), of its
// value v: a number, so neither unset nor a function or op!.
ZOT_INLINE static void set_number(const Flat& set, Cell* global, const Cell& v) {
  Cell* const slot = (set.op == fSetLocal ? g_places.fn_values : global) + set.node;
  if (set.op == fSetGlobalHeld && ZOT_UNLIKELY(!plain_value(slot))) callable_moved();
  *slot = v;
}

// foreach's word set to the value at the series' position, and the series
// moved past it, while there is one and no Ctrl+C (the series and its
// length read again each time: a round may have changed them).
ZOT_INLINE static bool next_each(Cell* series, Cell* word) {
  const i32 at = series->series_index();
  const mem::Series* const s = mem::series_of(series->series_node());
  if (at < 0 || u32(at) >= s->length() || ZOT_UNLIKELY(platform::interrupt_requested())) return false;
  ZOT_FUZZ_STEP();
  // (A value from or to a function or op starts another pure run, as a set does.)
  if (ZOT_UNLIKELY(!plain_value(word) || !plain_value(s->cells() + at))) callable_moved();
  *word = s->cells()[at];
  series->set_series_index(at + 1);
  return true;
}

template <bool kRounds, bool kWhere>
ZOT_INLINE bool Run::flat_code(u32 start, Cell* out, u32* root, const Rounds* rounds) const {
  ZOT_ROAD(kFlatCode);
  Cell r[kFlatRegisters];
  [[maybe_unused]] bool body_ran = false;  // a while's body, in this run
  const Flat* const code = f.flat.data();
  const Flat* pc = code + start;
  // Read once: nothing flat code runs moves the globals. A pure call whose
  // callee's shape was made now may have (a shape can allocate): that call
  // then fails, as a failed check does (a pure call has no effect), and the
  // code hands over (pure_shape).
  Cell* const global = globals();
  [[maybe_unused]] const u32 moves = mem::g_moves;
  // Threaded: each instruction ends with the next one's dispatch (ZOT_NEXT),
  // by a table of the instructions' labels in the order of FlatOp; the
  // switch dispatches the first.
#define ZOT_LABEL(name) l_##name
#define ZOT_AT(name, ...) &&ZOT_LABEL(name),
#define ZOT_AT_KIND(kind, ...) ZOT_NUMBER_OPS(ZOT_AT_##kind)
#define ZOT_AT_kOperandRegister(name, ...) &&ZOT_LABEL(kOperandRegister##_##name),
#define ZOT_AT_kOperandLit(name, ...) &&ZOT_LABEL(kOperandLit##_##name),
#define ZOT_AT_kOperandLocal(name, ...) &&ZOT_LABEL(kOperandLocal##_##name),
#define ZOT_AT_kOperandGlobal(name, ...) &&ZOT_LABEL(kOperandGlobal##_##name),
#define ZOT_AT_kLocalLit(name, ...) &&ZOT_LABEL(kLocalLit##_##name),
#define ZOT_AT_kLocalLocal(name, ...) &&ZOT_LABEL(kLocalLocal##_##name),
#define ZOT_AT_kLocalGlobal(name, ...) &&ZOT_LABEL(kLocalGlobal##_##name),
#define ZOT_AT_kLocalRegister(name, ...) &&ZOT_LABEL(kLocalRegister##_##name),
#define ZOT_AT_kGlobalLit(name, ...) &&ZOT_LABEL(kGlobalLit##_##name),
#define ZOT_AT_kGlobalLocal(name, ...) &&ZOT_LABEL(kGlobalLocal##_##name),
#define ZOT_AT_kGlobalGlobal(name, ...) &&ZOT_LABEL(kGlobalGlobal##_##name),
#define ZOT_AT_kGlobalRegister(name, ...) &&ZOT_LABEL(kGlobalRegister##_##name),
  static const void* const kAt[] = {ZOT_FLAT_BEFORE_NUMBERS(ZOT_AT) ZOT_OPERANDS(ZOT_AT_KIND)
                                        ZOT_FLAT_AFTER_NUMBERS(ZOT_AT)};
  static_assert(sizeof kAt / sizeof *kAt == kFlatKinds);
  // (A pointer: an instruction reads the fields it uses, no jump decodes them all.)
  const Flat* in;
#define ZOT_NEXT         \
  do {                   \
    in = pc++;           \
    goto* kAt[in->op];   \
  } while (false)
  for (;;) {
    in = pc++;
    switch (in->op) {
      case fLit: ZOT_LABEL(fLit):
        r[in->a] = node(in->node).cell;
        ZOT_NEXT;
      case fLocal: ZOT_LABEL(fLocal):
        if (!word_value(g_places.fn_values + in->node, r + in->a)) goto failed;
        ZOT_NEXT;
      case fGlobal: ZOT_LABEL(fGlobal):
        if (!word_value(global + in->node, r + in->a)) goto failed;
        ZOT_NEXT;
      case fWord: ZOT_LABEL(fWord):
        if (!word_value(bound_here(node(in->node).cell), r + in->a)) goto failed;
        ZOT_NEXT;
      case fGetWord: ZOT_LABEL(fGetWord): {
        const Cell* v = bound_here(node(in->node).cell);
        if (!v) goto failed;
        r[in->a] = *v;
        ZOT_NEXT;
      }
      case fArith: ZOT_LABEL(fArith): {
        const Node& nd = node(in->node);
        if (!number_fast(nd.expect.op_type(), nd.expect.callable_target(), r[in->a], r[in->b], r + in->a)) goto failed;
        ZOT_NEXT;
      }
// An operation's twelve instructions, by where its operands are.
#define ZOT_FLAT_PAIR(KIND, NAME, TYPE, INDEX, LEFT, RIGHT)                                                  \
  case fAdd + KIND * kNumberOps + (NAME - fAdd):                                                             \
  ZOT_LABEL(KIND##_##NAME):                                                                                  \
    if (!number_fast_of<TYPE, INDEX>(LEFT, RIGHT, r + in->a)) goto failed;                                   \
    ZOT_NEXT;
#define ZOT_FLAT_NUMBER(NAME, TYPE, INDEX)                                                                   \
  ZOT_FLAT_PAIR(kOperandRegister, NAME, TYPE, INDEX, r[in->a], r[in->b])                                     \
  ZOT_FLAT_PAIR(kOperandLit, NAME, TYPE, INDEX, r[in->a], node(in->node).cell)                               \
  ZOT_FLAT_PAIR(kOperandLocal, NAME, TYPE, INDEX, r[in->a], g_places.fn_values[in->node])                    \
  ZOT_FLAT_PAIR(kOperandGlobal, NAME, TYPE, INDEX, r[in->a], global[in->node])                               \
  ZOT_FLAT_PAIR(kLocalLit, NAME, TYPE, INDEX, g_places.fn_values[in->node & 0xffff], node(in->node >> 16).cell) \
  ZOT_FLAT_PAIR(kLocalLocal, NAME, TYPE, INDEX, g_places.fn_values[in->node & 0xffff],                       \
                g_places.fn_values[in->node >> 16])                                                          \
  ZOT_FLAT_PAIR(kLocalGlobal, NAME, TYPE, INDEX, g_places.fn_values[in->node & 0xffff], global[in->node >> 16]) \
  ZOT_FLAT_PAIR(kLocalRegister, NAME, TYPE, INDEX, g_places.fn_values[in->node], r[in->a])                   \
  ZOT_FLAT_PAIR(kGlobalLit, NAME, TYPE, INDEX, global[in->node & 0xffff], node(in->node >> 16).cell)         \
  ZOT_FLAT_PAIR(kGlobalLocal, NAME, TYPE, INDEX, global[in->node & 0xffff], g_places.fn_values[in->node >> 16]) \
  ZOT_FLAT_PAIR(kGlobalGlobal, NAME, TYPE, INDEX, global[in->node & 0xffff], global[in->node >> 16])         \
  ZOT_FLAT_PAIR(kGlobalRegister, NAME, TYPE, INDEX, global[in->node], r[in->a])
#define ZOT_FLAT_NUMBER_OP(name, word, TYPE, INDEX) ZOT_FLAT_NUMBER(name, TYPE, INDEX)
      ZOT_NUMBER_OPS(ZOT_FLAT_NUMBER_OP)
#undef ZOT_FLAT_NUMBER_OP
#undef ZOT_FLAT_NUMBER
#undef ZOT_FLAT_PAIR
      case fPrefix: ZOT_LABEL(fPrefix): {
        const Node& nd = node(in->node);
        if (!is_number_fast(r[in->a]) ||
            !number_fast(nd.expect.type(), nd.expect.callable_target(), r[in->a], r[in->b], r + in->a))
          goto failed;
        ZOT_NEXT;
      }
      case fPick: ZOT_LABEL(fPick): {
        const Cell s = r[in->a];
        if (!element(s, r[in->b], r + in->a)) goto failed;
        ZOT_NEXT;
      }
      case fPoke: ZOT_LABEL(fPoke):
        if (!poke_flat(r[in->a], r[in->a + 1], r[in->a + 2])) goto failed;
        r[in->a] = r[in->a + 2];
        g_pure_run++;
        ZOT_NEXT;
      case fSetStep: ZOT_LABEL(fSetStep):
        if (!set_shaped_field(node(in->node), r[in->a]) && !set_step_flat(node(in->node), r[in->a])) goto failed;
        ZOT_NEXT;
      case fSetElement: ZOT_LABEL(fSetElement):
        if (!set_element_flat(node(in->node), r[in->a], r[in->a + 1], r[in->a + 2])) goto failed;
        g_pure_run++;
        ZOT_NEXT;
      case fLength: ZOT_LABEL(fLength): {
        const Cell s = r[in->a];
        if (!length_of(s, r + in->a)) goto failed;
        ZOT_NEXT;
      }
      case fTypeTest: ZOT_LABEL(fTypeTest): {
        const Node& nd = node(in->node);
        const u32 type = r[in->a].type();
        if (ZOT_LIKELY(nd.index != routines::kTypesetTest)) {
          set_logic(r + in->a, type == nd.index);
          ZOT_NEXT;
        }
        const routines::TypesetAnswer answer = routines::in_typeset_of(nd.block, type);
        if (answer == routines::TypesetAnswer::kUnknown) goto failed;
        set_logic(r + in->a, answer == routines::TypesetAnswer::kYes);
        ZOT_NEXT;
      }
      case fUnary: ZOT_LABEL(fUnary): {
        const Node& nd = node(in->node);
        const Cell a = r[in->a];
        if (!unary_fast(nd.expect, a, r + in->a)) goto failed;
        ZOT_NEXT;
      }
      case fPath: ZOT_LABEL(fPath):
        if (!path(node(in->node), r + in->a)) goto failed;
        ZOT_NEXT;
      case fElement: ZOT_LABEL(fElement): {
        // (The path's words read already: its cells are checked here.)
        const Node& nd = node(in->node);
        if (stamp_of(nd.cell.series_node()) != stamp_in(nd.expect)) goto failed;
      }
        [[fallthrough]];
      case fHeldElement: ZOT_LABEL(fHeldElement): {
        const Cell* const c = block_element(r[in->a], r[in->b]);
        if (!c || !plain_value(c)) goto failed;
        r[in->a] = *c;
        ZOT_NEXT;
      }
      case fField: ZOT_LABEL(fField): {
        // (The path's word read already: its cells are checked here.)
        const Node& nd = node(in->node);
        if (ZOT_UNLIKELY(stamp_of(nd.cell.series_node()) != stamp_in(nd.expect))) goto failed;
      }
        [[fallthrough]];
      case fHeldField: ZOT_LABEL(fHeldField): {
        const Node& nd = node(in->node);
        // The register's address once, for the test, the read and the store.
        Cell* const at = r + in->a;
        const Cell* v;
        if (ZOT_LIKELY(at->is(T_OBJECT)) && (v = shaped_field(nd, *at))) {
          ZOT_ROAD(kPathStep);
          *at = *v;
          ZOT_NEXT;
        }
        const Cell head = *at;
        if (!head_step(nd, &head, at)) goto failed;
        ZOT_NEXT;
      }
      case fCall: ZOT_LABEL(fCall):
        if (!call_of_registers(node(in->node), r + in->a)) goto failed;
        ZOT_NEXT;
      case fCallOp: ZOT_LABEL(fCallOp):
        if (!op_of_registers(node(in->node), r + in->a)) goto failed;
        ZOT_NEXT;
      case fPathCall: ZOT_LABEL(fPathCall):
        if (!pure_path_call(node(in->node), r + in->a)) goto failed;
        ZOT_NEXT;
      case fInline: ZOT_LABEL(fInline): {
        const u32 to = inline_call(node(in->node), r + in->a, in->b | u32(in->pad) << 8);
        if (to == kNoCode) goto failed;
        if (to) pc = code + to;
        ZOT_NEXT;
      }
      case fCheckGlobal: ZOT_LABEL(fCheckGlobal):
      case fLone: ZOT_LABEL(fLone): {
        const Guard& g = f.guards[in->node];
        if (!same_cell(global_slot(global, g), g.expect)) goto failed;
        ZOT_NEXT;
      }
      case fCheckStamp: ZOT_LABEL(fCheckStamp): {
        const Guard& g = f.guards[in->node];
        if (ZOT_UNLIKELY(g.held.epoch != mem::g_code_epoch) && !stamps_hold(&g, &g + 1)) goto failed;
        ZOT_NEXT;
      }
      case fCheckNoOp: ZOT_LABEL(fCheckNoOp): {
        const Guard& g = f.guards[in->node];
        if (op_in_slot(g.a, global)) goto failed;
        ZOT_NEXT;
      }
      case fCheckCopyStamp: ZOT_LABEL(fCheckCopyStamp):
        if (!copy_stamp_holds(in->node)) goto failed;
        ZOT_NEXT;
      case fChecks: ZOT_LABEL(fChecks):
        if (in->pad && g_pure_depth) {
          if (f.held_in[in->node] == g_pure_run) ZOT_NEXT;
          if (!guards_hold(in->node, in->b, in->a)) goto failed;
          f.held_in[in->node] = g_pure_run;
          ZOT_NEXT;
        }
        if (!guards_hold(in->node, in->b, in->a)) goto failed;
        ZOT_NEXT;
      case fChecksVarying: ZOT_LABEL(fChecksVarying):
        // Made once in a loop's rounds but those that may differ from call
        // to call, at the end (elsewhere a pure run seldom calls a body
        // twice: keeping the run would cost more than it saves).
        if (ZOT_UNLIKELY(g_pure_rounds)) {
          if (f.held_in[in->node] != g_pure_run) {
            if (!guards_hold(in->node, in->b, in->a)) goto failed;
            f.held_in[in->node] = g_pure_run;
            ZOT_NEXT;
          }
          // The commonest, one word of the function's that must hold no op!, inline.
          const Guard& last = f.guards[in->node + in->b - 1];
          if (last.kind != gNoOp ? !guards_hold(in->node + in->b - in->pad, in->pad, 0)
              : in->pad == 1     ? op_in_slot(last.a)
                                 : !own_words_hold(in->node + in->b - in->pad, in->pad))
            goto failed;
          ZOT_NEXT;
        }
        if (!guards_hold(in->node, in->b, in->a)) goto failed;
        ZOT_NEXT;
      case fNone: ZOT_LABEL(fNone):
        set_none(r + in->a);
        ZOT_NEXT;
      case fGlobals: ZOT_LABEL(fGlobals):
        if (!word_value(global + (in->node & 0xffff), r + in->a)) goto failed;
        pc++;  // (the second read's failure is told at its own place)
        if (!word_value(global + (in->node >> 16), r + in->b)) goto failed;
        ZOT_NEXT;
      case fLocals: ZOT_LABEL(fLocals):
        if (!word_value(g_places.fn_values + (in->node & 0xffff), r + in->a)) goto failed;
        pc++;
        if (!word_value(g_places.fn_values + (in->node >> 16), r + in->b)) goto failed;
        ZOT_NEXT;
#define ZOT_FLAT_SET(NAME, TYPE, INDEX, LEFT)                                                  \
  case NAME:                                                                                   \
  ZOT_LABEL(NAME):                                                                             \
    if (!number_fast_of<TYPE, INDEX>(LEFT, node(in->node >> 16).cell, r + in->a)) goto failed; \
    set_number(*pc++, global, r[in->a]);                                                       \
    ZOT_NEXT;
      ZOT_FLAT_SET(fAddSetGlobal, T_ACTION, actions::kAdd, global[in->node & 0xffff])
      ZOT_FLAT_SET(fAddSetLocal, T_ACTION, actions::kAdd, g_places.fn_values[in->node & 0xffff])
      ZOT_FLAT_SET(fSubtractSetGlobal, T_ACTION, actions::kSubtract, global[in->node & 0xffff])
      ZOT_FLAT_SET(fSubtractSetLocal, T_ACTION, actions::kSubtract, g_places.fn_values[in->node & 0xffff])
#undef ZOT_FLAT_SET
      case fSkipIfFalsy: ZOT_LABEL(fSkipIfFalsy):
        if (logic::is_false(r + in->a)) pc = code + in->node;
        ZOT_NEXT;
      case fSkip: ZOT_LABEL(fSkip):
        pc = code + in->node;
        ZOT_NEXT;
      case fRoot: ZOT_LABEL(fRoot):
        *root = in->node;
        ZOT_NEXT;
      case fSetLocal: ZOT_LABEL(fSetLocal):
        if (r[in->a].is(T_UNSET)) goto failed;
        g_places.fn_values[in->node] = r[in->a];
        ZOT_NEXT;
      case fSetGlobal: ZOT_LABEL(fSetGlobal):
        if (r[in->a].is(T_UNSET)) goto failed;
        global[in->node] = r[in->a];
        ZOT_NEXT;
      case fSetGlobalHeld: ZOT_LABEL(fSetGlobalHeld):
        if (r[in->a].is(T_UNSET)) goto failed;
        if (ZOT_UNLIKELY(!plain_value(global + in->node) || !plain_value(r + in->a))) callable_moved();
        global[in->node] = r[in->a];
        ZOT_NEXT;
      case fSetOther: ZOT_LABEL(fSetOther):
        if (!plain_value(r + in->a) || !set_object_word<true>(here(node(in->node).cell), r[in->a])) goto failed;
        ZOT_NEXT;
      case fSetOwn: ZOT_LABEL(fSetOwn):
        if (r[in->a].is(T_UNSET) || r[in->a].is(T_OP)) goto failed;
        g_places.fn_values[in->node] = r[in->a];
        ZOT_NEXT;
      case fSetLook: ZOT_LABEL(fSetLook):
        if (r[in->a].is(T_UNSET) || r[in->a].is(T_OP) || (kWhere && own_op_after(*in))) goto failed;
        g_places.fn_values[in->node] = r[in->a];
        ZOT_NEXT;
      case fNoOp: ZOT_LABEL(fNoOp):
        if (kWhere && op_in_slot(in->node)) goto failed;
        ZOT_NEXT;
      case fCallPure: ZOT_LABEL(fCallPure):
        if (!sub(f.blocks[in->b | u32(in->pad) << 8]).pure_call_value(node(in->node), r + in->a)) goto failed;
        ZOT_NEXT;
      case fIfNot: ZOT_LABEL(fIfNot):
        if (r[in->a].is(T_UNSET)) goto failed;
        if (logic::is_false(r + in->a)) pc = code + in->node;
        ZOT_NEXT;
      case fIfSo: ZOT_LABEL(fIfSo):
        if (r[in->a].is(T_UNSET)) goto failed;
        if (!logic::is_false(r + in->a)) pc = code + in->node;
        ZOT_NEXT;
      case fIfNotLook: ZOT_LABEL(fIfNotLook):
        if (r[in->a].is(T_UNSET) || (kWhere && own_op_after(*in))) goto failed;
        if (logic::is_false(r + in->a)) pc = code + in->node;
        ZOT_NEXT;
      case fIfSoLook: ZOT_LABEL(fIfSoLook):
        if (r[in->a].is(T_UNSET) || (kWhere && own_op_after(*in))) goto failed;
        if (!logic::is_false(r + in->a)) pc = code + in->node;
        ZOT_NEXT;
      case fEnd: ZOT_LABEL(fEnd):
        ZOT_ASSERT(mem::g_moves == moves && global == globals());  // nothing moved under the code
        if constexpr (kRounds) {
          // (The value is written to out once, as the rounds end.)
          if (ZOT_UNLIKELY(rounds->body != kNoCode)) {
            if (rounds->each) {
              // foreach: the word set to the next value, while there is one and no Ctrl+C
              // (the series and its length read again: the body may have changed them).
              if (!next_each(rounds->series, rounds->each)) goto rounds_ended;
              *root = 0;
              pc = code + rounds->body;
              ZOT_NEXT;
            }
            // A while's condition and body in turn, the condition first.
            if (!*rounds->in_body) {
              if (r[0].is(T_UNSET) || logic::is_false(r)) goto rounds_ended;
              pc = code + (body_ran ? rounds->body_again : rounds->body);
              body_ran = true;
            } else {
              if (platform::interrupt_requested()) goto rounds_ended;
              ZOT_FUZZ_STEP();
              pc = code + rounds->again;
            }
            *rounds->in_body = !*rounds->in_body;
            *root = 0;
            ZOT_NEXT;
          }
          // The next round at once, while there is one and no Ctrl+C.
          if (i64& i = *rounds->i; i < rounds->n && !(rounds->until && (r[0].is(T_UNSET) || !logic::is_false(r))) &&
                                   !platform::interrupt_requested()) {
            ZOT_FUZZ_STEP();
            i++;
            if (rounds->counter) set_count(rounds->counter, i);
            *root = 0;
            pc = code + rounds->again;
            ZOT_NEXT;
          }
        rounds_ended:
          *out = r[0];
          return true;
        }
        *out = r[0];
        return true;
      default:
        // The compiler writes no other instruction: no range check on the dispatch.
        ZOT_ASSERT(false);
        __builtin_unreachable();
    }
  }
failed:
  if constexpr (kWhere) g_flat_failed = u32(pc - code) - 1;
  return false;
}
#undef ZOT_NEXT
#undef ZOT_LABEL
#undef ZOT_AT
#undef ZOT_AT_KIND
#undef ZOT_AT_kOperandRegister
#undef ZOT_AT_kOperandLit
#undef ZOT_AT_kOperandLocal
#undef ZOT_AT_kOperandGlobal
#undef ZOT_AT_kLocalLit
#undef ZOT_AT_kLocalLocal
#undef ZOT_AT_kLocalGlobal
#undef ZOT_AT_kLocalRegister
#undef ZOT_AT_kGlobalLit
#undef ZOT_AT_kGlobalLocal
#undef ZOT_AT_kGlobalGlobal
#undef ZOT_AT_kGlobalRegister

// The live value a map holds under a word key, found as a path finds it
// (the word in any case), or null. Nothing here allocates: a word key's
// hash and comparison are its symbol's.
// With a site, the key is looked for first where the site found it last
// (maps made alike keep their keys in the same places): there, the live
// set-word key of the word's spelling in any case is the one the lookup
// finds, since a map holds each key once.
const Cell* Run::map_word_value(const Cell& m, const Cell& word, actions::FieldSite* site) {
  if (site) {
    const Cell* const key = sited_map_key(m, *site);
    if (key && (key->word_symbol() == word.word_symbol() ||
                symbol::resolve(key->word_symbol()) == symbol::resolve(word.word_symbol())))
      return key + 1;
  }
  const i32 position = hashtable::map_word_position(m.map_table(), &word);
  if (position < 0) return nullptr;
  const Cell* c = mem::series_of(m.map_block())->cells() + position + 1;
  if (!c->header) return nullptr;  // a removed key's value has no header
  if (site) *site = {kMapSite, position};
  return c;
}

// A path through object fields (each found at its site, else looked up
// and remembered there), block picks and selects, maps' word keys, to a
// plain value.
// A block's value after a word, or a map's value at a word key; false for
// any other step. Out of line, so that the loop over the common steps keeps
// its registers.
ZOT_NOINLINE bool Run::word_step(Cell* v, const Cell& el) {
  if (!el.is(T_WORD)) return false;
  if (v->is(T_BLOCK)) {
    Cell b = *v;
    *v = *block::select_word(&b, &el, false);
    return true;
  }
  if (!v->is(T_MAP)) return false;
  const Cell* c = map_word_value(*v, el);
  if (!c) return false;
  *v = *c;
  clear_new_line(v);
  return true;
}

ZOT_NOINLINE bool Run::path(const Node& nd, Cell* out) const {
  if (nd.index == kNoCode) return path_steps(nd, out);
  if (ZOT_UNLIKELY(stamp_of(nd.cell.series_node()) != stamp_in(nd.expect))) return false;
  const Cell* const head = bound_value(f.lits.data() + nd.index);
  if (!head) return false;
  const Cell* v = nullptr;
  if (head->is(T_OBJECT)) {
    v = shaped_field(nd, *head);
  } else if (head->is(T_BLOCK)) {
    v = step_element(*head, f.lits[nd.index + 1]);
    if (v && !plain_value(v)) return false;
  }
  if (v) {
    ZOT_ROAD(kPathStep);
    *out = *v;
    return true;
  }
  return head_step(nd, head, out);
}

// A map's value at a word where the step's site found the key last, on
// few registers (no frame to save); anything else goes on to path_step.
ZOT_NOINLINE bool Run::head_step(const Node& nd, const Cell* head, Cell* out) const {
  if (head->is(T_MAP)) {
    if (const Cell* const v = sited_map_value(nd, *head)) {
      ZOT_ROAD(kPathStep);
      *out = *v;
      clear_new_line(out);
      return true;
    }
  }
  return path_step(nd, head, out);
}

// What Run::path left to this: an object's field by its site's lookup, a
// map's value at a word. A block's element at an integer or a get-word
// that Run::path found no plain value for is the walker's (its error).
ZOT_NOINLINE bool Run::path_step(const Node& nd, const Cell* head, Cell* out) const {
  const Cell& el = f.lits[nd.index + 1];
  const Cell* c;
  if (head->is(T_OBJECT) && el.is(T_WORD)) {
    const i32 index = field(*head, el, nd.block);
    if (index < 0) return false;
    c = context::value_at(head->object_context(), u32(index));
    if (!c || c->type() == T_NONE_ID) return false;
  } else if (head->is(T_BLOCK) && (el.is(T_GET_WORD) || el.is(T_INTEGER))) {
    return false;
  } else if (head->is(T_MAP) && el.is(T_WORD)) {
    if (!(c = map_word_value(*head, el, &f.sites[nd.block]))) return false;
    Cell v = *c;
    clear_new_line(&v);
    if (!plain_value(&v)) return false;
    ZOT_ROAD(kPathStep);
    *out = v;
    return true;
  } else {
    return path_steps(nd, out);
  }
  // A callable is called by a plain path: the walker's.
  if (!plain_value(c)) return false;
  ZOT_ROAD(kPathStep);
  *out = *c;
  return true;
}

ZOT_NOINLINE bool Run::path_steps(const Node& nd, Cell* out) const {
  const mem::Series* ps = mem::series_of(nd.cell.series_node());
  if (ps->stamp != stamp_in(nd.expect)) return false;
  const Cell* els = ps->cells();
  const u32 at = u32(nd.cell.series_index()), len = ps->length();
  if (at >= len) return false;
  const Cell* cur = bound_value(els + at);
  if (!cur) return false;
  Cell v = *cur;
  for (u32 i = at + 1; i < len; i++) {
    const Cell& el = els[i];
    if (v.is(T_OBJECT) && el.is(T_WORD)) {
      const mem::Node ctx = v.object_context();
      const i32 index = field(v, el, nd.block + (i - at - 1));
      if (index < 0) return false;
      cur = context::value_at(ctx, u32(index));
      if (!cur || cur->type() == T_NONE_ID) return false;
      v = *cur;
    } else if (v.is(T_BLOCK) && (el.is(T_INTEGER) || el.is(T_GET_WORD))) {
      Cell k = el;
      if (el.is(T_GET_WORD)) {
        const Cell* kv = bound_value(&el);
        if (!kv) return false;
        k = *kv;
      }
      const Cell* c = block_element(v, k);
      if (!c) return false;
      v = *c;
    } else if (!word_step(&v, el)) {
      return false;
    }
    // A callable is called by a plain path: the walker's.
    if (!plain_value(&v)) return false;
  }
  *out = v;
  return true;
}

namespace {
// The code epoch in which an inlined call's check of its body's stamp last
// held, in the first two words of the stamp's literal (lit[1] of the
// call's; 0, as compiled: none).
ZOT_INLINE mem::Epoch inline_epoch(const Cell& c) {
  mem::Epoch e;
  std::memcpy(&e, &c, sizeof e);
  return e;
}
// The body's stamp (lit[1]) of its block (lit[0]) as compiled, looked at
// once an epoch: its series guarded once it held, so that a change of it
// moves the code epoch on, as every collection does.
ZOT_NOINLINE bool inline_stamp_holds(const Cell* lit) {
  const mem::Node node = lit[0].series_node();
  if (stamp_of(node) != stamp_in(lit[1])) return false;
  mem::guard_stamp(node);
  const mem::Epoch epoch = mem::g_code_epoch;
  std::memcpy(const_cast<Cell*>(lit + 1), &epoch, sizeof epoch);  // (the form's own, kept beside its literals)
  return true;
}
}  // namespace

// An inlined call (fInline), its arguments in the registers from args on:
// the function the word holds still (so its body, still as it was, is
// alive), its arguments of their parameters' types, and a frame would have
// had room: nothing in the call could have been seen. The expression
// inlined comes next in the code (0 returned: on into it); when the word
// holds another function now, that one's value is put in args[0] and the
// code goes on from past, after the expression (past returned). kNoCode:
// not pure now.
ZOT_NOINLINE u32 Run::inline_call(const Node& nd, Cell* args, u32 past) const {
  // The commonest calls checked with nothing called, so that they save no
  // registers: the word (a global's, or one of the running function's) as
  // holds reads it, holding the function still, the body's stamp looked
  // at this epoch, room with no stack made ready. Anything else goes on
  // by a call of its own (inline_call_checked starts again from the top).
  const u32 ctx = nd.cell.word_context();
  const i32 index = nd.cell.word_index();
  const Cell* v;
  if (ctx == context::g_global && index >= 0 && ZOT_LIKELY(g_places.moves == mem::g_moves))
    v = g_places.globals + index;
  else if (ctx != context::g_global && index >= 0 && ctx == g_places.fn_ctx)
    v = g_places.fn_values + index;
  else
    return inline_call_checked(nd, args, past);
  if (!same_cell(*v, nd.expect)) return other_inline(nd, args, past);
  if (ZOT_LIKELY(inline_epoch(f.lits[nd.index + 1]) == mem::g_code_epoch &&
                 stack::g_ctop + (g_pure_frames + f.frames) < stack::g_call_limit && !stack::machine_stack_low() &&
                 stack::g_top + kPureCells * (g_pure_depth + 1) < stack::g_arg_limit &&
                 !platform::interrupt_requested())) {
    ZOT_ROAD(kInlineCall);
    return inline_types(nd, args);
  }
  return inline_call_checked(nd, args, past);
}

// other_inline_call's value as inline_call returns it.
ZOT_NOINLINE u32 Run::other_inline(const Node& nd, Cell* args, u32 past) const {
  return other_inline_call(nd, args) ? past : kNoCode;
}

// inline_call's checks in full.
ZOT_NOINLINE u32 Run::inline_call_checked(const Node& nd, Cell* args, u32 past) const {
  if (!holds(nd)) return other_inline_call(nd, args) ? past : kNoCode;
  const Cell* const lit = f.lits.data() + nd.index;
  if ((ZOT_UNLIKELY(inline_epoch(lit[1]) != mem::g_code_epoch) && !inline_stamp_holds(lit)) ||
      !pure_room(f, stack::g_top) || ZOT_UNLIKELY(platform::interrupt_requested()))
    return kNoCode;
  ZOT_ROAD(kInlineCall);
  return inline_types(nd, args);
}

// The word of an inlined call holds another function now (a function value
// made again, kept in a word): its pure body computed with no frame, as a
// call of such a body by its word is, on the arguments in the registers
// from args on, its value into args[0].
ZOT_NOINLINE bool Run::other_inline_call(const Node& nd, Cell* args) const {
  const Cell* held = bound_value(&nd.cell);
  if (!held || !held->is(T_FUNCTION)) return false;
  const Cell fn = *held;
  const u32 params = nd.nkids - 1u;
  Cell v;
  if (!worth_pure_site(nd.block, fn) || !pure_value_of(nd.block, fn, params, &v, CopiedArgs{args, params}) ||
      v.is(T_UNSET))
    return false;
  *args = v;
  return true;
}

// The element of a block, string or binary at a 1-based integer index,
// when there is one: a block's value, a char!, or a byte as an integer!.
bool Run::element(const Cell& s, const Cell& i, Cell* out) {
  if (const Cell* c = block_element(s, i)) {
    *out = *c;
    return true;
  }
  if (!(s.is(T_STRING) || s.is(T_BINARY)) || !i.is(T_INTEGER) || i.int_value() < 1 || s.series_index() < 0)
    return false;
  const u64 at = u64(s.series_index()) + u64(i.int_value()) - 1;
  if (at >= mem::series_of(s.series_node())->length()) return false;
  series::read_element(&s, i64(at), out);
  return true;
}

// The length of a block, string or binary from its position, when that
// position stands within it.
bool Run::length_of(const Cell& s, Cell* out) {
  if (!(s.is(T_BLOCK) || s.is(T_STRING) || s.is(T_BINARY))) return false;
  const u32 len = mem::series_of(s.series_node())->length(), at = u32(s.series_index());
  if (s.series_index() < 0 || at > len) return false;
  set_integer(out, i32(len - at));
  return true;
}

// ---- nodes with effects

u32 Run::exec(u32 n, u32 flags) const { return exec_here(n, flags); }

// (A test and a jump on the walker's road: the twin's run, with its frame,
// is a function of its own.)
ZOT_NOINLINE u32 Run::twin_or_walk(const Node& nd, u32 flags) const {
  return ZOT_UNLIKELY(nd.index) ? twin(nd.index, flags) : walk(nd.pos, flags);
}

// (The twin leaves an operator after it to expression(), as a call does; a
// pure tree, like the walker, takes its own.)
ZOT_NOINLINE u32 Run::twin(u32 n, u32 flags) const { return expression(n, flags); }

u32 Run::expression(u32 n, u32 flags) const {
  Cell* const t0 = stack::g_top;
  const Node& nd = node(n);
  const u32 p = exec(n, flags);
  if (ZOT_UNLIKELY(runtime::pending())) return p;
  // Calls and the like leave the operators after them to this; pure trees
  // and the walker take their own.
  if (leaves_infix(nd.op) && !(flags & kExprNoInfix) && (p != nd.end || nd.follow || stale()) && op_follows(p))
    return hand_infix(p, t0);
  return p;
}

// A set-word's value: a pure tree's, or (`a: b: 0`) another set-word's
// stored in place, which cannot fail once its value is there.
bool Run::stored(u32 k, Cell* v) const {
  const Node& nd = node(k);
  if (pure_node(nd.op)) return pure(k, v);
  if (!stored(kid(nd, 0), v) || v->is(T_UNSET)) return false;
  if (nd.op == kSetLocal) g_places.fn_values[nd.index] = *v;
  else globals()[nd.index] = *v;
  return true;
}

// A set-word's value stored in place: false when the word's context
// cannot take it so (context::set's road then).
bool Run::store(const Node& nd, const Cell& v) const {
  if (nd.op == kSetLocal) g_places.fn_values[nd.index] = v;
  else if (nd.op == kSetGlobal) globals()[nd.index] = v;
  else return set_other(nd.cell, v);
  return true;
}

// The commonest store of a set-word of another context: a word of an
// object whose values are on the heap (a method's own object's), stored
// there with no other context asked when no change handler hears of it;
// else false, with nothing done. kFlat: flat code's (fSetOther), written
// into its dispatch, which takes only this store, and only of a plain
// value over a plain value, so that no word's function or op! changes
// under checks made already.
template <bool kFlat>
ZOT_INLINE bool Run::set_object_word(const Cell& w, const Cell& v) const {
  const mem::Node ctx = w.word_context();
  if (!ctx || w.word_index() < 0 || ctx == g_places.fn_ctx) return false;
  const Cell* const c = context::ctx_cell(ctx);
  if ((c->header & (context::kKindMask | context::kStackValues)) != u32(context::kObject) << context::kKindShift)
    return false;
  const Cell* const owner = c + 1;
  if (owner->is(T_OBJECT) && owner->object_events()) return false;
  // (context::store_at, its slot and kind found once.)
  Cell* const slot = mem::series_of(c->context_values())->cells() + w.word_index();
  if (kFlat && !plain_value(slot)) return false;
  context::word_at(ctx, u32(w.word_index()))->header |= context::kWordStored;
  *slot = v;
  return true;
}

// A set-word of another context (an object's): stored as context::set
// stores it when no change handler hears of it; false when one would (or
// the context's values are gone), for the walker.
bool Run::set_other(const Cell& word_in, const Cell& v) const {
  const Cell w = here(word_in);
  if (ZOT_LIKELY(set_object_word<false>(w, v))) return true;
  if (set_word_in_place(w, v)) return true;
  const mem::Node ctx = w.word_context();
  if (!ctx || w.word_index() < 0 || !context::value_at(ctx, u32(w.word_index()))) return false;
  const Cell* owner = context::owner_cell(ctx);
  if (owner->is(T_OBJECT) && owner->object_events()) return false;
  Cell word = w;
  context::set_in(&word, &v, ctx, false);
  return true;
}

// The road of a set-word's value when no frameless one took it: a chain
// of set-words ending in a pure value (set_stored), else the framed one.
ZOT_INLINE u32 Run::set_others(const Node& nd, u32 flags) const {
  const u32 k = kid(nd, 0);
  if (nd.pure_kids || chained_set(node(k))) return set_stored(nd, flags);
  return set_framed(nd, node(k));
}

// A call of a pure body cannot fail: the set-word's frame would not be
// seen. Out of line, as the other roads off the frames of deep recursion.
// (The value straight into the word, then pushed; else the others' road,
// which calls again: the call had no effect.)
ZOT_NOINLINE u32 Run::set_by_pure_call(const Node& nd, u32 flags) const {
  const Node& kn = node(kid(nd, 0));
  if (kn.follow && op_follows(kn.end)) return set_others(nd, flags);
  const Cell* held = bound_value(&kn.cell);
  Cell v;
  if (!held || !held->is(T_FUNCTION) || !worth_pure_call(kn, *held) || !pure_value(kn, *held, &v) ||
      v.is(T_UNSET) || !store(nd, v))
    return set_others(nd, flags);
  stack::push(&v);
  return nd.end;
}

// A field's call, or an infix expression over one, as the compiler marked
// it (never a function's call by its word), with no frame; else the
// others' road.
ZOT_NOINLINE u32 Run::set_by_field(const Node& nd, u32 flags) const {
  if (set_by_field_call(nd, node(kid(nd, 0)))) return nd.end;
  return set_others(nd, flags);
}

// Each road in a function of its own reached by a jump, so that this takes
// no frame and no road pays for the registers another keeps. (A value of
// pure kids that is no pure node now goes to set_rest: the pure road's
// test stays one look at the node.)
ZOT_NOINLINE u32 Run::set(const Node& nd, u32 flags) const {
  const Node& kn = node(kid(nd, 0));
  if (ZOT_LIKELY(nd.pure_kids)) return pure_node(kn.op) ? set_pure(nd, flags) : set_rest(nd, flags);
  if (nd.block) return set_by_field(nd, flags);
  if (kn.op == kCallFunction && kn.pure_kids) return set_by_pure_call(nd, flags);
  if (kn.op == kSetLocal || kn.op == kSetGlobal) return set_stored(nd, flags);
  return set_framed(nd, kn);
}

// The roads of set() other than the pure one, the same way.
ZOT_NOINLINE u32 Run::set_rest(const Node& nd, u32 flags) const {
  const Node& kn = node(kid(nd, 0));
  // A field's call, or an infix expression over one, as the compiler
  // marked it (never a function's call by its word).
  if (nd.block) return set_by_field(nd, flags);
  if (kn.op == kCallFunction && kn.pure_kids) return set_by_pure_call(nd, flags);
  if (nd.pure_kids || kn.op == kSetLocal || kn.op == kSetGlobal) return set_stored(nd, flags);
  return set_framed(nd, kn);
}

// The commonest: a pure value stored in a slot.
ZOT_NOINLINE u32 Run::set_pure(const Node& nd, u32 flags) const {
  Cell v;
  // (pure() written in: most values are a lone operation or a leaf.)
  if (!pure_here(kid(nd, 0), &v) || v.is(T_UNSET)) return walk(nd.pos, flags);
  if (nd.op == kSetLocal) g_places.fn_values[nd.index] = v;
  else if (nd.op == kSetGlobal) globals()[nd.index] = v;
  else if (!set_other(nd.cell, v)) return walk(nd.pos, flags);
  stack::push(&v);
  return nd.end;
}

// A chain of set-words stored in place ending in a pure value; else the
// framed road.
ZOT_NOINLINE u32 Run::set_stored(const Node& nd, u32 flags) const {
  const u32 k = kid(nd, 0);
  if (!nd.pure_kids && !chained_set(node(k))) return set_framed(nd, node(k));
  Cell v;
  if (!stored(k, &v) || v.is(T_UNSET) || !store(nd, v)) return walk(nd.pos, flags);
  stack::push(&v);
  return nd.end;
}

// The value (its node kn) framed as the walker frames it: its errors name
// the set-word. (The caller's base kept here, not read back from the frame.)
ZOT_NOINLINE u32 Run::set_framed(const Node& nd, const Node& kn) const {
  Cell* const t0 = stack::g_top;
  const Cell w = nd.cell;
  Cell* const base = stack::g_base;
  stack::push_interpreted_native_frame(&w);
  stack::push(&w);
  // A native's call (`s: copy x`) straight to its road; the others as any expression.
  const u32 p = u32(kn.op) - kCallNative < 2 ? native_value(kn) : expression(u32(&kn - nodes), 0);
  if (ZOT_UNLIKELY(runtime::pending())) return p;
  // (The frame holds the word at least: the value is the top cell.)
  const Cell value = stack::g_top[-1];
  if (value.is(T_UNSET)) raise_error(Err::ScriptNeedValue, &w);
  // A running function's word or a global one straight into its slot, as
  // store() puts them (the call is over: g_places is this code's again).
  if (nd.op == kSetLocal) {
    g_places.fn_values[nd.index] = value;
  } else if (nd.op == kSetGlobal) {
    globals()[nd.index] = value;
  } else if (!set_word_in_place(w, value)) {
    // (A copy's word of its object: no word of an object is set in place.)
    Cell ww = here(w);
    context::set(&ww, &value);
  }
  stack::pop_frame_to(base);
  *t0 = value;
  stack::g_top = t0 + 1;
  return p;
}

// The arguments of a lean call from p on into its frame, each checked
// against its type (sh read again after anything that ran Zot code).
// Returns where they end; on a pending exit at once.
// Argument i of a call (kid k when the code is as compiled, else the
// walker's expression at p), pushed. Returns where it ends; synced stays
// true while the code is as compiled.
ZOT_EVAL_INLINE u32 Run::argument(u32 k, u32 i, u32 p, bool& synced, const Cell& fn, const Cell& name) const {
  Cell v;
  if (ZOT_LIKELY(synced) && pure_or_tree(node(k).op)) {
    // A tree's code, or a literal or a slot's value (the commonest
    // arguments), run or read here; a word after it is looked at as pure()
    // looks at it.
    if (pure_here(node(k).op == kPure ? kid(node(k), 0) : k, &v)) {
      stack::push(&v);
      return node(k).end;
    }
  }
  return effect_argument(k, i, p, synced, fn, name);
}

// The roads of a call by its word, by its node kind (a function's, a
// native's, a native's of read arguments): plain functions, whose call is
// one indirect jump (a member pointer's call looks at the pointer's kind
// first).
static_assert(kCallNative == kCallFunction + 1 && kNativeReads == kCallNative + 1,
              "the calls by a word stand together");
namespace {
u32 word_call_road(const Run& in, const Node& nd, u32 flags) { return in.call_by_word(nd, flags); }
u32 native_road(const Run& in, const Node& nd, u32 flags) { return in.call_native(nd, flags); }
u32 reads_road(const Run& in, const Node& nd, u32 flags);
constexpr u32 (*kWordCallRoads[3])(const Run&, const Node&, u32) = {word_call_road, native_road, reads_road};
}  // namespace

// The word after call kn, ended at p where compiled, its code unchanged,
// holds an op! now. A call of read arguments ends with its last one, a
// leaf that keeps the slot of the word after it (looked at before the
// call): that slot read again; else the code looked at.
ZOT_INLINE bool Run::op_after_call(const Node& kn, u32 p) const {
  if (kn.op == kNativeReads && kn.nkids) {
    const Node& last = node(kid(kn, kn.nkids - 1u));
    ZOT_ASSERT(last.op <= kGlobal && last.end == p);
    if (ZOT_LIKELY(last.block2)) return p < end && op_in_slot(last.block2);
  }
  return op_follows(p);
}

// expression(k, 0) for a native's call kn (kCallNative, kNativeReads) as
// a set-word's value: its road called with no node switch, an operator
// after it handed over as expression() hands it (the slot of the word after
// it read while the code is as compiled, as effect_argument reads it).
ZOT_INLINE u32 Run::native_value(const Node& kn) const {
  Cell* const t0 = stack::g_top;
  const u32 p = kWordCallRoads[kn.op - kCallFunction](*this, kn, 0);
  if (ZOT_UNLIKELY(runtime::pending())) return p;
  if (ZOT_LIKELY(p == kn.end) && !stale()) {
    if (!kn.follow || !op_after_call(kn, p)) return p;
  } else if (!op_follows(p)) {
    return p;
  }
  return hand_infix(p, t0);
}

// expression(k, 0) for a native's argument: an infix expression (`1 + f
// x`) or the walker's straight to its road, neither of which hands an
// operator over. (Apart, so that the native's call keeps its frame as it
// was.)
ZOT_NOINLINE u32 Run::native_operand(u32 k) const {
  const Node& kn = node(k);
  if (kn.op == kInfix) return infix(kn, 0);
  if (kn.op == kWalk) return walk(kn.pos, 0);
  return expression(k, 0);
}

// The same once no pure value stood for it.
template <bool kNatives>
ZOT_EVAL_INLINE u32 Run::effect_argument(u32 k, u32 i, u32 p, bool& synced, const Cell& fn,
                                         const Cell& name) const {
  if (ZOT_LIKELY(synced)) {
    const Node& kn = node(k);
    // A call by a word as a native's argument (`append b copy x`, `append
    // out f :x`) straight to its road: expression written in for it (its
    // node switch and frame passed over), an operator after it still handed
    // over. (Only there: the frames of function calls stay as they were.)
    if (kNatives && u32(kn.op) - kCallFunction < 3) {
      p = kWordCallRoads[kn.op - kCallFunction](*this, kn, 0);
      if (ZOT_UNLIKELY(runtime::pending())) return p;
      // Ended where compiled, the code unchanged: on course unless a word
      // after it holds an op! now or tracing began (the code read once).
      // (The call's one value is the top cell: the operator's left.)
      if (ZOT_LIKELY(p == kn.end) && !stale()) {
        if (!kn.follow || !op_after_call(kn, p)) {
          synced = !g_tracing;
          return p;
        }
        p = hand_infix(p, stack::g_top - 1);
      } else if (op_follows(p)) {
        p = hand_infix(p, stack::g_top - 1);
      }
    } else if (kNatives) {
      p = native_operand(k);
    } else {
      p = expression(k, 0);
    }
  } else {
    // The walker's argument, as it takes it.
    const CodeView cv = view_of(code->series_node());
    if (ZOT_UNLIKELY(p >= end || p >= cv.length)) callpath::raise_no_arg(fn, &name, i);
    p = eval_expression(code, p, end, kExprPush);
  }
  if (ZOT_LIKELY(!runtime::pending())) synced = synced && on_course(p, node(k).end);
  return p;
}

static_assert(kLit == 0 && kLocal == 1 && kGlobal == 2, "the leaves an argument is read from come first");

template <bool kRoomFound>
ZOT_EVAL_INLINE u32 Run::arguments(const Node& nd, u32 n, bool& synced, const Cell& fn, const Cell& name,
                                   const callpath::Shape*& sh, bool* ran) const {
  u32 p = nd.pos + 1;
  u32 fills = callpath::g_shape_fills;
  for (u32 i = 0; i < n; i++) {
    // (argument() written in.)
    const u32 k = kid(nd, i);
    const Node& an = node(k);
    if (ZOT_LIKELY(synced) && pure_or_tree(an.op)) {
      const Node& vn = an.op == kPure ? node(kid(an, 0)) : an;
      if (vn.code == kNoCode) {
        // A leaf, read in place as pure() reads it: no Zot code runs, so
        // the shape holds.
        if (const Cell* v = leaf_value(vn)) {
          if constexpr (kRoomFound) *stack::g_top++ = *v;
          else stack::push(v);
          p = an.end;
          if (ZOT_UNLIKELY(!callpath::takes(*sh, i, stack::g_top[-1].type()))) {
            callpath::pend_expect(fn, &name, i, stack::g_top - 1);
            return p;
          }
          continue;
        }
      } else if (Cell v; pure_code(vn, &v)) {
        // A pure value leaves no exit pending. (Its cell is in the room
        // the call found, as a leaf's is.)
        if constexpr (kRoomFound) *stack::g_top++ = v;
        else stack::push(&v);
        p = an.end;
        goto pushed;
      }
    }
    if (ran) *ran = true;
    p = effect_argument(k, i, p, synced, fn, name);
    if (ZOT_UNLIKELY(runtime::pending())) return p;
  pushed:
    sh = callpath::shape_again(sh, fn, fills);
    const Cell* pushed = stack::g_top - 1;
    if (ZOT_UNLIKELY(!callpath::takes(*sh, i, pushed->type()))) {
      callpath::pend_expect(fn, &name, i, pushed);
      return p;
    }
  }
  return p;
}

ZOT_INLINE u32 Run::refinement_argument(u32 k, u32 j, u32 a, u32 p, bool& synced, const Cell& fn, const Cell& name,
                                        const callpath::Shape*& sh) const {
  const u32 slot = sh->ref_slot[j];
  u32 fills = callpath::g_shape_fills;
  const Node& an = node(k);
  if (ZOT_LIKELY(synced) && an.code == kNoCode && an.op <= kGlobal) {
    // A leaf, as the plain arguments' (arguments).
    if (const Cell* v = leaf_value(an)) {
      stack::push(v);
      const Cell ts = callpath::refinement_param(*sh, j, a);
      const Cell* pushed = stack::g_top - 1;
      if (ZOT_UNLIKELY(!typeset::has(&ts, pushed->type()))) callpath::pend_expect(fn, &name, slot + a, pushed);
      return an.end;
    }
    p = effect_argument(k, slot + a, p, synced, fn, name);
  } else {
    p = argument(k, slot + a, p, synced, fn, name);
  }
  if (ZOT_UNLIKELY(runtime::pending())) return p;
  sh = callpath::shape_again(sh, fn, fills);
  const Cell ts = callpath::refinement_param(*sh, j, a);
  const Cell* pushed = stack::g_top - 1;
  if (ZOT_UNLIKELY(!typeset::has(&ts, pushed->type()))) callpath::pend_expect(fn, &name, slot + a, pushed);
  return p;
}

// The refinements of call by path nd in their slots, its tail slots
// pushed (each set on, its arguments from kid i on), the frame's: each
// argument pushed, then moved there.
ZOT_INLINE u32 Run::path_refinements(const Node& nd, u32 i, u32 p, bool& synced, const Cell& fn, const Cell& name,
                                     const callpath::Shape*& sh) const {
  for (u32 r = 0, nr = f.refs[nd.block]; r < nr; r++) {
    const u32 j = f.refs[nd.block + 1 + r];
    const u32 slot = sh->ref_slot[j];
    set_logic(stack::g_base + slot, true);
    for (u32 k = 1, n = sh->ref_params[j]; k <= n; k++, i++) {
      p = refinement_argument(kid(nd, i), j, k, p, synced, fn, name, sh);
      if (ZOT_UNLIKELY(runtime::pending())) return p;
      stack::g_base[slot + k] = *--stack::g_top;
    }
  }
  return p;
}

// A native or action called by a path of refinements spelled as in its
// spec: the call the walker makes (its frame, the plain arguments, then
// each refinement's place and arguments in the path's order).
u32 Run::call_path(const Node& nd, u32 flags) const {
  if (!holds(nd) || stamp_of(f.lits[nd.index].series_node()) != stamp_in(f.lits[nd.index + 1]))
    return walk(nd.pos, flags | kExprNoInfix);
  ZOT_FUZZ_STEP();
  if (nd.expect.is(T_FUNCTION)) return function_path(nd, flags);
  return known_native<true>(nd, flags);
}

// A callee's shape for a call with no frame, or null when finding it moved
// buffers (a shape made now can allocate): the flat code that makes the
// call holds the global values' place.
ZOT_NOINLINE const callpath::Shape* Run::pure_shape(const Cell& fn) {
  const u32 moves = mem::g_moves;
  const callpath::Shape& sh = callpath::shape_of(fn);
  return ZOT_LIKELY(mem::g_moves == moves) ? &sh : nullptr;
}

// The value of a call by path of a function with a pure body, its
// arguments and refinements in its slots, with no frame: argument i (the
// plain ones, then the refinements') put by arg(i, to).
template <class Arg>
ZOT_INLINE bool Run::pure_path_value(const Node& nd, const Cell& fn, u32 site, Cell* out, Arg arg) const {
  const callpath::Shape* const sh = pure_shape(fn);
  if (!sh) return false;
  const u32 params = sh->params;
  const u32 fills = callpath::g_shape_fills;
  return pure_value_of(site, fn, params, out, [&](Cell* args) {
    u32 i = 0;
    for (; i < params; i++) {
      if (!arg(i, args + i)) return false;
    }
    // (The entry found first holds while no entry was filled since: no
    // look again, as shape_again.)
    const callpath::Shape* const found = ZOT_LIKELY(fills == callpath::g_shape_fills) ? sh : pure_shape(fn);
    if (!found) return false;
    const callpath::Shape& now = *found;
    for (u32 r = 0, nr = f.refs[nd.block]; r < nr; r++) {
      const u32 j = f.refs[nd.block + 1 + r];
      const u32 slot = now.ref_slot[j];
      set_logic(args + slot, true);
      for (u32 k = 1, n = now.ref_params[j]; k <= n; k++, i++) {
        const Cell ts = callpath::refinement_param(now, j, k);
        if (!arg(i, args + slot + k) || !plain_value(args + slot + k) ||
            !typeset::has(&ts, args[slot + k].type()))
          return false;
      }
    }
    return true;
  });
}

// Calls of pure bodies nested within one another now, and the count of
// outermost ones made.
u32 g_pure_depth = 0;
u32 g_root_unasked = 0;
u32 g_flat_failed = 0;
u32 g_case_block = 0;
u64 g_pure_run = 0;
u32 g_pure_rounds = 0;
u32 g_pure_frames = 0;  // the frames they would have pushed (Form::frames)

// Nothing in a pure body can fail, run code or be seen (and a frame would
// have had room), so the call's frames and Near are never seen either.
// The body's own runs by the call compile it and find its shape first.
ZOT_NOINLINE bool Run::pure_call(const Node& nd, const Cell& fn) const {
  Cell* const args = stack::g_top;  // and past them a cell for the value
  if (!pure_value(nd, fn, args + nd.nkids)) return false;
  *args = args[nd.nkids];
  stack::g_top = args + 1;
  return true;
}

bool Run::pure_value(const Node& nd, const Cell& fn, Cell* out) const {
  // (The commonest arguments in line, so that the call's own road keeps
  // few registers; any other by their code, out of line.)
  const auto fill = [&](Cell* args) { return leaf_arguments(nd, args); };
  return pure_value_of(nd.block, fn, nd.nkids, out, fill);
}

// (The last one is the tail of the call: a lone argument with code takes
// no frame here.)
ZOT_NOINLINE bool Run::operands_from(const Node& nd, Cell* to, u32 i) const {
  const u32 last = nd.nkids - 1u;
  if (ZOT_UNLIKELY(i != last) && !operands_before_last(nd, to, i)) return false;
  return argument_operand(kid(nd, last), to + last);
}

ZOT_NOINLINE bool Run::operands_before_last(const Node& nd, Cell* to, u32 i) const {
  for (; i + 1 < nd.nkids; i++) {
    if (!argument_operand(kid(nd, i), to + i)) return false;
  }
  return true;
}

// An op! over a function (step s) on *t0 and right, by the function's pure
// body when it has one: its value at t0.
ZOT_NOINLINE bool Run::pure_operator(const Node& s, const Cell& right, Cell* t0) const {
  if (ZOT_UNLIKELY(s.index == kRemakeStep) && !f.remade) return remade_operator(s, right, t0);
  Cell fn = s.expect;
  fn.header = fn.op_type();  // the function the op! wraps
  const Cell operands[2] = {*t0, right};
  Cell v;
  if (!pure_value_of(s.block, fn, 2, &v, CopiedArgs{operands, 2}) || v.is(T_UNSET)) return false;
  *t0 = v;
  return true;
}

// pure_operator of a step marked when its op!'s function had no body form:
// once that body has one, the form is made again.
ZOT_NOINLINE bool Run::remade_operator(const Node& s, const Cell& right, Cell* t0) const {
  f.remade = true;
  if (!pure_operator(s, right, t0)) {
    f.remade = false;
    return false;
  }
  remake();
  return true;
}

// A form whose operator's function had no body form when it was made, run
// while that body has one (as the operator's call just found): let go, so
// that the block is compiled again with the operator computed in its tree.
// (The form runs on till its runs end: a form in use is kept till then.)
ZOT_NOINLINE void Run::remake() const {
  const Block& top = f.blocks[0];
  mem::Series* const s = mem::series_of(top.node);
  Entry* const e = entry_of(s, top.start);
  if (!e || e->form != &f || !f.active) return;
  retire(e->form);
  e->form = nullptr;
  e->runs = 0;
}

namespace {

// The callees found last at any site, by their functions' keys: a site
// that meets a few function values in turn (a block of them called by
// one word) takes each from here rather than finding it anew. An entry
// holds as a site's record does.
constexpr u32 kSeenBits = 8;
Form::Callee g_seen[1u << kSeenBits];
ZOT_INLINE Form::Callee& seen_of(u64 key) { return g_seen[(key * 0x9E3779B97F4A7C15ull) >> (64 - kSeenBits)]; }

// A callee record for the function of this key that still holds (as
// callee_of's test of the site's own, written there for its branches).
ZOT_INLINE bool holds_callee(const Form::Callee& c, u64 key) {
  if (c.key != key || c.epoch != collector::count() || c.forms != g_forms_gone) return false;
  u64 now;
  std::memcpy(&now, &c.shape->spec, sizeof now);
  const Block& top = c.form->blocks[0];
  return now == key && stamp_of(top.node) == top.stamp;
}

}  // namespace

// The site's callee fn with a pure body of nargs parameters, from the
// site's cache when it still holds (the same function in the same shape
// entry, no collection, no form let go, its body unchanged), else from
// the callees seen last (other_callee), else found and kept. Null when fn
// has no such body.
ZOT_INLINE const Form::Callee* Run::callee_of(u32 at, const Cell& fn, u32 nargs) const {
  Form::Callee& c = f.callees[at];
  u64 key;
  std::memcpy(&key, &fn.w2, sizeof key);  // spec node, then "more"
  if (ZOT_LIKELY(c.key == key && c.forms == g_forms_gone)) {
    // (The shapes' table is never freed: its entry may only have been
    // taken by another callable since.)
    u64 now;
    std::memcpy(&now, &c.shape->spec, sizeof now);
    if (ZOT_LIKELY(now == key) && (ZOT_LIKELY(c.code == mem::g_code_epoch) || holds_anew(c))) return &c;
  }
  return other_callee(at, fn, nargs);
}

// A site's record in a code epoch after its own: its collection count and
// body's stamp looked at, and when they hold, the epoch kept for the
// calls after it.
ZOT_NOINLINE bool Run::holds_anew(Form::Callee& c) {
  const Block& top = c.form->blocks[0];
  if (c.epoch != collector::count() || stamp_of(top.node) != top.stamp) return false;
  mem::guard_stamp(top.node);
  c.code = mem::g_code_epoch;
  return true;
}

// Another function at the site than its record's: the one seen elsewhere
// when that holds (not in a form waiting for a callee to be remade, which
// find_callee looks at), else found.
ZOT_NOINLINE const Form::Callee* Run::other_callee(u32 at, const Cell& fn, u32 nargs) const {
  u64 key;
  std::memcpy(&key, &fn.w2, sizeof key);
  const Form::Callee& s = seen_of(key);
  if (!f.waits && holds_callee(s, key) && s.shape->params == nargs) {
    Form::Callee& c = f.callees[at];
    c = s;
    return &c;
  }
  return find_callee(at, fn, nargs);
}

namespace {

u32 new_entry(mem::Node node, u32 start, mem::Stamp stamp);

// A site calling a function with no body form yet, whose last callee
// there, or some function of the same spec (sh.hasty), had a pure body: a
// function made again by one `func` (in a loop), likely called as often.
// Its body is compiled at its next run (the walker's, which takes this
// call, in the function's own frame), not after the first few, each of
// which would hand the site's whole expression to the walker. A hint only:
// nothing is kept of the functions it was drawn from.
void hasten(const Form::Callee& last, const callpath::Shape& sh, const Cell& fn, const Cell& body) {
  if (!(sh.hasty || (last.form && u32(last.key) == fn.function_spec())) || !body.is(T_BLOCK)) return;
  const mem::Node node = body.series_node();
  const mem::Series* s = mem::series_of(node);
  const u32 start = u32(body.series_index());
  // (A record is made only for a series with none, so that making it lets
  // go of no other start's form: the running code may be one.)
  Entry* e = entry_of(s, start);
  if (!e) {
    if (s->forms) return;
    e = &g_entries[new_entry(node, start, s->stamp)];
  }
  if (e->stamp != s->stamp || e->group || e->form || e->runs == kNoForm) return;
  if (e->runs + 1 < g_runs_due) e->runs = g_runs_due - 1;
}

}  // namespace

// The checks a function's body's code starts with that its pure calls
// prove (Form::proved), when all those that may differ from call to call
// look at slots the call lays out: an argument whose parameter takes no
// op! (else among the first 16, looked at by the call), or a local's slot,
// which the call lays out as none. Checked before the code runs, those
// slots hold what the call put there. A refinement's slots are left out:
// a call by a path fills them.
static ProvedChecks proved_checks(const Form& cf, const callpath::Shape& sh) {
  ProvedChecks p;
  p.spec = sh.spec;
  const Block& top = cf.blocks[0];
  if (top.code == kNoCode) return p;
  const Flat& head = cf.flat[top.code];
  // (Checks that cannot differ from call to call are marked once held in a
  // pure run, and pass at a look in the calls nested in it: left to that.)
  if (head.op != fChecksVarying && !(head.op == fChecks && !head.pad)) return p;
  const Guard* const g = cf.guards.data() + head.node;
  u32 i = head.a;
  const bool stamps = i < head.b && g[i].kind == gStamp;
  while (i < head.b && g[i].kind == gStamp) i++;
  u16 op_args = 0;
  for (; i < head.b; i++) {
    if (g[i].kind != gNoOp || !(g[i].a & kFollowLocal)) return p;
    const u32 slot = g[i].b / u32(sizeof(Cell));
    if (slot >= sh.params && slot < sh.params + sh.tail_slots) return p;
    if (slot < sh.params && callpath::takes(sh, slot, T_OP)) {
      if (slot >= 16) return p;
      op_args |= u16(1u << slot);
    }
  }
  const u32 at = head.node;
  p.checks = at + 1;
  p.globals = u8(head.a);
  p.words = head.a ? &cf.words_held[at] : &context::g_word_epoch;
  p.stamps = stamps ? &cf.guards[at + head.a].held.epoch : &mem::g_code_epoch;
  p.past = top.code + 1;
  p.op_args = op_args;
  return p;
}

ZOT_NOINLINE const Form::Callee* Run::find_callee(u32 at, const Cell& fn, u32 nargs) const {
  const callpath::Shape* const found = pure_shape(fn);
  if (!found) return nullptr;
  const callpath::Shape& sh = *found;
  if (!sh.lean || sh.params != nargs || !sh.body.is(T_BLOCK)) return nullptr;
  const Form* const body = body_form(sh.body);
  if (!body) {
    hasten(f.callees[at], sh, fn, sh.body);
    return nullptr;
  }
  const Form& cf = *body;
  const Block& top = cf.blocks[0];
  if (!top.single_pure && !top.pure_body) {
    f.sites[at].index = kPureCallTries;
    return nullptr;
  }
  if (cf.ctx != fn.function_context()) return nullptr;
  if (ZOT_UNLIKELY(f.waits) && f.sites[at].index < 0 && !f.remade) {
    // The function had no body form when this form was made, and has a
    // pure one now: the form is made again, to compute it in place.
    f.remade = true;
    remake();
  }
  Form::Callee& c = f.callees[at];
  std::memcpy(&c.key, &fn.w2, sizeof c.key);
  c.epoch = collector::count();
  c.forms = g_forms_gone;
  c.shape = &sh;
  c.form = &cf;
  const_cast<callpath::Shape&>(sh).hasty = true;  // (the table's entry: hasten's hint)
  c.slots = i32(sh.tail_slots) + sh.locals;
  mem::guard_stamp(top.node);  // (so that a change of the body moves the code epoch)
  c.code = mem::g_code_epoch;
  c.expr = kNoCode;
  c.lone = nullptr;
  if (top.single_pure) {
    c.expr = cf.kids[cf.nodes[cf.roots[top.root]].kid];
    const Node& vn = cf.nodes[c.expr];
    if (vn.code != kNoCode && (vn.code & kLoneCode) && !vn.follow) c.lone = cf.flat.data() + (vn.code ^ kLoneCode);
  }
  if (c.expr == kNoCode) {
    // (Found for the first function that calls the body: one of another
    // spec runs all its checks.)
    if (!cf.proved.spec) cf.proved = proved_checks(cf, sh);
    // (Its lone points at the checks: the road of a lone read takes it,
    // so that other calls pay no test of their own for it.)
    if (cf.proved.checks && cf.proved.spec == sh.spec) {
      c.expr = kProvedChecks;
      c.lone = cf.flat.data() + cf.proved.past - 1;
    }
  }
  seen_of(c.key) = c;
  return &c;
}

// A try at a site that found no pure body counted (site.class_id is fn's).
ZOT_INLINE bool missed(actions::FieldSite& site) {
  site.index++;
  return false;
}

// An op! in one of the slots (by bit, from the first) of a pure call.
static ZOT_NOINLINE bool op_among(u32 slots) {
  const Cell* const args = g_places.fn_values;
  for (u32 m = slots; m; m &= m - 1)
    if (args[__builtin_ctz(m)].is(T_OP)) return true;
  return false;
}

// (proved_body's own, out of the nesting's count.)
ZOT_INLINE bool Run::proved_run(Cell* out) const {
  const ProvedChecks& p = f.proved;
  const bool held = *p.words == context::g_word_epoch && *p.stamps == mem::g_code_epoch &&
                    g_places.moves == mem::g_moves && !(p.op_args && op_among(p.op_args));
  ZOT_ASSERT(!held || guards_hold(p.checks - 1, f.flat[p.past - 1].b, p.globals));
  return flat(p.past - !held, out);
}

// The body's code from past its first checks when its call proves them
// (Form::proved): its global words' checks held in this word epoch and
// its blocks' stamps in this code epoch, as guards_hold finds them, the
// globals where they were, and no op! among the arguments it looks at.
// Else from its start. Taken as a lone read (FormCallee::lone): with no
// bound reads, the call counted no nesting for it, so it counts it here.
ZOT_NOINLINE bool Run::proved_body(Cell* out) const {
  if (f.bound_reads) return proved_run(out);
  if (!g_pure_depth++) g_pure_run++;
  g_pure_frames += f.frames;
  const bool done = proved_run(out);
  g_pure_depth--;
  g_pure_frames -= f.frames;
  return done;
}

template <bool kValue, class Fill>
ZOT_INLINE bool Run::pure_value_of(u32 at, const Cell& fn, u32 nargs, Cell* out, Fill fill) const {
  // The site counts the calls of this function in a row that found no pure
  // body: a body compiled at its fourth run has its form by the time they
  // are spent; one with none (it compiled to nothing, or its form is no
  // pure body) is not looked for again here.
  actions::FieldSite& site = f.sites[at];
  if (ZOT_UNLIKELY(site.class_id != fn.function_more())) site = {fn.function_more(), 0};
  if (fn.header & (function::kTraceFlag | function::kNoTraceFlag)) return missed(site);
  const Form::Callee* c = callee_of(at, fn, nargs);
  if (!c) return missed(site);
  // (Read before fill: a call it makes may find this site's callee anew.)
  const callpath::Shape* sh = c->shape;
  const Form& cf = *c->form;
  const u32 expr = c->expr;
  const Flat* const lone = c->lone;
  Cell* const args = stack::g_top;
  if (!pure_room(cf, args + nargs + c->slots) || ZOT_UNLIKELY(platform::interrupt_requested())) return missed(site);
  // The arguments, refinements and locals are the body's slots, on the
  // stack (held there while a call inside finds its callee's shape): the
  // refinements off, then what fill sets.
  stack::g_top = args + nargs;
  if (sh->tail_slots) callpath::push_tail_slots(*sh);
  if (!fill(args)) {
    stack::g_top = args;
    return missed(site);
  }
  // The calls fill made may have taken the shape's entry over.
  constexpr bool kNoCalls = requires { requires Fill::kRunsNoCode; };
  if (!kNoCalls && std::memcmp(&sh->spec, &fn.w2, sizeof(u64)) != 0 && !(sh = pure_shape(fn))) {
    stack::g_top = args;
    return missed(site);
  }
  for (u32 i = 0; i < nargs; i++) {
    if (!callpath::takes(*sh, i, args[i].type())) {
      stack::g_top = args;
      return missed(site);
    }
  }
  // (pure_room made room for the slots and kPureCells more.)
  static_assert(kPureCells >= 3);
  function::lay_locals(sh->locals);
  if (ZOT_UNLIKELY(cf.bound_reads)) {
    // Its own road to the call's end, out of line: this one keeps no guard
    // of the context's values. (With no call made since, the site's record
    // still says what was read of it.)
    if constexpr (kNoCalls) return bound_body<kValue>(*c, sh, args, out, site);
    Form::Callee read;
    read.form = &cf;
    read.expr = expr;
    read.lone = lone;
    return bound_body<kValue>(read, sh, args, out, site);
  }
  const Cell body = sh->body;
  const callpath::PlacesGuard places(cf.ctx, args);
  const Block& top = cf.blocks[0];
  const Run in{cf, &body, top.end, top.stamp};
  bool done;
  if (lone) {
    // One operation on the slots calls nothing: no pure call nests in it,
    // so neither the depth nor the frames of nested calls are counted.
    done = in.lone(lone, out);
  } else {
    if (!g_pure_depth++) g_pure_run++;
    g_pure_frames += cf.frames;
    // A lone operation on the arguments (x * x) runs with no call between.
    done = ZOT_LIKELY(expr == kNoCode) ? in.flat(top.code, out) : in.pure(expr, out);
    g_pure_depth--;
    g_pure_frames -= cf.frames;
  }
  return pure_end<kValue>(done, args, out, site);
}

// The end of a pure call: the slots let go, the site's count of misses
// kept or started afresh. kValue: a value for flat code's register, which
// unset is not.
template <bool kValue>
ZOT_INLINE bool Run::pure_end(bool done, Cell* args, const Cell* out, actions::FieldSite& site) {
  stack::g_top = args;
  if (!done) return missed(site);
  ZOT_ROAD(kPureCall);
  if (ZOT_UNLIKELY(site.index)) site.index = 0;
  return !kValue || !out->is(T_UNSET);
}

// pure_value_of's run of a body that reads words through their bindings
// (get-words, paths, a call by a parameter's word): the context's values
// point at its slots meanwhile. Its lone operation, if any, may read one of
// those words, so it counts the nesting as its other runs do.
template <bool kValue>
ZOT_NOINLINE bool Run::bound_body(const Form::Callee& c, const callpath::Shape* sh, Cell* args, Cell* out,
                                  actions::FieldSite& site) const {
  const Form& cf = *c.form;
  const u32 expr = c.expr;
  const Flat* const lone = c.lone;
  const Cell body = sh->body;
  bool done;
  {
    const callpath::ValuesGuard values(cf.ctx, stack::ref_of(args));
    const callpath::PlacesGuard places(cf.ctx, args);
    if (!g_pure_depth++) g_pure_run++;
    g_pure_frames += cf.frames;
    const Block& top = cf.blocks[0];
    const Run in{cf, &body, top.end, top.stamp};
    // (A root of its own, not g_root_unasked: one more call passing that
    // would have GCC make flat a copy of its own for it.)
    u32 root;
    if (ZOT_LIKELY(expr == kNoCode)) done = in.flat(top.code, out, &root);
    else if (lone) done = in.lone(lone, out);
    else done = in.pure(expr, out);
    g_pure_depth--;
    g_pure_frames -= cf.frames;
  }
  return pure_end<kValue>(done, args, out, site);
}

// (Nothing is saved first: a failure leaves the roots before it done,
// and body_rest goes on from there.)
ZOT_NOINLINE bool Run::body_here(const Block& b, Cell* mark, u32* from) const {
  Cell v;
  if (b.code != kNoCode ? flat_where(b.code, &v, from) : single_here(b, &v)) {
    ZOT_ROAD(kPureHere);
    *mark = v;
    stack::g_top = mark + 1;
    return true;
  }
  return false;
}

ZOT_NOINLINE bool Run::body_rest(const Block& b, Cell* mark, u32 from) const {
  ZOT_ROAD(kHandRoot);
  // One pure expression, or a simple block's code (a loop's body run as a
  // block too), which told its root.
  if (b.code == kNoCode || b.simple_flat()) return failed_root(b, mark, from);
  const FormArray<Form::BodyRoot>& at = f.body_roots;
  const auto past = std::upper_bound(at.begin(), at.end(), g_flat_failed,
                                     [](u32 pc, const Form::BodyRoot& r) { return pc < r.pc; });
  return resume_from(past == at.begin() ? 0 : u32(past - at.begin()) - 1, nullptr, mark);
}

// The places from the top block in to body_roots[entry], the branch
// inside it going on from inner: the top's run takes them in that order.
bool Run::resume_from(u32 entry, const Resume* inner, Cell* mark) const {
  const Form::BodyRoot& r = f.body_roots[entry];
  const Resume here{r.block, r.root, inner};
  if (r.in != kNoCode) return resume_from(r.in, &here, mark);
  return inner ? resume_root(f.blocks[r.block], r.root, *inner, mark) : roots_here(f.blocks[r.block], mark, r.root);
}

// Block b's conditional at its root `root`, its branch going on from
// inner as the walker would, then the block's roots after it.
bool Run::resume_root(const Block& b, u32 root, const Resume& inner, Cell* mark) const {
  const Node& nd = node(f.roots[b.root + root]);
  if (!b.library) g_near.set_series_index(i32(nd.pos));
  ZOT_FUZZ_STEP();
  stack::g_top = mark;
  u32 p = branch_rest(nd, inner);
  if (ZOT_UNLIKELY(runtime::pending())) return false;
  // Then an operator after it, as roots_here takes one.
  if ((p != nd.end || nd.follow || stale_block(b)) && op_follows(p)) {
    p = hand_infix(p, mark);
    if (ZOT_UNLIKELY(runtime::pending())) return false;
  }
  return after_root(b, nd, root, p, mark);
}

// The frame the conditional's call makes (Run::conditional), its branch
// in it by the full road from inner's place.
ZOT_NOINLINE u32 Run::branch_rest(const Node& nd, const Resume& inner) const {
  const Cell fn = nd.expect;
  const Cell name = nd.cell;
  Cell* const t0 = stack::g_top;
  stack::push(&fn);
  stack::push_frame(&name, stack::kHdrInterpStep);
  rest_of_block(f.blocks[inner.block], inner.root, inner.inner);
  if (ZOT_UNLIKELY(runtime::pending())) return nd.end;
  return callpath::finish_call({code, nd.end, end, &name}, t0);
}

// A body of one pure expression: that expression's own code computes it.
bool Run::single_here(const Block& b, Cell* out) const {
  if (stale_block(b)) return false;
  const Run in = sub(b);
  const Node& nd = node(f.roots[b.root]);
  return in.pure(kid(nd, 0), out) && !(nd.follow && in.op_after(nd));
}

// A call in a pure body, by its word: its value.
bool Run::pure_call_value(const Node& nd, Cell* out) const {
  const Cell* held = bound_value(&nd.cell);
  if (!held || !held->is(T_FUNCTION)) return false;
  const Cell fn = *held;
  return worth_pure_call(nd, fn) && pure_value(nd, fn, out) && !out->is(T_UNSET);
}

// A call by a path in a pure tree's flat code (fPathCall), its arguments
// in the registers from args on: the path and the function as compiled,
// its value into args[0].
ZOT_NOINLINE bool Run::pure_path_call(const Node& nd, Cell* args) const {
  if (!holds(nd) || stamp_of(f.lits[nd.index].series_node()) != stamp_in(f.lits[nd.index + 1])) return false;
  const u32 site = f.lits[nd.index + 2].header;
  Cell v;
  if (!worth_pure_site(site, nd.expect) || !pure_path_value(nd, nd.expect, site, &v, [&](u32 i, Cell* to) {
        *to = args[i];
        return true;
      }) || v.is(T_UNSET))
    return false;
  *args = v;
  return true;
}

// A call in a pure tree's flat code, its arguments in the registers from
// args on: its value into args[0].
ZOT_NOINLINE bool Run::call_of_registers(const Node& nd, Cell* args) const {
  const Cell* held = bound_value(&nd.cell);
  if (!held || !held->is(T_FUNCTION)) return false;
  const Cell fn = *held;
  // (Its value straight into args[0]: on a failure flat code reads no
  // register again.)
  return worth_pure_call(nd, fn) && pure_value_of<true>(nd.block, fn, nd.nkids, args, CopiedArgs{args, nd.nkids});
}

// The same of an operator's call (kCallOp), its operands in args[0] and
// args[1]: the function its op! wraps. (The tree's checks found its word
// holding the op! it held when compiled, and nothing in a pure tree sets a
// word: that op! is the node's.)
ZOT_NOINLINE bool Run::op_of_registers(const Node& nd, Cell* args) const {
  ZOT_ASSERT(holds(nd));
  Cell fn = nd.expect;
  fn.header = fn.op_type();
  Cell v;
  if (!worth_pure_call(nd, fn) || !pure_value_of(nd.block, fn, 2, &v, CopiedArgs{args, 2}) || v.is(T_UNSET))
    return false;
  *args = v;
  return true;
}

// The call of fn (a native! or action!, else a routine!) named by name,
// its frame, the node's arguments and the lean road of its kind; the
// walker's call when its shape is not that road's.
ZOT_INLINE u32 Run::lean_call(const Node& nd, u32 flags, const Cell& fn, const Cell& name, bool native) const {
  Cell* const t0 = stack::g_top;
  const callpath::Shape* sh =
      callpath::open_lean_call(fn, &name, native ? stack::kHdrInterpStep : stack::kHdrInterpFunction,
                               native ? &callpath::Shape::leading : &callpath::Shape::simple);
  if (!sh) return walk(nd.pos, flags | kExprNoInfix);
  if (sh->params != nd.nkids) {
    stack::drop_frame();
    stack::g_top = t0;
    return walk(nd.pos, flags | kExprNoInfix);
  }
  bool synced = true;
  const u32 p = arguments(nd, nd.nkids, synced, fn, name, sh);
  if (ZOT_UNLIKELY(runtime::pending())) return p;
  if (native) return callpath::run_lean_native(fn, sh, code, p, &name, t0);
  return callpath::run_lean_routine(fn, sh, code, p, &name, t0);
}

// (Two jumps, no frame of its own.)
ZOT_NOINLINE u32 Run::call(const Node& nd, u32 flags) const {
  if (nd.op == kCallFunction || nd.op == kCallPure) return call_by_word(nd, flags);
  return call_native(nd, flags);
}

// The arguments of known_native's call nd from the i-th on, once the walker
// took over in one before it (p: where it left off): each as the walker
// takes it, checked against its parameter's types (wants: its words of
// Form::native_args).
ZOT_NOINLINE u32 Run::walked_arguments(const Node& nd, const u64* wants, u32 i, u32 p) const {
  const Cell& fn = nd.expect;
  const Cell& name = nd.cell;
  for (bool synced = false; i < nd.nkids; i++) {
    const u64 want = wants[i];
    p = effect_argument(kid(nd, i), u32(want >> kParamShift), p, synced, fn, name);
    if (ZOT_UNLIKELY(runtime::pending())) return p;
    const Cell* pushed = stack::g_top - 1;
    if (ZOT_UNLIKELY(!((want >> (pushed->type() & 63)) & 1))) {
      callpath::pend_expect(fn, &name, u32(want >> kParamShift), pushed);
      return p;
    }
  }
  return p;
}

namespace {
// push_frame_of for a native's call from code, the cells from base on the
// caller's: the machine stack's depth read off a local of the caller (as
// near its top as its frame's address), which keeps these roads clear of a
// frame pointer of their own.
ZOT_INLINE void push_call_frame(u64 framed, const Cell* base) {
  char here;
  if (ZOT_UNLIKELY(stack::g_ctop >= stack::g_call_limit) ||
      ZOT_UNLIKELY(reinterpret_cast<std::uintptr_t>(&here) < stack::g_machine_limit))
    stack::overflow();
  stack::push_frame_in_room(u32(framed), mem::Node(framed >> 32), base);
}
}  // namespace

// The call of the native or action the word held when compiled, by the
// word or (kPath) by a path of refinements: no shape to find, its
// parameters' types kept at the site (Form::native_args), the arguments
// whose types were settled then not looked at again, its entry called as
// the lean road calls it.
template <bool kPath>
ZOT_INLINE u32 Run::known_native(const Node& nd, u32 flags) const {
  // (The form's nodes stay where they are while it runs: the callable is
  // nd.expect, its word nd.cell, read where they are needed.)
  const u64* const site = f.native_args.data() + (kPath ? nd.block2 : nd.index);
  const u64 head = site[0];
  const u64 framed = site[1];
  const u64* const wants = site + kNativeSiteWords;
  const i32* const refs = kPath ? f.native_refs.data() + (head >> 32) : callpath::kNoRefinements.data();
  Cell* const t0 = stack::g_top;
  Cell* const base = stack::g_base;
  const u32 n = nd.nkids;
  // The callable and every argument fit below the limit (which never comes
  // down): the arguments read as they stand go in with no look at it.
  // (Else the walker's call, whose own pushes meet the stack's end.)
  if (ZOT_UNLIKELY(t0 + n + 2 >= stack::g_arg_limit) && !stack::make_ready(t0 + n + 2))
    return walk(nd.pos, flags | kExprNoInfix);
  *t0 = nd.expect;  // holds the callable while it runs
  stack::g_top = t0 + 1;
  stack::push_frame_of(u32(framed), mem::Node(framed >> 32), base);
  u32 p = nd.pos + 1;
  const u32* const ks = kids + nd.kid;
  u32 lits = u32(head);  // (none past the first 32)
  for (u32 i = 0; i < n; i++, lits >>= 1) {
    const u32 k = ks[i];
    const Node& kn = node(k);
    const u64 want = wants[i];
    // A literal of a type its parameter takes; a pure tree's value or a
    // slot's, which cannot fail part-way nor run code: no pending exit.
    if (lits & 1) {
      *stack::g_top++ = kn.cell;
      p = kn.end;
      continue;
    }
    // A literal or a word's slot holding a plain value its parameter
    // takes, no op! after it: read with one test of its type. (Anything
    // else goes the way below, which calls what the word holds, hands an
    // operator to the walker or raises the type's error.)
    if (want & kArgRead) {
      ZOT_ROAD(kPureTree);
      const Cell* const g = globals();  // (once for the read and the look after it)
      const Cell v = kn.op == kGlobal ? g[kn.index] : kn.op == kLocal ? g_places.fn_values[kn.index] : kn.cell;
      if (ZOT_LIKELY(((want & ~kNotPlainValue) >> (v.type() & 63)) & 1) &&
          (!kn.follow || !(kn.block2 ? kn.end < end && op_in_slot(kn.block2, g) : op_follows(kn.end)))) {
        *stack::g_top++ = v;
        p = kn.end;
        continue;
      }
    }
    Cell v;
    if (pure_or_tree(kn.op) && pure_here(kn.op == kPure ? kid(kn, 0) : k, &v)) {
      *stack::g_top++ = v;
      p = kn.end;
      if (ZOT_UNLIKELY(!((want >> (v.type() & 63)) & 1))) {
        callpath::pend_expect(nd.expect, &nd.cell, u32(want >> kParamShift), stack::g_top - 1);
        return p;
      }
      continue;
    }
    bool synced = true;
    p = effect_argument<true>(k, u32(want >> kParamShift), p, synced, nd.expect, nd.cell);
    if (ZOT_UNLIKELY(runtime::pending())) return p;
    const Cell* pushed = stack::g_top - 1;
    if (ZOT_UNLIKELY(!((want >> (pushed->type() & 63)) & 1))) {
      callpath::pend_expect(nd.expect, &nd.cell, u32(want >> kParamShift), pushed);
      return p;
    }
    // The walker took over inside it: the rest as it takes them.
    if (ZOT_UNLIKELY(!synced)) {
      p = walked_arguments(nd, wants, i + 1, p);
      if (ZOT_UNLIKELY(runtime::pending())) return p;
      break;
    }
  }
  // (The entry read only now: one register fewer across the arguments.)
  callpath::dispatch_entry(nd.expect, reinterpret_cast<natives::EntryFn>(site[2]), refs,
                           (head & kNativeNumbers) != 0);
  // An exit from inside the native has already unwound the stacks past us.
  if (ZOT_UNLIKELY(runtime::pending())) return p;
  // The frame gone (its caller's base is the one it was pushed on), the
  // value where the callable was.
  // (The frame's base, where the native left g_base, is just past t0.)
  Cell* const a = stack::g_base;
  --stack::g_ctop;
  stack::g_base = base;
  a[-1] = *a;
  stack::g_top = a;
  // Asked again: the call may have switched tracing (trace true, trace false).
  // (The tracer shown the value where it stands: no copy kept across.)
  if (ZOT_UNLIKELY(traced(code))) fire(kEvReturn, code, i32(p), &nd.cell, stack::g_top - 1);
  return p;
}

// A call of a native!, action! or routine! by its word.
ZOT_NOINLINE u32 Run::call_native(const Node& nd, u32 flags) const {
  if (ZOT_LIKELY(nd.op != kCallRoutine) && holds(nd)) {
    ZOT_FUZZ_STEP();
    ZOT_ROAD(kLeanNative);
    return known_native<false>(nd, flags);
  }
  return call_held(nd, flags);
}

// (Apart, so that native_reads keeps a small frame.)
ZOT_NOINLINE u32 Run::native_read_failed(const Node& nd, u32 flags) const { return known_native<false>(nd, flags); }

namespace {

// A call of a native or action by its word whose arguments are all read
// as they stand (kNativeReads), N of them (kAnyReads: nd.nkids). Each is
// read and its type tested before anything is pushed, so that one not as
// the call was compiled for (a type its parameter refuses, no plain value,
// an op! after it) hands the whole call, nothing done yet, to
// known_native, which reads them again and raises or hands over as it
// does for any call. Nothing else is written in: the frame holds few
// registers, and a fixed count of arguments unrolls.
constexpr u32 kAnyReads = ~0u;
template <u32 N>
ZOT_NOINLINE u32 reads_call(const Run& in, const Node& nd, u32 flags) {
  const Cell* const g = globals();
  // (holds(), the global values read once for it and the arguments.)
  if (ZOT_LIKELY(nd.cell.word_context() == context::g_global && nd.cell.word_index() >= 0)) {
    if (ZOT_UNLIKELY(!same_cell(g[nd.cell.word_index()], nd.expect))) return in.call_held(nd, flags);
  } else if (!Run::holds(nd)) {
    return in.call_held(nd, flags);
  }
  ZOT_FUZZ_STEP();
  ZOT_ROAD(kLeanNative);
  const u64* const site = in.f.native_args.data() + nd.index;
  Cell* const t0 = stack::g_top;
  const u32 n = N == kAnyReads ? nd.nkids : N;
  // (The stack's end near: known_native's call, which asks as it does,
  // with nothing done here yet. Nothing called before the entry keeps the
  // frame to few registers.)
  if (ZOT_UNLIKELY(t0 + n + 2 >= stack::g_arg_limit)) return in.native_read_failed(nd, flags);
  // Each into its place in the frame about to be pushed (cells above the
  // top, which nothing touches before the push).
  const u32* const ks = in.kids + nd.kid;
  for (u32 i = 0; i < n; i++) {
    ZOT_ROAD(kPureTree);
    const Node& kn = in.node(ks[i]);
    const Cell v = kn.op == kGlobal ? g[kn.index] : kn.op == kLocal ? g_places.fn_values[kn.index] : kn.cell;
    if (ZOT_UNLIKELY(!(((site[kNativeSiteWords + i] & ~kNotPlainValue) >> (v.type() & 63)) & 1)) ||
        ZOT_UNLIKELY(kn.follow && (kn.block2 ? kn.end < in.end && Run::op_in_slot(kn.block2, g) : in.op_follows(kn.end))))
      return in.native_read_failed(nd, flags);
    t0[1 + i] = v;
  }
  Cell* const base = stack::g_base;
  *t0 = nd.expect;  // holds the callable while it runs
  stack::g_top = t0 + 1;
  push_call_frame(site[1], base);
  stack::g_top = t0 + 1 + n;
  // (No number native: native_sites leaves those to known_native.)
  callpath::dispatch_entry(nd.expect, reinterpret_cast<natives::EntryFn>(site[2]), callpath::kNoRefinements.data(),
                           false);
  // (The compiler makes the node only where its last argument ends it.)
  const u32 p = nd.end;
  // An exit from inside the native has already unwound the stacks past us.
  if (ZOT_UNLIKELY(runtime::pending())) return p;
  // The frame gone, the value where the callable was (as known_native),
  // which the tracer is shown from there (no copy of it kept across).
  Cell* const a = stack::g_base;
  --stack::g_ctop;
  stack::g_base = base;
  a[-1] = *a;
  stack::g_top = a;
  if (ZOT_UNLIKELY(traced(in.code))) fire(kEvReturn, in.code, i32(p), &nd.cell, stack::g_top - 1);
  return p;
}

constexpr u32 (*kReadsCalls[])(const Run&, const Node&, u32) = {reads_call<0>, reads_call<1>, reads_call<2>,
                                                                reads_call<3>, reads_call<kAnyReads>};

// (The call of one as a native's argument goes here, one jump fewer.)
u32 reads_road(const Run& in, const Node& nd, u32 flags) {
  return kReadsCalls[nd.nkids < 4 ? nd.nkids : 4](in, nd, flags);
}

}  // namespace

ZOT_NOINLINE u32 Run::native_reads(const Node& nd, u32 flags) const {
  return kReadsCalls[nd.nkids < 4 ? nd.nkids : 4](*this, nd, flags);
}

// The same when the word holds another callable than when compiled, or a
// routine: whatever it holds now, of the kind and shape the arguments were
// read for. (Apart, so that the common call above keeps a small frame.)
ZOT_NOINLINE u32 Run::call_held(const Node& nd, u32 flags) const {
  const Cell name = nd.cell;
  const Cell* held = bound_value(&name);
  const bool fits = nd.op == kCallRoutine
                        ? held && held->is(T_ROUTINE)
                        : held && (held->is(T_ACTION) || (held->is(T_NATIVE) && held->native_index() > natives::kEither));
  if (!fits) return walk(nd.pos, flags | kExprNoInfix);
  ZOT_FUZZ_STEP();
  const Cell fn = *held;
  return lean_call(nd, flags, fn, name, nd.op != kCallRoutine);  // native: kPoke too
}

// The function a path of words through objects' fields and integers
// picking from blocks holds at its end now, each field found at its site,
// and the name the walker calls it by: a path of fields only, the last
// field's word bound there; else the last element as the path holds it, a
// word, or the anonymous word for an integer. False when the path reaches
// anything else: the walker takes the expression.
ZOT_INLINE bool Run::field_callee(const Node& nd, Cell* fn, Cell* name) const {
  const mem::Series* ps = mem::series_of(nd.cell.series_node());
  if (ps->stamp != stamp_in(nd.expect)) return false;
  const Cell* els = ps->cells();
  const u32 at = u32(nd.cell.series_index()), len = (ps->tail - ps->head) / u32(sizeof(Cell));  // a path holds cells
  if (at + 1 >= len) return false;
  const Cell* cur = bound_value(els + at);
  if (!cur) return false;
  // A method one step away, at a site that proved its field for the
  // object's shape (`p/move 1 -1`): found with no walk over the path.
  if (at + 2 == len && cur->is(T_OBJECT)) {
    const mem::Node ctx = cur->object_context();
    const i32 index = object::shaped_index(ctx, &f.sites[nd.block]);
    if (index >= 0) {
      const Cell* const m = context::value_at(ctx, u32(index));
      if (!m || !m->is(T_FUNCTION)) return false;
      *fn = *m;
      *name = els[at + 1];
      name->set_word_binding(ctx, index);
      return true;
    }
  }
  bool picked = false;
  for (u32 i = at + 1; i < len; i++) {
    if (!cur) return false;
    const Cell& el = els[i];
    if (cur->is(T_OBJECT) && el.is(T_WORD)) {
      const Cell obj = *cur;
      const i32 index = field(obj, el, nd.block + (i - at - 1));
      if (index < 0) return false;
      cur = context::value_at(obj.object_context(), u32(index));
      *name = el;
      if (!picked) name->set_word_binding(obj.object_context(), index);
    } else if (cur->is(T_BLOCK) && el.is(T_INTEGER)) {
      cur = block_element(*cur, el);
      picked = true;
      *name = *anon_word();
    } else {
      return false;
    }
    if (!cur) return false;
    // A callable part-way is called with the rest as its refinements.
    if (i + 1 < len && is_callable(cur->type())) return false;
  }
  if (!cur->is(T_FUNCTION)) return false;
  *fn = *cur;
  if (picked && els[len - 1].is(T_WORD)) *name = els[len - 1];
  return true;
}


u32 Run::poke(const Node& nd, u32 flags) const {
  // A word after it that holds an op! now takes the last argument as its
  // left operand, before the poke: the call's road.
  if (nd.pure_kids && !(nd.follow && op_follows(nd.end))) {
    Cell s, i, v;
    if (holds(nd) && operand(kid(nd, 0), &s) && operand(kid(nd, 1), &i) && operand(kid(nd, 2), &v) &&
        poke_in_place(s, i, v)) {
      stack::push(&v);
      return nd.end;
    }
  }
  return call(nd, flags);
}

bool Run::poked(const Node& nd, Cell* v) const {
  Cell s, i;
  return holds(nd) && operand(kid(nd, 0), &s) && operand(kid(nd, 1), &i) && operand(kid(nd, 2), v) &&
         !(nd.follow && op_follows(nd.end)) && poke_flat(s, i, *v);
}

u32 Run::infix(const Node& nd, u32 flags) const {
  Cell* const t0 = stack::g_top;
  const u32 k = kid(nd, 0);
  const Node& head = node(k);
  // A pure head (the commonest: a literal or a word's value) computed
  // here, with no call: no code runs, so the run stays on course. (A pure
  // call's goes by its road, which calls the function when it must.)
  if (Cell v; pure_or_tree(head.op) && head.op != kCallPure && head.op != kPathPure &&
              pure_here(head.op == kPure ? kid(head, 0) : k, &v)) {
    stack::push(&v);
  } else {
    const u32 p = exec(k, flags | kExprNoInfix);
    if (ZOT_UNLIKELY(runtime::pending())) return p;
    if (!on_course(p, head.end)) return p < end ? hand_infix(p, t0) : p;
  }
  for (u32 i = 1; i < nd.nkids; i++) {
    const Node& s = node(kid(nd, i));
    const u32 r = kid(s, 0);
    if (!is_number_fast(*t0) || !holds(s)) return hand_infix(s.pos, t0);
    Cell right;
    if (pure_node(node(r).op)) {
      if (!operand(r, &right)) return hand_infix(s.pos, t0);
      if (!number_fast(s.expect.op_type(), s.expect.callable_target(), *t0, right, t0) &&
          (s.expect.op_type() != T_FUNCTION || !pure_operator(s, right, t0)))
        return hand_infix(s.pos, t0);
      stack::g_top = t0 + 1;
      continue;
    }
    Cell wrapped = s.expect;
    wrapped.header = wrapped.op_type();  // the native or action the op! wraps
    if (!number_operation(wrapped)) return hand_infix(s.pos, t0);
    const u32 q = number_operator(s, t0);
    if (ZOT_UNLIKELY(runtime::pending())) return q;
    if (!on_course(q, node(r).end)) return q < end ? hand_infix(q, t0) : q;
  }
  if (nd.follow && op_follows(nd.end)) return hand_infix(nd.end, t0);
  return nd.end;
}

// (Each operation as infix makes it, the walk's frames counted for a call:
// the set-word's, if any (frames), and the operator's.)
ZOT_NOINLINE bool Run::infix_value(const Node& nd, u32 frames, Cell* out) const {
  if (nd.follow && op_follows(nd.end)) return false;
  const u32 k = kid(nd, 0);
  const Node& head = node(k);
  if (!pure_or_tree(head.op) || head.op == kCallPure || head.op == kPathPure) return false;
  // (In one pass: each operand, a pure tree or a method's pure body, has
  // no effect, so that one found otherwise late leaves nothing done. The
  // compiler made the node so only with a method among them.)
  Cell v;
  if (!pure_here(head.op == kPure ? kid(head, 0) : k, &v)) return false;
  for (u32 i = 1; i < nd.nkids; i++) {
    const Node& s = node(kid(nd, i));
    const Node& rn = node(kid(s, 0));
    if (!is_number_fast(v) || !holds(s)) return false;
    Cell right;
    if (rn.op == kCallField) {
      if (!method_operand(rn, frames + 1, &right)) return false;
    } else if (!pure_node(rn.op) || !operand(kid(s, 0), &right)) {
      return false;
    }
    if (!number_fast(s.expect.op_type(), s.expect.callable_target(), v, right, &v)) return false;
  }
  *out = v;
  return true;
}

// A set-word's value by infix_value or method_operand (kn its node), the
// set-word's frame counted, stored.
ZOT_INLINE bool Run::set_by_field_call(const Node& nd, const Node& kn) const {
  Cell v;
  const bool done = kn.op == kInfix ? infix_value(kn, 1, &v)
                                    : !(kn.follow && op_follows(kn.end)) && method_operand(kn, 1, &v);
  if (!done || v.is(T_UNSET) || !store(nd, v)) return false;
  stack::push(&v);
  return true;
}

// A number operation's operator whose right operand has effects, its left
// operand a number at t0: the call the walker makes (the operator's frame,
// the operand evaluated into it, two numbers computed inline, else the
// operation's own road). Returns where the operand ends.
u32 Run::number_operator(const Node& s, Cell* t0) const {
  const Cell name = s.cell;
  Cell op = s.expect;
  op.header = op.op_type();
  stack::g_top = t0;
  stack::push_frame(&name, stack::kHdrInterpStep);
  stack::g_top = stack::g_base + 1;
  const u32 p = exec_here(kid(s, 0), kExprNoInfix);  // (an operand: no operator after it to take)
  if (ZOT_UNLIKELY(runtime::pending())) return p;
  Cell* const a = stack::g_base;
  if (!number_fast(op.type(), op.callable_target(), a[0], a[1], a)) {
    operation_in_frame(op, &name);
    if (ZOT_UNLIKELY(runtime::pending())) return p;
  }
  return callpath::finish_call({code, p, end, &name}, t0);
}

// A set-path of words to a field of an object, the value in hand: set in
// place as the path's walk sets it, when nothing is to hear of it (no
// change handler of the object or of the one holding it) and each step
// meets an object. False, before any effect, when the walk must do it.
ZOT_NOINLINE bool Run::set_fields(const Node& nd, const Cell& value) const {
  const mem::Series* ps = mem::series_of(nd.cell.series_node());
  if (ps->stamp != stamp_in(nd.expect) || value.is(T_UNSET)) return false;
  const Cell* els = ps->cells();
  const u32 at = u32(nd.cell.series_index()), len = ps->length();
  if (at + 1 >= len) return false;
  const Cell* cur = bound_value(els + at);
  if (!cur) return false;
  u32 holder_events = 0;
  for (u32 i = at + 1;; i++) {
    const Cell& el = els[i];
    if (i + 1 == len && !cur->is(T_OBJECT)) {
      // The last step into a block or a map, as its own path step sets it
      // (a handler of the object holding it hears through that step).
      if (holder_events) return false;
      return cur->is(T_MAP) ? set_map_word(*cur, el, value) : set_block_element(*cur, el, value);
    }
    if (!cur->is(T_OBJECT) || !el.is(T_WORD)) return false;
    const Cell obj = *cur;
    const mem::Node ctx = obj.object_context();
    const i32 index = field(obj, el, nd.block + (i - at - 1));
    if (index < 0) return false;
    if (i + 1 == len) {
      if (holder_events || obj.object_events() || context::on_stack(ctx) || words::spells(el.word_symbol(), w::self))
        return false;
      Cell word = el;
      word.set_word_binding(ctx, index);
      context::set_in(&word, &value, ctx, false);
      return true;
    }
    cur = context::value_at(ctx, u32(index));
    if (!cur) return false;
    holder_events = obj.object_events();
  }
}

// The same for a set-path of a word and one step, its two cells kept in
// the form as a path's read keeps them (path_step). First its common case,
// on few registers: an object's field at a site that proved it for the
// object's shape (never self's: field_index), with no handler to hear it.
bool Run::set_step(const Node& nd, const Cell& value) const {
  if (ZOT_UNLIKELY(stamp_of(nd.cell.series_node()) != stamp_in(nd.expect)) || value.is(T_UNSET)) return false;
  const Cell* const head = bound_value(f.lits.data() + nd.index);
  if (!head) return false;
  if (head->is(T_OBJECT) && !head->object_events()) {
    const mem::Node ctx = head->object_context();
    const i32 index = object::shaped_index(ctx, &f.sites[nd.block]);
    if (index >= 0 && !context::on_stack(ctx)) {
      context::store_at(ctx, u32(index), &value);
      return true;
    }
  }
  return set_step_out(nd, head, value);
}

ZOT_NOINLINE bool Run::set_step_out(const Node& nd, const Cell* head, const Cell& value) const {
  const Cell& el = f.lits[nd.index + 1];
  if (!head->is(T_OBJECT))
    return head->is(T_MAP) ? set_map_word(*head, el, value, &f.sites[nd.block]) : set_block_element(*head, el, value);
  if (!el.is(T_WORD)) return false;
  const Cell obj = *head;
  const mem::Node ctx = obj.object_context();
  const i32 index = field(obj, el, nd.block);
  if (index < 0 || obj.object_events() || context::on_stack(ctx) || words::spells(el.word_symbol(), w::self))
    return false;
  Cell word = el;
  word.set_word_binding(ctx, index);
  context::set_in(&word, &value, ctx, false);
  return true;
}

// The same in flat code, which runs on without looking at its blocks or
// its checked words again: into a block none of the form's own code, a
// map's live value under a word key, or an object's field of a plain value
// set to a plain value (so that no word's function or op! changes under
// checks made already, as fSetOther). A poke or a map's set starts another
// pure computation for the checks of pure bodies (g_pure_run); a field's
// set changes nothing they look at.
bool Run::set_step_flat(const Node& nd, const Cell& value) const {
  if (ZOT_UNLIKELY(stamp_of(nd.cell.series_node()) != stamp_in(nd.expect)) || value.is(T_UNSET)) return false;
  const Cell* const kept = f.lits.data() + nd.index;
  const Cell* const head = bound_value(kept);
  if (!head) return false;
  if (head->is(T_OBJECT)) return set_field_flat(nd, *head, kept[1], value);
  g_pure_run++;
  if (ZOT_LIKELY(head->is(T_BLOCK)))
    return !holds_own_code(head->series_node()) && set_block_element(*head, kept[1], value);
  if (head->is(T_MAP)) return set_map_word(*head, kept[1], value, &f.sites[nd.block]);
  return false;
}

// An object's field by the site's shape (one compare), else found by its
// word as the walk finds it (never self: a set of it is an error), stored
// when no change handler hears of it and the values are on the heap.
ZOT_INLINE bool Run::set_field_flat(const Node& nd, const Cell& obj, const Cell& el, const Cell& value) const {
  if (obj.object_events() || !plain_value(&value)) return false;
  const mem::Node ctx = obj.object_context();
  const Cell* const c = context::ctx_cell(ctx);
  if ((c->header & (context::kKindMask | context::kStackValues)) != u32(context::kObject) << context::kKindShift)
    return false;
  i32 index = object::shaped_index(ctx, &f.sites[nd.block]);
  if (ZOT_UNLIKELY(index < 0)) {
    if (!el.is(T_WORD) || words::spells(el.word_symbol(), w::self)) return false;
    if ((index = field_found(obj, el, nd.block)) < 0) return false;
  }
  Cell* const slot = mem::series_of(c->context_values())->cells() + index;
  if (!plain_value(slot)) return false;
  context::word_at(ctx, u32(index))->header |= context::kWordStored;
  *slot = value;
  return true;
}

// The same of a set-path of a word and a get-word into a block, the two
// words' values read already (fSetElement): the path's cells checked.
bool Run::set_element_flat(const Node& nd, const Cell& value, const Cell& head, const Cell& index) const {
  return stamp_of(nd.cell.series_node()) == stamp_in(nd.expect) && head.is(T_BLOCK) &&
         !holds_own_code(head.series_node()) && poke_in_place(head, index, value);
}

// A simple block's set-path root: its pure value, set as flat code sets it.
ZOT_NOINLINE bool Run::set_simply(const Node& nd, Cell* v) const {
  const u32 k = kid(nd, 0);
  return pure(node(k).op == kPure ? kid(node(k), 0) : k, v) && set_step_flat(nd, *v);
}

// A block's element at an integer or a get-word's integer, set in place
// when it is there (as poke sets it); false for the walk (its errors).
ZOT_INLINE bool Run::set_block_element(const Cell& b, const Cell& el, const Cell& value) const {
  if (!b.is(T_BLOCK)) return false;
  const Cell* k = &el;
  if (el.is(T_GET_WORD) && !(k = bound_value(&el))) return false;
  return poke_in_place(b, *k, value);
}

// A map's live value under a word key, replaced in place as the map's own
// set replaces it; a key to add or revive is the walk's.
bool Run::set_map_word(const Cell& m, const Cell& el, const Cell& value, actions::FieldSite* site) {
  if (!el.is(T_WORD)) return false;
  Cell* c = const_cast<Cell*>(map_word_value(m, el, site));
  if (!c) return false;
  *c = value;
  clear_new_line(c);
  return true;
}

// A set-path: its value evaluated in the frame the walker gives it, then
// set by the path's walk (field sites, change handlers and all).
u32 Run::set_path(const Node& nd, u32 flags) const {
  (void)flags;
  if (nd.block2) {
    const u32 k = kid(nd, 0);
    Cell v;
    if (pure_or_tree(node(k).op) && pure(node(k).op == kPure ? kid(node(k), 0) : k, &v)) {
      if (nd.index != kNoCode ? set_step(nd, v) : set_fields(nd, v)) {
        ZOT_FUZZ_STEP();
        stack::push(&v);
        return nd.end;
      }
      return path_set(nd, &v);
    }
  }
  return path_set(nd, nullptr);
}

// A set-path's own set in the set-path frame, of its value (computed: the
// pure value the set in place did not take, not computed again, as
// nothing it computed can be seen).
ZOT_NOINLINE u32 Run::path_set(const Node& nd, const Cell* computed) const {
  Cell* const t0 = stack::g_top;
  const Cell path = nd.cell;
  stack::push_interpreted_native_frame(words::word(w::set_path));
  u32 p;
  if (computed) {
    stack::push(computed);
    p = node(kid(nd, 0)).end;
  } else {
    p = expression(kid(nd, 0), 0);
    if (ZOT_UNLIKELY(runtime::pending())) return p;
  }
  const Cell value = *stack::top_value();
  eval_path(&path, code, p, end, false, &value);
  if (ZOT_UNLIKELY(runtime::pending())) return p;
  stack::pop_frame();
  *t0 = value;
  stack::g_top = t0 + 1;
  return p;
}

// A paren: a pure one's value, else its expressions run as the walker runs
// a paren, without a frame (counted against the call stack's limit), Near
// naming them, its cell holding its block meanwhile.
u32 Run::paren(const Node& nd, u32 flags) const {
  const Block& b = f.blocks[nd.block];
  if (ZOT_UNLIKELY(stale_block(b))) return walk(nd.pos, flags | kExprNoInfix);
  if (ZOT_UNLIKELY(!room(b))) {
    const WalkHere walk;
    return this->walk(nd.pos, flags | kExprNoInfix);
  }
  if (b.single_pure) {
    Cell v;
    if (sub(b).pure_here(kid(node(f.roots[b.root]), 0), &v)) {
      stack::push(&v);
      return nd.end;
    }
  }
  if (ZOT_UNLIKELY(stack::g_ctop + g_bare_parens >= stack::g_call_limit) || ZOT_UNLIKELY(stack::machine_stack_low()))
    stack::overflow();
  Cell* const t0 = stack::push(&b.cell);
  if (!b.nroots) {
    set_unset(t0);
    return nd.end;
  }
  struct Counted {
    Counted() { g_bare_parens++; }
    ~Counted() { g_bare_parens--; }
  } counted;
  NearGuard near;
  if (!b.library) g_near = b.cell;
  // Compiled whole and its stamp standing: its length is its end.
  const Run in{f, t0, b.end, b.stamp, nodes, kids};
  if (!in.block_roots(b, t0 + 1)) return nd.end;
  *t0 = stack::g_top[-1];
  stack::g_top = t0 + 1;
  return nd.end;
}

// ---- blocks

// The block's roots from root from on, after its code failed in that
// root: a pure tree there is its twin's or the walker's at once (computed
// again, it would fail again), then the rest as roots_here runs them.
ZOT_NOINLINE bool Run::failed_root(const Block& b, Cell* mark, u32 from) const {
  if (from >= b.nroots || g_tracing || node(f.roots[b.root + from]).op != kPure) return roots_here(b, mark, from);
  const Node& nd = node(f.roots[b.root + from]);
  if (!b.library) g_near.set_series_index(i32(nd.pos));
  ZOT_FUZZ_STEP();
  stack::g_top = mark;
  const u32 p = ZOT_UNLIKELY(nd.index) ? twin(nd.index, 0) : walk(nd.pos, 0);
  if (ZOT_UNLIKELY(runtime::pending())) return false;
  return after_root(b, nd, from, p, mark);
}

// After root `root` of block b, run off the form's roads and ended at p:
// roots_here's look after a root (written out there, where its loop keeps it
// inline), then the block's roots after it.
ZOT_NOINLINE bool Run::after_root(const Block& b, const Node& nd, u32 root, u32 p, Cell* mark) const {
  if (ZOT_UNLIKELY(g_tracing)) {
    // Tracing switched on: the expression is seen to end, the rest is the
    // walker's.
    if (traced(code)) {
      const Cell v = stack::g_top[-1];
      fire(kEvExpr, code, i32(p), nullptr, &v);
    }
    return p >= end || walk_rest(p, end, b.library, mark);
  }
  if (p != nd.end || stale_block(b)) {
    if (p >= end) return true;
    const u32 length = view_of(code->series_node()).length;
    const u32 e = length < end ? length : end;
    return p >= e || walk_rest(p, e, b.library, mark);
  }
  return roots_here(b, mark, root + 1);
}

// The one root of block b (block_roots) ended off its common road, at p:
// what roots_here does after such a root.
ZOT_NOINLINE bool Run::root_ended(const Block& b, const Node& nd, u32 p, Cell* mark) const {
  if (leaves_infix(nd.op) && (p != nd.end || nd.follow || stale_block(b)) && op_follows(p)) {
    p = hand_infix(p, mark);
    if (ZOT_UNLIKELY(runtime::pending())) return false;
  }
  return after_root(b, nd, 0, p, mark);
}

bool Run::roots_here(const Block& b, Cell* mark, u32 from) const {
  // (The form does not change while it runs.)
  const u32* const roots = f.roots.data() + b.root;
  const u32 nroots = b.nroots;
  const bool library = b.library;
  for (u32 i = from; i < nroots; i++) {
    const u32 root = roots[i];
    const Node& nd = node(root);
    if (!library) g_near.set_series_index(i32(nd.pos));
    ZOT_FUZZ_STEP();
    stack::g_top = mark;
    // expression(), its look for an operator after the root made only off
    // the common road (the block is the code this run runs: stale() is
    // stale_block(b)).
    u32 p = exec(root, 0);
    if (ZOT_UNLIKELY(runtime::pending())) return false;
    // On course: a word after the root is looked at only by a kind that
    // leaves an operator to its caller (most roots have one after them);
    // a global word's value read in its slot, the code as compiled.
    if (ZOT_LIKELY(p == nd.end && !g_tracing && !stale_block(b)) &&
        (ZOT_LIKELY(!nd.follow) || !leaves_infix(nd.op) || !op_after_root(b.root + i, p)))
      continue;
    if (leaves_infix(nd.op) && (p != nd.end || nd.follow || stale_block(b)) && op_follows(p)) {
      p = hand_infix(p, mark);
      if (ZOT_UNLIKELY(runtime::pending())) return false;
    }
    if (ZOT_UNLIKELY(g_tracing)) {
      // Tracing switched on: the expression is seen to end, the rest is
      // the walker's.
      if (traced(code)) {
        const Cell v = stack::g_top[-1];
        fire(kEvExpr, code, i32(p), nullptr, &v);
      }
      return p >= end || walk_rest(p, end, b.library, mark);
    }
    if (ZOT_UNLIKELY(p != nd.end || stale_block(b))) {
      if (p >= end) return true;
      const u32 length = view_of(code->series_node()).length;
      const u32 e = length < end ? length : end;
      return p >= e || walk_rest(p, e, b.library, mark);
    }
  }
  if (b.end < end) return walk_rest(b.end, end, b.library, mark);
  return true;
}

// rest_of_block of a block of one root from its start: that root with no
// loop around it (block_roots).
ZOT_INLINE void Run::one_root(const Block& b, bool round) const {
  if (round) {
    // This run is the round's own (round_here): nothing to build again.
    NearGuard near;
    if (!b.library) g_near = b.cell;
    block_roots(b, stack::g_base);
    return;
  }
  // Held for the collector: the code it runs may drop every other reference.
  Rooted held(b.cell);
  stack::clear_frame();
  one_root_in(b, &held);
}

// The same on code, the block's cell held.
ZOT_INLINE void Run::one_root_in(const Block& b, const Cell* code) const {
  NearGuard near;
  if (!b.library) g_near = *code;
  const Run in{f, code, view_of(b.node).length, b.stamp, nodes, kids};
  in.block_roots(b, stack::g_base);
}

bool Run::block_here(const Block& b, bool checked) const { return here(b, checked, false); }

ZOT_INLINE bool Run::round_here(const Block& b, bool checked) const { return here(b, checked, true); }

// A compiled loop's round (FormRounds, on the rounds' own run): as
// loop_round's, the block's stamp looked at first.
bool Run::loop_round_here(const Block& b, bool checked) const {
  if (ZOT_UNLIKELY(stale_block(b))) return block_here(b, checked);
  return here(b, checked, true);
}

// Its one root as one_root runs a round's; a stale block or tracing take
// loop_round_here's roads.
void Run::loop_one_root(const Block& b) const {
  if (ZOT_UNLIKELY(stale_block(b) || g_tracing)) {
    loop_round_here(b, false);
    return;
  }
  ZOT_FUZZ_STEP();
  if (ZOT_UNLIKELY(platform::interrupt_requested()) && !b.library) halt_on_interrupt();
  one_root(b, true);
}

namespace {

// A root's run as exec_here runs it, chosen once for a row of rounds by its
// node's kind (ZOT_ROOT_RUNS): each round calls it through the pointer, not
// through a look at the kind. (The kinds exec_here runs in place take exec,
// and count their road there.)
using RootRun = u32 (*)(const Run&, const Node&, u32);
RootRun root_run_of(u8 op) {
  switch (op) {
#define ZOT_RUN_OF(run, ...) \
  ZOT_CASES(__VA_ARGS__)      \
  return [](const Run& r, const Node& nd, u32) { return ZOT_ROAD(kEffectNode), r.run(nd, 0); };
#define ZOT_RUN_BY_EXEC(run, ...)
    ZOT_ROOT_RUNS(ZOT_RUN_OF, ZOT_RUN_BY_EXEC)
#undef ZOT_RUN_BY_EXEC
#undef ZOT_RUN_OF
    default:
      return [](const Run& r, const Node&, u32 n) { return r.exec(n, 0); };
  }
}

}  // namespace

// Rounds *i to n of a counted loop whose block is one root of effects, in a
// row, each as loop_one_root runs it (the word, if any, set to the count in
// its cell first): the call and the Near kept around a round paid once for
// the row, the root's node and Near's position read once. It stops after a
// round that is not normal; false when round *i is to take loop_one_root's
// own road (a stale block, tracing, Ctrl+C, a form let go, a word not held
// in place).
bool Run::loop_one_rounds(const Block& b, const Cell* word, i64& i, i64 n, LoopStep* step) const {
#ifdef ZOT_FUZZING
  return false;  // (the fuzz build counts steps round by round)
#endif
  // (The form does not change while it runs.)
  const u32 root = f.roots[b.root];
  const Node& nd = node(root);
  // Where a round that needs no root_ended stops: none for a root whose end
  // is looked at for an operator, or a block the code goes on past.
  const u32 plain_end = !nd.follow && b.end >= end ? nd.end : kNoCode;
  // Near at the root, kept as two words: stored each round in two moves.
  u64 at[2];
  {
    Cell c = b.cell;
    c.set_series_index(i32(nd.pos));
    std::memcpy(at, &c, sizeof at);
  }
  const bool named = !b.library;
  const RootRun run_root = root_run_of(nd.op);
  NearGuard near;
  LoopStep st = LoopStep::kNormal;
  // The count kept here, not through i, until the row ends.
  const i64 first = i;
  i64 k = first;
  // The last round's root ended on course, its block current, untraced:
  // nothing but the count's store (into a word's cell, never the block's)
  // has run since, so neither is looked at again.
  bool held = false;
  while (k <= n) {
    // (Found each round: the body may move the word's cell.)
    Cell* counter = nullptr;
    if (word && !(counter = in_place_cell(*word))) break;
    if (ZOT_UNLIKELY(!held && (stale_block(b) || g_tracing)) ||
        ZOT_UNLIKELY(f.retired || platform::interrupt_requested()))
      break;
    if (counter) set_count(counter, k);
    held = false;
    // (Between rounds nothing but the count's store runs: Near stays the
    // block's until the row ends.) The root as block_roots runs it.
    st = loop_round_of([&] {
      if (named) std::memcpy(&g_near, at, sizeof at);
      Cell* const mark = stack::g_base;
      const u32 p = run_root(*this, nd, root);
      if (ZOT_UNLIKELY(runtime::pending())) return;
      if (ZOT_LIKELY(p == plain_end && !g_tracing && !stale_block(b))) held = true;
      else root_ended(b, nd, p, mark);
    });
    k++;
    if (st != LoopStep::kNormal) break;
  }
  i = k;
  *step = st;
  return k != first;
}

// Block b's lead of sets in place by its flat code, as a simple block's
// code runs them: the root the rest starts from (the one after them, or
// the one the code failed in).
ZOT_INLINE u32 Run::after_lead(const Block& b) const {
  u32 from = 0;
  Cell v;
  if (sub(b).flat(b.lead_code, &v, &from)) return b.lead;
  ZOT_ROAD(kHandRoot);
  return from;
}

// A round of a block of roots of effects as here() runs a round's: its
// lead of sets by its flat code, then its roots from the one after (or the
// one that code failed in).
ZOT_INLINE void Run::roots_round(const Block& b) const {
  const u32 from = b.lead_code != kNoCode ? after_lead(b) : 0;
  stack::clear_frame();
  if (!b.library) g_near = b.cell;
  roots_here(b, stack::g_base, from);
}

// Rounds *i to n of a counted loop whose block is several roots of effects,
// in a row, the word, if any, set to the count in its cell first: the calls
// and looks around a round paid once for the row. It stops after a round
// that is not normal; false when round *i is to take loop_round_here's road
// (a stale block, tracing, Ctrl+C, a form let go, a word not held in place).
bool Run::loop_roots_rounds(const Block& b, const Cell* word, i64& i, i64 n, LoopStep* step) const {
#ifdef ZOT_FUZZING
  return false;  // (the fuzz build counts steps round by round)
#endif
  NearGuard near;
  LoopStep st = LoopStep::kNormal;
  const i64 first = i;
  i64 k = first;
  while (k <= n) {
    // (Found each round: the body may move the word's cell.)
    Cell* counter = nullptr;
    if (word && !(counter = in_place_cell(*word))) break;
    if (ZOT_UNLIKELY(stale_block(b) || g_tracing || f.retired || platform::interrupt_requested())) break;
    if (counter) set_count(counter, k);
    st = loop_round_of([&] { roots_round(b); });
    k++;
    if (st != LoopStep::kNormal) break;
  }
  i = k;
  *step = st;
  return k != first;
}

WhileAt Run::while_roots_rounds(const Block& c, const Block& b, LoopStep* step) const {
#ifdef ZOT_FUZZING
  return WhileAt::kNothing;
#endif
  // The body's own run, as a loop round's: its end the block's length.
  const Run rb{f, &b.cell, view_of(b.node).length, b.stamp, nodes, kids};
  WhileAt at = WhileAt::kNothing;
  *step = LoopStep::kNormal;
  while (ZOT_LIKELY(!stale_block(c) && !stale_block(b) && !g_tracing && !f.retired &&
                    !platform::interrupt_requested())) {
    // The condition as a round of its flat code (it cannot raise, nor
    // break or continue); the root it failed in starts the full road.
    stack::clear_frame();
    Cell v;
    u32 from = 0;
    if (ZOT_UNLIKELY(!flat(c.code, &v, &from))) {
      ZOT_ROAD(kHandRoot);
      *step = loop_round_of([&] { round_rest(c, from); });
      return WhileAt::kCondition;
    }
    stack::set_only_result(&v);
    // Not true, or the body's checks fail now: the caller goes on from
    // the value.
    if (ZOT_UNLIKELY(v.is(T_UNSET) || logic::is_false(&v) || stale_block(b) || f.retired ||
                     platform::interrupt_requested()))
      return WhileAt::kCondition;
    *step = loop_round_of([&] {
      NearGuard near;
      rb.roots_round(b);
    });
    at = WhileAt::kBody;
    if (*step != LoopStep::kNormal) break;
  }
  return at;
}

// A simple block's roots from *from on, on this block's run, each by its
// own road, the last value into *v; false at the first that is not so now
// (*from then). Values and sets in place only: nothing can fail, run or be
// seen meanwhile, so neither Near nor a holder is needed.
ZOT_INLINE bool Run::simple_roots(const Block& b, Cell* v, u32* from) const {
  u32 i = *from;
  for (; i < b.nroots; i++) {
    const Node& nd = node(f.roots[b.root + i]);
    if (nd.op == kPure     ? !pure(kid(nd, 0), v)
        : nd.op == kPoke ? !poked(nd, v)
        : nd.op == kSetPath ? !set_simply(nd, v)
                         : !stored(f.roots[b.root + i], v) || v->is(T_UNSET))
      break;
  }
  *from = i;
  return i == b.nroots;
}

// A simple block whole, by its flat code when it has some, else root by
// root (simple_roots); false where it stopped (*from: that root).
bool Run::simply(const Block& b, Cell* v, u32* from) const {
  if (b.simple_flat()) return flat(b.code, v, from);
  return simple_roots(b, v, from);
}

ZOT_INLINE bool Run::here(const Block& b, bool checked, bool round) const {
  if (ZOT_UNLIKELY(g_tracing)) {
    // Traced, the walker's road brings the block's events.
    eval_block_here(&b.cell);
    return false;
  }
  ZOT_FUZZ_STEP();
  if (ZOT_UNLIKELY(platform::interrupt_requested()) && !b.library) halt_on_interrupt();
  // A round comes from loop_round, which found the block current just now.
  if (!round && ZOT_UNLIKELY(stale_block(b))) {
    eval_block_here_in_full(Cell(b.cell), b.start);
    return false;
  }
  u32 from = 0;
  if (b.simple_flat()) {
    // The same by its flat code: the root it failed in starts the full road.
    Cell v;
    if (sub(b).flat(checked ? b.unchecked : b.code, &v, &from)) {
      stack::set_only_result(&v);
      return true;
    }
    ZOT_ROAD(kHandRoot);
  } else if (b.simple) {
    // Values and sets in place only: nothing can fail, run or be seen
    // meanwhile, so neither Near nor a holder is needed. A root that is not
    // so now starts the full road from there.
    Cell v;
    if (sub(b).simple_roots(b, &v, &from)) {
      stack::set_only_result(&v);
      return false;
    }
    ZOT_ROAD(kHandRoot);
  } else if (b.nroots == 1) {
    // A block of one root (most are). A round's frame: nothing ran since
    // loop_round_of emptied it.
    one_root(b, round);
    return false;
  } else if (b.lead_code != kNoCode) {
    from = after_lead(b);
  }
  // A round's block is held by the loop's argument: no holder of its own.
  if (round) {
    stack::clear_frame();
    rest_of_block(b, from, nullptr, true);
  } else {
    rest_of_block(b, from);
  }
  return false;
}

ZOT_NOINLINE void Run::rest_here(const Block& b, u32 from) const { rest_of_block(b, from); }
ZOT_NOINLINE void Run::rest_resumed(const Block& b, u32 from, const Resume& inner) const {
  rest_of_block(b, from, &inner);
}

// The rest of a round of block b from its root `from` on by the full road
// (a switch's round that its flat code did not take whole).
ZOT_NOINLINE void Run::round_rest(const Block& b, u32 from) const {
  stack::clear_frame();
  rest_of_block(b, from, nullptr, true);
}

// Block b's lead code stopped inside its switch's case, at the case's root
// `from`: the switch's cells stand from the frame's base (switch_case laid
// them), so its frames are pushed there and the case goes on in them, then
// the block's roots after the switch, as roots_here runs them.
ZOT_NOINLINE void Run::case_failed(const Block& b, u32 from, const Resume* inner) const {
  Rooted held(b.cell);
  NearGuard near;
  if (!b.library) g_near = held;
  const Run in{f, &held, view_of(b.node).length, b.stamp};
  const Node& nd = node(f.roots[b.root + b.lead]);
  if (!b.library) g_near.set_series_index(i32(nd.pos));
  Cell* const mark = stack::g_base;
  ZOT_ASSERT(stack::g_top == mark + 4);
  const u32 p = in.case_rest(nd, f.blocks[g_case_block], mark, from, inner);
  if (ZOT_UNLIKELY(runtime::pending())) return;
  in.after_root(b, nd, b.lead, p, mark);
}

ZOT_INLINE void Run::rest_of_block(const Block& b, u32 from, const Resume* inner, bool round) const {
  if (round) {
    // This run is the round's own (round_here), its end the block's length.
    NearGuard near;
    if (!b.library) g_near = b.cell;
    return roots_from(b, from, inner);
  }
  // Held for the collector: the code it runs may drop every other reference.
  Rooted held(b.cell);
  stack::clear_frame();
  rest_in(b, from, inner, &held);
}

// The same on code, the block's cell held.
ZOT_INLINE void Run::rest_in(const Block& b, u32 from, const Resume* inner, const Cell* code) const {
  NearGuard near;
  if (!b.library) g_near = *code;
  const Run in{f, code, view_of(b.node).length, b.stamp, nodes, kids};
  in.roots_from(b, from, inner);
}

// The roots of block b from `from` on, this run the block's (its end the
// block's length), in the frame: a top block (a loop native's body) may be
// compiled in part, even to none of its expressions: the walker takes the rest.
ZOT_INLINE void Run::roots_from(const Block& b, u32 from, const Resume* inner) const {
  if (inner) {
    resume_root(b, from, *inner, stack::g_base);
  } else if (b.nroots || b.end < end) {
    roots_here(b, stack::g_base, from);
  } else {
    set_unset(stack::g_base);
    stack::g_top = stack::g_base + 1;
  }
}

// ---- the records

bool g_enabled = true;

namespace {

constexpr u32 kStartsKept = 8;  // starts of one series with records: past them the oldest goes
u32 g_free_entry = 0;           // the first free record (0: none)

void free_entry(u32 i);

// A copy leaves its group (it changed, or runs otherwise than as its
// function's body); a group whose body died goes with its last copy.
void leave_group(Entry& e) {
  const u32 gi = e.group;
  e.group = 0;
  Entry& g = g_entries[gi];
  if (--g.members == 0 && g.start == kOrphan) free_entry(gi);
}

void free_entry(u32 i) {
  Entry& e = g_entries[i];
  if (e.start == kGroup && e.members) {
    // Its body died (or lost the record): the copies keep its form.
    e.start = kOrphan;
    e.next = 0;
    return;
  }
  if (e.group) leave_group(e);
  Entry& again = g_entries[i];
  retire(again.form);
  again = Entry{};
  again.next = g_free_entry;
  g_free_entry = i;
}

// A new record for the block's series at start, first of the series' own.
u32 new_entry(mem::Node node, u32 start, mem::Stamp stamp) {
  u32 i = g_free_entry;
  if (i) {
    g_free_entry = g_entries[i].next;
  } else {
    i = u32(g_entries.size());
    g_entries.emplace_back();
  }
  mem::Series* s = mem::series_of(node);
  // A series run from many starts keeps the latest few.
  u32 kept = 0;
  for (u32 at = s->forms, before = 0; at; before = at, at = g_entries[at].next) {
    if (++kept < kStartsKept) continue;
    g_entries[before].next = 0;
    for (u32 k = at; k;) {
      const u32 next = g_entries[k].next;
      free_entry(k);
      k = next;
    }
    break;
  }
  g_entries[i] = Entry{node, start, stamp, 0, s->forms, nullptr};
  s->forms = i;
  return i;
}

// Record i taken off series s's list and freed.
void drop_entry(mem::Series* s, u32 i) {
  u32* link = &s->forms;
  while (*link != i) link = &g_entries[*link].next;
  *link = g_entries[i].next;
  free_entry(i);
}

// A form made from a copy that its group's other copies can run: it names
// no block but the copy's and its parens (each found in the copy at its
// place: gCopyStamp checks), reads or sets the words of the
// copy's object and function only by kWord, kGetWord and kSetOther (read in
// the running copy's object) and by slots, and holds no literal the copy
// has a copy of. Its checks of stamps are set to be made on each copy's.
bool shareable(Form& f, const Entry& from) {
  if (f.second != kNoCode || !f.lits.empty()) return false;
  const Block& top = f.blocks[0];
  for (const Block& b : f.blocks)
    if (b.stamp != from.stamp) return false;  // the copy changed inside since
  std::vector<u32> paren_at(f.blocks.size(), 0);
  const CodeView code = view_of(top.node);
  for (const Node& n : f.nodes) {
    switch (n.op) {
      case kIf: case kUnless: case kEither: case kWhile: case kLoop: case kRepeat: case kUntil: case kForever:
      case kForeach:
      case kParen: case kAllRun: case kAnyRun: case kReduceRun: case kCase: case kArm: case kSwitch: case kAll:
      case kAny: case kPureIf: case kPath: case kSetPath: case kCallPath: case kCallField: case kPathPure:
      case kInline: case kPoke:  // (poking in place looks for its form's own blocks, not a copy's)
        return false;
      case kPureParen:
        // A paren of the top block, at its place there.
        if (n.pos >= code.length || !code.cells[n.pos].is(T_PAREN) ||
            code.cells[n.pos].series_node() != f.blocks[n.block].node || paren_at[n.block])
          return false;
        paren_at[n.block] = n.pos + 1;
        break;
      case kLit:
        if (is_any_block(n.cell.type())) return false;
        break;
      case kSetLocal:
        // A value that is no pure tree may be stored by the set's word, the
        // form's copy's, which names the slot of another copy's function.
        if (!n.pure_kids) return false;
        break;
      default:
        break;
    }
    if (!is_any_word(n.cell.type())) continue;
    const mem::Node ctx = n.cell.word_context();
    if (ctx == from.self && n.op != kWord && n.op != kGetWord && n.op != kSetOther) return false;
    if (ctx == from.fn && n.op != kLocal && n.op != kSetLocal) return false;
  }
  for (u32 b = 1; b < f.blocks.size(); b++)
    if (!paren_at[b]) return false;
  for (const Flat& in : f.flat)
    if (in.op == fCallPure) return false;
  for (Guard& g : f.guards) {
    if (g.kind != gStamp) continue;
    u32 b = 0;
    while (b < f.blocks.size() && f.blocks[b].node != g.a) b++;
    if (b == f.blocks.size()) return false;
    g.kind = gCopyStamp;
    g.a = paren_at[b];
  }
  // A stamp checked inline becomes a copy's, still read inline.
  for (Flat& in : f.flat)
    if (in.op == fCheckStamp) in.op = fCheckCopyStamp;
  return true;
}

}  // namespace

void forget_forms(u32 record) {
  for (u32 i = record; i;) {
    const u32 next = g_entries[i].next;
    free_entry(i);
    i = next;
  }
}

void body_copied(const Cell& origin, const Cell& copy, mem::Node from_fn, mem::Node self, mem::Node fn,
                 const CopiedAlike* alike) {
  if (!g_enabled || !self || !fn) return;
#ifdef ZOT_CHECKS
  if (alike) {
    // What the making found is what comparing them finds.
    mem::Node learned = 0;
    mem::Stamp one = 0;
    bool none_marked = false;
    ZOT_ASSERT(copied_alike(origin, copy, &learned, true, from_fn, self, fn, &one, 0, &none_marked));
    ZOT_ASSERT(learned == alike->from_self && one == alike->same);
  }
#endif
  // The group of the copies of the origin as it is now (its series all at
  // one stamp, the group's), copied alike; else a new one.
  const mem::Node on = origin.series_node();
  mem::Series* os = mem::series_of(on);
  Entry* g = entry_of(os, kGroup);
  mem::Node from_self = g ? g->fn : 0;
  mem::Stamp same = 0;
  // The copy's series take their stamp (one of their own, see below) in
  // the walk that compares them, when they can, or here when its making
  // compared them.
  mem::Stamp mark = mem::g_stamp++;
  bool marked = false;
  if (alike) {
    from_self = alike->from_self;
    same = alike->same;
    marked = true;
    for (u32 k = 0; k < alike->series_n; k++) {
      mem::Series* s = mem::series_of(alike->series[k]);
      if (s->stamp >= mark) marked = false;
      else mem::set_stamp(s, mark);
    }
  }
  const bool joins =
      g && (alike ? from_self == g->fn
                  : copied_alike(origin, copy, &from_self, false, from_fn, self, fn, &same, mark, &marked)) &&
      same && same == g->stamp;
  if (!joins) {
    if (!alike) {
      from_self = 0;
      mark = mem::g_stamp++;
      if (!copied_alike(origin, copy, &from_self, true, from_fn, self, fn, &same, mark, &marked)) return;
    }
    // The origin as the group took it, copied otherwise (the object has
    // other words): a block of its own.
    if (g && same && same == g->stamp) return;
    if (!same) same = stamp_alike(origin);
    // The copies taken before keep theirs.
    if (g) drop_entry(os, u32(g - g_entries.data()));
    g = &g_entries[new_entry(on, kGroup, same)];
    g->fn = from_self;
  }
  const u32 gi = u32(g - g_entries.data());
  g->members++;
  // The copy's series, at one stamp of their own: a change of any of them
  // is a change of the copy.
  const mem::Stamp stamp = marked ? mark : stamp_alike(copy);
  const mem::Node cn = copy.series_node();
  Entry& e = g_entries[new_entry(cn, u32(copy.series_index()), stamp)];
  e.group = gi;
  e.self = self;
  e.fn = fn;
}

void spec_rebound(const Cell& spec, mem::Node self, mem::Stamp before, mem::Stamp after) {
  if (!g_enabled || spec.series_index() < 0) return;
  const mem::Node node = spec.series_node();
  const u32 pos = u32(spec.series_index());
  mem::Series* s = mem::series_of(node);
  Entry* g = entry_of(s, kGroup);
  Entry* m = entry_of(s, pos);
  if (g && g->stamp == before) {
    // The spec as the group last saw it, bound again: the same group,
    // unless its form was found not to serve (then a block of its own).
    const u32 gi = u32(g - g_entries.data());
    if (g->runs == kNoForm) {
      g->stamp = after;
      return;
    }
    if (m && m->group == gi && m->stamp == before && m->fn == g_places.fn_ctx) {
      g->stamp = after;
      m->stamp = after;
      m->self = self;
      return;
    }
  }
  // A group begins: the spec from now on, alike but for its object.
  if (m && m->group) leave_group(*m);
  if (g) drop_entry(s, u32(g - g_entries.data()));
  const u32 gi = new_entry(node, kGroup, after);
  Entry* e = entry_of(mem::series_of(node), pos);
  if (!e) {
    e = &g_entries[new_entry(node, pos, after)];
  } else {
    retire(e->form);
    e->form = nullptr;
    e->runs = 0;
    e->stamp = after;
  }
  // (A record may have gone to keep the series' starts few.)
  if (entry_of(mem::series_of(node), kGroup) != &g_entries[gi]) return;
  g_entries[gi].members = 1;
  e->group = gi;
  e->self = self;
  e->fn = g_places.fn_ctx;
}

void clear() {
  // (Without the collector's word of dead series, a record's node may be
  // free or another series' now.)
  for (u32 i = 1; i < g_entries.size(); i++)
    if (g_entries[i].node && mem::node_in_use(g_entries[i].node)) mem::series_of(g_entries[i].node)->forms = 0;
  for (Entry& e : g_entries) retire(e.form);
  g_entries.assign(1, Entry{});
  g_free_entry = 0;
  g_forms_lived = g_forms_made = 0;
  g_forms_survive = kSurviveFirst;
  count_runs_due();
}

namespace {

// The form holds the block second as it is now (Form::second).
bool holds_second(const Form& f, const Cell& second) {
  if (f.second == kNoCode) return false;
  const Block& b = f.blocks[f.second];
  return b.node == second.series_node() && b.start == u32(second.series_index()) && b.stamp == stamp_of(b.node);
}

// A copy's run of its group's form (Run::self_from, self_to), at the
// copy's stamp.
struct Share {
  mem::Node from = 0, to = 0;
  mem::Stamp stamp = 0;
};

// The form of copy e's group, made now when due (the group's copies have
// run often enough, counted in its record). Null when there is none yet,
// or the copy runs otherwise than as its function's body; a group whose
// form its copies cannot share lets its copies go (*left).
Form* group_form(Entry* e, const Cell* code, u32 pos, Share* share, bool* left) {
  if (e->fn != g_places.fn_ctx) return nullptr;
  const u32 at = u32(e - g_entries.data()), gi = e->group;
  Entry* g = &g_entries[gi];
  if (!g->form) {
    if (g->runs == kNoForm || ++g->runs < g_runs_due) {
      if (g->runs == kNoForm) {
        leave_group(*e);
        *left = true;
      }
      return nullptr;
    }
    const mem::Node node = code->series_node();
    const mem::Stamp stamp = e->stamp;
    Cell block = *code;
    block.set_series_index(i32(pos));
    Form* f = compile(block, g_places.fn_ctx, false);
    // Compiling may have made shapes, which may collect: the records are
    // found again.
    e = &g_entries[at];
    g = &g_entries[gi];
    if (e->node != node || e->start != pos || e->group != gi || stamp_of(node) != stamp || g->form) {
      free_form(f);
      return nullptr;
    }
    if (!f || !shareable(*f, *e)) {
      free_form(f);
      g->runs = kNoForm;
      leave_group(*e);
      *left = true;
      return nullptr;
    }
    if (ZOT_UNLIKELY(g_dump_forms)) dump_made(*f);
    g->form = f;
    g->self = e->self;
    g->fn = e->fn;
    count_form_made();
  }
  share->from = g->self;
  share->to = e->self;
  share->stamp = e->stamp;
  return g->form;
}

// A form the walker made of a block a loop native now runs as its body:
// made again as a loop's body when its top block is simple but has no flat
// code (one operation), so that its rounds run in a row by that code.
ZOT_INLINE bool relay_for_loop(const Form& f) {
  return !f.loop_laid && f.blocks[0].simple && !f.blocks[0].simple_flat();
}

// The form of the block from pos as it is now: its record's, or made now
// when due (the block has run often enough, counted in its record; a loop
// native's body has, and is compiled as one, with second when it is a
// while's condition). Null when there is none yet or the block gives none.
// kCopies: a copy in its group is answered by g_copy_mark, its record in
// g_copy_entry, for a run by its group's form (run_copy); else it has no
// form.
Form g_copy_mark;
Entry* g_copy_entry = nullptr;
template <bool kCopies = false>
ZOT_INLINE Form* form_of(const Cell* code, u32 pos, bool loop_body, const Cell* second = nullptr) {
  const mem::Node node = code->series_node();
  const mem::Series* s = mem::series_of(node);
  const mem::Stamp stamp = s->stamp;
  Entry* e = entry_of(s, pos);
  if (ZOT_UNLIKELY(!e)) {
    e = &g_entries[new_entry(node, pos, stamp)];
  } else if (ZOT_UNLIKELY(e->stamp != stamp)) {
    if (e->group) leave_group(*e);  // a copy changed: a block of its own now
    retire(e->form);
    e->form = nullptr;
    e->runs = 0;
    e->stamp = stamp;
  }
  if (ZOT_LIKELY(e->form != nullptr) && (!second || holds_second(*e->form, *second)) &&
      (!loop_body || !relay_for_loop(*e->form)))
    return e->form;
  if (ZOT_UNLIKELY(e->group)) {
    // (A copy in its group has no form of its own.)
    if (!kCopies) return nullptr;
    g_copy_entry = e;
    return &g_copy_mark;
  }
  if (e->runs == kNoForm && !second) return nullptr;
  if (++e->runs < g_runs_due && !loop_body) return nullptr;
  const u32 at = u32(e - g_entries.data());
  Cell block = *code;
  block.set_series_index(i32(pos));
  Form* f = compile(block, g_places.fn_ctx, loop_body, second);
  // Compiling may have made shapes, which may collect: the record is
  // found again.
  Entry& again = g_entries[at];
  if (again.node != node || again.start != pos || stamp_of(node) != stamp) {
    free_form(f);
    return nullptr;
  }
  if (!f) again.runs = kNoForm;
  else if (ZOT_UNLIKELY(g_dump_forms)) dump_made(*f);
  retire(again.form);  // one that did not hold the second block
  again.form = f;
  if (f) count_form_made();
  return f;
}

}  // namespace

namespace {

// The top block's expressions by run r of its form (a copy's: the copy's
// block as top).
ZOT_INLINE u32 run_top(const Run& r, const Block& top, u32 pos, u32 end, Cell* mark) {
  u32 from = 0;
  // (A copy's body of one pure expression: its block by the form's own
  // roads, which read the form's words.)
  if (top.pure_body && (!r.copy() || top.code != kNoCode)) {
    if (top.end <= end) {
      // The function's body by its code; where that failed starts the
      // full road, the roots before it done.
      if (r.body_here(top, mark, &from)) return end;
      return r.body_rest(top, mark, from) ? end : pos;  // false: a pending exit
    }
  } else if (top.code != kNoCode && top.end == end) {
    // A simple block by its flat code; the root it failed in starts the
    // full road, those before it done.
    Cell v;
    if (r.flat(top.code, &v, &from)) {
      *mark = v;
      stack::g_top = mark + 1;
      return end;
    }
    ZOT_ROAD(kHandRoot);
    return r.failed_root(top, mark, from) ? end : pos;
  }
  if (!r.block_roots(top, mark)) return pos;  // a pending exit: the caller returns
  return end;
}

// With too little room on the stack for the form's run, the block's rest
// on the walk's roads.
ZOT_INLINE u32 walk_for_room(const Form& f, const Block& top, const Cell* code, u32 pos, u32 end, Cell* mark) {
  const WalkHere walk;
  const Run r{f, code, end, top.stamp};
  return r.walk_rest(pos, end, top.library, mark) ? end : pos;
}

// run of the block's form f, found to be the one for its context.
// kRoomFound: its caller found the room Run::room looks for.
template <bool kRoomFound = false>
ZOT_INLINE u32 run_found(Form* f, const Cell* code, u32 pos, u32 end, Cell* mark) {
  Using in_use(f);
  const Block& top = f->blocks[0];
  if (!kRoomFound && ZOT_UNLIKELY(!Run::room(top))) return walk_for_room(*f, top, code, pos, end, mark);
  ZOT_ASSERT(!kRoomFound || (stack::g_ctop + top.need < stack::g_call_limit &&
                             stack::g_top + 4 * u32(top.need) + 8 < stack::g_arg_limit));
  ZOT_ROAD(kCompiledBlock);
  const Run r{*f, code, end, top.stamp};
  return run_top(r, top, pos, end, mark);
}

// run with the block's form f found.
ZOT_INLINE u32 run_form(Form* f, const Cell* code, u32 pos, u32 end, Cell* mark) {
  if (f->ctx && f->ctx != g_places.fn_ctx) return pos;
  return run_found(f, code, pos, end, mark);
}

}  // namespace

namespace {

// A copy's run by its group's form f (share: the objects and the copy's
// stamp): the copy's block as its top, the words of the form's object read
// in the copy's.
// The form's top block b as the copy's whose block is code at stamp (made
// only off the common road: out of line, so that the road builds nothing
// to make it with).
ZOT_NOINLINE Block copy_top(const Block& b, const Cell* code, mem::Stamp stamp) {
  Block top = b;
  top.cell = *code;
  top.cell.set_series_index(i32(top.start));
  top.node = code->series_node();
  top.stamp = stamp;
  return top;
}

ZOT_INLINE u32 run_shared(Form* f, const Share& share, const Cell* code, u32 pos, u32 end, Cell* mark) {
  Using in_use(f);
  const Block& b = f->blocks[0];
  if (ZOT_UNLIKELY(!Run::room(b))) return walk_for_room(*f, copy_top(b, code, share.stamp), code, pos, end, mark);
  ZOT_ROAD(kCompiledBlock);
  ZOT_ROAD(kSharedForm);
  const CopyingRun copying(CopyRun{f, share.from, share.to});
  const Run r{*f, code, end, share.stamp};
  if (!b.pure_body && b.code != kNoCode && b.end == end) {
    // A simple block by its flat code, as run_top runs it: the copy's top
    // is needed only where the code failed.
    Cell v;
    u32 from = 0;
    if (r.flat(b.code, &v, &from)) {
      *mark = v;
      stack::g_top = mark + 1;
      return end;
    }
    ZOT_ROAD(kHandRoot);
    return r.failed_root(copy_top(b, code, share.stamp), mark, from) ? end : pos;
  }
  return run_top(r, copy_top(b, code, share.stamp), pos, end, mark);
}

// A copy's run by its group's form, once that is made (run): run_shared.
// kept: where a call site keeps the group's form for its next copy.
ZOT_NOINLINE u32 run_copy(Entry* e, const Cell* code, u32 pos, u32 end, Cell* mark, KeptForm* kept = nullptr) {
  Share share;
  bool left = false;
  const u32 gi = e->group;
  Form* const f = group_form(e, code, pos, &share, &left);
  if (!f) {
    if (!left) return pos;
    // A group whose form its copies cannot share: the copy's own road.
    Form* const own = form_of(code, pos, false);
    return own ? run_form(own, code, pos, end, mark) : pos;
  }
  if (kept) *kept = KeptForm{nullptr, g_forms_gone, gi, f, share.from};
  return run_shared(f, share, code, pos, end, mark);
}

// The copy of group kept.group whose body is code from pos, as its record
// says it is now (its first record: a copy's body runs from one start),
// run by the group's form that kept holds; null when it is not such a copy.
ZOT_INLINE const Entry* kept_copy(const KeptForm& kept, const Cell* code, u32 pos) {
  const mem::Series* s = mem::series_of(code->series_node());
  if (!s->forms) return nullptr;
  const Entry& e = g_entries[s->forms];
  if (e.group != kept.group || e.start != pos || e.stamp != s->stamp || e.fn != g_places.fn_ctx) return nullptr;
  return &e;
}

}  // namespace

u32 run(const Cell* code, u32 pos, u32 end, Cell* mark) {
  if (ZOT_UNLIKELY(!g_enabled)) return pos;
  Form* const f = form_of<true>(code, pos, false);
  if (!f) return pos;
  if (ZOT_UNLIKELY(f == &g_copy_mark)) return run_copy(g_copy_entry, code, pos, end, mark);
  return run_form(f, code, pos, end, mark);
}

namespace {

// run_kept, written into it and into the compiled form's calls of functions.
ZOT_INLINE u32 run_kept_here(KeptForm& kept, const Cell* code, u32 pos, u32 end, Cell* mark) {
  Form* f = kept.form;
  if (ZOT_UNLIKELY(!f || kept.forms != g_forms_gone || f->blocks[0].node != code->series_node() ||
                   f->blocks[0].start != pos || f->blocks[0].stamp != stamp_of(f->blocks[0].node))) {
    if (kept.shared && kept.forms == g_forms_gone) {
      // Another copy of the same method: the group's form, with no lookup.
      if (const Entry* e = kept_copy(kept, code, pos))
        return run_shared(kept.shared, Share{kept.from, e->self, e->stamp}, code, pos, end, mark);
    }
    if (ZOT_UNLIKELY(!g_enabled)) return pos;
    f = form_of<true>(code, pos, false);
    if (f == &g_copy_mark) {
      kept.shared = nullptr;
      return run_copy(g_copy_entry, code, pos, end, mark, &kept);
    }
    // (Finding it may have let go of the one kept.)
    kept = KeptForm{f, g_forms_gone, 0, nullptr, 0};
    if (!f) return pos;
  }
  return run_form(f, code, pos, end, mark);
}

// Whether the site's call of fn finds its kept shape as its Framed left
// it: fn is the function it ran last, and the code epoch (which every
// collection moves on too) stands.
ZOT_INLINE bool framed_shape(const callpath::Framed& fr, const Cell& fn) {
  u64 head, key;
  std::memcpy(&head, &fn.header, sizeof head);
  std::memcpy(&key, &fn.w2, sizeof key);
  return head == fr.head && key == fr.key && fr.code == mem::g_code_epoch;
}
// The same, and its kept form too (no form let go since): the call skips
// every check its Framed covers.
ZOT_INLINE bool framed_holds(const callpath::Framed& fr, const Cell& fn) {
  return framed_shape(fr, fn) && fr.forms == g_forms_gone;
}
// framed_holds of a Framed known to name the function called: the code
// epoch and the forms let go stand.
ZOT_INLINE bool framed_still(const callpath::Framed& fr) {
  return fr.code == mem::g_code_epoch && fr.forms == g_forms_gone;
}
// framed_shape, and the room its Framed counts on both stacks and the
// machine's: short of it, the site's road, which looks step by step.
ZOT_INLINE bool framed_room(const callpath::Framed& fr, const Cell& fn) {
  return ZOT_LIKELY(framed_shape(fr, fn)) && ZOT_LIKELY(stack::g_ctop + fr.frames < stack::g_call_limit) &&
         ZOT_LIKELY(stack::g_top + fr.cells < stack::g_arg_limit) && !stack::machine_stack_low();
}

// After a call of fn by the site of kept that went on the lean road (which
// emptied its Framed before the body's form was looked for): when the
// site's shape and form are fn's and hold now, as its next call would
// check them, its Framed says so (the body's series guarded, so that a
// change of it moves the code epoch). Else it is left as it is: empty, or
// what a call by the site inside the body kept.
ZOT_NOINLINE void keep_framed(callpath::Kept& kept, const Cell& fn, u32 nargs) {
  const callpath::Shape& sh = kept.shape;
  u64 head, key, shape_key;
  std::memcpy(&head, &fn.header, sizeof head);
  std::memcpy(&key, &fn.w2, sizeof key);
  std::memcpy(&shape_key, &sh.spec, sizeof shape_key);
  if (kept.framed.head || !fn.is(T_FUNCTION) || (fn.header & (function::kTraceFlag | function::kNoTraceFlag)) ||
      shape_key != key || sh.type != fn.type() || sh.epoch != collector::count() || !sh.lean || sh.params != nargs ||
      !sh.body.is(T_BLOCK))
    return;
  const KeptForm& k = kept.body;
  const Form* const f = k.form;
  if (!f || k.shared || k.forms != g_forms_gone) return;
  const Block& top = f->blocks[0];
  const mem::Node node = sh.body.series_node();
  if (top.node != node || top.start != u32(sh.body.series_index()) || top.stamp != stamp_of(node) ||
      (f->ctx && f->ctx != fn.function_context()))
    return;
  mem::guard_stamp(node);
  // (As Run::room counts them for the top block once its frame is pushed
  // and the function, arguments, refinement slots and locals are in it.)
  const u32 frames = 1 + u32(top.need);
  const u32 cells = 1 + sh.params + sh.tail_slots + u32(sh.locals > 0 ? sh.locals : 0) + 4 * u32(top.need) + 8;
  kept.framed = callpath::Framed{head, key, mem::g_code_epoch, g_forms_gone, view_of(node).length, frames, cells};
}

// The rest of a framed body from pos on by the walker, as the road of a
// body run by its form goes on where that form stopped (run_expressions_at).
ZOT_NOINLINE bool walk_body_rest(const Cell& body, u32 from, u32 pos, u32 end, bool library, Cell* mark) {
  if (pos != from) {
    const u32 length = view_of(body.series_node()).length;
    if (length < end) end = length;
    if (pos >= end) return true;
  }
  return walk_expressions(&body, pos, end, library, mark);
}

// The body of a function whose call found its site's Framed holding, run
// by the site's kept form f as run_body runs it, with what that Framed
// covers known: the body a block, the form's top block the whole of it,
// as compiled, end long. Its value in result, or an exit pending.
// kRoomFound: the call found the room its Framed counts.
template <bool kRoomFound>
ZOT_INLINE void framed_body(const Cell& body, Form* f, u32 end, Cell* result) {
  ZOT_FUZZ_STEP();
  const Block& top = f->blocks[0];
  const bool library = top.library;
  // Ctrl+C at the console stops the user's code at its next block.
  if (ZOT_UNLIKELY(platform::interrupt_requested()) && !library) halt_on_interrupt();
  NearGuard near;
  if (!library) g_near = body;
  Cell* const mark = stack::g_top;
  const u32 from = top.start;
  const u32 pos = run_found<kRoomFound>(f, &body, from, end, mark);
  if (ZOT_UNLIKELY(runtime::pending())) return;
  if (ZOT_UNLIKELY(pos < end) && !walk_body_rest(body, from, pos, end, library, mark)) return;
  *result = stack::g_top[-1];
}
// (A functor for run_untraced_by, its call written in.)
template <bool kRoomFound>
struct FramedBody {
  const Cell& body;
  Form* f;
  u32 end;
  Cell* result;
  ZOT_INLINE void operator()() const { framed_body<kRoomFound>(body, f, end, result); }
};

// (A compiled call runs code only while nothing is traced and off the walk,
// and looks at tracing just before its body.)
struct RunKeptHere {
  static constexpr bool kUntraced = true;
  ZOT_INLINE u32 operator()(KeptForm& kept, const Cell* code, u32 pos, u32 end, Cell* mark) const {
    return run_kept_here(kept, code, pos, end, mark);
  }
};

// The body of a copy run by its group's form on the lean road, as
// run_body runs it with the site's kept form found to be that group's
// (run_kept_here, kept_copy): its value in result, or an exit pending.
struct CopyBody {
  const Cell& body;
  Form* form;
  Share share;
  u32 end;
  Cell* result;
  ZOT_INLINE void operator()() const {
    ZOT_FUZZ_STEP();
    const bool library = (mem::series_of(body.series_node())->flags & mem::kLibrary) != 0;
    // Ctrl+C at the console stops the user's code at its next block.
    if (ZOT_UNLIKELY(platform::interrupt_requested()) && !library) halt_on_interrupt();
    NearGuard near;
    if (!library) g_near = body;
    Cell* const mark = stack::g_top;
    const u32 from = u32(body.series_index());
    const u32 pos = run_shared(form, share, &body, from, end, mark);
    if (ZOT_UNLIKELY(runtime::pending())) return;
    if (pos < end && !walk_body_rest(body, from, pos, end, library, mark)) return;
    *result = stack::g_top[-1];
  }
};

}  // namespace

u32 run_kept(KeptForm& kept, const Cell* code, u32 pos, u32 end, Cell* mark) {
  return run_kept_here(kept, code, pos, end, mark);
}

// The compiled form's one road for a call of a function! (by its word, at
// the end of a path of fields, or by a path of its refinements: kPath)
// named by name: its frame and the shape its site keeps (kept), the node's
// arguments, its refinement slots (a path's refinements set on, their
// arguments in their slots), then its body on the lean road the walker's
// calls take (lean_body), the body's form as the site keeps it run with no
// call between (a method's, kMethod, by its group's form when the site
// keeps one); the walker's call when its shape is not that road's.
template <bool kPath, bool kMethod>
ZOT_INLINE u32 Run::function_road(const Node& nd, u32 flags, const Cell& fn, const Cell& name,
                                  callpath::Kept& kept) const {
  Cell* const t0 = stack::g_top;
  const callpath::Shape* sh =
      callpath::open_lean_call(fn, &name, stack::kHdrInterpFunction, &callpath::Shape::lean, &kept);
  if (!sh) return walk(nd.pos, flags | kExprNoInfix);
  // A path's callee is the one its node was compiled for; a word's may
  // have come to hold a function of another arity.
  if (!kPath && sh->params != nd.nkids) {
    stack::drop_frame();
    stack::g_top = t0;
    return walk(nd.pos, flags | kExprNoInfix);
  }
  bool synced = true;
  u32 i = sh->params;
  u32 p = arguments(nd, i, synced, fn, name, sh);
  if (ZOT_UNLIKELY(runtime::pending())) return p;
  if (sh->tail_slots) callpath::push_tail_slots(*sh);
  if constexpr (kPath) {
    p = path_refinements(nd, i, p, synced, fn, name, sh);
    if (ZOT_UNLIKELY(runtime::pending())) return p;
  }
  ZOT_ROAD(kLeanFunction);
  // What a call by the site's word found (Framed) no longer holds once the
  // body's form is looked for here, which may keep another in the site
  // (after the arguments: a call they made by the site may have kept it).
  kept.framed.head = 0;
  // A method's: when its body is, after the arguments, a copy in the group
  // whose form the site keeps, that form runs it with no look for the
  // body's own.
  if constexpr (kMethod) {
    // (The arguments may have run code that changed the body or let forms go.)
    const KeptForm& k = kept.body;
    const Cell body = callpath::body_of(*sh, fn);
    if (k.shared && k.forms == g_forms_gone && !g_tracing && !(fn.header & (function::kTraceFlag | function::kNoTraceFlag)) &&
        body.is(T_BLOCK)) {
      const mem::Series* const s = mem::series_of(body.series_node());
      const u32 end = (s->tail - s->head) / u32(sizeof(Cell));  // blocks hold cells
      const u32 at = s->forms;
      const Entry& e = g_entries[at];
      if (at && e.group == k.group && e.start == u32(body.series_index()) && e.stamp == s->stamp &&
          e.fn == fn.function_context() && e.start < end) {
        function::init_locals(sh->locals);
        Cell result;
        if (!callpath::run_untraced_by(fn, &result, CopyBody{body, k.shared, Share{k.from, e.self, e.stamp}, end, &result}))
          return p;
        return callpath::finish_call_with({code, p, 0, &name}, t0, result);
      }
    }
  }
  return callpath::lean_body(fn, sh, {code, p, 0, &name}, t0, &kept.body, RunKeptHere{});
}

namespace {

// The value of a method of no arguments whose body is a copy in the group
// whose form the call site keeps (kept.body.shared), when that form is a
// pure body: its flat code computed with no frame, as a call by a word
// computes a pure body, the form's words of the object it was made from
// read in the copy's object. False, with nothing done, when it is not so.
// (The caller asks first whether the kept form still stands and is a
// pure body: a method that is none pays for no call.)
ZOT_INLINE bool method_value(const Cell& fn, callpath::Kept& kept, Cell* out) {
  const KeptForm& k = kept.body;
  if (g_tracing || (fn.header & (function::kTraceFlag | function::kNoTraceFlag))) return false;
  const Form& cf = *k.shared;
  const Block& top = cf.blocks[0];
  // (Finding the shape may make one, which can move buffers.)
  const u32 moves = mem::g_moves;
  const callpath::Shape& sh = callpath::kept_shape(kept, fn);
  if (mem::g_moves != moves || !sh.lean || sh.params != 0) return false;
  const Cell body = callpath::body_of(sh, fn);
  if (!body.is(T_BLOCK)) return false;
  // The copy as its record says it is now, in the kept form's group, its
  // whole block the form's (as run_kept_here finds it).
  const mem::Series* s = mem::series_of(body.series_node());
  if (!s->forms) return false;
  const Entry& e = g_entries[s->forms];
  const mem::Node fn_ctx = fn.function_context();
  if (e.group != k.group || e.start != u32(body.series_index()) || e.stamp != s->stamp || e.fn != fn_ctx ||
      top.end != (s->tail - s->head) / u32(sizeof(Cell)))
    return false;
  Cell* const slots = stack::g_top;
  if (!Run::pure_room(cf, slots + sh.tail_slots + sh.locals) || ZOT_UNLIKELY(platform::interrupt_requested()))
    return false;
  if (sh.tail_slots) callpath::push_tail_slots(sh);
  function::init_locals(sh.locals);
  bool done;
  {
    // (A function of no slots has no words whose values it could point at.)
    const callpath::ValuesGuardWhen values(cf.bound_reads && (sh.tail_slots || sh.locals > 0), fn_ctx, slots);
    callpath::PlacesGuard places(fn_ctx, slots);
    const CopyingRun copying(CopyRun{&cf, k.from, e.self});
    if (!g_pure_depth++) g_pure_run++;
    g_pure_frames += cf.frames;
    const Run in{cf, &body, top.end, e.stamp};
    done = in.flat(top.code, out);
    g_pure_depth--;
    g_pure_frames -= cf.frames;
  }
  stack::g_top = slots;
  if (!done) return false;
  ZOT_ROAD(kPureCall);
  return true;
}

}  // namespace

// A method's call: the function a path of fields holds now, by its pure
// body when it has one (a copy's by method_value, any other's by
// pure_field_call), else by the road of a call by a word (its frame
// named by the field's word, as the walker's). Out of line, one function
// from the call node to the body's roots, the fields found in it: its
// frame is a level of every recursion through a call.
ZOT_NOINLINE u32 Run::call_field(const Node& nd, u32 flags) const {
  Cell fn, name;
  if (!field_callee(nd, &fn, &name)) return walk(nd.pos, flags | kExprNoInfix);
  ZOT_FUZZ_STEP();
  callpath::Kept& kept = f.kept[nd.block];
  const KeptForm& k = kept.body;
  // (The form is looked at only while no form was let go since it was kept.)
  if (k.shared) {
    if (!nd.nkids && k.forms == g_forms_gone && k.shared->blocks[0].pure_body &&
        k.shared->blocks[0].code != kNoCode) {
      Cell v;
      if (method_value(fn, kept, &v)) {
        stack::push(&v);
        return nd.end;
      }
    }
    return function_road<false, true>(nd, flags, fn, name, kept);
  } else if (nd.pure_kids && worth_pure_site(nd.index, fn) && pure_field_call(nd, fn)) {
    return nd.end;
  }
  return function_road<false>(nd, flags, fn, name, kept);
}

ZOT_NOINLINE bool Run::method_operand(const Node& nd, u32 frames, Cell* out) const {
  callpath::Kept& kept = f.kept[nd.block];
  const KeptForm& k = kept.body;
  // (What the site keeps looked at first: a method with effects pays little.)
  const bool shared = k.shared && !nd.nkids && k.forms == g_forms_gone && k.shared->blocks[0].pure_body &&
                      k.shared->blocks[0].code != kNoCode;
  if (k.shared ? !shared : !nd.pure_kids) return false;
  Cell fn, name;
  if (!field_callee(nd, &fn, &name)) return false;
  ZOT_FUZZ_STEP();
  bool done = false;
  // (The frames counted as pushed: the call has room where the walk's would.)
  g_pure_frames += frames;
  if (shared) {
    done = method_value(fn, kept, out);
  } else if (worth_pure_site(nd.index, fn) && pure_field_call(nd, fn)) {
    *out = *--stack::g_top;
    done = true;
  }
  g_pure_frames -= frames;
  return done && !out->is(T_UNSET);
}

// A function value held by a field or a block's element whose body is a
// pure body (not a copy's: method_value computes those), on arguments of
// pure trees: its value pushed with no frame, as pure_call pushes that of
// a call by a word, its site the node's own (nd.index). False, before any
// effect, when the call must be made.
ZOT_NOINLINE bool Run::pure_field_call(const Node& nd, const Cell& fn) const {
  Cell* const args = stack::g_top;  // and past them a cell for the value
  const auto fill = [&](Cell* to) { return leaf_arguments(nd, to); };
  if (!pure_value_of(nd.index, fn, nd.nkids, args + nd.nkids, fill)) return false;
  *args = args[nd.nkids];
  stack::g_top = args + 1;
  return true;
}

// A call by a word of the function its site ran last, its kept shape
// found as its Framed left it (framed_shape): its frame, the node's
// arguments read for that shape, then, its Framed holding still after them
// (they may have run Zot code), its body by the kept form with none of the
// checks of the site's road made again; else that road's body.
// The room its Framed counts (frames, cells) was found before the call
// began: it covers the function's push, its frame's and the kept form's
// run (Run::room), as the stacks' limits only rise while it runs and the
// run is of that form or none.
// kPath: a call by a path of refinements (function_path), its plain
// arguments the shape's, its refinements' set in their slots after them.
template <bool kPath>
ZOT_INLINE u32 Run::framed_call(const Node& nd, const Cell& fn, callpath::Kept& kept) const {
  const Cell& name = nd.cell;
  Cell* const t0 = stack::g_top;
  Cell* const caller = stack::g_base;  // (the stack never moves: held for the frame's drop)
  *t0 = fn;  // holds the function while it runs
  stack::g_top = t0 + 1;
  stack::push_frame_in_room(stack::frame_header(&name, stack::kHdrInterpFunction), name.word_context(), caller);
  const callpath::Shape* sh = &kept.shape;
  bool synced = true;
  // (A path's refinements are taken as having run code.)
  bool ran = kPath;
  u32 p = arguments<true>(nd, kPath ? u32(sh->params) : nd.nkids, synced, fn, name, sh, &ran);
  if (ZOT_UNLIKELY(runtime::pending())) return p;
  if (sh->tail_slots) callpath::push_tail_slots(*sh);
  if constexpr (kPath) {
    p = path_refinements(nd, sh->params, p, synced, fn, name, sh);
    if (ZOT_UNLIKELY(runtime::pending())) return p;
  }
  // Arguments that ran no Zot code reached no road that writes the site's
  // Framed, which so still names fn: only what moves without Zot code (a
  // collection, a block poked in place, a form let go) is looked at again.
  if (ZOT_UNLIKELY(g_tracing || !(ran ? framed_holds(kept.framed, fn) : framed_still(kept.framed)))) {
    // (Its body's form found as the site's road finds it, which may keep
    // another in the site.)
    kept.framed.head = 0;
    return callpath::lean_body(fn, sh, {code, p, 0, &name}, t0, &kept.body, RunKeptHere{});
  }
  ZOT_ROAD(kLeanFunction);
  function::init_locals(sh->locals);
  Cell result;
  const FramedBody<true> body{kept.shape.body, kept.body.form, kept.framed.end, &result};
  if (!callpath::run_untraced_by(fn, &result, body)) return p;
  return callpath::finish_call_over({code, p, 0, &name}, t0, caller, result);
}

// A call of a function! by its word: whatever the word holds now, if a
// function! (else the walker's call), the road of the function its site
// ran last (framed_call), else its pure body's value when it has one,
// else the road of every compiled call of a function!, the first and the
// last written in here, so that the call node reaches the body through one
// function of its own. The site keeps its Framed only for a function it
// looks for no pure body of (pure_worth), so a call that finds it holding
// makes no look for one.
ZOT_NOINLINE u32 Run::call_by_word(const Node& nd, u32 flags) const {
  const Cell& name = nd.cell;  // (the form does not change while it runs)
  const Cell* held = bound_value(&name);
  if (!held || !held->is(T_FUNCTION)) return walk(nd.pos, flags | kExprNoInfix);
  ZOT_FUZZ_STEP();
  const Cell fn = *held;
  callpath::Kept& kept = f.kept[nd.block];
  if (framed_room(kept.framed, fn)) return framed_call<false>(nd, fn, kept);
  if (pure_worth(nd, fn) && pure_call(nd, fn)) return nd.end;
  kept.framed.head = 0;  // (the site's road may keep another shape)
  const u32 p = function_road<false>(nd, flags, fn, name, kept);
  if (ZOT_LIKELY(!runtime::pending()) && !pure_worth(nd, fn)) keep_framed(kept, fn, nd.nkids);
  return p;
}

// A function! by a path of refinements: the road of the function its
// site ran last (framed_call) as a call by its word takes it, else by its
// pure body when it has one, else the road of every compiled call of a
// function!, its site's kept shape and body (the site beside the path's
// literals). The path's callee is the one its node was compiled for (the
// site's Framed, kept for it alone, still checked against it).
ZOT_NOINLINE u32 Run::function_path(const Node& nd, u32 flags) const {
  const Cell& name = nd.cell;  // (the form does not change while it runs)
  const Cell fn = nd.expect;
  const u32 site = f.lits[nd.index + 2].header;
  callpath::Kept& kept = f.kept[site];
  if (framed_room(kept.framed, fn)) return framed_call<true>(nd, fn, kept);
  if (nd.pure_kids && worth_pure_site(site, fn)) {
    Cell v;
    if (pure_path_value(nd, fn, site, &v, [&](u32 i, Cell* to) { return operand(kid(nd, i), to); }) &&
        !v.is(T_UNSET)) {
      stack::push(&v);
      return nd.end;
    }
  }
  kept.framed.head = 0;  // (the site's road may keep another shape)
  const u32 p = function_road<true>(nd, flags, fn, name, kept);
  if (ZOT_LIKELY(!runtime::pending()) && !(nd.pure_kids && worth_pure_site(site, fn)))
    keep_framed(kept, fn, kept.shape.params);
  return p;
}

bool block_value(const Cell& block, Cell* out) {
  if (ZOT_UNLIKELY(!g_enabled) || g_walk || g_tracing) return false;
  Form* const f = form_of(&block, u32(block.series_index()), false);
  if (!f || (f->ctx && f->ctx != g_places.fn_ctx)) return false;
  const Block& top = f->blocks[0];
  if (!top.single_pure || top.end != view_of(block.series_node()).length || !Run::room(top)) return false;
  Using in_use(f);
  const Run r{*f, &block, top.end, top.stamp};
  Cell v;
  if (!r.pure(r.kid(r.node(f->roots[top.root]), 0), &v) || v.is(T_UNSET)) return false;
  ZOT_ROAD(kBlockValue);
  *out = v;
  return true;
}

bool reduce_block(const Cell* code, u32 pos) {
  if (ZOT_UNLIKELY(!g_enabled) || g_walk || g_tracing) return false;
  Form* const f = form_of(code, pos, false);
  if (!f || (f->ctx && f->ctx != g_places.fn_ctx)) return false;
  const Block& top = f->blocks[0];
  if (!Run::room(top)) return false;
  Using in_use(f);
  ZOT_ROAD(kGivenReduce);
  const Run r{*f, code, view_of(code->series_node()).length, top.stamp};
  r.reduce_values(top);
  return true;
}

Form* loop_form(const Cell& body, const Cell* second) {
  if (ZOT_UNLIKELY(!g_enabled) || g_walk) return nullptr;
  Form* const f = form_of(&body, u32(body.series_index()), true, second);
  if (!f || (f->ctx && f->ctx != g_places.fn_ctx)) return nullptr;
  f->active++;
  return f;
}

// (form_of's own answer when it has one, made no later.)
Form* made_loop_form(const Cell& body, const Cell* second) {
  if (ZOT_UNLIKELY(!g_enabled) || g_walk) return nullptr;
  const mem::Series* const s = mem::series_of(body.series_node());
  if (ZOT_LIKELY(!s->forms)) return nullptr;
  const Entry* const e = entry_of(s, u32(body.series_index()));
  if (!e || e->stamp != s->stamp || !e->form || e->group) return nullptr;
  Form* const f = e->form;
  if ((second && !holds_second(*f, *second)) || relay_for_loop(*f) || (f->ctx && f->ctx != g_places.fn_ctx))
    return nullptr;
  f->active++;
  return f;
}

// A row of rounds by b's flat code from start, then the rest of the round
// it failed in, if it did, by the full road from that root.
static void rounds_in_a_row(const Run& r, const Block& b, bool& checked, const Run::Rounds& rounds,
                            LoopStep* step) {
  Cell v;
  u32 from = 0;
  const bool whole = r.flat_rounds(checked ? b.unchecked : b.code, &v, &from, rounds);
  checked = false;
  if (ZOT_LIKELY(whole)) {
    stack::set_only_result(&v);
    checked = b.checks_once;
    *step = LoopStep::kNormal;
  } else {
    ZOT_ROAD(kHandRoot);
    *step = loop_round_of([&] { r.rest_here(b, from); });
  }
}

bool counted_rounds(const Form& f, const Block& b, bool& checked, Cell* counter, i64& i, i64 n, bool until,
                    LoopStep* step) {
  if (!b.simple_flat() || g_tracing || Run::stale_block(b) || f.retired || !Run::room(b)) return false;
  // Ctrl+C: the round is the caller's, which stops there.
  if (i > n || ZOT_UNLIKELY(platform::interrupt_requested())) return false;
  const Run r{f, &b.cell, b.end, b.stamp};
  ZOT_FUZZ_STEP();
  if (counter) set_integer(counter, i32(i));
  // The rounds after the first skip the checks when they may.
  const Run::Rounds rounds{counter, &i, n, b.checks_once ? b.unchecked : b.code, until};
  rounds_in_a_row(r, b, checked, rounds, step);
  i++;
  return true;
}

WhileAt while_rounds(const Form& f, const Block& c, const Block& b, bool once, bool& checked, LoopStep* step) {
  if (!c.simple_flat() || !b.simple_flat() || g_tracing || Run::stale_block(c) || Run::stale_block(b) ||
      !Run::room(c) || !Run::room(b) ||
      ZOT_UNLIKELY(platform::interrupt_requested()))
    return WhileAt::kNothing;
  ZOT_FUZZ_STEP();
  *step = LoopStep::kNormal;
  const Run rc{f, &c.cell, c.end, c.stamp};
  bool in_body = false;
  // The checks of each block once they held, when the two may skip them.
  const Run::Rounds rounds{nullptr, nullptr, 0, once ? c.unchecked : c.code, false,
                           checked ? b.unchecked : b.code, once ? b.unchecked : b.code, &in_body};
  Cell v;
  u32 from = 0;
  const bool whole = rc.flat_rounds(checked ? c.unchecked : c.code, &v, &from, rounds);
  if (whole) {
    checked = once;
    if (in_body) return WhileAt::kBody;  // Ctrl+C: the caller's next round stops
    stack::set_only_result(&v);  // a false or unset condition
    return WhileAt::kCondition;
  }
  // The rest of the block it failed in by the full road, from that root.
  ZOT_ROAD(kHandRoot);
  checked = false;
  const Run& in = in_body ? Run{f, &b.cell, b.end, b.stamp} : rc;
  *step = loop_round_of([&] { in.rest_here(in_body ? b : c, from); });
  return in_body ? WhileAt::kBody : WhileAt::kCondition;
}

bool each_step(Cell* series, Cell* word) { return next_each(series, word); }

bool each_rounds(const Form& f, const Block& b, bool& checked, LoopStep* step) {
  if (!b.simple_flat() || g_tracing || Run::stale_block(b) || f.retired || !Run::room(b)) return false;
  Cell* const series = stack::g_base - 2;
  Cell* const word = in_place_cell(stack::g_base[-1]);
  if (!series->is(T_BLOCK) || !word || !each_step(series, word)) return false;
  const Run r{f, &b.cell, b.end, b.stamp};
  // The rounds after the first skip the checks when they may.
  const u32 again = b.checks_once ? b.unchecked : b.code;
  const Run::Rounds rounds{nullptr, nullptr, 0, again, false, again, again, nullptr, word, series};
  rounds_in_a_row(r, b, checked, rounds, step);
  return true;
}

void let_go(Form* f) {
  if (--f->active == 0 && f->retired) free_form(f);
}

bool replaced(const Form& f) { return f.retired && !Run::stale_block(f.blocks[0]); }

// loop_round's, for a body that switch_round runs (its code is never a
// simple block's: no checks to skip next).
bool switch_round(const Form& f, bool& checked, LoopStep* step) {
  const Block& b = f.blocks[0];
  if (ZOT_UNLIKELY(Run::stale_block(b) || f.retired)) return false;
  if (ZOT_UNLIKELY(!Run::room(b))) return loop_round(f, checked, step);
  // The round's own run, as loop_round's: its end the block's length, so
  // that the walker takes what the compiler left of the block.
  const Run r{f, &b.cell, view_of(b.node).length, b.stamp};
  *step = loop_round_of([&] { r.switch_round(b); });
  checked = false;
  return true;
}

bool loop_round(const Form& f, bool& checked, LoopStep* step) {
  const Block& b = f.blocks[0];
  if (ZOT_UNLIKELY(Run::stale_block(b) || f.retired)) return false;
  // The round's own run: its end the block's length, as a run of the
  // block from outside takes it.
  const Run r{f, &b.cell, view_of(b.node).length, b.stamp};
  if (ZOT_UNLIKELY(!Run::room(b))) {
    // (The blocks a form runs inside a block are within the room found for
    // that block: its need counts theirs.)
    const WalkHere walk;
    *step = loop_round_of([&] { eval_block_here(&b.cell); });
    checked = false;
    return true;
  }
  bool flat = false;
  *step = loop_round_of([&] { flat = r.round_here(b, checked); });
  checked = b.checks_once && flat && *step == LoopStep::kNormal;
  return true;
}

}  // namespace zot::interp::compiled
