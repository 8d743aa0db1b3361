// The int-map: a plain heap map of 32-bit keys to 32-bit values, for one
// operation (the collector's use during one collection, the set operations
// on text).
//
// A live bucket holds a (key, value) pair. A deleted bucket is passed by
// lookups and taken by the next insertion that passes it. When occupied
// buckets reach the bound the map is re-placed in place, to twice the
// buckets when half of them are live, else to as many (deleted ones cleaned).
#include <algorithm>
#include <cstring>

#include "runtime/hashtable_core.h"
#include "runtime/heap.h"

namespace zot::hashtable {

namespace {

// A heap block of bytes filled with the byte.
void* heap_fill(std::size_t bytes, u8 byte) {
  void* p = runtime::allocate(bytes);
  std::memset(p, byte, bytes);
  return p;
}

// (key, value) pairs are hashed by the key.
struct KeyHash {
  ZOT_INLINE u32 operator()(u32 key, u32) const { return hash_int(key); }
};

}  // namespace

IntMap* int_map_new(u32 expected) {
  if (expected < 4) expected = 4;
  auto* m = static_cast<IntMap*>(runtime::allocate(sizeof(IntMap)));
  u32 buckets = buckets_for(expected);
  m->size = 0;
  m->occupied = 0;
  m->buckets = i32(buckets);
  m->upper = i32(upper_of(buckets));
  m->flags = static_cast<u32*>(heap_fill(flag_bytes(buckets), kAllEmpty));
  m->pairs = static_cast<u32*>(runtime::allocate(std::size_t(buckets) * 8));
  return m;
}

i32 int_map_find(const IntMap* m, u32 key) {
  const u32 b =
      probe_find(hash_int(key), u32(m->buckets), [m] { return m->flags; }, [&](u32 i) { return m->pairs[2 * i] == key; });
  return b == kNoBucket ? -1 : i32(b);
}

int int_map_put(IntMap* m, u32 key, u32 value) {
  if (m->occupied >= m->upper) int_map_resize(m, grow_count(m->size, m->buckets));
  const Site site =
      probe_site(hash_int(key), u32(m->buckets), [m] { return m->flags; }, [&](u32 i) { return m->pairs[2 * i] == key; });
  m->pairs[2 * site.bucket + 1] = value;
  if (site.found) return 1;
  if (is_empty(m->flags, site.bucket)) m->occupied++;
  m->pairs[2 * site.bucket] = key;
  set_live(m->flags, site.bucket);
  m->size++;
  return 0;
}

u32* int_map_get(IntMap* m, u32 key) {
  i32 b = int_map_find(m, key);
  return b < 0 ? nullptr : &m->pairs[2 * b + 1];
}

void int_map_delete(IntMap* m, u32 key) {
  i32 b = int_map_find(m, key);
  if (b < 0) return;
  set_deleted(m->flags, u32(b));
  m->size--;
}

int int_map_resize(IntMap* m, u32 count) {
  u32 n = std::max<u32>(round_up_pow2(count), 4);
  u32 new_upper = upper_rounded(n);
  if (u32(m->size) >= new_upper) return 0;
  u32 old = u32(m->buckets);
  u32* nf = static_cast<u32*>(heap_fill(flag_bytes(n), kAllEmpty));
  if (n > old) m->pairs = static_cast<u32*>(runtime::resize(m->pairs, std::size_t(n) * 8));
  WordPairHand<KeyHash> hand{m->pairs};
  replace_in_place(m->flags, old, nf, n, hand);
  if (n < old) m->pairs = static_cast<u32*>(runtime::resize(m->pairs, std::size_t(n) * 8));
  runtime::free(m->flags);
  m->flags = nf;
  m->buckets = i32(n);
  m->upper = i32(new_upper);
  m->occupied = m->size;
  return 0;
}

void int_map_clear(IntMap* m) {
  std::memset(m->flags, kAllEmpty, flag_bytes(u32(m->buckets)));
  m->size = 0;
  m->occupied = 0;
}

u32* int_map_next(IntMap* m, u32* prev) {
  u32 i = prev ? u32((prev - m->pairs) / 2) + 1 : 0;
  for (; i < u32(m->buckets); i++) {
    if (is_live(m->flags, i)) return &m->pairs[2 * i];
  }
  return nullptr;
}

void int_map_free(IntMap* m) {
  if (!m) return;
  runtime::free(m->pairs);
  runtime::free(m->flags);
  runtime::free(m);
}

}  // namespace zot::hashtable
