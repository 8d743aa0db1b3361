// The core of the hash tables: their series, emptying, and the in-place
// growth of the tables whose buckets hold block positions (map!, symbols and
// word tables).
#include "runtime/hashtable_core.h"

#include <algorithm>
#include <cstring>

namespace zot::hashtable {

u32 g_node_moves = 0;
bool g_collecting = false;

Node alloc_filled(u32 bytes, u8 byte) {
  Node n = mem::alloc_bytes(bytes);
  mem::Series* s = mem::series_of(n);
  std::memset(s->head_ptr(), byte, s->size - s->head);
  s->tail = s->size;
  return n;
}

Node alloc_zeroed(u32 bytes) { return alloc_filled(bytes, 0); }

void fill(Node n, u8 byte) {
  mem::Series* s = mem::series_of(n);
  std::memset(s->head_ptr(), byte, s->size - s->head);
}

void empty_buckets(Table* r) {
  r->size = 0;
  r->occupied = 0;
  fill(Node(r->flags), kAllEmpty);
  if (r->kind == kMap) fill(Node(r->keys), key_fill(kMap));
}

void copy_buckets(Node from, Node to) {
  Node flags = copy_of(record(from)->flags);
  record(to)->flags = i32(flags);
  Node keys = copy_of(record(from)->keys);
  record(to)->keys = i32(keys);
}

void reset_buckets(Node t, u32 buckets, u32 upper) {
  Table* r = record(t);
  r->buckets = i32(buckets);
  r->upper = i32(upper);
  r->size = 0;
  r->occupied = 0;
  // Arrays large enough are filled again, so that a rebuild of the same size
  // allocates nothing.
  auto room = [](i32 n) -> std::size_t {
    if (!n) return 0;
    const mem::Series* s = mem::series_of(Node(n));
    return s->size - s->head;
  };
  const u32 bytes = flag_series_bytes(buckets);
  if (room(r->flags) >= bytes) {
    fill(Node(r->flags), kAllEmpty);
  } else {
    Node flags = alloc_filled(bytes, kAllEmpty);
    record(t)->flags = i32(flags);
  }
  const u32 key_bytes = buckets * 4 * key_words(record(t)->kind);
  if (room(record(t)->keys) >= key_bytes) {
    fill(Node(record(t)->keys), key_fill(record(t)->kind));
  } else {
    Node keys = alloc_filled(key_bytes, key_fill(record(t)->kind));
    record(t)->keys = i32(keys);
  }
}

namespace {

// The hand of replace_in_place for buckets holding block positions.
struct PositionHand {
  const u32* old_flags;
  u32 old;
  i32* keys;
  const Cell* base;
  u32 cells;
  i32 key = 0;

  // The keys' cells are read in bucket order, scattered over the block: each
  // is fetched some buckets ahead.
  ZOT_INLINE void ahead(u32 j) const {
    constexpr u32 kAhead = 16;
    if (j + kAhead < old && is_live(old_flags, j + kAhead) && u32(keys[j + kAhead]) < cells)
      __builtin_prefetch(base + keys[j + kAhead]);
  }
  ZOT_INLINE void take(u32 j) { key = keys[j]; }
  ZOT_INLINE u32 hash() const { return hash_value(base + key, false); }
  ZOT_INLINE void swap(u32 i) { std::swap(keys[i], key); }
  ZOT_INLINE void put(u32 i) { keys[i] = key; }
};

// map! buckets are a key's position and its hash: no cell is read.
struct StoredHash {
  ZOT_INLINE u32 operator()(u32, u32 hash) const { return hash; }
};

// A bucket whose key is picked up holds no position until one is put there.
struct MapHand : WordPairHand<StoredHash> {
  ZOT_INLINE void take(u32 j) {
    WordPairHand<StoredHash>::take(j);
    words[2 * j] = u32(kNoPosition);
  }
};

}  // namespace

void resize(Node t, u32 count) {
  const u32 n = std::max<u32>(round_up_pow2(count), 4);
  const u32 new_upper = upper_rounded(n);
  Table* r = record(t);
  if (u32(r->size) >= new_upper) return;
  const u32 old = u32(r->buckets);
  RootedNode new_flags(alloc_filled(flag_series_bytes(n), kAllEmpty));  // held until it replaces the old flags
  r = record(t);
  if (n > old) {
    mem::Series* ks = mem::expand_series(mem::series_of(Node(r->keys)), n * 4 * key_words(r->kind));
    ks->tail = ks->size;
    r = record(t);
  }
  u32* of = words_of(r->flags);
  if (r->kind == kMap) {
    // The new buckets hold no position (the series may have kept old bytes there).
    if (n > old) std::memset(words_of(r->keys) + 2 * old, key_fill(kMap), std::size_t(n - old) * 8);
    MapHand hand{{words_of(r->keys)}};
    replace_in_place(of, old, words_of(i32(new_flags)), n, hand);
  } else {
    PositionHand hand{of, old, ints_of(r->keys), cells_of(r->block), cell_count(r->block)};
    replace_in_place(of, old, words_of(i32(new_flags)), n, hand);
  }
  r->flags = i32(new_flags);
  r->buckets = i32(n);
  r->upper = i32(new_upper);
  // A map! keeps the buckets of its removed keys live (their values void).
  if (r->kind != kMap) r->occupied = r->size;
}

}  // namespace zot::hashtable
