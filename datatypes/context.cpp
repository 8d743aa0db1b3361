#include "datatypes/context.h"

#include <algorithm>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/object.h"
#include "datatypes/words.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/errors.h"
#include "runtime/hashtable.h"
#include "runtime/root.h"
#include "runtime/services.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"

namespace zot::context {

Node g_global = 0;
u64 g_word_epoch = 1;  // (0: no epoch, a check never held in it)

namespace {

ZOT_INLINE Node words_of(Node ctx) { return Node(hashtable::record(table_of(ctx))->block); }

void append_unset_value(Node ctx) {
  if (!on_stack(ctx)) set_unset(mem::alloc_tail_cell(ctx_cell(ctx)->context_values()));
}

}  // namespace

Node words_node(Node ctx) { return words_of(ctx); }

namespace {
void mark_global() { collector::mark_context(g_global); }
}  // namespace

void init_global(u32 slots) {
  if (!g_global) g_global = create(slots, false, false, nullptr, kGlobal);
  collector::add_root_callback(mark_global);
}

namespace {

// A context of slots values; its word table indexes word_block, or with
// table_of_context (a context cell) is a copy of that context's table, made
// at once rather than over an empty one.
Node assemble(u32 slots, bool stack, bool self, const Cell* word_block, const Cell* table_of_context, u32 kind) {
  if (slots == 0) slots = 1;
  // The context holds each part as soon as it is made, and is held itself.
  RootedNode ctx(mem::alloc_cells(2));
  {
    mem::Series* s = mem::series_of(ctx);
    set_unset(s->cells());
    set_unset(s->cells() + 1);
    s->tail = 2 * sizeof(Cell);
  }
  u32 header = T_CONTEXT | (kind << kKindShift) | (self ? kHasSelf : 0) | (stack ? kStackValues : 0);
  Node table = table_of_context ? hashtable::init(slots, table_of_context, hashtable::kSymbols, 2)
                  : word_block ? hashtable::init(slots, word_block, hashtable::kSymbols, 1)
                               : hashtable::init_words(slots);
  make_cell(ctx_cell(ctx), header, table, 0, 0);
  if (!stack) {
    Node values = mem::alloc_cells(slots);
    ctx_cell(ctx)->set_context_values(values);
  }
  return ctx;
}

}  // namespace

Node create(u32 slots, bool stack, bool self, const Cell* word_block, u32 kind) {
  return assemble(slots, stack, self, word_block, nullptr, kind);
}

namespace {
// The cells of a spec that name a word of its context.
bool names_word(u32 t) { return t == T_WORD || t == T_GET_WORD || t == T_LIT_WORD || t == T_REFINEMENT; }
}  // namespace

Node make(const Cell* spec, bool stack, bool self, u32 kind) {
  Rooted sp = *spec;
  mem::Series* s = mem::series_of(sp.series_node());
  u32 len = s->length();
  u32 from = std::min(u32(sp.series_index()), len);
  // Sized by its words, not the spec's cells, so that a spec with types and
  // notes but few words still makes a small context.
  u32 words = 0;
  for (u32 i = from; i < len; i++) words += names_word(s->cells()[i].type());
  RootedNode ctx(create(words, stack, self, nullptr, kind));
  u32 counted = 0;
  for (u32 i = from; i < len; i++) {
    Cell w = mem::series_of(sp.series_node())->cells()[i];
    if (names_word(w.type())) {
      i32 out;
      find_word_slot(ctx, w.word_symbol(), true, &out);
      counted++;
    }
  }
  if (!stack) {
    Node values = ctx_cell(ctx)->context_values();
    for (u32 i = 0; i < counted; i++) set_unset(mem::alloc_tail_cell(values));
  }
  return ctx;
}

namespace {

// Whether the spec's words, in order, are exactly the context's.
bool words_are_spec(const Cell& spec, Node ctx, u32 n) {
  const mem::Series* s = mem::series_of(spec.series_node());
  const u32 len = s->length();
  const Cell* const words = word_at(ctx, 0);
  u32 k = 0;
  for (u32 i = std::min(u32(spec.series_index()), len); i < len; i++) {
    const Cell& c = s->cells()[i];
    if (!names_word(c.type())) continue;
    if (k == n || words[k].word_symbol() != c.word_symbol()) return false;
    k++;
  }
  if (k != n) return false;
  // (make keeps one of the words a spec names in two cases.)
  for (u32 i = 0; i < n; i++)
    for (u32 j = i + 1; j < n; j++)
      if (symbol::resolve(words[i].word_symbol()) == symbol::resolve(words[j].word_symbol())) return false;
  return true;
}

}  // namespace

Node make_function_like(const Cell* spec, Node like) {
  const u32 n = word_count(like);
  const u32 flags = kKindMask | kStackValues | kHasSelf;
  // (A table of more words has buckets: made by make, which lays them.)
  if ((ctx_cell(like)->header & flags) != ((kFunction << kKindShift) | kStackValues) || n > hashtable::kFewWords ||
      hashtable::record(table_of(like))->buckets || spec->series_index() < 0 || !words_are_spec(*spec, like, n))
    return make(spec, true, false, kFunction);
  RootedNode ctx(create(n, true, false, nullptr, kFunction));
  // The words as make adds them to a table of a few words: listed in
  // order, each bound here with no flag.
  const Node block = words_of(ctx);
  for (u32 i = 0; i < n; i++) {
    const u32 sym = word_at(like, i)->word_symbol();
    make_cell(mem::alloc_tail_cell(block), T_WORD, ctx, sym, i);
  }
  hashtable::Table* r = hashtable::record(table_of(ctx));
  r->size += i32(n);
  r->occupied += i32(n);
  return ctx;
}

Node clone(Cell* cell, u32 kind) {
  RootedNode src(cell->object_context());
  u32 count = word_count(src);
  u32 flags = ctx_cell(src)->header & (kStackValues | kHasSelf);
  // The source's cell as it stands: its series may move while the copy is made.
  const Cell source = *ctx_cell(src);
  RootedNode ctx(assemble(count, (flags & kStackValues) != 0, (flags & kHasSelf) != 0, nullptr, &source, kind));
  mem::Series* w = mem::series_of(words_of(ctx));
  for (u32 i = 0; i < w->length(); i++) {
    Cell* word = w->cells() + i;
    word->set_word_binding(ctx, word->word_index());
  }
  cell->set_object_context(ctx);
  return ctx;
}

bool collect_set_words(Node ctx, Cell* block) {
  Cell b = *block;
  u32 len = mem::series_of(b.series_node())->length();
  u32 from = u32(b.series_index());
  if (from > len) {
    from = len;
    block->set_series_index(i32(len));
  }
  bool grew = false;
  for (u32 i = from; i < len; i++) {
    Cell w = mem::series_of(b.series_node())->cells()[i];
    if (!w.is(T_SET_WORD)) continue;
    i32 out;
    if (find_word_slot(ctx, w.word_symbol(), true, &out) < 0) {
      append_unset_value(ctx);
      grew = true;
    }
  }
  return grew;
}

i32 find_word(Node ctx, u32 symbol, bool any_case) {
  return hashtable::find_word_index(table_of(ctx), symbol, any_case, 0, nullptr);
}

i32 find_word_slot(Node ctx, u32 symbol, bool any_case, i32* out) {
  return hashtable::find_word_index(table_of(ctx), symbol, any_case, ctx, out);
}

Cell* put_value(Node ctx, const Cell* word, const Cell* value) {
  Cell v = *value;
  i32 out;
  if (find_word_slot(ctx, word->word_symbol(), true, &out) < 0) append_unset_value(ctx);
  Cell* slot = value_at(ctx, u32(out));
  if (slot) {
    note_store(ctx, slot);
    *slot = v;
  }
  return slot;
}

Cell* find_value_cell(u32 symbol, Node ctx) {
  if (on_stack(ctx)) ctx = g_global;
  i32 i = find_word(ctx, symbol, true);
  return i < 0 ? nullptr : value_at(ctx, u32(i));
}

Cell add_global(u32 symbol, bool any_case, bool alias) {
  i32 out;
  i32 found = find_word_slot(g_global, symbol, any_case, &out);
  Cell entry = *word_at(g_global, u32(out));
  if (found >= 0) {
    if (any_case && alias && entry.word_symbol() != symbol) {
      // A case variant names the same slot under its own letters.
      entry.set_word_symbol(symbol);
      root::append_copy(&entry);
    }
    return entry;
  }
  if (symbol::alias(symbol) > 0) {
    i32 existing = find_word(g_global, symbol, true);
    if (existing >= 0 && existing != out) {
      entry.set_word_index(existing);
      word_at(g_global, u32(out))->set_word_index(existing);
    }
  }
  append_unset_value(g_global);
  return entry;
}

Cell add_global_word(u32 symbol) {
  Cell w = add_global(symbol, false, true);
  if (root::g_collecting) root::append_copy(&w);
  return w;
}

Cell word_or_global(Node ctx, u32 symbol) {
  i32 i = find_word(ctx, symbol, false);
  if (i >= 0) return *word_at(ctx, u32(i));
  return add_global_word(symbol);
}

i32 bind_word(Node ctx, Cell* word) {
  i32 i = find_word(ctx, word->word_symbol(), true);
  if (i >= 0) word->set_word_binding(ctx, i);
  return i;
}

namespace {

// Binding finds a word's index in a table indexed by canonical symbol id
// (the word's index + 1; 0 for a symbol the context lacks, kSeveral for one
// it holds in more than one spelling, which the hash lookup settles), filled
// with the context's words for one bind and emptied after it. A large
// context over a short block keeps the hash lookups: filling would cost more.
constexpr u32 kSeveral = 0xFFFFFFFFu;
std::vector<u32> g_bind_slots;
bool g_bind_busy = false;

ZOT_INLINE u32 canonical(const Cell* symbols, u32 sym) {
  i32 a = symbols[sym - 1].symbol_alias();
  return a > 0 ? u32(a) : sym;
}

void fill_slots(Node ctx) {
  const u32 symbols = symbol::count() + 1;
  if (g_bind_slots.size() < symbols) g_bind_slots.resize(symbols + symbols / 2, 0);
  const Cell* names = symbol::get(1);
  const Cell* words = word_at(ctx, 0);
  const u32 n = word_count(ctx);
  u32* slots = g_bind_slots.data();
  for (u32 i = 0; i < n; i++) {
    u32& e = slots[canonical(names, words[i].word_symbol())];
    e = e ? kSeveral : i + 1;
  }
  g_bind_busy = true;
}

void clear_slots(Node ctx) {
  const Cell* names = symbol::get(1);
  const Cell* words = word_at(ctx, 0);
  const u32 n = word_count(ctx);
  u32* slots = g_bind_slots.data();
  for (u32 i = 0; i < n; i++) slots[canonical(names, words[i].word_symbol())] = 0;
  g_bind_busy = false;
}

class BindSlots {
 public:
  explicit BindSlots(Node ctx) : ctx_(ctx) { fill_slots(ctx); }
  ~BindSlots() { clear_slots(ctx_); }
  BindSlots(const BindSlots&) = delete;
  BindSlots& operator=(const BindSlots&) = delete;

