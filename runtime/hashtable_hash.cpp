// hash! tables (kind 0): every cell of the block is indexed.
//
// A live bucket holds one value: the block position of its only cell, or
// -(n + 1) when equal values of one type lie at several positions, n naming
// their duplicate chain (a series of positions) in the chain list. The
// indexes array maps each position back to its bucket + 1. A bucket becomes
// deleted when its value's last position leaves; probes pass it and an
// insertion may take it. When occupied buckets reach the bound, or nodes
// moved under keys hashed by their node, the table is rebuilt from the
// whole block (rehash).
#include <algorithm>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/hashtable_kinds.h"

namespace zot::hashtable {

namespace {

// A bucket's key word for the n-th chain, and back.
ZOT_INLINE i32 chain_key(u32 slot) { return -i32(slot + 1); }
ZOT_INLINE u32 chain_slot(i32 key) { return u32(-(key + 1)); }

ZOT_INLINE u32 index_length(const Table* r) { return mem::series_of(Node(r->indexes))->size / 4; }

// Makes the position->bucket array at least length long (new room -1).
void ensure_indexes(Node t, u32 length) {
  Table* r = record(t);
  mem::Series* s = mem::series_of(Node(r->indexes));
  u32 have = s->size / 4;
  if (length <= have) return;
  u64 want = std::max<u64>(u64(have) * 2, length);
  if (want * 4 > mem::kMaxSeriesBytes) raise_error(Err::InternalNoMemory);
  s = mem::expand_series_filled(s, u32(want * 4), 0xFF);
  s->tail = s->size;
}

void set_index(Node t, u32 position, i32 value) {
  ensure_indexes(t, position + 1);
  ints_of(record(t)->indexes)[position] = value;
}

// Appends position to the duplicates of live bucket b, making a chain the
// first time.
void chain_add(Node t, u32 b, u32 position) {
  Table* r = record(t);
  i32 k = ints_of(r->keys)[b];
  if (k < 0) {
    Node chain = words_of(r->chains)[chain_slot(k)];
    *reinterpret_cast<i32*>(mem::alloc_tail_bytes(chain, 4)) = i32(position);
    return;
  }
  // The list slot first, so the chain is reachable as soon as it exists.
  u32 slot = word_count(r->chains);
  *reinterpret_cast<u32*>(mem::alloc_tail_bytes(Node(r->chains), 4)) = 0;
  Node chain = mem::alloc_units(4, 4);
  auto* c = reinterpret_cast<i32*>(mem::alloc_tail_bytes(chain, 8));
  c[0] = k;
  c[1] = i32(position);
  r = record(t);
  words_of(r->chains)[slot] = chain;
  ints_of(r->keys)[b] = chain_key(slot);
}

// Whether live bucket b already holds the position (a key put twice).
bool holds_position(const Table* r, u32 b, u32 position) {
  i32 k = ints_of(r->keys)[b];
  if (k >= 0) return k == i32(position);
  Node chain = words_of(r->chains)[chain_slot(k)];
  if (!chain) return false;
  const i32* c = ints_of(i32(chain));
  u32 n = word_count(i32(chain));
  for (u32 j = 0; j < n; j++) {
    if (c[j] == i32(position)) return true;
  }
  return false;
}

// Renumbers the stored positions lying in [lo, hi) through map, in every
// bucket and every chain, each exactly once.
template <class Map>
void renumber(Node t, u32 lo, u32 hi, Map map) {
  Table* r = record(t);
  i32* ix = ints_of(r->indexes);
  i32* keys = ints_of(r->keys);
  u32* f = words_of(r->flags);
  u32 limit = std::min(hi, index_length(r));
  for (u32 p = lo; p < limit; p++) {
    i32 v = ix[p];
    if (v <= 0 || v > r->buckets) continue;
    u32 b = u32(v - 1);
    if (is_live(f, b) && keys[b] == i32(p)) keys[b] = i32(map(p));
  }
  u32 n = word_count(r->chains);
  for (u32 s = 0; s < n; s++) {
    Node chain = words_of(r->chains)[s];
    if (!chain) continue;
    mem::Series* cs = mem::series_of(chain);
    i32* c = reinterpret_cast<i32*>(cs->head_ptr());
    u32 m = cs->bytes_used() / 4;
    for (u32 j = 0; j < m; j++) {
      if (c[j] >= i32(lo) && c[j] < i32(hi)) c[j] = i32(map(u32(c[j])));
    }
  }
}

// Whether position p passes find_key's position filter.
ZOT_INLINE bool position_passes(i32 p, i32 start, i32 skip, bool last, bool reverse) {
  i64 d;
  if (reverse) {
    if (p >= start) return false;
    d = i64(start) - 1 - p;
  } else if (last) {
    if (p < start) return false;
    d = i64(start) - 1 - p;
  } else {
    if (p < start) return false;
    d = i64(p) - start;
  }
  i64 m = d % skip;
  if (m < 0) m += skip;
  return m == 0;
}

}  // namespace

i32 hash_first_position(const Table* r, u32 b) {
  i32 k = ints_of(r->keys)[b];
  if (k >= 0) return k;
  u32 slot = chain_slot(k);
  if (slot >= word_count(r->chains)) return -1;
  Node chain = words_of(r->chains)[slot];
  if (!chain || word_count(i32(chain)) == 0) return -1;
  return ints_of(i32(chain))[0];
}

void hash_attach(Node t, u32 asked) {
  Node ix = alloc_filled(asked * 4, 0xFF);
  record(t)->indexes = i32(ix);
  Node chains = mem::alloc_units(4, 4);
  record(t)->chains = i32(chains);
}

Cell* hash_put(Node t, u32 position, bool* rebuilt) {
  Table* r = record(t);
  if (needs_refresh(r) || r->occupied >= r->upper) {
    // The rebuild indexes the whole block, this key included.
    rebuild(t, needs_refresh(r) ? cell_count(r->block) : grow_count(r));
    *rebuilt = true;
    return cells_of(record(t)->block) + position;
  }
  if (r->stamp == 0 && address_keyed(cells_of(r->block) + position)) r->stamp = current_stamp();

  const u32 count = cell_count(r->block);
  const Site site =
      probe_site(hash_value(cells_of(r->block) + position, false), u32(r->buckets), [&] { return words_of(r->flags); },
                 [&](u32 b) {
                   const i32 p = hash_first_position(r, b);
                   if (p < 0 || u32(p) >= count) return false;
                   const Cell* stored = cells_of(r->block) + p;
                   const Cell* key = cells_of(r->block) + position;
                   const bool hit = stored->type() == key->type() && values_equal(stored, key, actions::kEqual);
                   r = record(t);
                   return hit;
                 });
  if (!site.found) {
    occupy(r, site.bucket, i32(position));
  } else if (!holds_position(r, site.bucket, position)) {
    chain_add(t, site.bucket, position);
  }
  set_index(t, position, i32(site.bucket + 1));
  return cells_of(record(t)->block) + position;
}

Cell* hash_find(Node t, const Cell* key, i32 start, i32 skip, i32 op, bool last, bool reverse) {
  if (skip <= 0) skip = 1;
  if (reverse) last = true;
  // Values hashed by their node (blocks, objects...) can be equal and still
  // sit in different buckets: the best position is looked for in every
  // bucket of the probe.
  const bool hash_by_node = address_keyed(key);
  Table* r = record(t);
  i32 best = -1;
  probe_find(hash_value(key, false), u32(r->buckets), [&] { return words_of(r->flags); }, [&](u32 b) {
    const i32 fp = hash_first_position(r, b);
    const bool equal =
        fp >= 0 && u32(fp) < cell_count(r->block) && values_equal(cells_of(r->block) + fp, key, actions::kEqual);
    r = record(t);
    if (!equal) return false;
    const i32 k = ints_of(r->keys)[b];
    u32 n = 1;
    Node chain = 0;
    if (k < 0) {
      chain = words_of(r->chains)[chain_slot(k)];
      n = chain ? word_count(i32(chain)) : 0;
    }
    for (u32 j = 0; j < n; j++) {
      const i32 p = chain ? ints_of(i32(chain))[j] : k;
      if (p < 0 || u32(p) >= cell_count(record(t)->block)) continue;
      if (!position_passes(p, start, skip, last, reverse)) continue;
      if (best >= 0 && (last ? p <= best : p >= best)) continue;
      if (values_equal(cells_of(record(t)->block) + p, key, op)) best = p;
    }
    r = record(t);
    return best >= 0 && !hash_by_node;
  });
  return best >= 0 ? cells_of(record(t)->block) + best : nullptr;
}

bool hash_delete_position(Node t, u32 position) {
  Table* r = record(t);
  if (position >= index_length(r)) return false;
  i32* ix = ints_of(r->indexes);
  i32 v = ix[position];
  if (v <= 0 || v > r->buckets) return false;
  u32 b = u32(v - 1);
  u32* f = words_of(r->flags);
  if (!is_live(f, b)) return false;
  i32 k = ints_of(r->keys)[b];
  if (k < 0) {
    u32 slot = chain_slot(k);
    if (slot >= word_count(r->chains)) return false;
    Node chain = words_of(r->chains)[slot];
    if (!chain) return false;
    mem::Series* cs = mem::series_of(chain);
    i32* c = reinterpret_cast<i32*>(cs->head_ptr());
    u32 n = cs->bytes_used() / 4;
    u32 j = 0;
    while (j < n && c[j] != i32(position)) j++;
    if (j == n) return false;
    std::memmove(c + j, c + j + 1, (n - j - 1) * 4);
    cs->tail -= 4;
    ix[position] = -1;
    if (n > 1) return false;
    words_of(r->chains)[slot] = 0;
  } else {
    if (k != i32(position)) return false;
    ix[position] = -1;
  }
  set_deleted(f, b);
  r->size--;
  return true;
}

void hash_copy_parts(Node from, Node to) {
  Node ix = copy_of(record(from)->indexes);
  record(to)->indexes = i32(ix);
  Node list = copy_of(record(from)->chains);
  record(to)->chains = i32(list);
  u32 count = word_count(i32(list));
  for (u32 i = 0; i < count; i++) {
    Node chain = words_of(i32(list))[i];
    if (!chain) continue;
    Node c = copy_of(i32(chain));
    words_of(record(to)->chains)[i] = c;
  }
}

void hash_clear_parts(Node t) {
  const Table* r = record(t);
  fill(Node(r->indexes), 0xFF);
  mem::Series* c = mem::series_of(Node(r->chains));
  c->tail = c->head;
}

void hash_mark_parts(Node t, const MarkFns& fns) {
  const Table* r = record(t);
  if (r->indexes) fns.series(Node(r->indexes));
  if (!r->chains) return;
  fns.series(Node(r->chains));
  u32 n = word_count(r->chains);
  for (u32 i = 0; i < n; i++) {
    Node chain = words_of(record(t)->chains)[i];
    if (chain) fns.series(chain);
  }
}

// ---------------------------------------------------------------------------
// Edits of the block

void remove_range(Node t, u32 position, u32 count) {
  Table* r = record(t);
  u32 length = cell_count(r->block);
  if (position >= length || count == 0) return;
  if (count > length - position) count = length - position;
  if (count == length) {
    empty_buckets(r);
    hash_clear_parts(t);
    return;
  }
  for (u32 p = position; p < position + count; p++) hash_delete_position(t, p);
}

void shift_indexes(Node t, i32 delta, u32 start, u32 count, bool move) {
  if (move && delta < 0) {
    u32 from = u32(std::max<i64>(0, i64(start) + delta));
    for (u32 p = from; p < start; p++) hash_delete_position(t, p);
  }
  renumber(t, start, start + count, [delta](u32 p) { return u32(i64(p) + delta); });
  if (move) {
    ensure_indexes(t, start + count + u32(std::max(delta, 0)));
    i32* ix = ints_of(record(t)->indexes);
    i64 to = i64(start) + delta;
    if (to < 0) return;
    std::memmove(ix + to, ix + start, count * 4);
    if (delta > 0) {
      std::fill(ix + start, ix + start + delta, -1);
    } else if (delta < 0) {
      std::fill(ix + start + count + delta, ix + start + count, -1);
    }
  }
}

void move_indexes(Node t, u32 target, u32 start, u32 count) {
  if (count == 0 || (target >= start && target < start + count)) return;
  i64 delta = i64(target) - start;
  if (delta > 0) delta -= count - 1;
  bool forward = start < target;
  u32 lo = forward ? start : target;
  u32 hi = forward ? target + 1 : start + count;
  renumber(t, lo, hi, [=](u32 p) {
    if (p >= start && p < start + count) return u32(i64(p) + delta);
    return forward ? p - count : p + count;
  });
  ensure_indexes(t, hi);
  i32* ix = ints_of(record(t)->indexes);
  if (forward) {
    std::rotate(ix + lo, ix + start + count, ix + hi);
  } else {
    std::rotate(ix + lo, ix + start, ix + hi);
  }
}

void rehash(Node t, u32 count) {
  u32 moves = g_node_moves;
  u32 power = round_up_pow2(u32(1.5 * double(count)));
  Table* r = record(t);
  r->stamp = 0;
  mem::Series* c = mem::series_of(Node(r->chains));
  c->tail = c->head;
  reset_buckets(t, std::max<u32>(power, 4), upper_of(power));
  put_all(t, 0, 1);
  r = record(t);
  if (r->stamp != 0) r->stamp = i32(moves + 1);
}

}  // namespace zot::hashtable
