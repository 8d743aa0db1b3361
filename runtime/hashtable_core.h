// The core every table kind stands on: raw access to a table's series, the
// bucket flags, the one probe walk, sizing, and growth by re-placing keys.
// Only the hash table's own files (runtime/hashtable*.cpp) include it;
// what a bucket holds is each kind's business (see the kind's file).
#pragma once

#include <cstddef>
#include <utility>

#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/fatal.h"
#include "runtime/hashtable.h"
#include "runtime/stack.h"

namespace zot::hashtable {

constexpr u32 kNoBucket = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Raw access to a table's series by node (re-derive after every allocation)

ZOT_INLINE u32* words_of(i32 n) { return reinterpret_cast<u32*>(mem::series_of(Node(n))->head_ptr()); }
ZOT_INLINE i32* ints_of(i32 n) { return reinterpret_cast<i32*>(mem::series_of(Node(n))->head_ptr()); }
ZOT_INLINE Cell* cells_of(i32 n) { return mem::series_of(Node(n))->cells(); }
ZOT_INLINE u32 cell_count(i32 n) { return mem::series_of(Node(n))->bytes_used() / sizeof(Cell); }
ZOT_INLINE u32 word_count(i32 n) { return mem::series_of(Node(n))->bytes_used() / 4; }

// A copy of the series of a node kept in the record.
ZOT_INLINE Node copy_of(i32 n) { return mem::copy_series(mem::series_of(Node(n))); }

// Byte series whose tail is at the end of the buffer, filled with the byte.
Node alloc_filled(u32 bytes, u8 fill);
Node alloc_zeroed(u32 bytes);

// ---------------------------------------------------------------------------
// Bucket flags: 2 bits per bucket, the high bit empty, the low bit deleted,
// neither for live. A flag array filled with kAllEmpty has every bucket empty.

constexpr u8 kAllEmpty = 0xAA;
constexpr u32 kEmptyBit = 2u;
constexpr u32 kDeletedBit = 1u;

// Bytes of a flag array on the heap (whole words), and in a series (2 bits a
// bucket: a series holds at least 16 bytes, so its last word is whole).
ZOT_INLINE std::size_t flag_bytes(u32 buckets) { return ((std::size_t(buckets) + 15) / 16) * 4; }
ZOT_INLINE u32 flag_series_bytes(u32 buckets) { return buckets / 4; }
ZOT_INLINE u32 flag_shift(u32 i) { return (i & 15u) << 1; }
ZOT_INLINE u32 flag_of(const u32* f, u32 i) { return (f[i >> 4] >> flag_shift(i)) & 3u; }
ZOT_INLINE bool is_empty(const u32* f, u32 i) { return (flag_of(f, i) & kEmptyBit) != 0; }
ZOT_INLINE bool is_live(const u32* f, u32 i) { return flag_of(f, i) == 0; }
ZOT_INLINE void set_live(u32* f, u32 i) { f[i >> 4] &= ~(3u << flag_shift(i)); }
ZOT_INLINE void set_deleted(u32* f, u32 i) {
  f[i >> 4] = (f[i >> 4] & ~(3u << flag_shift(i))) | (kDeletedBit << flag_shift(i));
}

// ---------------------------------------------------------------------------
// The probe walk of every table: triangular steps from the key's home bucket
// (home, home + 1, home + 3, home + 6 ...). Over a power-of-two bucket count
// its first `buckets` positions are every bucket once; it first comes back
// home after 2 x buckets - 1 steps, which ends a walk that found nothing.

class Probe {
 public:
  ZOT_INLINE Probe(u32 hash, u32 buckets) : mask_(buckets - 1), at_(hash & mask_), home_(at_) {}
  // A walk carried between calls, picked up where it stopped.
  ZOT_INLINE Probe(u32 buckets, u32 at, u32 home, u32 steps)
      : mask_(buckets - 1), at_(at), home_(home), steps_(steps) {}
  ZOT_INLINE u32 bucket() const { return at_; }
  ZOT_INLINE u32 home() const { return home_; }
  ZOT_INLINE u32 steps() const { return steps_; }
  // Moves on; false when the walk is back home.
  ZOT_INLINE bool next() {
    at_ = (at_ + ++steps_) & mask_;
    return at_ != home_;
  }

