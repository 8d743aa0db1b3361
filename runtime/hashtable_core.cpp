// The core of the hash tables: their series, emptying, and the growth of
// the tables whose buckets hold block positions (map!, symbols and word
// tables).
#include "runtime/hashtable_core.h"

#include <algorithm>
#include <cstring>

#include "runtime/assert.h"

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
  g_map_layouts++;
  r->size = 0;
  r->occupied = 0;
  fill(Node(r->flags), kAllEmpty);
  if (r->kind == kMap) fill(Node(r->keys), key_fill(kMap));
}

void copy_buckets(Node from, Node to) {
  g_map_layouts++;
  Node flags = copy_of(record(from)->flags);
  record(to)->flags = i32(flags);
  Node keys = copy_of(record(from)->keys);
  record(to)->keys = i32(keys);
}

void reset_buckets(Node t, u32 buckets, u32 upper) {
  g_map_layouts++;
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

// A map! key array of n buckets holding no key: position -1, hash 0. Filled
// by words rather than bytes, as it is large at every growth.
Node alloc_map_keys(u32 n) {
  Node keys = mem::alloc_bytes(n * 8);
  mem::Series* s = mem::series_of(keys);
  s->tail = s->size;
  u32* words = reinterpret_cast<u32*>(s->head_ptr());
  const u32 count = (s->size - s->head) / 8;
  for (u32 i = 0; i < count; i++) {
    words[2 * i] = u32(kNoPosition);
    words[2 * i + 1] = 0;
  }
  return keys;
}

// A key array of another kind: only its live buckets' words are read.
Node alloc_unfilled(u32 bytes) {
  Node keys = mem::alloc_bytes(bytes);
  mem::Series* s = mem::series_of(keys);
  s->tail = s->size;
  return keys;
}

}  // namespace

void resize(Node t, u32 count) {
  const u32 n = std::max<u32>(round_up_pow2(count), 4);
  const u32 new_upper = upper_rounded(n);
  if (u32(record(t)->size) >= new_upper) return;
  const i32 kind = record(t)->kind;
  const u32 w = key_words(kind);
  // Keys move from the old arrays into fresh ones in one pass: each takes the
  // first free bucket of its probe, and none is displaced.
  RootedNode new_flags(alloc_filled(flag_series_bytes(n), kAllEmpty));
  RootedNode new_keys(kind == kMap ? alloc_map_keys(n) : alloc_unfilled(n * 4 * w));
  Table* r = record(t);
  const u32 old = u32(r->buckets);
  const u32* of = words_of(r->flags);
  u32* nf = words_of(i32(new_flags));
  if (kind == kMap) {
    // map! buckets are a key's position and its hash: no cell is read, and a
    // bucket holds a key where its position is not -1.
    const u32* from = words_of(r->keys);
    u32* to = words_of(i32(new_keys));
    for (u32 j = 0; j < old; j++) {
      const u32 position = from[2 * j];
      ZOT_ASSERT((i32(position) == kNoPosition) == !is_live(of, j));
      if (i32(position) == kNoPosition) continue;
      const u32 hash = from[2 * j + 1];
      const u32 i = first_free(nf, hash, n);
      set_live(nf, i);
      to[2 * i] = position;
      to[2 * i + 1] = hash;
    }
  } else {
    // The keys' cells are read in bucket order, scattered over the block:
    // each is fetched some buckets ahead.
    constexpr u32 kAhead = 16;
    const i32* from = ints_of(r->keys);
    i32* to = ints_of(i32(new_keys));
    const Cell* base = cells_of(r->block);
    const u32 cells = cell_count(r->block);
    for (u32 j = 0; j < old; j++) {
      if (j + kAhead < old && is_live(of, j + kAhead) && u32(from[j + kAhead]) < cells)
        __builtin_prefetch(base + from[j + kAhead]);
      if (!is_live(of, j)) continue;
      const i32 key = from[j];
      const u32 i = first_free(nf, hash_value(base + key, false), n);
      set_live(nf, i);
      to[i] = key;
    }
  }
  g_map_layouts++;
  r->flags = i32(new_flags);
  r->keys = i32(new_keys);
  r->buckets = i32(n);
  r->upper = i32(new_upper);
  // A map! keeps the buckets of its removed keys live (their values void).
  if (kind != kMap) r->occupied = r->size;
}

}  // namespace zot::hashtable
