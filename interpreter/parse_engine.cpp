// The parse engine: rule blocks with their alternatives, the keywords, the
// work stacks and the trace events. Matching one rule item against the
// input is in parse_match.cpp.
//
// Rules run by recursion over rule blocks, mirrored frame by frame on the rule
// stack (a block the collector marks and a trace callback sees). A run holds
// its input and rule blocks as (node, index) cells that the stacks root, and
// reads every element through its node again after anything that may
// allocate or run Zot code.
#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/pair.h"
#include "datatypes/registry.h"
#include "datatypes/series.h"
#include "datatypes/simple.h"
#include "datatypes/triple.h"
#include "datatypes/system.h"
#include "interpreter/eval.h"
#include "interpreter/eval_fast.h"
#include "interpreter/parse_engine.h"
#include "platform/platform.h"
#include "runtime/actions.h"
#include "runtime/errors.h"
#include "runtime/root.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"

namespace zot::parse {

mem::Node g_inputs = 0;
mem::Node g_rules = 0;
u32 g_elided = 0;
u32 g_slot_before[kWorkLimit];

namespace {

std::vector<u8> g_keywords;  // Keyword by canonical symbol id

// The cell at i of a rule block, false past its tail (a block's units are
// cells: the bound is its tail's byte offset).
ZOT_INLINE bool item(const Cell& blk, u32 i, Cell* out) {
  const mem::Series* s = mem::series_of(blk.series_node());
  const u64 at = s->head + u64(i) * sizeof(Cell);
  if (at >= s->tail) return false;
  *out = *reinterpret_cast<const Cell*>(s->data() + at);
  return true;
}
ZOT_INLINE bool exists(const Cell& blk, u32 i) {
  const mem::Series* s = mem::series_of(blk.series_node());
  return s->head + u64(i) * sizeof(Cell) < s->tail;
}

ZOT_NORETURN void fail_with(Err e, const Cell& arg) {
  Cell a = arg;
  raise_error(e, &a);
}

// A cell kept on the argument stack (so the collector sees it) for a scope.
// An error unwinding through leaves the stack alone: it carries the error
// value on its top for the try that takes it.
struct Hold {
  Cell* top;
  Cell* slot;
  int unwinding = std::uncaught_exceptions();
  explicit Hold(const Cell& c) : top(stack::g_top), slot(stack::push(&c)) {}
  ~Hold() {
    if (std::uncaught_exceptions() == unwinding) stack::g_top = top;
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// The same for a scope with one way out besides an error, which drops it
// by hand (sparing the hot paths the count of exceptions in flight).
struct Pushed {
  Cell* top;
  Cell* slot;
  explicit Pushed(const Cell& c) : top(stack::g_top), slot(stack::push(&c)) {}
  void drop() { stack::g_top = top; }
};

ZOT_INLINE bool is_keyword(Keyword kw) { return kw != kNoKeyword && kw < kOnly; }

// The value of a word that a rule names into out, when it has one.
ZOT_INLINE bool word_value_here(const Cell& word, Cell* out) {
  const Cell* v = value_here(word);
  if (!v) return false;
  *out = *v;
  return true;
}


// An optional modifier word (only, pick) before a keyword's argument: steps
// past it, to the argument in c; true when it was there.
ZOT_INLINE bool modifier(Keyword kw, const Cell& blk, u32& i, Cell* c) {
  if (!c->is(T_WORD) || keyword_of(c) != kw) return false;
  const Cell m = *c;
  i++;
  if (!item(blk, i, c)) fail_with(Err::ScriptParseEnd, m);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Keywords and set-up

void init_keywords() {
  const struct {
    w::Id word;
    Keyword kw;
  } list[] = {
      {w::bar, kBar},         {w::any, kAny},         {w::some, kSome},       {w::opt, kOpt},
      {w::while_, kWhileKw},  {w::to, kToKw},         {w::thru, kThruKw},     {w::skip, kSkip},
      {w::end, kEnd},         {w::none, kNone},       {w::fail, kFailKw},       {w::break_, kBreakKw},
      {w::reject, kRejectKw},   {w::not_, kNotKw},      {w::ahead, kAheadKw},   {w::quote, kQuote},
      {w::set, kSetKw},       {w::copy, kCopyKw},     {w::collect, kCollectKw}, {w::keep, kKeep},
      {w::into, kIntoKw},     {w::if_, kIf},          {w::case_, kCaseKw},    {w::insert, kInsert},
      {w::remove, kRemoveKw}, {w::change, kChangeKw}, {w::only, kOnly},       {w::pick, kPick},
      {w::after, kAfter},
  };
  g_keyword_by_spelling.clear();
  for (const auto& k : list) {
    u32 id = symbol::resolve(words::sym(k.word));
    if (id >= g_keywords.size()) g_keywords.resize(id + 1, kNoKeyword);
    g_keywords[id] = k.kw;
  }
}

std::vector<u8> g_keyword_by_spelling;

Keyword keyword_of_spelling(u32 id) {
  const u32 canonical = symbol::resolve(id);
  const Keyword kw = canonical < g_keywords.size() ? Keyword(g_keywords[canonical]) : kNoKeyword;
  if (id >= g_keyword_by_spelling.size()) g_keyword_by_spelling.resize(std::size_t(id) + 1, kUnknownKeyword);
  g_keyword_by_spelling[id] = kw;
  return kw;
}

void init() {
  if (g_rules) return;
  Cell b;
  set_none(&b);
  block::make_at(&b, 8);
  root::append_copy(&b);
  g_inputs = b.series_node();
  block::make_at(&b, 100);
  root::append_copy(&b);
  g_rules = b.series_node();
  init_keywords();
}

// ---------------------------------------------------------------------------
// The work stacks

ZOT_INLINE u32 Engine::push_frame(const Cell* cells, u32 n) {
  mem::Series* s = mem::series_of(g_rules);
  const u32 len = s->bytes_used() / u32(sizeof(Cell));
  if (len + g_elided + n >= kWorkLimit) raise_error(Err::ScriptParseStack);
  const u32 bytes = n * u32(sizeof(Cell));
  Cell* to;
  if (s->room() >= bytes) {
    to = s->cells_tail();
    s->tail += bytes;
  } else {
    // The cells hold only values that something else roots while this allocates.
    to = reinterpret_cast<Cell*>(mem::alloc_tail_bytes(g_rules, bytes));
  }
  for (u32 k = 0; k < n; k++) to[k] = cells[k];
  return len;
}

void Engine::pop_frame(u32 n) { mem::series_of(g_rules)->tail -= n * u32(sizeof(Cell)); }

namespace {

// A keyword frame: the saved cell, the position, the command.
void keyword_frame(Cell* f, const Cell* first, u32 rule_index, u32 pos, u32 remaining, Command code, i32 flag) {
  if (first) f[0] = *first;
  else triple::make_at(&f[0], 0, 0, 0);
  triple::make_at(&f[1], i32(rule_index), i32(pos), i32(remaining));
  make_cell(&f[2], T_PAIR, 0, u32(code), u32(flag));
}

}  // namespace

void Engine::stack_limit() { raise_error(Err::ScriptParseStack); }

u32 Engine::push_keyword(Command code, const Cell* first, const Cell& blk, u32 j, i32 flag) {
  Cell frame[kKeywordFrame];
  keyword_frame(frame, first, j, pos, u32(input_length()) - pos, code, flag);
  const u32 f = push_frame(frame, kKeywordFrame);
  if (ZOT_UNLIKELY(traced)) fire(w::push, blk, j);
  return f;
}

Status Engine::pop_keyword(Status st, const Cell& blk, u32 i) {
  if (ZOT_UNLIKELY(traced)) fire(w::pop, blk, i);
  pop_frame(kKeywordFrame);
  return st;
}

// The walk over the open frames of the block's slot from newest on, down
// to the innermost into.
void Engine::walk_recursion(const Cell& block, u32 newest) {
  const Cell* cells = work_cell(g_rules, 0);
  for (u32 k = newest; k != kNoLink; k = g_slot_before[k]) {
    if (k < into_floor) return;  // the frames below match another input
    const Cell& at = cells[k];
    if (ordered && u32(at.triple_second()) < pos) return;  // (and so did every frame before it)
    const Cell& last = cells[k + 1];
    if (last.series_node() == block.series_node() && last.series_index() == block.series_index() &&
        u32(at.triple_second()) == pos && u32(at.triple_third()) == u32(input_length()) - pos)
      fail_with(Err::ScriptParseInfinite, block);
  }
}

// ---------------------------------------------------------------------------
// Values that the rules name

Cell Engine::lookup_slow(const Cell& word) {
  Cell v = *context::get(&word);
  if (v.is(T_UNSET)) fail_with(Err::ScriptNoValue, word);
  return v;
}

// A word unbound, or whose object hears of its changes (set_word's rest).
void Engine::set_word_heard(const Cell& word, const Cell& value) {
  Pushed h(value);
  Cell w = word;
  context::set(&w, h.slot);  // an object's change handler may run here
  h.drop();
  ran();
  refresh();
}

// A paren of one word that holds a plain value, such as `keep (s)`, runs
// no code: its value is read in place, and nothing the engine knows changes.
ZOT_INLINE const Cell* Engine::plain_paren(const Cell& paren) {
  const mem::Series* s = mem::series_of(paren.series_node());
  const u32 at = u32(paren.series_index());
  if ((u64(at) + 1) * sizeof(Cell) == s->bytes_used() && s->cells()[at].is(T_WORD)) {  // (one cell left)
    const Cell* v = value_here(s->cells()[at]);
    if (v && interp::plain_value(v) && !interp::g_tracing && !platform::interrupt_requested()) {
      ZOT_FUZZ_STEP();
      return v;
    }
  }
  return nullptr;
}

ZOT_INLINE const Cell* Engine::plain_paren(const Cell& paren, BlockView& view, u32 k) {
  if (!view.room) return plain_paren(paren);
  const Cell* v = view.kept(k);
  if (!v) {
    const mem::Series* s = mem::series_of(paren.series_node());
    const u32 at = u32(paren.series_index());
    if ((u64(at) + 1) * sizeof(Cell) != s->bytes_used() || !s->cells()[at].is(T_WORD)) return nullptr;
    v = view.slot(k, s->cells()[at]);
  }
  if (v && !v->is(T_UNSET) && interp::plain_value(v) && !interp::g_tracing && !platform::interrupt_requested()) {
    ZOT_FUZZ_STEP();
    return v;
  }
  return nullptr;
}

ZOT_INLINE Cell Engine::eval_paren(const Cell& paren) {
  if (const Cell* v = plain_paren(paren)) return *v;
  return paren_code(paren);
}

// An action runs as a paren of code runs: by its compiled form, with no
// frame of its own. Traced, its block's frame brings its events; at a
// Ctrl+C the block's road halts.
ZOT_INLINE Cell Engine::paren_code(const Cell& paren) {
  const Cell v = ZOT_LIKELY(!interp::g_tracing) && !platform::interrupt_requested() ? interp::paren_value(&paren)
                                                                                      : interp::do_block(&paren);
  ran();
  refresh();
  return v;
}

// The value argument of insert and change: a paren evaluated, a word looked up.
Cell Engine::argument_value(const Cell& item, const Cell& blk, u32 i) {
  switch (item.type()) {
    case T_PAREN: {
      Cell v = eval_paren(item);
      if (ZOT_UNLIKELY(traced)) {
        Hold h(v);
        fire(w::paren, blk, i);
        return *h.slot;
      }
      return v;
    }
    case T_WORD:
      return lookup(item);
    case T_GET_WORD:
      return *context::get(&item);
    case T_PATH: case T_SET_PATH: case T_GET_PATH: case T_LIT_PATH:
      fail_with(Err::ScriptParseRule, item);
    case T_LIT_WORD: {
      Cell v = item;
      set_type(&v, T_WORD);
      return v;
    }
    default:
      return item;
  }
}

// ---------------------------------------------------------------------------
// Events

void Engine::fire(w::Id event, const Cell& blk, u32 i) {
  Cell args[5];
  args[0] = *words::word(event);
  set_logic(&args[1], match);
  args[2] = blk;
  set_type(&args[2], T_BLOCK);
  args[2].set_series_index(i32(i));
  args[3] = input;
  args[3].set_series_index(i32(pos));
  // The callback gets a copy of the run's frames: changing it cannot upset the run.
  const u32 n = work_length(g_rules) - rule_base;
  Hold frames(datatype::g_none);
  block::make_at(frames.slot, i32(n));
  u8* dst = mem::alloc_tail_bytes(frames.slot->series_node(), n * u32(sizeof(Cell)));
  std::memcpy(dst, work_cell(g_rules, rule_base), n * sizeof(Cell));
  args[4] = *frames.slot;
  ran();
  Cell answer = interp::call_callback(&callback, words::word(w::tag_parse_callback), args, 5, sys::kParseCallback);
  refresh();
  if (logic::is_false(&answer)) throw Stop{};
}

// ---------------------------------------------------------------------------
// Rule blocks

namespace {

// A rule item when it is a block, directly or as a word's value.
ZOT_INLINE bool rule_block(const Cell& rule, Cell* out) {
  *out = rule;
  if (out->is(T_WORD) && (is_keyword(keyword_of(out)) || !word_value_here(*out, out))) return false;
  return out->is(T_BLOCK);
}

// A block of alternatives that are each one literal terminal, directly or
// through a word ([#"," | #"^/"], [alpha | digit | "-"]), or skip or end,
// matched in place: it runs no rule of its own, so it needs no frame while no
// trace watches. False when a word's value makes it no such block (a rule of
// its own, or none), found before anything matched: the general path then
// runs it from the start, as nothing was changed.
// One alternative's key (a literal terminal, skip or end) at the position:
// the units it matches, or -1.
ZOT_INLINE i32 alternative_at(Engine& e, const Cell& key) {
  if (key.is(T_WORD)) {
    if (keyword_of(&key) == kSkip) return e.pos < e.tail ? 1 : -1;
    return e.pos >= e.tail ? 0 : -1;  // end
  }
  return e.key_at(e.pos, key);
}

ZOT_INLINE bool alternative_found(Engine& e, i32 m, Status* st) {
  if (m < 0) return false;
  e.pos += u32(m);
  e.match = true;
  *st = kMatch;
  return true;
}

ZOT_NOINLINE bool scan_alternatives(Engine& e, const Cell& block, const Prepared& p, Status* st) {
  if (p.char_bytes && e.kind == kTextInput) {
    const mem::Series* in = mem::series_of(e.input.series_node());
    if (in->unit() == 1) {
      // (Every key is a character: none matches at the tail.)
      const u32 a = e.pos < e.tail ? in->head_ptr()[e.pos] : 256;
      const u64* bits = p.bytes[e.case_op == actions::kStrictEqual];
      if (a < 256 && ((bits[a >> 6] >> (a & 63)) & 1)) return alternative_found(e, 1, st);
      e.match = false;
      *st = kFail;
      return true;
    }
  }
  const mem::Series* s = mem::series_of(block.series_node());
  const u32 from = p.index, to = s->bytes_used() / u32(sizeof(Cell));
  if (p.alternatives == Prepared::kLiteralAlternatives) {
    // No word among them: the keys are matched where they stand (matching
    // runs no Zot code, the cells stay put).
    const Cell* cells = s->cells();
    for (u32 i = from; i < to; i += 2)
      if (alternative_found(e, alternative_at(e, cells[i]), st)) return true;
    e.match = false;
    *st = kFail;
    return true;
  }
  // The alternatives, read once: keys (words looked up), skip or end.
  constexpr u32 kMost = 32;  // the most that prepare lets through
  Cell keys[kMost];
  u32 n = 0;
  for (u32 i = from; i < to; i += 2) {
    Cell& key = keys[n++];
    key = s->cells()[i];
    if (p.op(i) == kOpWord && (!word_value_here(key, &key) || !literal_terminal(key))) {
      // What a word's value shows holds while Zot code runs not.
      e.probes[block.series_node() % Engine::kProbes] = Engine::Probe{p.node, from, e.effects, p.stamp};
      return false;
    }
  }
  // A word's value may lead back into this block: the recursion check comes
  // before the first terminal is tried, as on the general path.
  if (p.alternatives == Prepared::kWordAlternatives) e.check_recursion(block);
  // Matching runs no Zot code: the keys stay what the block and its words hold.
  for (u32 k = 0; k < n; k++)
    if (alternative_found(e, alternative_at(e, keys[k]), st)) return true;
  e.match = false;
  *st = kFail;
  return true;
}

// The same for a block whose prepared form says it may be one, first asking
// whether its words' values lately made it none: they stay while no Zot code
// runs.
ZOT_INLINE bool literal_alternatives(Engine& e, const Cell& block, const Prepared& p, Status* st) {
  if (p.alternatives == Prepared::kNoAlternatives || p.alternatives == Prepared::kLeadingLiterals) return false;
  if (p.alternatives == Prepared::kWordAlternatives) {
    const Engine::Probe& probe = e.probes[block.series_node() % Engine::kProbes];
    if (probe.node == p.node && probe.index == p.index && probe.effects == e.effects && probe.stamp == p.stamp)
      return false;
  }
  return scan_alternatives(e, block, p, st);
}

}  // namespace

namespace {

// Whether a leading literal is tried before the block takes a frame: only
// keys that match without raising or scanning; any other leaves the block
// to its rules from the start.
ZOT_INLINE bool lead_tried(InputKind kind, const Cell& key) {
  switch (key.type()) {
    case T_CHAR: case T_BITSET: case T_STRING: case T_FILE: case T_URL: case T_EMAIL: case T_REF: case T_TAG:
      return true;
    case T_BINARY:
      return kind != kTextInput;
    default:
      return kind == kBlockInput;
  }
}

}  // namespace

ZOT_INLINE bool Engine::lead_in(const Cell& block, const Prepared& p, u32& i) {
  check_recursion(block);
  const mem::Series* s = mem::series_of(block.series_node());
  for (u32 k = 0; k < p.nfirsts; k++) {
    const Cell& key = s->cells()[p.firsts[k]];
    if (!lead_tried(kind, key)) return true;
    const i32 m = key_at(pos, key);
    if (m >= 0) {
      i = p.firsts[k] + 1;
      pos += u32(m);
      match = true;
      return true;
    }
  }
  match = false;
  return false;
}

ZOT_INLINE bool Engine::leads_nowhere(const Cell& block, const Prepared& p) {
  check_recursion(block);
  const mem::Series* s = mem::series_of(block.series_node());
  for (u32 k = 0; k < p.nfirsts; k++) {
    const Cell& key = s->cells()[p.firsts[k]];
    if (!lead_tried(kind, key) || key_at(pos, key) >= 0) return false;
  }
  return true;
}

Status Engine::rules(const Cell& block) {
  PreparedUse prepared(block);
  const u32 start = pos;
  u32 i = u32(block.series_index());
  if (!traced && prepared->alternatives != Prepared::kNoAlternatives) {
    if (prepared->alternatives == Prepared::kLeadingLiterals) {
      // Alternatives whose first item fails here fail with no effect: the
      // rules go on past the first one that matched, or the block fails
      // before it takes a frame.
      if (!lead_in(block, prepared.get(), i)) return kFail;
    } else {
      Status st;
      if (literal_alternatives(*this, block, prepared.get(), &st)) return st;
      check_recursion(block);
    }
  } else {
    check_recursion(block);
  }
  const u32 f = open_block(block, start);
  if (ZOT_UNLIKELY(traced)) fire(w::push, block, i);
  BlockView view;
  view.read(block, prepared, *this);
  const Status st = ZOT_UNLIKELY(traced) ? traced_items(block, prepared, f, start, i, view)
                                         : block_items<false>(block, prepared, f, start, i, view);
  if (ZOT_UNLIKELY(traced)) fire(w::pop, block, i);
  close_block(block, f);
  return st;
}

// A rule block's frame (its index, where it starts, what is left), linked
// into its slot of open blocks.
ZOT_INLINE u32 Engine::open_block(const Cell& block, u32 start) {
  const i32 remaining = input_length() - i32(start);
  Cell frame[kBlockFrame];
  triple::make_at(&frame[0], block.series_index(), i32(start), remaining);
  frame[1] = block;
  const u32 f = push_frame(frame, kBlockFrame);
  const u32 slot = open_slot(block);
  g_slot_before[f] = open_links[slot];
  open_links[slot] = f;
  return f;
}

ZOT_INLINE void Engine::close_block(const Cell& block, u32 f) {
  pop_frame(kBlockFrame);
  open_links[open_slot(block)] = g_slot_before[f];
}

// The items of a rule block whose frame f is open, from i, alternative
// after alternative; on failure the position goes back to start. i ends
// where the pop event tells.
ZOT_INLINE void Engine::BlockView::read(const Cell& block, PreparedUse& prepared, const Engine& e) {
  const mem::Series* s = mem::series_of(block.series_node());
  cells = s->cells();
  len = s->bytes_used() / u32(sizeof(Cell));
  moves = mem::g_moves;
  seen = e.runs;
  form = &prepared.get();
  index = form->index;
  ops = form->op_base;
  steps = form->step_base;
  filled = 0;
}

template <bool kWatched, bool kRounds>
ZOT_INLINE Status Engine::block_items(const Cell& block, PreparedUse& prepared, u32 f, u32 start, u32& i,
                                      BlockView& view) {
  Status st = kMatch;
  // The block's cells as last read (view): a rule block changes only where
  // Zot code runs or a series is changed (runs), its buffer moves only where
  // g_moves counts. Traced or not stays so for the whole run (kWatched).
  const Cell* cells = view.cells;
  u32 len = view.len;
  const auto reread = [&] {
    if (ZOT_LIKELY(view.moves == mem::g_moves && view.seen == runs)) return;
    prepared.refresh(block);
    view.read(block, prepared, *this);
    cells = view.cells;
    len = view.len;
    // Untraced, a block cut short under i ends here, as at its tail (its
    // steps reach only one past the tail).
    if constexpr (!kWatched) {
      if (i > len) i = len;
    }
  };
  const auto op_at = [&](u32 k) { return view.op(k); };
  for (;;) {
    if constexpr (kWatched) {
      if (i >= len || op_at(i) == kOpBar) goto done;  // the tail, or this alternative matched
      // (A copy of the item: Zot code may move the block's buffer.)
      const Cell c = cells[i];
      work_cell(g_rules, f)->set_triple_first(i32(i));
      st = rule_item(c, block, i);
    } else {
      // The commonest items and the items that go together by their steps,
      // without the general dispatch; the tail's step ends the loop as a bar does.
      switch (view.step(i)) {
        case kStepTail:
        case kOpBar:
          goto done;
        case kOpTerminal: {
          const Cell c = cells[i];
          i++;
          st = terminal(c, false, block, i - 1);
          break;
        }
        case kOpBlock: {
          const Cell c = cells[i];
          i++;
          st = rules(c);
          break;
        }
        case kOpSkip:
          // Stepping runs no Zot code and moves no buffer: nothing to read again.
          i++;
          match = pos < tail;
          if (match) {
            pos++;
            continue;
          }
          st = kFail;
          break;
        case kOpEnd:
          i++;
          match = pos >= tail;
          if (match) continue;
          st = kFail;
          break;
        case kOpAny:
        case kOpSome:
        case kOpOpt: {
          const ItemOp op = op_at(i);
          const i32 min = op == kOpSome ? 1 : 0, max = op == kOpOpt ? 1 : -1;
          i++;
          if (i < len && quick_run(op_at(i), cells[i], min, max, &st)) i++;
          else st = repeat(min, max, kRepeat, block, i);
          break;
        }
        case kOpWord: {
          const Cell c = cells[i];
          const Cell* here = view.value(i, c);
          st = word_value(ZOT_LIKELY(here) ? *here : lookup_slow(c), c, block, i);
          break;
        }
        case kStepWordSkip: {
          // `n skip` with the count in a word.
          const Cell c = cells[i];
          const Cell* here = view.value(i, c);
          const Cell v = ZOT_LIKELY(here) ? *here : lookup_slow(c);
          if (v.is(T_INTEGER) && v.int_value() >= 0) {
            i += 2;
            st = skips(v.int_value(), v.int_value());
            if (st == kMatch) continue;  // (as a skip: nothing to read again)
          } else {
            st = word_value(v, c, block, i);
          }
          break;
        }
        case kOpCount: {
          const Cell c = cells[i];
          if (c.int_value() >= 0 && i + 1 < len && op_at(i + 1) == kOpSkip) {
            i += 2;
            st = skips(c.int_value(), c.int_value());
            if (st == kMatch) continue;
          } else if (c.int_value() > 0 && i + 1 < len &&
                     quick_run(op_at(i + 1), cells[i + 1], c.int_value(), c.int_value(), &st)) {
            i += 2;
          } else {
            st = count(c.int_value(), c, block, i);
          }
          break;
        }
        case kOpParen: {
          const Cell c = cells[i];
          i++;
          eval_paren(c);
          st = kMatch;
          break;
        }
        case kOpTo:
        case kOpThru:
          if (i + 1 < len) {
            st = to_thru_known(op_at(i) == kOpThru, view, block, i);
          } else {
            const Cell c = cells[i];
            st = to_thru(op_at(i) == kOpThru, c, block, i);
          }
          break;
        case kStepCopyTo:
          if constexpr (kRounds) {
            st = copy_to_told(view, block, i);
            break;
          }
          [[fallthrough]];
        case kOpCopy:
        case kOpSet:
          // A target word and its rule, told by the prepared ops, are not read again.
          if (i + 2 < len && op_at(i + 1) == kOpWord) {
            st = set_copy_known(op_at(i) == kOpCopy, view, block, i);
          } else {
            const Cell c = cells[i];
            st = set_copy(op_at(i) == kOpCopy, c, block, i);
          }
          break;
        case kStepKeepParen:
          if (collect_frame >= 0) {
            // keep of a paren's value: the commonest keep, its paren known.
            const Cell paren = cells[i + 1];
            const u32 at = i;
            i += 2;
            if (const Cell* plain = plain_paren(paren, view, at)) {
              keep_value(*plain, false);  // (its word keeps it while the block grows)
            } else {
              Pushed v(paren_code(paren));
              keep_value(*v.slot, false);
              v.drop();
            }
            match = true;
            st = kMatch;
            break;
          }
          [[fallthrough]];
        case kOpKeep: {
          const Cell c = cells[i];
          st = keep(c, block, i);
          break;
        }
        case kOpChange: {
          const Cell c = cells[i];
          st = change(c, block, i);
          break;
        }
        case kStepChangeKey:
          st = change_told(false, block, i, view);
          break;
        case kStepChangeWord:
        case kStepToChange:  // (change_told tells them apart)
          st = change_told(true, block, i, view);
          break;
        case kOpBreak:
          // In a kept block's rounds only: rules() keeps its frame as small
          // as it was (a rule block entered again from an action nests it).
          if constexpr (kRounds) {
            i++;
            match = true;
            st = kBreak;
            goto done;  // (nothing ran: nothing to read again)
          }
          [[fallthrough]];
        default: {
          const Cell c = cells[i];
          st = rule_item(c, block, i);
        }
      }
    }
    reread();
    if (st == kMatch) continue;
    if (st != kFail) break;
    // The next alternative, from where this block began.
    if constexpr (!kWatched) {
      if (i >= len) break;
      i = view.form->next_alternative(i);
      if (i > len) break;
    } else {
      // Traced, i ends where the scan ends (the pop event tells it).
      bool found = false;
      while (i < len) {
        const Cell& w = cells[i++];
        if (!w.is(T_WORD)) continue;
        const Keyword kw = keyword_of(&w);
        if (kw == kBar) {
          found = true;
          break;
        }
        if (kw == kQuote) i++;  // its argument is a value, never a bar
      }
      if (!found) break;
    }
    pos = start;
    match = true;
    st = kMatch;
  }
done:
  if (st == kFail || st == kReject) pos = start;
  match = st == kMatch || st == kBreak;
  return st;
}
// Out of line: a rule block entered again from an action takes no room on
// the machine stack for the traced loop.
ZOT_NOINLINE Status Engine::traced_items(const Cell& block, PreparedUse& prepared, u32 f, u32 start, u32& i,
                                         BlockView& view) {
  return block_items<true>(block, prepared, f, start, i, view);
}

// One more round of a repeated block whose frame f stays open from the
// round before (untraced, no alternatives read in place): the frame takes
// this round's start and what is left after it (remaining, as the caller
// last measured it here), and the recursion check walks the frames before it.
ZOT_INLINE Status Engine::block_round(const Cell& block, PreparedUse& prepared, u32 f, u32 remaining,
                                      BlockView& view) {
  const u32 start = pos;
  ZOT_ASSERT(remaining == u32(input_length()) - start);
  Cell* fc = work_cell(g_rules, f);
  fc[0].set_triple_second(i32(start));
  fc[0].set_triple_third(i32(remaining));
  if (g_slot_before[f] != kNoLink) walk_recursion(block, g_slot_before[f]);
  u32 i = u32(block.series_index());
  return block_items<false, true>(block, prepared, f, start, i, view);
}

// Rounds of a kept block (untraced) one after another for as long as each
// matches and moves on under the bound: the loop of repeat() would do
// nothing else between them but find that the rule is still this block, and
// take its prepared form afresh, when Zot code ran. r.n counts the rounds
// taken here; the round that ends them is answered to repeat() with r.save,
// r.save_remaining and r.seen as of its start.
ZOT_NOINLINE Status Engine::block_rounds(const Cell& block, PreparedUse& prepared, u32 f, Rounds& r) {
  // The block as read for the first round serves the next ones while
  // nothing moved or ran (each round reads it again when something did).
  BlockView view;
  Cell* slots[BlockView::kSlots];
  view.slots = slots;
  view.room = BlockView::kSlots;
  view.read(block, prepared, *this);
  for (;;) {
    // Each round starts where r.save and r.save_remaining were just taken.
    const Status st = block_round(block, prepared, f, r.save_remaining, view);
    if (st != kMatch) return st;
    const u32 remaining = u32(input_length()) - pos;
    if ((pos == r.save && remaining == r.save_remaining) || (r.max >= 0 && r.n + 1 >= r.max)) return st;
    if (runs != r.kept_runs) {
      // The rule read again, as repeat() reads it: still this block, and
      // still no alternatives read in place. Its block's cells as they were
      // when it was last found (its stamp) hold the same rule: only the
      // kept block's own form is asked again.
      const mem::Series* outer = mem::series_of(r.blk->series_node());
      if (outer->stamp != r.outer_stamp) {
        Cell c;
        if (!item(*r.blk, r.j, &c) || !c.is(T_BLOCK) || c.series_node() != block.series_node() ||
            c.series_index() != block.series_index())
          return st;
        r.outer_stamp = outer->stamp;
      }
      prepared.refresh(block);
      if (prepared->alternatives != Prepared::kNoAlternatives) return st;
      // (The round's last read of the block left the view as fresh.)
      if (&prepared.get() != view.form) view.read(block, prepared, *this);
      r.kept_runs = runs;
    }
    r.n++;
    r.save = pos;
    r.save_remaining = remaining;
    r.seen = effects;
  }
}

// One rule item at i with its arguments; i moves past them (also on failure).
// Inlined into the keywords that take a rule: a call less for each.
ZOT_INLINE Status Engine::rule(const Cell& blk, u32& i) {
  Cell c;
  if (!item(blk, i, &c)) {
    Cell here = blk;
    here.set_series_index(i32(i));
    fail_with(Err::ScriptParseEnd, here);
  }
  if (!traced && c.is(T_WORD)) {
    // The searches, the commonest arguments of copy, set and keep.
    const Keyword kw = keyword_of(&c);
    if (kw == kToKw || kw == kThruKw) return to_thru(kw == kThruKw, c, blk, i);
  }
  return rule_item(c, blk, i);
}

// The same with the item at i read (c, a copy).
Status Engine::rule_item(const Cell& c, const Cell& blk, u32& i) {
  if (ZOT_UNLIKELY(traced)) fire(w::fetch, blk, i);
  if (c.is(T_WORD)) {
    Keyword kw = keyword_of(&c);
    if (is_keyword(kw)) return keyword(kw, c, blk, i);
    return word_value(lookup(c), c, blk, i);
  }
  if (literal_terminal(c)) {
    i++;
    return terminal(c, false, blk, i - 1);
  }
  switch (c.type()) {
    case T_BLOCK:
      i++;
      return rules(c);
    case T_PAREN: {
      i++;
      eval_paren(c);
      if (ZOT_UNLIKELY(traced)) fire(w::paren, blk, i - 1);
      return kMatch;
    }
    case T_SET_WORD: {
      i++;
      Cell here = input;
      here.set_series_index(i32(pos));
      set_word(c, here);
      return kMatch;
    }
    case T_GET_WORD: {
      i++;
      Cell v = *context::get(&c);
      if (!is_any_series(v.type()) || v.series_node() != input.series_node()) raise_error(Err::ScriptParseInvalidRef);
      if (u32(v.series_index()) < pos) ordered = false;
      pos = u32(v.series_index());
      refresh();
      return kMatch;
    }
    default:  // T_INTEGER
      return count(c.int_value(), c, blk, i);
  }
}

// A word's value used as the rule (i at the word).
ZOT_INLINE Status Engine::word_value(const Cell& value, const Cell& word, const Cell& blk, u32& i) {
  switch (value.type()) {
    case T_INTEGER:
      return count(value.int_value(), word, blk, i);
    case T_BLOCK:
      i++;
      return rules(value);
    default:
      i++;
      return terminal(value, false, blk, i - 1);
  }
}

namespace {

// The count of a repetition: an integer, or a word that holds one.
bool count_value(Engine& e, const Cell& c, i32* n) {
  if (c.is(T_INTEGER)) {
    *n = c.int_value();
    return true;
  }
  if (!c.is(T_WORD) || is_keyword(keyword_of(&c))) return false;
  Cell v = e.lookup(c);
  if (!v.is(T_INTEGER)) return false;
  *n = v.int_value();
  return true;
}

}  // namespace

// n, or n m, then the rule (i at the count).
Status Engine::count(i32 n, const Cell& at, const Cell& blk, u32& i) {
  if (n < 0) {
    Cell v;
    set_integer(&v, n);
    raise_error(Err::ScriptOutOfRange, &v);
  }
  i++;
  Cell c;
  if (!item(blk, i, &c)) fail_with(Err::ScriptParseRule, at);
  i32 max = n, m;
  if (count_value(*this, c, &m)) {
    if (m < n) fail_with(Err::ScriptParseRule, c);
    max = m;
    i++;
    if (!exists(blk, i)) fail_with(Err::ScriptParseRule, c);
  }
  if (max == 0) {
    i = extent(blk, i);
    match = true;
    return kMatch;
  }
  if (!traced && c.is(T_WORD) && keyword_of(&c) == kSkip) {
    i++;
    return skips(n, max);
  }
  return repeat(n, max, kRepeat, blk, i);
}

// Repeats the rule at i from min to max times (-1: no bound).
Status Engine::repeat(i32 min, i32 max, Command code, const Cell& blk, u32& i) {
  Cell at;
  if (!item(blk, i, &at)) {  // a repetition at the end of its block succeeds
    match = true;
    return kMatch;
  }
  const u32 j = i;
  const u32 start = pos;
  i32 n = 0;  // the rounds matched
  // A block of rules (no alternatives read in place: the look for them
  // below tells) that may run more than once is kept from the first round
  // on; any other waits for a second.
  bool keep_first = false;
  if (!traced) {
    // A literal, bitset or datatype repeats in one loop.
    Cell key;
    bool skip;
    if (simple_key(at, &key, &skip)) {
      i = j + 1;
      // skip steps over what is left, up to the bound, at once; a
      // character or bitset key scans its run.
      if (skip) {
        const u32 left = pos < tail ? tail - pos : 0;
        n = i32(max >= 0 && u32(max) < left ? u32(max) : left);
      } else {
        n = run_of(key, max);
      }
      if (n >= 0) {
        pos += u32(n);
      } else {
        n = 0;
        while (max < 0 || n < max) {
          i32 len = skip ? (pos < tail ? 1 : -1) : key_at(pos, key);
          if (len < 0) break;
          pos += u32(len);
          n++;
          if (len == 0) {
            if (code == kRepeat) break;
            Cell here = blk;
            here.set_series_index(i32(j));
            fail_with(Err::ScriptParseInfinite, here);
          }
        }
      }
      match = n >= min;
      if (!match) pos = start;
      return match ? kMatch : kFail;
    }
    // A block of literal alternatives repeats without a frame of its own
    // while it stays that simple; else the general loop goes on from there.
    Cell sub;
    if (rule_block(at, &sub)) {
      // Matching literal alternatives runs no Zot code: the block stays as prepared.
      PreparedUse prepared(sub);
      if (prepared->alternatives == Prepared::kLeadingLiterals) {
        // A first round that cannot begin here ends the repetition as the
        // loop below would end it: the keyword's frame counted toward the
        // limit, the block checked for recursion, nothing matched.
        if (work_length(g_rules) + g_elided + kKeywordFrame >= kWorkLimit) stack_limit();
        if (leads_nowhere(sub, prepared.get())) {
          i = j + 1;
          match = min <= 0;
          return match ? kMatch : kFail;
        }
      }
      keep_first = prepared->alternatives == Prepared::kNoAlternatives;
      bool simple = true;
      for (;;) {
        if (max >= 0 && n >= max) break;
        const u32 save = pos;
        Status st;
        if (!literal_alternatives(*this, sub, prepared.get(), &st)) {
          simple = false;
          break;
        }
        if (st == kFail) break;
        n++;
        if (pos == save) {
          if (code == kRepeat) break;
          Cell here = blk;
          here.set_series_index(i32(j));
          fail_with(Err::ScriptParseInfinite, here);
        }
      }
      if (simple) {
        i = j + 1;
        match = n >= min;
        if (!match) pos = start;
        return match ? kMatch : kFail;
      }
    }
  }
  Cell bounds;
  triple::make_at(&bounds, min, max, n + 1);
  const u32 f = open_keyword(code, &bounds, blk, j);
  u32 k = j;
  Status result;
  // A block repeated untraced keeps its frame and its prepared form from one
  // round to the next while the rule is still that block and reads no
  // alternatives in place (rules() would take it no other way).
  std::optional<PreparedUse> kept;
  Cell kept_block = bounds;  // (set when a block is kept)
  u32 kf = 0;
  u32 kept_runs = 0;     // runs when the kept block was last found to be the rule
  bool refused = false;  // a block found not to be kept goes to rules() from then on
  u32 save = 0, save_remaining = 0, seen = 0;
  // The kept block's rounds from here (untraced: no frame of the repetition to update).
  // (The rest of r is set before each use: the lambda below, and a block
  // kept, which no rule of blk has been found under yet.)
  Rounds r;
  r.blk = &blk;
  r.j = j;
  r.max = max;
  const auto rounds = [&](const Cell& b) {
    r.n = n;
    r.save = save;
    r.save_remaining = save_remaining;
    r.seen = seen;
    r.kept_runs = kept_runs;
    const Status st = block_rounds(b, *kept, kf, r);
    n = r.n;
    save = r.save;
    save_remaining = r.save_remaining;
    seen = r.seen;
    kept_runs = r.kept_runs;
    return st;
  };
  for (;;) {
    if (max >= 0 && n >= max) {
      result = n >= min ? kMatch : kFail;
      break;
    }
    save = pos;
    save_remaining = u32(input_length()) - pos;
    seen = effects;
    k = j;
    Status st;
    if (kept && runs == kept_runs) {
      // No Zot code ran and no series changed since: the rule is still the
      // kept block, its prepared form as fresh as it was.
      k = j + 1;
      st = rounds(kept_block);
    } else {
      Cell c;
      const bool there = item(blk, k, &c);
      if (kept && !(there && c.is(T_BLOCK) && c.series_node() == kept_block.series_node() &&
                    c.series_index() == kept_block.series_index())) {
        close_block(kept_block, kf);
        kept.reset();
      }
      if (!there) {
        st = rule(blk, k);  // raises: the rule is gone
      } else if (c.is(T_BLOCK) && !traced) {
        k++;
        if (kept) {
          kept->refresh(c);
          if ((*kept)->alternatives == Prepared::kNoAlternatives) {
            kept_runs = runs;
            st = rounds(c);  // (which checks for recursion)
          } else {
            close_block(kept_block, kf);
            kept.reset();
            refused = true;
            st = rules(c);
          }
        } else if (refused || (n == 0 && !(keep_first && (max < 0 || max > 1)))) {
          st = rules(c);
        } else {
          // The prepared form the round before (or the look before the loop)
          // left tells: a block of alternatives read in place stays with rules().
          const Prepared* p = PreparedUse::peek(c);
          if (p && p->alternatives == Prepared::kNoAlternatives) {
            kept.emplace(c);
            check_recursion(c);
            kf = open_block(c, pos);
            kept_block = c;
            kept_runs = runs;
            r.outer_stamp = ~mem::Stamp(0);
            st = rounds(c);
          } else {
            refused = p != nullptr;
            st = rules(c);
          }
        }
      } else {
        st = rule_item(c, blk, k);
      }
    }
    if (st == kBreak) {
      result = kMatch;
      break;
    }
    if (st == kReject) {
      result = kFail;
      break;
    }
    if (st == kFail) {
      pos = save;
      result = n >= min ? kMatch : kFail;
      break;
    }
    n++;
    if (f != kNoFrame) {
      Cell* fc = work_cell(g_rules, f);
      fc[0].set_triple_third(n + 1);
      fc[1].set_triple_second(i32(pos));
      fc[1].set_triple_third(input_length() - i32(pos));
    }
    // Progress is a move of the position or a change of what is left after it.
    if (pos == save && u32(input_length()) - pos == save_remaining) {
      if (code == kRepeat) {
        result = n >= min ? kMatch : kFail;
        break;
      }
      // `while` without progress and with nothing else going on would never end.
      if (effects == seen) {
        Cell here = blk;
        here.set_series_index(i32(j));
        fail_with(Err::ScriptParseInfinite, here);
      }
    }
    if (ZOT_UNLIKELY(traced)) fire(w::iterate, blk, j);
  }
  if (kept) close_block(kept_block, kf);
  i = k;
  if (result == kFail) pos = start;
  return close_keyword(result, blk, k, f);
}

// ---------------------------------------------------------------------------
// Keywords

// Inlined into rule_item, its one caller: a call less for every keyword.
ZOT_INLINE Status Engine::keyword(Keyword kw, const Cell& word, const Cell& blk, u32& i) {
  switch (kw) {
    case kAny:
      i++;
      return repeat(0, -1, kRepeat, blk, i);
    case kSome:
      i++;
      return repeat(1, -1, kRepeat, blk, i);
    case kOpt:
      i++;
      return repeat(0, 1, kRepeat, blk, i);
    case kWhileKw:
      i++;
      if (!exists(blk, i)) fail_with(Err::ScriptParseEnd, word);
      return repeat(0, -1, kWhile, blk, i);
    case kToKw:
    case kThruKw:
      return to_thru(kw == kThruKw, word, blk, i);
    case kSkip: {
      i++;
      match = pos < tail;
      if (match) pos++;
      if (ZOT_UNLIKELY(traced)) fire(w::match, blk, i - 1);
      return match ? kMatch : kFail;
    }
    case kEnd:
      i++;
      match = pos >= tail;
      if (ZOT_UNLIKELY(traced)) fire(w::match, blk, i - 1);
      return match ? kMatch : kFail;
    case kNone:
      i++;
      match = true;
      return kMatch;
    case kFailKw:
      i++;
      match = false;
      return kFail;
    case kBreakKw:
      i++;
      match = true;
      return kBreak;
    case kRejectKw:
      i++;
      match = false;
      return kReject;
    case kNotKw:
    case kAheadKw: {
      i++;
      if (!exists(blk, i)) fail_with(Err::ScriptParseEnd, word);
      const u32 start = pos;
      const u32 f = open_keyword(kw == kNotKw ? kNot : kAhead, nullptr, blk, i);
      Status st = rule(blk, i);
      if (kw == kNotKw) {
        if (st == kMatch) st = kFail;
        else if (st == kFail) st = kMatch;
        pos = start;
      } else if (st == kMatch) {
        pos = start;
      }
      return close_keyword(st, blk, i, f);
    }
    case kQuote: {
      i++;
      Cell c;
      if (!item(blk, i, &c)) fail_with(Err::ScriptParseEnd, word);
      i++;
      return terminal(c, true, blk, i - 1);
    }
    case kSetKw:
    case kCopyKw:
      return set_copy(kw == kCopyKw, word, blk, i);
    case kCollectKw:
      return collect(word, blk, i);
    case kKeep:
      return keep(word, blk, i);
    case kIntoKw:
      return into(word, blk, i);
    case kIf: {
      i++;
      Cell c;
      if (!item(blk, i, &c) || !c.is(T_PAREN)) fail_with(Err::ScriptParseEnd, word);
      i++;
      Cell v = eval_paren(c);
      match = !logic::is_false(&v);
      if (ZOT_UNLIKELY(traced)) fire(w::paren, blk, i - 1);
      return match ? kMatch : kFail;
    }
    case kCaseKw: {
      i++;
      Cell c;
      if (!item(blk, i, &c)) fail_with(Err::ScriptParseEnd, word);
      if (!c.is(T_WORD)) fail_with(Err::ScriptParseRule, c);
      Cell v = lookup(c);
      i++;
      if (!exists(blk, i)) fail_with(Err::ScriptParseEnd, c);
      const i32 saved = case_op;
      case_op = logic::is_false(&v) ? actions::kEqual : actions::kStrictEqual;
      const u32 f = open_keyword(kCase, nullptr, blk, i);
      Status st = rule(blk, i);
      case_op = saved;
      return close_keyword(st, blk, i, f);
    }
    case kInsert:
      return insert(word, blk, i);
    case kRemoveKw:
      return remove(word, blk, i);
    case kChangeKw:
      return change(word, blk, i);
    default:  // a bar where a rule is needed
      fail_with(Err::ScriptParseRule, word);
  }
}

// Inlined where the commonest rules use it: a direct search takes no call.
ZOT_INLINE Status Engine::to_thru(bool thru, const Cell& word, const Cell& blk, u32& i) {
  i++;
  Cell c;
  if (!item(blk, i, &c)) fail_with(Err::ScriptParseEnd, word);
  const u32 j = i;
  const Keyword kw = c.is(T_WORD) ? keyword_of(&c) : kNoKeyword;
  if (kw == kEnd) {
    i++;
    if (tail < pos) ordered = false;
    pos = tail;
    match = true;
    if (ZOT_UNLIKELY(traced)) fire(w::match, blk, j);
    return kMatch;
  }
  if (!traced) {
    // skip, literal targets and blocks of literal alternatives, directly or
    // through a word (looked up once), are searched directly.
    i32 at = -1;
    u32 len = 0;
    bool direct = false;
    if (kw == kSkip) {
      at = search(c, true, &len);
      direct = true;
    } else if (!is_keyword(kw)) {
      const Cell target = c.is(T_WORD) ? lookup(c) : c;
      if (literal_terminal(target)) {
        at = search_literal(target, &len);
        direct = true;
      } else if (target.is(T_BLOCK)) {
        direct = search_alternatives(target, &at, &len);
      }
    }
    if (direct) {
      i = j + 1;
      match = at >= 0;
      if (!match) return kFail;
      pos = thru ? u32(at) + len : u32(at);
      return kMatch;
    }
  }
  return to_thru_rule(thru, blk, i);
}

ZOT_INLINE Status Engine::to_thru_known(bool thru, BlockView& view, const Cell& blk, u32& i) {
  const ItemOp target_op = view.op(i + 1);
  if (target_op == kOpWord || target_op == kOpTerminal) {
    // A literal target, directly or through a word: the direct search.
    const Cell& target = view.cells[i + 1];
    Cell key;
    if (target_op == kOpWord) {
      const Cell* v = view.value(i + 1, target);
      key = ZOT_LIKELY(v) ? *v : lookup_slow(target);
    } else {
      key = target;
    }
    if (literal_terminal(key)) {
      u32 len = 0;
      const i32 at = search_literal(key, &len);
      i += 2;
      match = at >= 0;
      if (!match) return kFail;
      pos = thru ? u32(at) + len : u32(at);
      return kMatch;
    }
  }
  // (Nothing ran: the view stands.)
  const Cell word = view.cells[i];
  return to_thru(thru, word, blk, i);
}

// to/thru of a rule tried at each position in turn (i at the rule).
ZOT_NOINLINE Status Engine::to_thru_rule(bool thru, const Cell& blk, u32& i) {
  const u32 j = i;
  const u32 f = open_keyword(thru ? kThru : kTo, nullptr, blk, j);
  const u32 start = pos;
  Status result = kFail;
  u32 k = j;
  for (u32 p = start; p <= tail; p++) {
    pos = p;
    k = j;
    Status st = rule(blk, k);
    if (st == kMatch) {
      if (!thru) pos = p;
      result = kMatch;
      break;
    }
    if (st != kFail) {
      result = st;
      break;
    }
  }
  if (result == kFail) pos = start;
  i = k;
  return close_keyword(result, blk, k, f);
}

ZOT_INLINE Status Engine::set_copy(bool copy, const Cell& word, const Cell& blk, u32& i) {
  i++;
  Cell target;
  if (!item(blk, i, &target)) fail_with(Err::ScriptParseEnd, word);
  if (!target.is(T_WORD)) fail_with(Err::ScriptParseRule, target);
  i++;
  if (!exists(blk, i)) fail_with(Err::ScriptParseEnd, target);
  const u32 start = pos;
  Cell here = input;
  here.set_series_index(i32(start));
  const u32 f = open_keyword(copy ? kCopy : kSet, &here, blk, i);
  Status st = rule(blk, i);
  if (st == kMatch) store_copy(copy, target, start);
  return close_keyword(st, blk, i, f);
}

// What copy or set stores once its rule matched from start.
ZOT_INLINE Cell* Engine::store_copy(bool copy, const Cell& target, u32 start) {
  Cell v;
  if (copy) v = copy_part(start, pos);
  else if (pos > start) v = item_value(start);
  else set_none(&v);
  return set_word(target, v);
}

ZOT_INLINE Status Engine::set_copy_known(bool copy, BlockView& view, const Cell& blk, u32& i) {
  const Cell* cells = view.cells;
  const u32 len = view.len;
  const ItemOp rule_op = view.op(i + 2);
  const Cell target = cells[i + 1];  // (the rule may run Zot code, which may move the block's buffer)
  const u32 start = pos;
  // A running function's word is stored in its slot, kept from round to
  // round once set_word found it.
  const u32 at = i + 1;
  // Untraced, the keyword's frame is only counted (as open_keyword does).
  count_keyword();
  i += 2;
  Status st;
  switch (rule_op) {
    case kOpTo:
    case kOpThru:
      if (i + 1 < len) {
        st = to_thru_known(rule_op == kOpThru, view, blk, i);
      } else {
        const Cell r = cells[i];
        st = to_thru(rule_op == kOpThru, r, blk, i);
      }
      break;
    case kOpSome:
    case kOpAny: {
      const i32 min = rule_op == kOpSome ? 1 : 0;
      i++;
      if (i < len && quick_run(view.op(i), cells[i], min, -1, &st)) i++;
      else st = repeat(min, -1, kRepeat, blk, i);
      break;
    }
    default: {
      const Cell r = cells[i];
      st = rule_item(r, blk, i);
    }
  }
  if (st == kMatch) {
    // Matching ran no Zot code where the view still stands; its direct slot
    // holds past the copy's allocation.
    Cell* slot = view.room && view.seen == runs ? view.direct_slot(at) : nullptr;
    if (slot) {
      Cell v;
      if (copy) v = copy_part(start, pos);
      else if (pos > start) v = item_value(start);
      else set_none(&v);
      *slot = v;
      effects++;
    } else if (Cell* stored = store_copy(copy, target, start)) {
      if (view.room && view.seen == runs) view.keep_direct(at, stored);
    }
  }
  return close_keyword(st, blk, i, kNoFrame);
}

// A keyword frame left out untraced is only checked against the stack
// limit where nothing before the store reads the count: once per view.
ZOT_INLINE void Engine::keyword_room(BlockView& view) {
  ZOT_ASSERT(!(view.filled & BlockView::kKeywordRoom) ||
             work_length(g_rules) + g_elided + kKeywordFrame < kWorkLimit);
  if (!(view.filled & BlockView::kKeywordRoom)) {
    if (work_length(g_rules) + g_elided + kKeywordFrame >= kWorkLimit) stack_limit();
    view.filled |= BlockView::kKeywordRoom;
  }
}

// The piece from start to pos stored into the word at `at` (no Zot code ran
// since the view was read: it stands, and so does a running function's slot
// past the copy's allocation).
ZOT_INLINE Cell* Engine::store_told(BlockView& view, bool copy, u32 at, u32 start) {
  if (Cell* slot = view.direct_slot(at)) return store_piece(slot, copy, start);
  return store_named(view, copy, at, start);
}

// (The slot is a running function's, on the argument stack: the copy's
// allocation does not move it.)
ZOT_INLINE Cell* Engine::store_piece(Cell* slot, bool copy, u32 start) {
  Cell v;
  if (copy) v = copy_piece(start, pos);
  else if (pos > start) v = item_value(start);
  else set_none(&v);
  *slot = v;
  effects++;
  return slot;
}

ZOT_NOINLINE Cell* Engine::store_named(BlockView& view, bool copy, u32 at, u32 start) {
  const Cell target = view.cells[at];  // (the copy may move the block's buffer)
  // A running function's word met here first (a block's first round, or a
  // piece that ends a run of rounds): its slot is found now, while the view
  // is fresh, and the piece stored as above; the argument stack never
  // moves, so the slot holds past the copy and for the rounds after.
  if (target.word_resolved() && context::on_stack(target.word_context())) {
    if (Cell* slot = view.slot(at, target)) return store_piece(slot, copy, start);
  }
  // (Any other word is set as set_word sets it: no running function's slot.)
  store_copy(copy, target, start);
  return nullptr;
}

ZOT_INLINE Status Engine::copy_to_told(BlockView& view, const Cell& blk, u32& i) {
  const ItemOp target_op = view.op(i + 3);
  if (target_op == kOpWord || target_op == kOpTerminal) {
    const Cell& t = view.cells[i + 3];
    const Cell* key = target_op == kOpWord ? view.value(i + 3, t) : &t;
    if (key && literal_terminal(*key)) {
      keyword_room(view);
      const bool copy = view.op(i) == kOpCopy, thru = view.op(i + 2) == kOpThru;
      const u32 at = i + 1, start = pos;
      u32 len = 0;
      const i32 found = search_literal(*key, &len);
      i += 4;
      match = found >= 0;
      if (!match) return kFail;
      pos = thru ? u32(found) + len : u32(found);
      Cell* slot = store_told(view, copy, at, start);
      // `keep (w)` of the word just stored, next: the piece goes to the
      // collect block as the paren's value would, with no step between
      // (nothing ran; the paren's word was found to name this very slot).
      if (ZOT_UNLIKELY(slot && view.step(i) == kStepKeepParen) && view.direct_slot(i) == slot && collect_node &&
          interp::plain_value(slot) && !interp::g_tracing && !platform::interrupt_requested()) {
        ZOT_FUZZ_STEP();
        const Cell v = *slot;
        *mem::alloc_tail_cell(collect_node) = v;
        i += 2;
      }
      return kMatch;
    }
  }
  if (target_op == kOpEnd) return copy_to_end_told(view, i);
  return set_copy_known(view.op(i) == kOpCopy, view, blk, i);
}

// Out of line: the last piece of a run of rounds, once a call.
ZOT_NOINLINE Status Engine::copy_to_end_told(BlockView& view, u32& i) {
  keyword_room(view);
  const bool copy = view.op(i) == kOpCopy;
  const u32 at = i + 1, start = pos;
  i += 4;
  // to end and thru end alike: all that is left.
  if (tail < pos) ordered = false;
  pos = tail;
  match = true;
  store_told(view, copy, at, start);
  return kMatch;
}

namespace {
enum CollectMode : i32 { kCollectPlain = 0, kCollectSet = 1, kCollectInto = 2, kCollectAfter = 3 };
}

Status Engine::collect(const Cell& word, const Cell& blk, u32& i) {
  i++;
  Cell c;
  if (!item(blk, i, &c)) fail_with(Err::ScriptParseEnd, word);
  i32 mode = kCollectPlain;
  Cell target_word;
  Cell next;
  if (c.is(T_WORD) && item(blk, i + 1, &next) && next.is(T_WORD)) {
    switch (keyword_of(&c)) {
      case kSetKw: mode = kCollectSet; break;
      case kIntoKw: mode = kCollectInto; break;
      case kAfter: mode = kCollectAfter; break;
      default: break;
    }
    if (mode != kCollectPlain) {
      target_word = next;
      i += 2;
      if (!exists(blk, i)) fail_with(Err::ScriptParseEnd, target_word);
    }
  }
  Cell first;
  set_none(&first);
  if (mode == kCollectInto || mode == kCollectAfter) {
    first = lookup(target_word);
    u32 t = first.type();
    if (!is_any_series(t)) raise_error(Err::ScriptParseIntoBad);
  }
  // (Dropped by hand at the one way out: an error leaves the stack to its try.)
  Pushed target(first);
  if (mode == kCollectPlain || mode == kCollectSet) block::make_at(target.slot, 16);
  const u32 f = open_keyword(kCollect, target.slot, blk, i, mode);
  const i32 outer = collect_frame;
  const mem::Node outer_node = collect_node;
  collect_frame = i32(f);
  collect_node = mode == kCollectPlain || mode == kCollectSet ? work_cell(g_rules, f)->series_node() : 0;
  Status st = rule(blk, i);
  collect_frame = outer;
  collect_node = outer_node;
  // The collected block stays in the frame (rooted) until it is placed.
  Cell made = *work_cell(g_rules, f);
  switch (mode) {
    case kCollectSet:
    case kCollectAfter:
      set_word(target_word, made);
      break;
    case kCollectInto:
      break;
    default:
      if (outer >= 0) keep_value(made, false);
      else result = made;
  }
  st = close_keyword(st, blk, i, f);
  target.drop();
  return st;
}

// Adds a value to the innermost collect: its new block takes it at its tail
// here; its into/after target and the values of a picked block, there.
ZOT_INLINE void Engine::keep_value(const Cell& value, bool pick) {
  if (collect_node && !(pick && is_any_block(value.type()))) {
    // The tail cell in line (read first: growing the block may move what
    // value refers to).
    const Cell v = value;
    *mem::alloc_tail_cell(collect_node) = v;
    return;
  }
  keep_general(value, pick);
}

void Engine::keep_general(const Cell& value, bool pick) {
  if (pick && is_any_block(value.type())) {
    Hold h(value);
    for (u32 k = u32(value.series_index()); k < mem::series_of(value.series_node())->length(); k++) {
      Cell e = mem::series_of(value.series_node())->cells()[k];
      keep_value(e, false);
    }
    return;
  }
  // (A plain collect's block took the value in keep_value.)
  const u32 f = u32(collect_frame);
  Cell target = *work_cell(g_rules, f);
  const u32 tt = target.type();
  const u32 vt = value.type();
  bool fits;
  if (is_any_block(tt)) fits = true;
  else if (is_any_string(tt)) fits = vt == T_CHAR || is_any_string(vt);
  else if (tt == T_BINARY) fits = vt == T_CHAR || vt == T_INTEGER || vt == T_BINARY || is_any_string(vt);
  else fits = false;
  if (!fits) raise_error(Err::ScriptParseIntoType);
  Hold h(value);
  actions::lookup<actions::kInsert>(tt)(&target, h.slot, {.only = true});
  // Later values go after this one.
  work_cell(g_rules, f)->set_series_index(target.series_index());
  ran();
  refresh();
}

// The commonest keep, of a paren's value, inlined where the rules use it.
ZOT_INLINE Status Engine::keep(const Cell& word, const Cell& blk, u32& i) {
  if (collect_frame < 0) raise_error(Err::ScriptParseKeep);
  i++;
  Cell c;
  if (!item(blk, i, &c)) fail_with(Err::ScriptParseEnd, word);
  const bool pick = c.is(T_WORD) && modifier(kPick, blk, i, &c);
  if (c.is(T_PAREN)) {
    i++;
    Pushed v(eval_paren(c));
    if (ZOT_UNLIKELY(traced)) fire(w::paren, blk, i - 1);
    keep_value(*v.slot, pick);
    v.drop();
    match = true;
    return kMatch;
  }
  return keep_rule(pick, blk, i);
}

// keep of what a rule matched (i at the rule).
ZOT_NOINLINE Status Engine::keep_rule(bool pick, const Cell& blk, u32& i) {
  const u32 start = pos;
  const u32 f = open_keyword(kKeepRule, nullptr, blk, i, pick ? 1 : 0);
  Status st = rule(blk, i);
  if (st == kMatch && pos > start) {
    const u32 end = pos;
    if (pick) {
      for (u32 p = start; p < end && p < u32(input_length()); p++) keep_value(item_value(p), false);
    } else if (end - start == 1) {
      keep_value(item_value(start), false);
    } else {
      Cell v = copy_part(start, end);
      *work_cell(g_rules, f) = v;  // rooted by the frame while it is kept
      keep_value(v, false);
    }
    if (end > u32(input_length())) ordered = false;
    pos = end <= u32(input_length()) ? end : u32(input_length());
    refresh();
  }
  return close_keyword(st, blk, i, f);
}

Status Engine::into(const Cell& word, const Cell& blk, u32& i) {
  i++;
  if (!exists(blk, i)) fail_with(Err::ScriptParseEnd, word);
  if (kind != kBlockInput) {
    Cell here = input;
    here.set_series_index(i32(pos));
    fail_with(Err::ScriptParseBlock, here);
  }
  const u32 j = i;
  Cell sub;
  if (pos < tail) sub = item_value(pos);
  else set_none(&sub);
  const u32 t = sub.type();
  if (!is_any_block(t) && !is_any_string(t) && t != T_BINARY) {
    i = extent(blk, j);
    match = false;
    if (ZOT_UNLIKELY(traced)) fire(w::match, blk, j);
    return kFail;
  }
  const u32 depth = work_length(g_inputs);
  if (depth + 1 >= kWorkLimit) raise_error(Err::ScriptParseStack);
  *mem::alloc_tail_cell(g_inputs) = sub;
  const Cell outer = input;
  const u32 outer_pos = pos;
  const i32 outer_limit = limit;
  const InputKind outer_kind = kind;
  const u32 f = open_keyword(kInto, nullptr, blk, j);
  const u32 outer_floor = into_floor;
  into_floor = f;
  enter_input(sub);
  Status st = rule(blk, i);
  into_floor = outer_floor;
  const bool whole = st == kMatch && pos == tail;
  input = outer;
  pos = outer_pos;
  limit = outer_limit;
  kind = outer_kind;
  refresh();
  mem::series_of(g_inputs)->tail -= u32(sizeof(Cell));
  if (st == kMatch || st == kFail) {
    st = whole ? kMatch : kFail;
    if (whole && pos < tail) pos++;
  }
  return close_keyword(st, blk, i, f);
}

Status Engine::insert(const Cell& word, const Cell& blk, u32& i) {
  i++;
  Cell c;
  if (!item(blk, i, &c)) fail_with(Err::ScriptParseEnd, word);
  const bool only = modifier(kOnly, blk, i, &c);
  u32 at = pos;
  // A word holding a position in the input says where.
  if ((c.is(T_WORD) && !is_keyword(keyword_of(&c))) || c.is(T_GET_WORD)) {
    Cell v = *context::get(&c);
    if (is_any_series(v.type()) && v.series_node() == input.series_node()) {
      Cell next;
      if (!item(blk, i + 1, &next)) fail_with(Err::ScriptParseRule, c);
      at = std::min(u32(v.series_index()), u32(input_length()));
      i++;
      c = next;
    }
  }
  Hold value(argument_value(c, blk, i));
  i++;
  if (at > u32(input_length())) at = u32(input_length());
  Cell target = input;
  target.set_series_index(i32(at));
  const i32 before = input_length();
  const bool quiet = quiet_change();
  actions::lookup<actions::kInsert>(input.type())(&target, value.slot, {.only = only});
  const i32 delta = input_length() - before;
  if (at <= pos) pos += u32(delta);
  adjust_limit(at, delta);
  input_changed(quiet, *value.slot);
  refresh();
  match = true;
  return kMatch;
}

Status Engine::change(const Cell& word, const Cell& blk, u32& i) {
  i++;
  Cell c;
  if (!item(blk, i, &c)) fail_with(Err::ScriptParseEnd, word);
  const bool only = modifier(kOnly, blk, i, &c);
  const u32 start = pos;
  const u32 f = open_keyword(only ? kChangeOnly : kChange, nullptr, blk, i);
  Status st;
  Cell key = c;  // (the item at i)
  if (!traced &&
      (literal_terminal(key) ||
       (key.is(T_WORD) && !is_keyword(keyword_of(&key)) && word_value_here(key, &key) && literal_terminal(key)))) {
    // A literal, directly or in a word, the commonest thing changed: matched
    // in place, as the general rule would match it.
    i++;
    st = terminal(key, false, blk, i - 1);
  } else {
    st = rule(blk, i);
  }
  Cell vi;
  if (!item(blk, i, &vi)) fail_with(Err::ScriptParseEnd, word);
  i++;
  if (st == kMatch) {
    // A paren of the new value, untraced, is read or run as any paren is.
    Pushed value(!traced && vi.is(T_PAREN) ? eval_paren(vi) : argument_value(vi, blk, i - 1));
    replace_match(start, value.slot, only);
    value.drop();
  }
  return close_keyword(st, blk, i, f);
}

ZOT_INLINE void Engine::replace_match(u32 start, Cell* value, bool only) {
  const u32 end = pos;
  // The input's length read once before the change and once after it
  // (nothing in between runs Zot code).
  const i32 before = input_length();
  const u32 from = start <= u32(before) ? start : u32(before);
  Cell target = input;
  target.set_series_index(i32(from));
  const i32 count = end > from ? i32(end - from) : 0;
  const bool quiet = quiet_change();
  actions::lookup<actions::kChange>(input.type())(&target, value, {.part = count, .only = only});
  const i32 after = input_length();
  if (limit >= 0) adjust_limit(from, after - before);
  // (At or past start: from fell under start only where an action cut
  // the input under the position, which left the frames unordered.)
  pos = u32(target.series_index());
  input_changed(quiet, *value);
  refresh_to(u32(after));
}

// Out of line, as change is: the loop over a block's items stays as it was for the rules that change nothing.
ZOT_NOINLINE Status Engine::change_told(bool key_word, const Cell& blk, u32& i, BlockView& view) {
  if (view.step(i) == kStepToChange) return to_change_told(view, blk, i);
  const Cell word = view.cells[i];
  return change_known(word, key_word, view, blk, i);
}

ZOT_INLINE Status Engine::change_known(const Cell& word, bool key_word, BlockView& view, const Cell& blk, u32& i) {
  // Copies of the block's cells: the paren's code may move the block's buffer.
  const u32 at = i;
  Cell key = view.cells[i + 1];
  const Cell paren = view.cells[i + 2];
  if (key_word) {
    // A word with no value, or one that holds a rule, takes the general road.
    const Cell* v = view.value(i + 1, key);
    if (!v || !literal_terminal(*v)) return change(word, blk, i);
    key = *v;
  }
  // Untraced, the keyword's frame is only counted (as open_keyword does).
  count_keyword();
  const u32 start = pos;
  i += 3;
  const Status st = terminal(key, false, blk, i - 2);
  if (st == kMatch) {
    // (Matching ran no Zot code: the view stands.)
    change_match(start, paren, view, at);
  }
  return close_keyword(st, blk, i, kNoFrame);
}

// (Where both changes' roads meet.)
ZOT_INLINE void Engine::change_match(u32 start, const Cell& paren, BlockView& view, u32 at) {
  const Cell* plain = plain_paren(paren, view, at);
  if (!(plain && written_over(start, *plain))) {
    Pushed value(plain ? *plain : paren_code(paren));
    replace_match(start, value.slot, false);
    value.drop();
  }
}

ZOT_INLINE bool Engine::written_over(u32 start, const Cell& value) {
  const u32 vt = value.type();
  if (!is_any_string(vt) || vt == T_TAG || !input.is(T_STRING) || value.series_node() == input.series_node() ||
      !series::change_unheard(&input))
    return false;
  mem::Series* in = mem::series_of(input.series_node());
  const mem::Series* vs = mem::series_of(value.series_node());
  const u32 unit = in->unit();
  const u32 used = in->bytes_used();
  const i32 vi = value.series_index();
  const u64 from = u64(vi > 0 ? vi : 0) * unit;
  // The value's units from its index (in bytes), at least as many as the
  // match's and as wide; more only where the buffer has room for them
  // (nothing moves). The bytes past its tail are the size check of the
  // string's change, which raises where that fails.
  if (vs->unit() != unit || start > pos || u64(pos) * unit > used || from >= vs->bytes_used()) return false;
  const u32 bytes = u32(vs->bytes_used() - from), match_bytes = (pos - start) * unit;
  if (bytes < match_bytes || u64(bytes) + used > mem::kMaxSeriesBytes) return false;
  u8* const at = in->head_ptr() + u64(start) * unit;
  if (bytes == match_bytes) {
    mem::touch_unguarded(in);
    series::copy_apart(at, vs->head_ptr() + from, bytes);
    effects++;  // (text put in: no Zot code ran, the length and pos stand)
    return true;
  }
  return written_longer(start, vs->head_ptr() + from, bytes);
}

// Out of line: the change of the match's own size keeps a short road.
ZOT_NOINLINE bool Engine::written_longer(u32 start, const u8* text, u32 bytes) {
  mem::Series* in = mem::series_of(input.series_node());
  const u32 unit = in->unit(), used = in->bytes_used(), match_bytes = (pos - start) * unit;
  const u32 gap = bytes - match_bytes;
  if (in->room() < gap) return false;
  u8* const at = in->head_ptr() + u64(start) * unit;
  std::memmove(at + bytes, at + match_bytes, used - u64(pos) * unit);
  in->tail += gap;
  mem::touch_unguarded(in);
  series::copy_apart(at, text, bytes);
  effects++;  // (text put in: no Zot code ran)
  const u32 shift = in->unit_shift();
  if (limit >= 0) adjust_limit(start, i32(gap >> shift));
  pos = start + (bytes >> shift);
  refresh_to((used + gap) >> shift);
  return true;
}

ZOT_NOINLINE Status Engine::to_change_told(BlockView& view, const Cell& blk, u32& i) {
  const Cell& t = view.cells[i + 1];
  const Cell& k = view.cells[i + 3];
  const bool word = view.op(i + 1) == kOpWord;
  const Cell* key = word ? view.value(i + 1, t) : &t;
  // The change's key is the target when it names the same value cell, or
  // is the same literal, bit for bit; text or a character against text is
  // matched by the search as the change would match it.
  if (!key || kind != kTextInput || !(key->is(T_STRING) || key->is(T_CHAR)) ||
      (word ? view.value(i + 3, k) != key : std::memcmp(&t, &k, sizeof(Cell)) != 0))
    return to_thru_known(false, view, blk, i);
  u32 len = 0;
  const i32 found = search_literal(*key, &len);
  i += 2;
  match = found >= 0;
  if (!match) return kFail;
  pos = u32(found);
  // The change (nothing ran since the search: the view stands), as
  // change_known runs it from here with its key matched.
  const u32 at = i;
  const Cell paren = view.cells[i + 2];  // (the paren's code may move the block's buffer)
  count_keyword();
  const u32 start = pos;
  i += 3;
  pos += len;
  change_match(start, paren, view, at);
  return close_keyword(kMatch, blk, i, kNoFrame);
}

Status Engine::remove(const Cell& word, const Cell& blk, u32& i) {
  i++;
  if (!exists(blk, i)) fail_with(Err::ScriptParseEnd, word);
  const u32 start = pos;
  const u32 f = open_keyword(kRemove, nullptr, blk, i);
  Status st = rule(blk, i);
  if (st == kMatch && pos > start) {
    Cell target = input;
    target.set_series_index(i32(start));
    Cell part;
    set_integer(&part, i32(pos - start));
    auto fn = actions::get<actions::kRemove>(input.type());
    if (!fn) fn = series::remove;
    const bool quiet = quiet_change();
    fn(&target, &part, nullptr);
    adjust_limit(start, -i32(pos - start));
    pos = start;
    input_changed(quiet, part);
    refresh();
  }
  return close_keyword(st, blk, i, f);
}

// ---------------------------------------------------------------------------
// Skipping a rule without running it

namespace {

// A count word's value, without raising for words that have none.
bool peek_count(const Cell& c) {
  if (c.is(T_INTEGER)) return true;
  if (!c.is(T_WORD) || is_keyword(keyword_of(&c))) return false;
  const Cell* v = value_here(c);
  return v && v->is(T_INTEGER);
}

}  // namespace

u32 Engine::extent(const Cell& blk, u32 i) {
  Cell c;
  if (!item(blk, i, &c)) return i;
  if (peek_count(c)) {
    u32 j = i + 1;
    Cell n;
    if (item(blk, j, &n) && peek_count(n)) j++;
    return extent(blk, j);
  }
  if (!c.is(T_WORD)) return i + 1;
  Cell n;
  switch (keyword_of(&c)) {
    case kAny: case kSome: case kOpt: case kWhileKw: case kToKw: case kThruKw: case kNotKw: case kAheadKw:
    case kRemoveKw: case kIntoKw:
      return extent(blk, i + 1);
    case kQuote: case kIf:
      return i + 2;
    case kSetKw: case kCopyKw: case kCaseKw:
      return extent(blk, i + 2);
    case kCollectKw: {
      u32 j = i + 1;
      if (item(blk, j, &n) && n.is(T_WORD)) {
        Keyword m = keyword_of(&n);
        Cell t;
        if ((m == kSetKw || m == kIntoKw || m == kAfter) && item(blk, j + 1, &t) && t.is(T_WORD)) j += 2;
      }
      return extent(blk, j);
    }
    case kKeep: {
      u32 j = i + 1;
      if (item(blk, j, &n) && n.is(T_WORD) && keyword_of(&n) == kPick) j++;
      if (item(blk, j, &n) && n.is(T_PAREN)) return j + 1;
      return extent(blk, j);
    }
    case kInsert: {
      u32 j = i + 1;
      if (item(blk, j, &n) && n.is(T_WORD) && keyword_of(&n) == kOnly) j++;
      if (item(blk, j, &n) && ((n.is(T_WORD) && !is_keyword(keyword_of(&n)) && n.word_resolved()) ||
                               n.is(T_GET_WORD))) {
        const Cell* v = n.word_resolved() ? context::value_at(n.word_context(), u32(n.word_index())) : nullptr;
        if (v && is_any_series(v->type()) && v->series_node() == input.series_node() && exists(blk, j + 1)) j++;
      }
      return j + 1;
    }
    case kChangeKw: {
      u32 j = i + 1;
      if (item(blk, j, &n) && n.is(T_WORD) && keyword_of(&n) == kOnly) j++;
      return extent(blk, j) + 1;
    }
    default:
      return i + 1;
  }
}

// ---------------------------------------------------------------------------
// A run

Cell run(const Cell* input_in, const Cell* rules_in, const Options& opt) {
  const Cell input = *input_in, rules = *rules_in;
  // Each run works above the frames of the runs it is nested in, and gives
  // the stacks back as it found them however it ends.
  struct Depths {
    u32 inputs = work_length(g_inputs);
    u32 rules = work_length(g_rules);
    u32 elided = g_elided;
    ~Depths() {
      g_elided = elided;
      mem::Series* in = mem::series_of(g_inputs);
      in->tail = in->head + inputs * u32(sizeof(Cell));
      mem::Series* ru = mem::series_of(g_rules);
      ru->tail = ru->head + rules * u32(sizeof(Cell));
    }
  } depths;
  Engine e;
  e.input_base = depths.inputs;
  e.rule_base = depths.rules;
  e.case_op = opt.case_sensitive ? actions::kStrictEqual : actions::kEqual;
  if (opt.callback) {
    e.callback = *opt.callback;
    e.traced = true;
  }
  if (depths.inputs + 1 >= kWorkLimit) raise_error(Err::ScriptParseStack);
  *mem::alloc_tail_cell(g_inputs) = input;
  e.enter_input(input);
  e.limit = opt.limit;
  e.refresh();
  bool result;
  try {
    Status st = e.rules(rules);
    e.match = (st == kMatch || st == kBreak) && e.pos == e.tail;
    result = e.match;
    if (e.traced) e.fire(w::end, rules, mem::series_of(rules.series_node())->length());
  } catch (const Stop&) {
    result = e.match;
  }
  if (!e.result.is(T_UNSET)) return e.result;
  Cell r;
  set_logic(&r, result);
  return r;
}

}  // namespace zot::parse