 private:
  Node ctx_;
};

// Nothing here allocates (the cycle stack is a fixed array), so the
// buffers stay where they are for the whole walk. With mark, each series met
// gets the library flag as block::mark_library gives it: below a series
// that had it already, nothing more is marked. bind_one binds each word met.
template <class BindOne>
void walk_words(Cell* block, bool mark, const BindOne& bind_one) {
  Node series = block->series_node();
  if (cycles::find(series)) return;
  cycles::Guard guard(series);
  mem::Series* s = mem::series_of(series);
  const u32 from = u32(block->series_index());
  const u32 len = s->length();
  // Its words' bindings (and, marked, how it evaluates) change: a new version.
  mem::touch(s);
  if constexpr (requires { bind_one.entered(series); }) bind_one.entered(series);
  if (mark) {
    if (s->flags & mem::kLibrary) {
      mark = false;
    } else {
      s->flags |= mem::kLibrary;
      for (u32 i = 0; i < from && i < len; i++) {
        const Cell* c = s->cells() + i;
        if (is_any_block(c->type())) block::mark_library(c);
      }
    }
  }
  if (from >= len) return;
  for (Cell *c = s->cells() + from, *end = s->cells() + len; c < end; c++) {
    u32 t = c->type();
    if (is_bindable_word(t)) {
      bind_one(c, t);
    } else if (is_any_block(t)) {
      Cell inner = *c;
      walk_words(&inner, mark, bind_one);
    }
  }
}

void bind_walk(Cell* block, Node ctx, bool self, const u32* slots, bool mark) {
  const u32 self_sym = words::sym(w::self);
  const Cell* names = symbol::get(1);
  walk_words(block, mark, [&](Cell* c, u32 t) {
    const u32 sym = c->word_symbol();
    if (self && t == T_WORD && sym == self_sym) {
      c->set_word_binding(ctx, -1);
    } else if (!slots) {
      bind_word(ctx, c);
    } else if (const u32 e = slots[canonical(names, sym)]) {
      if (e == kSeveral) bind_word(ctx, c);
      else c->set_word_binding(ctx, i32(e - 1));
    }
  });
}

void bind_marking(Cell* block, Node ctx, bool self, bool mark) {
  const u32 n = word_count(ctx);
  const u32 len = mem::series_of(block->series_node())->length();
  if (g_bind_busy || (n > 64 && n / 8 > len)) return bind_walk(block, ctx, self, nullptr, mark);
  BindSlots table(ctx);
  bind_walk(block, ctx, self, g_bind_slots.data(), mark);
}

// The binding of a copied body's word: a word of the function's context
// (its few canonical symbols in fn_syms, the same one twice settled by the
// hash lookup) takes that binding, as a bind to it after the object's would
// give it; any other, what binding to the object gives it.
constexpr u32 kFewFunctionWords = 16;

struct CopiedBinder {
  Node obj, fn;
  const u32* slots;
  u32 slot_count;  // (a symbol made since the table was filled is none of the object's words)
  const u32* fn_syms;
  u32 fn_n;
  u32 self_sym;
  // The symbols, read again by copy_binding after each of its allocations
  // (which may move them): binding a word allocates nothing.
  const Cell* names = nullptr;

