// Contexts: word lists (hashed by symbol) with their values, the global
// context, binding, and reading and writing words.
//
// A context is a node whose series holds two cells: the context cell and the
// owner cell. The context cell: type context!, w1 the word table (a hash table
// whose block is the word list), w2 the values (a series node for a heap
// context; for a stack context the argument-stack reference of the running
// call's first argument, 0 while the function is not running).
#pragma once

#include "runtime/cell.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace zot {
struct CopiedAlike;
}

namespace zot::context {

using mem::Node;

constexpr u32 kStackValues = 0x400000u;  // values live on the argument stack
constexpr u32 kHasSelf = 0x1000000u;
constexpr u32 kOwnerFlag = 0x10000u;     // the owning object tracks owned series
constexpr u32 kKindShift = 11;
constexpr u32 kKindMask = 3u << kKindShift;
enum Kind : u32 { kGlobal = 0, kFunction = 1, kObject = 2 };
constexpr u32 kWordStored = 0x2000u;  // object word list entry: a value was stored

extern Node g_global;

// Compiled code checks that global words still hold the callables they
// held; a run of such checks that held is not made again while
// g_word_epoch stands. It moves on at every store into a global word's slot
// that takes a callable or unset out of it (held_value): the stores here,
// the evaluator's in place, the loops' words. What is put in needs no look:
// a check that held found its slot holding a callable, so any store that
// changes such a slot takes one out. Compiled sets of a global word store
// with no such test: their words are never passed over
// (interp::compiled::note_set_by_code).
extern u64 g_word_epoch;
constexpr u64 kHeldTypes = (1ull << T_UNSET) | (1ull << T_OP) | (1ull << T_NATIVE) | (1ull << T_ACTION) |
                           (1ull << T_FUNCTION) | (1ull << T_ROUTINE);
ZOT_INLINE bool held_value(const Cell* v) { return (kHeldTypes >> v->type()) & 1; }
// Before a value is stored into slot, a value of context ctx (only the
// global words are checked so: other stores leave the epoch alone).
ZOT_INLINE void note_store(Node ctx, const Cell* slot) {
  if (ZOT_UNLIKELY(held_value(slot)) && ctx == g_global) g_word_epoch++;
}

ZOT_INLINE Cell* ctx_cell(Node ctx) { return mem::series_of(ctx)->cells(); }
ZOT_INLINE Cell* owner_cell(Node ctx) { return mem::series_of(ctx)->cells() + 1; }
ZOT_INLINE u32 kind_of(Node ctx) { return (ctx_cell(ctx)->header & kKindMask) >> kKindShift; }
ZOT_INLINE bool on_stack(Node ctx) { return (ctx_cell(ctx)->header & kStackValues) != 0; }
ZOT_INLINE Node table_of(Node ctx) { return ctx_cell(ctx)->context_table(); }
Node words_node(Node ctx);
// The word list (good until the next allocation).
ZOT_INLINE mem::Series* words_series(Node ctx) {
  return mem::series_of(Node(hashtable::record(table_of(ctx))->block));
}
ZOT_INLINE u32 word_count(Node ctx) { return words_series(ctx)->length(); }
// The index-th word of the word list (good until the next allocation).
ZOT_INLINE Cell* word_at(Node ctx, u32 index) { return words_series(ctx)->cells() + index; }
// The index-th value cell, or null when a stack context is not running.
ZOT_INLINE Cell* value_at(Node ctx, u32 index) {
  const Cell* c = ctx_cell(ctx);
  const u32 values = c->context_values();
  if (c->header & kStackValues) return values ? stack::cell_of(values) + index : nullptr;
  return mem::series_of(values)->cells() + index;
}

// Stores a copy of the value into a heap context's slot, no handler to
// hear it; an object's word is marked stored. Returns the slot.
ZOT_INLINE Cell* store_at(Node ctx, u32 index, const Cell* value) {
  const Cell* const c = ctx_cell(ctx);
  Cell* const slot = mem::series_of(c->context_values())->cells() + index;
  const u32 kind = (c->header & kKindMask) >> kKindShift;
  if (kind == kObject) word_at(ctx, index)->header |= kWordStored;
  else if (ZOT_UNLIKELY(held_value(slot)) && kind == kGlobal) g_word_epoch++;  // (note_store)
  *slot = *value;
  return slot;
}

void init_global(u32 slots);

Node create(u32 slots, bool stack, bool self, const Cell* word_block, u32 kind);
Node make(const Cell* spec, bool stack, bool self, u32 kind);
// A function's context as make(spec, true, false, kFunction) makes it, its
// words listed as like's (the context of the function a method copy is
// made from) when like holds just the spec's words: no word looked up.
Node make_function_like(const Cell* spec, Node like);
// A new context with the same words (and flags) as the object cell's; stored back into the cell.
Node clone(Cell* cell, u32 kind);
// Adds the set-words of the block that the context lacks; true when it grew.
bool collect_set_words(Node ctx, Cell* block);

i32 find_word(Node ctx, u32 symbol, bool any_case);
// As find_word; an absent symbol is added (index to *out) and -1 returned.
i32 find_word_slot(Node ctx, u32 symbol, bool any_case, i32* out);
Cell* put_value(Node ctx, const Cell* word, const Cell* value);
Cell* find_value_cell(u32 symbol, Node ctx);

Cell add_global(u32 symbol, bool any_case, bool alias);
Cell add_global_word(u32 symbol);
Cell word_or_global(Node ctx, u32 symbol);

i32 bind_word(Node ctx, Cell* word);
// Binds the block's words, deep; each block walked is touched (mem::touch):
// its words' bindings are part of its contents.
void bind(Cell* block, Node ctx, bool self);
// As bind (self) of a spec block that make binds to each object it makes
// of it: bound as the last time by the words that bind bound, when the
// spec is as that bind left it and the context has the same words.
// words_before: the context's word count before collect_spec_words.
void bind_spec(Cell* block, Node ctx, u32 words_before);
// As collect_set_words of a spec block before bind_spec: when the spec is
// as the last bind_spec of it left it and the context has the words it had
// then before its set-words were added, the words added then are added.
bool collect_spec_words(Node ctx, Cell* block);
// A function body's bind (no self); with library, the same walk marks the
// block and the blocks in it as library code, as block::mark_library does.
void bind_body(Cell* block, Node ctx, bool library);
// The bodies of the functions copied for one object (make, copy): each a
// deep copy, blocks, parens and paths inside copied as block::clone copies
// them, its words bound as bind to the object's context and then bind_body
// (no library) to the copy's function context bind them, made in one walk.
// The object's words are looked up in one table while this lives (its
// words must not change meanwhile).
class BodyCopies {
 public:
  explicit BodyCopies(Node object_ctx);
  ~BodyCopies();
  BodyCopies(const BodyCopies&) = delete;
  BodyCopies& operator=(const BodyCopies&) = delete;
  // The copy of the body for the function context fn_ctx, pushed on the
  // stack; alike, what it found of the copy against the body of the
  // function whose context is from_fn (from_self 0: nothing).
  Cell* copy(const Cell* body, Node fn_ctx, Node from_fn, CopiedAlike* alike);

