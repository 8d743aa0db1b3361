// Symbol and word tables (kind 2).
//
// The symbol table indexes the `symbol!` cells of the symbol block by their
// name with A-Z lowered, so that every case variant of a name lies on one
// probe; a context's word table indexes the `word!` cells of its word list by
// canonical symbol id. A live bucket holds the block position of its symbol
// or word. Nothing is ever removed: no bucket is deleted. Interning a name or
// adding a word grows the table, at least sixteenfold, when occupied
// buckets reach the bound.
#include <cstring>

#include "runtime/hashtable_kinds.h"
#include "runtime/symbol.h"

namespace zot::hashtable {

namespace {

// Whether the length bytes are equal: exactly, or ignoring the case of ASCII letters.
bool same_name(const u8* a, const u8* b, u32 length, bool exact) {
  if (exact) return std::memcmp(a, b, length) == 0;
  for (u32 i = 0; i < length; i++) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

void grow_before_adding(Node t) {
  const Table* r = record(t);
  if (r->occupied >= r->upper) resize(t, 16 * grow_count(r));
}

}  // namespace

u32 intern_symbol(Node t, const u8* text, u32 length, bool any_case) {
  grow_before_adding(t);
  const u32 hash = murmur_hash_lower(text, length);
  const Table* r = record(t);
  i32 variant = -1;
  const i32* keys = ints_of(r->keys);
  const Cell* symbols = cells_of(r->block);
  // One walk serves both rounds: an exact match ends it, and the first case
  // variant met is remembered on the way.
  const u32* f = words_of(r->flags);
  const Site site = probe_site<false>(hash, u32(r->buckets), [&] { return f; }, [&](u32 b) {
    const mem::Series* name = mem::series_of(symbols[keys[b]].symbol_bytes());
    if (name->bytes_used() != length) return false;
    const u8* stored = name->data() + name->head;
    if (!any_case && same_name(stored, text, length, true)) return true;
    if (variant < 0 && same_name(stored, text, length, false)) {
      if (any_case) return true;
      variant = keys[b] + 1;
    }
    return false;
  });
  if (site.found) return u32(keys[site.bucket]) + 1;

  Node block = Node(r->block);
  u32 position = cell_count(i32(block));
  mem::alloc_tail_cell(block);  // `unset!` until it is filled
  Node bytes = mem::alloc_bytes(length + 1);
  mem::Series* bs = mem::series_of(bytes);
  std::memcpy(bs->head_ptr(), text, length);
  bs->head_ptr()[length] = 0;
  bs->tail = bs->head + length;
  Cell* cell = cells_of(i32(block)) + position;
  make_cell(cell, T_SYMBOL, u32(variant), 0, bytes);
  occupy(record(t), site.bucket, i32(position));
  return position + 1;
}

namespace {

// The position of the word in a table without buckets, or -1.
ZOT_INLINE i32 scan_words(const Table* r, u32 sym, bool by_alias) {
  const Cell* words = cells_of(r->block);
  const u32 n = cell_count(r->block);
  if (!by_alias) {
    for (u32 i = 0; i < n; i++)
      if (words[i].word_symbol() == sym) return i32(i);
    return -1;
  }
  const u32 canonical = symbol::resolve(sym);
  for (u32 i = 0; i < n; i++) {
    const u32 s = words[i].word_symbol();
    if (s == sym || symbol::resolve(s) == canonical) return i32(i);
  }
  return -1;
}

// A table without buckets that grew past a few words takes them: its words
// placed in list order, each at the first free bucket of its probe, as they
// would have been placed one by one.
void spread_words(Node t) {
  const u32 n = cell_count(record(t)->block);
  const u32 buckets = buckets_for(2 * n);
  reset_buckets(t, buckets, upper_of(buckets));
  Table* r = record(t);
  const Cell* words = cells_of(r->block);
  for (u32 p = 0; p < n; p++) {
    const u32 hash = hash_int(symbol::resolve(words[p].word_symbol()));
    occupy(r, first_free(words_of(r->flags), hash, buckets), i32(p));
  }
}

}  // namespace

Node init_words(u32 asked) {
  if (asked > kFewWords) return init(asked, nullptr, kSymbols, 1);
  Node t = alloc_zeroed(sizeof(Table));
  TableRoot root(t, 0);
  record(t)->kind = kSymbols;
  const Node block = mem::alloc_cells(asked ? asked : 1);
  record(t)->block = i32(block);
  return t;
}

i32 find_word_index(Node t, u32 sym, bool by_alias, Node context, i32* out) {
  if (record(t)->buckets == 0) {
    const i32 at = scan_words(record(t), sym, by_alias);
    if (at >= 0 && out) *out = at;
    if (at >= 0 || !context) return at;
    const Node block = Node(record(t)->block);
    const u32 position = cell_count(i32(block));
    if (position >= kFewWords) {
      spread_words(t);
    } else {
      make_cell(mem::alloc_tail_cell(block), T_WORD, context, sym, position);
      Table* r = record(t);
      r->size++;
      r->occupied++;
      if (out) *out = i32(position);
      return -1;
    }
  }
  if (context) grow_before_adding(t);
  const Table* r = record(t);
  const u32 canonical = symbol::resolve(sym);
  const u32 wanted = by_alias ? canonical : sym;
  const u32* f = words_of(r->flags);
  const i32* keys = ints_of(r->keys);
  const Cell* words = cells_of(r->block);
  auto flags = [&] { return f; };
  auto hit = [&](u32 b) {
    const u32 s = words[keys[b]].word_symbol();
    return (by_alias ? symbol::resolve(s) : s) == wanted;
  };
  const Site site = context ? probe_site<false>(hash_int(canonical), u32(r->buckets), flags, hit)
                            : Site{probe_find(hash_int(canonical), u32(r->buckets), flags, hit), true};
  if (site.bucket == kNoBucket) return -1;
  if (site.found) {
    if (out) *out = keys[site.bucket];
    return keys[site.bucket];
  }
  Node block = Node(r->block);
  u32 position = cell_count(i32(block));
  Cell* word = mem::alloc_tail_cell(block);
  make_cell(word, T_WORD, context, sym, position);
  occupy(record(t), site.bucket, i32(position));
  if (out) *out = i32(position);
  return -1;
}

Node copy_from(const Cell* context, Node table) {
  TableRoot root(table, 0);
  Node src = Node(context->context_table());
  *record(table) = *record(src);
  Node block = copy_of(record(src)->block);
  record(table)->block = i32(block);
  root.set_block(block);
  if (record(src)->buckets) copy_buckets(src, table);
  return table;
}

}  // namespace zot::hashtable