  ZOT_INLINE void operator()(Cell* c, u32 t) const {
    const u32 sym = c->word_symbol();
    const u32 key = canonical(names, sym);
    u32 hits = 0, at = 0;
    for (u32 j = 0; j < fn_n; j++)
      if (fn_syms[j] == key) {
        hits++;
        at = j;
      }
    if (hits == 1) {
      c->set_word_binding(fn, i32(at));
    } else if (hits > 1) {
      bind_word(fn, c);
    } else if (t == T_WORD && sym == self_sym) {
      c->set_word_binding(obj, -1);
    } else if (!slots) {
      bind_word(obj, c);
    } else if (const u32 e = key < slot_count ? slots[key] : 0) {
      if (e == kSeveral) bind_word(obj, c);
      else c->set_word_binding(obj, i32(e - 1));
    }
  }
};

ZOT_INLINE bool copied_inside(u32 t) { return t == T_BLOCK || t == T_PAREN || is_any_path(t); }

// What a copy's making learns of it, as the evaluator compares a copy with
// its origin (body_copied): every word of the copy bound as the origin's
// word but for the origin function's words, now the copy function's, and
// the words of one other context (from_self), now the object's. Deeper than
// kDeepest or longer than kMostCells (cells met, blocks inside counted each
// time), or past what this keeps, it learns nothing.
struct Alike {
  static constexpr u32 kDeepest = 16, kMostCells = 1u << 14, kUnmoved = 8;
  Node from_fn, self, fn;
  CopiedAlike* out;
  bool alike = true;
  Node from_self = 0;
  mem::Stamp same = ~mem::Stamp(0);
  u32 cells = 0;
  u32 unmoved_n = 0;
  Node unmoved[kUnmoved] = {};  // the contexts of the words left as they were