 private:
  u32 mask_;
  u32 at_;
  u32 home_;
  u32 steps_ = 0;
};

// The lookup walk: the first live bucket of the probe for which hit(bucket)
// is true; kNoBucket at the first empty bucket or once the walk is back home.
// flags() gives the flag array, asked again at every bucket (hit may move it).
template <class Flags, class Hit>
ZOT_INLINE u32 probe_find(u32 hash, u32 buckets, Flags flags, Hit hit) {
  Probe p(hash, buckets);
  do {
    const u32 fl = flag_of(flags(), p.bucket());
    if (fl & kEmptyBit) return kNoBucket;
    if (fl == 0 && hit(p.bucket())) return p.bucket();
  } while (p.next());
  return kNoBucket;
}

// Where a key belongs: the live bucket holding it, or the one it would take.
struct Site {
  u32 bucket;
  bool found;
};

// The insertion walk: the first live bucket for which hit(bucket) is true
// (found); else, at the first empty bucket, the last deleted bucket met on
// the way or that empty one. The kinds that never delete a bucket (map!,
// symbols and word tables) walk with ReuseDeleted false, keeping no eye out
// for one. A table grows before it fills: a walk back home that met neither
// is a fatal fault.
template <bool ReuseDeleted = true, class Flags, class Hit>
ZOT_INLINE Site probe_site(u32 hash, u32 buckets, Flags flags, Hit hit) {
  Probe p(hash, buckets);
  u32 reuse = kNoBucket;
  do {
    const u32 fl = flag_of(flags(), p.bucket());
    if (fl & kEmptyBit) return {reuse != kNoBucket ? reuse : p.bucket(), false};
    if (fl == 0) {
      if (hit(p.bucket())) return {p.bucket(), true};
    } else if (ReuseDeleted) {
      reuse = p.bucket();
    }
  } while (p.next());
  if (ZOT_UNLIKELY(reuse == kNoBucket)) runtime::quit(runtime::kFatalAssertion, ZOT_CALLER_ADDRESS());
  return {reuse, false};
}

// The first bucket of the probe holding no live key (a table always has one).
ZOT_INLINE u32 first_free(const u32* flags, u32 hash, u32 buckets) {
  Probe p(hash, buckets);
  while (is_live(flags, p.bucket())) p.next();
  return p.bucket();
}

// Equality of a stored key and a looked-for one as the language sees it under op.
ZOT_INLINE bool values_equal(const Cell* stored, const Cell* key, i32 op) {
  // Integer keys, the most common ones, compare without a dispatch.
  if (stored->is(T_INTEGER) && key->is(T_INTEGER) && (op == actions::kEqual || op == actions::kStrictEqual))
    return stored->int_value() == key->int_value();
  return actions::compare(stored, key, op);
}

// Words a bucket takes in the key array: a map! keeps its key's hash beside
// the key's position, so that a probe passes the keys of other hashes
// without reading their cells.
ZOT_INLINE u32 key_words(i32 kind) { return kind == kMap ? 2 : 1; }

// A map! bucket that holds no key has position -1 in the key array (bytes
// 0xFF), so that its probe reads the key array alone, not the flags too.
// Other kinds' key arrays start zeroed.
constexpr i32 kNoPosition = -1;
ZOT_INLINE u8 key_fill(i32 kind) { return kind == kMap ? 0xFF : 0; }

// Counts the changes of any map!'s buckets (a key placed, arrays made, grown,
// emptied or copied): a lookup remembered while it stands still holds (map_probe).
extern u64 g_map_layouts;

// Makes site live, holding slot (what the kind keeps per bucket).
ZOT_INLINE void occupy(Table* r, u32 site, i32 slot) {
  u32* f = words_of(r->flags);
  if (is_empty(f, site)) r->occupied++;
  ints_of(r->keys)[site] = slot;
  set_live(f, site);
  r->size++;
}

// The same for a map! bucket: the key's position and its hash.
ZOT_INLINE void occupy_map(Table* r, u32 site, i32 position, u32 hash) {
  u32* f = words_of(r->flags);
  if (is_empty(f, site)) r->occupied++;
  g_map_layouts++;
  i32* keys = ints_of(r->keys);
  keys[2 * site] = position;
  keys[2 * site + 1] = i32(hash);
  set_live(f, site);
  r->size++;
}

// ---------------------------------------------------------------------------
// Sizing and growth

// Buckets for asked keys, and the growth bound of a bucket count.
ZOT_INLINE u32 buckets_for(u32 asked) { return round_up_pow2(u32(double(asked) / kLoadFactor)); }
ZOT_INLINE u32 upper_of(u32 buckets) { return u32(double(buckets) * kLoadFactor); }
ZOT_INLINE u32 upper_rounded(u32 buckets) { return u32(0.5 + kLoadFactor * double(buckets)); }

// The bucket count asked of a table that reached its bound: twice as many
// when at least half its buckets are live, else as many (deleted ones cleaned).
ZOT_INLINE u32 grow_count(i32 size, i32 buckets) {
  return size * 2 >= buckets ? u32(buckets) + 1 : u32(buckets) - 1;
}
ZOT_INLINE u32 grow_count(const Table* r) { return grow_count(r->size, r->buckets); }

// No live nor deleted bucket left: every flag empty, size and occupied 0.
void empty_buckets(Table* r);

// Empties the table to `buckets` buckets growing at upper: the flag and key
// arrays are refilled where they are large enough, else made anew.
void reset_buckets(Node t, u32 buckets, u32 upper);

// Gives table `to` its own copies of the flag and key arrays of `from`.
void copy_buckets(Node from, Node to);

// Re-places in place the keys of the old live buckets [0, old) into
// new_flags (n buckets, all empty): each key takes the first free bucket of
// its probe; a key still waiting there (live in old_flags) is displaced into
// the hand and placed next. The hand knows the kind's key arrays:
// ahead(j) before bucket j is looked at, take(j) picks up the key of bucket j,
// hash() hashes the key in hand, swap(i) exchanges it with bucket i's key,
// put(i) stores it in bucket i.
template <class Hand>
ZOT_INLINE void replace_in_place(u32* old_flags, u32 old, u32* new_flags, u32 n, Hand& hand) {
  for (u32 j = 0; j < old; j++) {
    hand.ahead(j);
    if (!is_live(old_flags, j)) continue;
    hand.take(j);
    set_deleted(old_flags, j);
    for (;;) {
      const u32 i = first_free(new_flags, hand.hash(), n);
      set_live(new_flags, i);
      if (i < old && is_live(old_flags, i)) {
        hand.swap(i);
        set_deleted(old_flags, i);
      } else {
        hand.put(i);
        break;
      }
    }
  }
}

// The hand of replace_in_place for buckets of two 32-bit words (a key and
// what goes with it), Hash giving a bucket's hash from its two words.
template <class Hash>
struct WordPairHand {
  u32* words;
  u32 first = 0;
  u32 second = 0;