 private:
  Node object_;
  bool slots_;  // the object's words are in the binding table
};

// The word's value cell (good until the next allocation).
Cell* get_in(const Cell* word, Node ctx);
ZOT_INLINE Cell* get(const Cell* word) { return get_in(word, word->word_context()); }
// Stores a copy of the value into the word's slot (caching the word's
// index); fires the owner's change handler when asked. Returns the slot.
// The index cached in a word (here, or by the evaluator in the code cell of
// a set-word) touches no stamp: it is what a lookup of that word in that
// context finds every time (a context only grows), so the word means what
// it meant, and what was made from the code stays right.
Cell* set_in(Cell* word, const Cell* value, Node ctx, bool fire);
ZOT_INLINE Cell* set(Cell* word, const Cell* value) { return set_in(word, value, word->word_context(), true); }

}  // namespace zot::context

namespace zot::word {

// The global word for the text (case-insensitive, alias copy; root-collected).
Cell load(const char* text);
// The same for error arguments: none while there is no global context yet.
Cell name(const char* text);
Cell* make_at(u32 symbol, Cell* out);
Cell* make_in(u32 symbol, mem::Node block);
// Pushes a copy of the word's value; unset raises script/no-value.
Cell* get(const Cell* word);
Cell* push_value_at(mem::Node ctx, u32 index);

}  // namespace zot::word