  Alike(Node from_fn_ctx, Node object_ctx, Node fn_ctx, CopiedAlike* found)
      : from_fn(from_fn_ctx), self(object_ctx), fn(fn_ctx), out(found) {}

  void origin(Node on) {
    const mem::Stamp s = mem::series_of(on)->stamp;
    if (same == ~mem::Stamp(0)) same = s;
    else if (same != s) same = 0;
  }
  void copy(Node cn) {
    if (out->series_n == CopiedAlike::kSeries) alike = false;
    else out->series[out->series_n++] = cn;
  }
  void word(const Cell& o, const Cell& c) {
    const Node oc = o.word_context(), cc = c.word_context();
    if (o.word_index() != c.word_index()) {
      alike = false;
    } else if (oc == from_fn) {
      alike &= cc == fn;
    } else if (cc == self) {
      if (!from_self) from_self = oc;
      alike &= from_self == oc;
    } else if (cc == fn || oc != cc) {
      alike = false;
    } else {
      for (u32 k = 0; k < unmoved_n; k++)
        if (unmoved[k] == oc) return;
      if (unmoved_n == kUnmoved) alike = false;
      else unmoved[unmoved_n++] = oc;
    }
  }
  // The findings written out (from_self 0: none).
  void finish() {
    for (u32 k = 0; alike && k < unmoved_n; k++) alike = unmoved[k] != from_self;
    out->from_self = alike ? from_self : 0;
    out->same = same;
  }
};

// What a copy of one body did, kept to be done again for the next copy of
// it: a make copies the same methods object after object. The words a copy
// binds to the object or its function context, and where, follow from the
// body's cells (its series' stamps), the object's words and the function's,
// which a plan checks; the rest of each copy is its origin's cells. Ops per
// series met (in the order the walk meets them): their count, then each
// (cell index << 2 | kind), a bound word's index after it, a copied series'
// ops after it.
struct CopyPlan {
  static constexpr u32 kWord = 0, kFnWord = 1, kInner = 2;
  static constexpr u32 kMostWords = 16;
  Node origin = 0;  // 0: none
  i32 origin_index = 0;
  // The body the last copy that found no plan was made of, and its stamp:
  // a plan is written for a body copied a second time (most are copied
  // once, the library's at start-up above all).
  Node seen = 0;
  mem::Stamp seen_stamp = 0;
  Node from_fn = 0;
  u32 obj_n = 0, fn_n = 0;
  u32 obj_syms[kMostWords] = {}, fn_syms[kMostWords] = {};
  CopiedAlike found{};  // as the copy found it (its series not kept)
  std::vector<u32> ops;
  std::vector<std::pair<Node, mem::Stamp>> series;  // the origin's, as the walk meets them
};
CopyPlan g_copy_plans[32];

ZOT_INLINE CopyPlan& plan_of(Node origin) { return g_copy_plans[(origin * 0x9E3779B1u) >> 27]; }

// A plan being made: off once the walk meets what a plan cannot do again.
struct PlanRecorder {
  CopyPlan* plan;
  bool good = true;
};

// The block copied as block::clone copies it deep (pushed, as it pushes),
// each word bound on the way and, with alike, compared with its origin.
// Each copy is fresh: no stamp of it was seen, so none is moved. A hash!
// inside is not copied: its words are bound in place, as a bind of the copy
// binds them. Recording, what it does is written to rec's plan.
template <bool kRecord>
Cell* copy_binding(const Cell* block, CopiedBinder& binder, Alike* alike, u32 depth, PlanRecorder* rec) {
  const Cell src = *block;
  Cell* r = block::clone(&src, false, false);
  binder.names = symbol::get(1);
  const Node node = r->series_node(), on = src.series_node();
  const u32 n = mem::series_of(node)->length();
  const u32 os = u32(src.series_index());
  if (alike) {
    if (src.series_index() < 0 || os > mem::series_of(on)->length() || depth > Alike::kDeepest ||
        (alike->cells += n) > Alike::kMostCells) {
      alike->alike = false;
      alike = nullptr;  // (nothing more to learn)
    } else {
      alike->origin(on);
      alike->copy(node);
    }
  }
  u32 count_at = 0;
  if constexpr (kRecord) {
    if (!alike) rec->good = false;
    rec->plan->series.push_back({on, mem::series_of(on)->stamp});
    count_at = u32(rec->plan->ops.size());
    rec->plan->ops.push_back(0);
  }
  // The copy's cells and the origin's, found again only after a block
  // inside is copied: binding a word allocates nothing.
  Cell* cells = mem::series_of(node)->cells();
  const Cell* origin = alike ? mem::series_of(on)->cells() + os : nullptr;
  for (u32 i = 0; i < n; i++) {
    Cell* c = cells + i;
    const u32 t = c->type();
    if (is_bindable_word(t)) {
      binder(c, t);
      if (kRecord && (c->word_context() == binder.obj || c->word_context() == binder.fn)) {
        rec->plan->ops[count_at]++;
        rec->plan->ops.push_back(i << 2 | (c->word_context() == binder.obj ? CopyPlan::kWord : CopyPlan::kFnWord));
        rec->plan->ops.push_back(u32(c->word_index()));
      }
    } else if (copied_inside(t)) {
      const Cell elem = *c;
      if constexpr (kRecord) {
        rec->plan->ops[count_at]++;
        rec->plan->ops.push_back(i << 2 | CopyPlan::kInner);
      }
      stack::TopMark mark;
      Cell inner = *copy_binding<kRecord>(&elem, binder, alike, depth + 1, rec);  // may collect: the buffers are read again
      inner.header = elem.header;
      cells = mem::series_of(node)->cells();
      if (alike) origin = mem::series_of(on)->cells() + os;
      binder.names = symbol::get(1);
      cells[i] = inner;
      continue;
    } else if (is_any_block(t)) {
      if constexpr (kRecord) rec->good = false;
      Cell inner = *c;
      walk_words(&inner, false, binder);
    }
    if (alike && is_any_word(t)) alike->word(origin[i], *c);
  }
  return r;
}

// The copy that writes a plan, out of the way of the copies that do not.
ZOT_NOINLINE Cell* copy_recording(const Cell* body, CopiedBinder& binder, Alike* found, PlanRecorder* rec) {
  return copy_binding<true>(body, binder, found, 0, rec);
}

// The plan holds for this copy: the same origin (its series unchanged,
// each checked after the one that holds it), function and words.
bool plan_holds(const CopyPlan& p, const Cell* body, Node from_fn, Node obj, Node fn) {
  if (p.origin != body->series_node() || p.origin_index != body->series_index() || p.from_fn != from_fn)
    return false;
  const u32 obj_n = word_count(obj), fn_n = word_count(fn);
  if (obj_n != p.obj_n || fn_n != p.fn_n) return false;
  const Cell* ow = word_at(obj, 0);
  for (u32 i = 0; i < obj_n; i++)
    if (ow[i].word_symbol() != p.obj_syms[i]) return false;
  const Cell* fw = word_at(fn, 0);
  for (u32 i = 0; i < fn_n; i++)
    if (fw[i].word_symbol() != p.fn_syms[i]) return false;
  for (const auto& [node, stamp] : p.series)
    if (mem::series_of(node)->stamp != stamp) return false;
  return true;
}

// The copy made again by its plan: each series cloned, its words bound as
// the plan says, its copied series made so in turn.
Cell* copy_by_plan(const Cell* block, const CopyPlan& p, Node obj, Node fn, u32& op, CopiedAlike* out) {
  const Cell src = *block;
  Cell* r = block::clone(&src, false, false);
  const Node node = r->series_node();
  if (out->series_n < CopiedAlike::kSeries) out->series[out->series_n++] = node;
  const u32* ops = p.ops.data();
  const u32 count = ops[op++];
  for (u32 k = 0; k < count; k++) {
    const u32 e = ops[op++];
    const u32 i = e >> 2;
    Cell* const c = mem::series_of(node)->cells() + i;
    switch (e & 3) {
      case CopyPlan::kWord: c->set_word_binding(obj, i32(ops[op++])); break;
      case CopyPlan::kFnWord: c->set_word_binding(fn, i32(ops[op++])); break;
      default: {
        const Cell elem = *c;
        stack::TopMark mark;
        Cell inner = *copy_by_plan(&elem, p, obj, fn, op, out);  // may collect: the buffer is read again
        inner.header = elem.header;
        mem::series_of(node)->cells()[i] = inner;
      }
    }
  }
  return r;
}

}  // namespace

BodyCopies::BodyCopies(Node object_ctx) : object_(object_ctx), slots_(false) {}

BodyCopies::~BodyCopies() {
  if (slots_) clear_slots(object_);
}

Cell* BodyCopies::copy(const Cell* body, Node fn_ctx, Node from_fn, CopiedAlike* alike) {
  alike->from_self = 0;
  alike->series_n = 0;
  const u32 fn_n = word_count(fn_ctx);
  if (fn_n > kFewFunctionWords) {
    Cell* r = block::clone(body, true, true);
    bind(r, object_, true);
    bind_body(r, fn_ctx, false);
    return r;
  }
  CopyPlan& plan = plan_of(body->series_node());
  if (plan_holds(plan, body, from_fn, object_, fn_ctx)) {
    u32 op = 0;
    Cell* r = copy_by_plan(body, plan, object_, fn_ctx, op, alike);
    alike->from_self = plan.found.from_self;
    alike->same = plan.found.same;
    return r;
  }
  // The object's words in the binding table once for all its copies that
  // find no plan (none while another bind uses the table).
  if (!slots_ && !g_bind_busy) {
    fill_slots(object_);
    slots_ = true;
  }
  u32 fn_syms[kFewFunctionWords];
  const Cell* names = symbol::get(1);
  for (u32 j = 0; j < fn_n; j++) fn_syms[j] = canonical(names, word_at(fn_ctx, j)->word_symbol());
  CopiedBinder binder{object_,     fn_ctx, slots_ ? g_bind_slots.data() : nullptr,
                      u32(g_bind_slots.size()), fn_syms, fn_n, words::sym(w::self)};
  Alike found{from_fn, object_, fn_ctx, alike};
  const u32 obj_n = word_count(object_);
  const mem::Stamp top = mem::series_of(body->series_node())->stamp;
  const bool again = plan.seen == body->series_node() && plan.seen_stamp == top;
  plan.seen = body->series_node();
  plan.seen_stamp = top;
  PlanRecorder rec{&plan, again && obj_n <= CopyPlan::kMostWords};
  if (rec.good) {
    plan.origin = 0;
    plan.ops.clear();
    plan.series.clear();
  }
  Cell* r = rec.good ? copy_recording(body, binder, &found, &rec) : copy_binding<false>(body, binder, &found, 0, nullptr);
  found.finish();
  // Kept only when a copy by it finds what this one found, its series too.
  if (rec.good && (!alike->from_self || alike->series_n == plan.series.size())) {
    plan.origin = body->series_node();
    plan.origin_index = body->series_index();
    plan.from_fn = from_fn;
    plan.obj_n = obj_n;
    plan.fn_n = fn_n;
    for (u32 i = 0; i < obj_n; i++) plan.obj_syms[i] = word_at(object_, i)->word_symbol();
    for (u32 i = 0; i < fn_n; i++) plan.fn_syms[i] = word_at(fn_ctx, i)->word_symbol();
    plan.found = *alike;
  }
  return r;
}

void bind(Cell* block, Node ctx, bool self) { bind_marking(block, ctx, self, false); }

namespace {

// What the last bind of a spec block by bind_spec did: the series it
// walked (the spec's first, each before those inside it) at the stamps it
// left them with, each word it bound (where, and the index), and the words
// of the context. While the spec and the series in it show those stamps,
// their words are as that bind left them, and a bind to a context of the
// same words binds the same words to the same indexes.
struct SpecBind {
  static constexpr u32 kSeries = 8, kCells = 32, kWords = 16;
  struct Bound {
    u32 series;
    u32 pos;
    i32 index;
  };
  Node node = 0;  // 0: none
  u32 start = 0;
  u32 series_n = 0, cells_n = 0, words_n = 0;
  u32 before_n = 0;  // how many of symbols the context had before the spec's set-words were added
  Node series[kSeries];
  mem::Stamp stamps[kSeries];
  Bound cells[kCells];
  u32 symbols[kWords];
};
SpecBind g_spec_binds[16];

// The bind of bind_walk (self), the series and the words it binds written
// down in e as it goes; fits says whether they all fitted.
struct SpecRecorder {
  SpecBind* e;
  bool* fits;
  Node ctx;
  const u32* slots;
  u32 self_sym;