  ZOT_INLINE void ahead(u32) const {}
  ZOT_INLINE void take(u32 j) {
    first = words[2 * j];
    second = words[2 * j + 1];
  }
  ZOT_INLINE u32 hash() const { return Hash{}(first, second); }
  ZOT_INLINE void swap(u32 i) {
    std::swap(words[2 * i], first);
    std::swap(words[2 * i + 1], second);
  }
  ZOT_INLINE void put(u32 i) {
    words[2 * i] = first;
    words[2 * i + 1] = second;
  }
};

// ---------------------------------------------------------------------------
// Keys that hash node handles (stamp)

ZOT_INLINE i32 current_stamp() { return i32(g_node_moves + 1); }

// Whether the table's keys were placed before the collector last renumbered nodes.
ZOT_INLINE bool needs_refresh(const Table* r) {
  return r->stamp != 0 && u32(r->stamp) != g_node_moves + 1 && !g_collecting;
}

// refresh's test in line, for the hot paths of other files.
ZOT_INLINE void refresh_if_stale(Node t) {
  if (ZOT_UNLIKELY(needs_refresh(record(t)))) refresh(t);
}

// ---------------------------------------------------------------------------
// Guards

// Keeps a table being built reachable by the collector: a `hash!` cell naming
// its block and the table sits on the argument stack meanwhile.
class TableRoot {
 public:
  TableRoot(Node table, Node block) {
    if (!stack::g_top) return;
    Cell c;
    make_cell(&c, T_HASH, 0, block, table);
    slot_ = stack::push(&c);
  }
  void set_block(Node block) {
    if (slot_) slot_->set_series_node(block);
  }
  ~TableRoot() {
    if (slot_ && stack::g_top == slot_ + 1) stack::g_top = slot_;
  }
  TableRoot(const TableRoot&) = delete;
  TableRoot& operator=(const TableRoot&) = delete;

 private:
  Cell* slot_ = nullptr;
};

// Switches collection off while a table is rebuilt, so that no node moves
// under it; restored however the rebuild ends.
class CollectionOff {
 public:
  CollectionOff() : saved_(collector::g_enabled) { collector::g_enabled = false; }
  ~CollectionOff() { collector::g_enabled = saved_; }
  CollectionOff(const CollectionOff&) = delete;
  CollectionOff& operator=(const CollectionOff&) = delete;

 private:
  bool saved_;
};

}  // namespace zot::hashtable