  void entered(Node series) const {
    if (e->series_n == SpecBind::kSeries) *fits = false;
    if (!*fits) return;
    e->series[e->series_n++] = series;
  }
  void note(const Cell* c, i32 index) const {
    if (!*fits) return;
    if (e->cells_n == SpecBind::kCells) {
      *fits = false;
      return;
    }
    // (Nothing moves in the walk: the cell is in one of the series met.)
    for (u32 k = 0; k < e->series_n; k++) {
      const mem::Series* s = mem::series_of(e->series[k]);
      if (c >= s->cells() && c < s->cells() + s->length()) {
        e->cells[e->cells_n++] = {k, u32(c - s->cells()), index};
        return;
      }
    }
    *fits = false;
  }
  void operator()(Cell* c, u32 t) const {
    const u32 sym = c->word_symbol();
    if (t == T_WORD && sym == self_sym) {
      c->set_word_binding(ctx, -1);
      note(c, -1);
    } else if (!slots) {
      const i32 i = bind_word(ctx, c);
      if (i >= 0) note(c, i);
    } else if (const u32 e = slots[canonical(symbol::get(1), sym)]) {
      if (e == kSeveral) bind_word(ctx, c);
      else c->set_word_binding(ctx, i32(e - 1));
      note(c, c->word_index());
    }
  }
};

// The context's words, when as many as a record keeps.
bool same_words(const SpecBind& e, Node ctx) {
  const u32 n = word_count(ctx);
  if (n != e.words_n) return false;
  const Cell* const words = word_at(ctx, 0);
  for (u32 i = 0; i < n; i++)
    if (words[i].word_symbol() != e.symbols[i]) return false;
  return true;
}

// The series as the record left them. (The spec first: while it holds, the
// series inside it that it names live.)
bool unchanged(const SpecBind& e) {
  for (u32 k = 0; k < e.series_n; k++)
    if (mem::series_of(e.series[k])->stamp != e.stamps[k]) return false;
  return true;
}

ZOT_INLINE SpecBind& spec_bind_of(const Cell* block) {
  return g_spec_binds[(block->series_node() * 0x9E3779B1u) >> 28];
}

// Binds again as the record says, when it holds for the block and context.
bool bind_as_before(SpecBind& e, const Cell* block, Node ctx) {
  if (e.node != block->series_node() || e.start != u32(block->series_index()) || !same_words(e, ctx) ||
      !unchanged(e))
    return false;
  for (u32 i = 0; i < e.cells_n; i++) {
    const SpecBind::Bound& b = e.cells[i];
    mem::series_of(e.series[b.series])->cells()[b.pos].set_word_binding(ctx, b.index);
  }
  // Each series takes a new version, one for them all (above every stamp
  // any of them had), so that the evaluator can tell the spec rebound as a
  // whole from a spec changed in part.
  const mem::Stamp before = e.stamps[0];
  mem::Stamp one = 0;
  for (u32 k = 0; k < e.series_n; k++) one = std::max(one, e.stamps[k]);
  one++;
  for (u32 k = 0; k < e.series_n; k++) {
    mem::set_stamp(mem::series_of(e.series[k]), one);
    e.stamps[k] = one;
  }
  if (g_services.spec_rebound) g_services.spec_rebound(*block, ctx, before, one);
  return true;
}

}  // namespace

bool collect_spec_words(Node ctx, Cell* block) {
  SpecBind& e = spec_bind_of(block);
  const u32 before = word_count(ctx);
  if (!e.node || e.node != block->series_node() || e.start != u32(block->series_index()) || e.before_n != before ||
      !unchanged(e))
    return collect_set_words(ctx, block);
  const Cell* const words = word_at(ctx, 0);
  for (u32 i = 0; i < before; i++)
    if (words[i].word_symbol() != e.symbols[i]) return collect_set_words(ctx, block);
  // The spec's set-words add what they added to the same words last time.
  for (u32 i = before; i < e.words_n; i++) {
    i32 out;
    if (find_word_slot(ctx, e.symbols[i], true, &out) < 0) append_unset_value(ctx);
  }
  return word_count(ctx) > before;
}

void bind_spec(Cell* block, Node ctx, u32 words_before) {
  const u32 len = mem::series_of(block->series_node())->length();
  if (u32(block->series_index()) >= len) {
    // Nothing to bind (make of a prototype and []): the block's version
    // moves on as the walk would move it, no table filled for it.
    if (!cycles::find(block->series_node())) mem::touch(block->series_node());
    return;
  }
  SpecBind& e = spec_bind_of(block);
  if (e.node && bind_as_before(e, block, ctx)) return;
  const u32 n = word_count(ctx);
  if (g_bind_busy || n > SpecBind::kWords) {
    e.node = 0;
    return bind(block, ctx, true);
  }
  e.node = 0;
  e.series_n = e.cells_n = 0;
  bool fits = true;
  {
    BindSlots table(ctx);
    walk_words(block, false, SpecRecorder{&e, &fits, ctx, g_bind_slots.data(), words::sym(w::self)});
  }
  if (!fits) return;
  e.node = block->series_node();
  e.start = u32(block->series_index());
  e.words_n = n;
  e.before_n = words_before;
  const Cell* const words = word_at(ctx, 0);
  for (u32 i = 0; i < n; i++) e.symbols[i] = words[i].word_symbol();
  for (u32 k = 0; k < e.series_n; k++) e.stamps[k] = mem::series_of(e.series[k])->stamp;
}

void bind_body(Cell* block, Node ctx, bool library) { bind_marking(block, ctx, false, library); }

Cell* get_in(const Cell* word, Node ctx) {
  if (ZOT_UNLIKELY(word->word_index() < 0 || !ctx)) {
    if (word->word_symbol() == words::sym(w::self) && word->word_context()) return owner_cell(word->word_context());
    raise_error(Err::ScriptNoValue, word);
  }
  Cell* v = value_at(ctx, u32(word->word_index()));
  if (ZOT_UNLIKELY(!v)) raise_error(Err::ScriptNotInContext, word);
  return v;
}

namespace {

// set_in's every other case: a word not yet looked up, a stack context, a
// change handler to hear of it, or no context at all.
ZOT_NOINLINE Cell* set_slow(Cell* word, const Cell* value, Node ctx, bool fire) {
  if (ZOT_UNLIKELY(!ctx)) raise_error(Err::ScriptNotDefined, word);
  Cell v = *value;
  if (word->word_index() < 0) {
    i32 i = find_word(ctx, word->word_symbol(), false);
    if (i < 0) {
      i32 out;
      if (find_word_slot(ctx, word->word_symbol(), true, &out) < 0) append_unset_value(ctx);
      i = out;
    }
    word->set_word_index(i);
  }
  Cell* c = ctx_cell(ctx);
  if (c->header & kStackValues) {
    if (!c->context_values()) raise_error(Err::ScriptNotDefined, word);
    Cell* slot = stack::cell_of(c->context_values()) + word->word_index();
    *slot = v;
    return slot;
  }
  u32 index = u32(word->word_index());
  if (kind_of(ctx) == kObject) word_at(ctx, index)->header |= kWordStored;
  Cell* owner = owner_cell(ctx);
  if (fire && owner->is(T_OBJECT) && owner->object_events()) {
    Cell old = *value_at(ctx, index);
    note_store(ctx, &old);
    *value_at(ctx, index) = v;
    Cell own = *owner;
    Cell w = *word;
    object::fire_on_change(&own, &w, &old, &v);
    return value_at(ctx, index);
  }
  Cell* slot = value_at(ctx, index);
  note_store(ctx, slot);
  *slot = v;
  return slot;
}

}  // namespace

// The common stores first: a word that knows its index, in a running
// function's frame or in values on the heap no change handler hears of
// (nothing here allocates, so the buffers read stay put).
Cell* set_in(Cell* word, const Cell* value, Node ctx, bool fire) {
  const i32 index = word->word_index();
  if (ZOT_LIKELY(ctx && index >= 0)) {
    Cell* const c = ctx_cell(ctx);
    const u32 h = c->header;
    const Cell* const owner = c + 1;
    if (h & kStackValues) {
      // A running function's word: its frame holds the value.
      if (ZOT_LIKELY(c->context_values())) {
        Cell* const slot = stack::cell_of(c->context_values()) + index;
        *slot = *value;
        return slot;
      }
    } else if (ZOT_LIKELY(!(fire && owner->is(T_OBJECT) && owner->object_events()))) {
      return store_at(ctx, u32(index), value);
    }
  }
  return set_slow(word, value, ctx, fire);
}

}  // namespace zot::context

namespace zot::word {

Cell load(const char* text) {
  u32 sym = symbol::make(text);
  Cell w = context::add_global(sym, true, true);
  if (root::g_collecting) root::append_copy(&w);
  return w;
}

Cell name(const char* text) {
  if (context::g_global) return load(text);
  Cell none;
  set_none(&none);
  return none;
}

Cell* make_at(u32 symbol, Cell* out) {
  i32 idx;
  if (context::find_word_slot(context::g_global, symbol, true, &idx) < 0) {
    set_unset(mem::alloc_tail_cell(context::ctx_cell(context::g_global)->context_values()));
  }
  return make_cell(out, T_WORD, context::g_global, symbol, u32(idx));
}

Cell* make_in(u32 symbol, mem::Node block) {
  Cell w;
  make_at(symbol, &w);
  Cell* slot = mem::alloc_tail_cell(block);
  *slot = w;
  return slot;
}

Cell* get(const Cell* word) {
  Cell v = *context::get(word);
  if (v.is(T_UNSET)) raise_error(Err::ScriptNoValue, word);
  return stack::push(&v);
}

Cell* push_value_at(mem::Node ctx, u32 index) {
  Cell* v = context::value_at(ctx, index);
  if (!v) {
    Cell w = *context::word_at(ctx, index);
    raise_error(Err::ScriptNotDefined, &w);
  }
  Cell copy = *v;
  return stack::push(&copy);
}

}  // namespace zot::word
