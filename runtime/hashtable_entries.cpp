// Node-keyed tables (kind 3) and ownership tables (kind 4): fixed-size
// entries of cells in the table's own block, keyed by a 32-bit integer (a node).
//
// An entry is entry_bytes long: the key cell (header `unset!` while live, 0
// once deleted; payload word 1 the key), then the value cells. A live bucket
// holds the byte offset of its entry in the block; a deleted bucket keeps the
// offset of its dead entry, whose storage the next key placed there takes
// over. When occupied buckets reach the bound the table is rebuilt into a
// fresh, compacted block (twice the buckets when half of them are live);
// after the collector renumbered nodes every entry is re-placed where it
// lies. An ownership table is weak: the collector marks only its own series
// and drops the entries whose key, or owner, was not marked.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/hashtable_kinds.h"

namespace zot::hashtable {

namespace {

ZOT_INLINE Cell* entry_at(Node block, u32 offset) {
  return reinterpret_cast<Cell*>(mem::series_of(block)->head_ptr() + offset);
}
ZOT_INLINE Cell* entry_at(const Table* r, u32 offset) { return entry_at(Node(r->block), offset); }

// Calls visit(offset) for each live entry of the block in turn; the block's
// length is read again after every visit.
template <class Visit>
void each_live_entry(Node block, u32 entry_bytes, Visit visit) {
  for (u32 off = 0; off + entry_bytes <= mem::series_of(block)->bytes_used(); off += entry_bytes) {
    if (entry_at(block, off)->header == T_UNSET) visit(off);
  }
}

// The bucket holding key, or kNoBucket.
u32 find_int_bucket(const Table* r, u32 key) {
  const u32* f = words_of(r->flags);
  const i32* keys = ints_of(r->keys);
  return probe_find(hash_int(key), u32(r->buckets), [f] { return f; },
                    [&](u32 b) { return entry_at(r, u32(keys[b]))->w1 == key; });
}

// Whether the node is gone or was not marked by this collection.
bool unmarked(u32 n) { return !mem::node_in_use(n) || !(mem::series_of(n)->flags & mem::kMark); }

}  // namespace

void entries_setup(Table* r, int value_count) {
  r->entry_bytes = (value_count + 1) * i32(sizeof(Cell));
  r->stamp = current_stamp();
}

Cell* put_int(Node t, u32 key) {
  refresh_if_stale(t);
  Table* r = record(t);
  if (r->occupied >= r->upper) {
    rebuild(t, grow_count(r));
    r = record(t);
  }
  const u32* f = words_of(r->flags);
  const i32* keys = ints_of(r->keys);
  const Site site = probe_site(hash_int(key), u32(r->buckets), [f] { return f; },
                               [&](u32 b) { return entry_at(r, u32(keys[b]))->w1 == key; });
  const u32 entry_bytes = u32(r->entry_bytes);
  u32 offset;
  if (site.found) {
    offset = u32(keys[site.bucket]);
  } else if (is_empty(f, site.bucket)) {
    Node block = Node(r->block);
    offset = mem::series_of(block)->bytes_used();
    std::memset(mem::alloc_tail_bytes(block, entry_bytes), 0, entry_bytes);
    r = record(t);
    occupy(r, site.bucket, i32(offset));
  } else {
    // A deleted bucket: its entry's storage is reused.
    offset = u32(keys[site.bucket]);
    occupy(r, site.bucket, i32(offset));
  }
  Cell* entry = entry_at(r, offset);
  entry->w1 = key;
  for (u32 c = 0; c < entry_bytes / sizeof(Cell); c++) entry[c].header = T_UNSET;
  return entry + 1;
}

Cell* get_int(Node t, u32 key) {
  refresh_if_stale(t);
  const Table* r = record(t);
  u32 b = find_int_bucket(r, key);
  if (b == kNoBucket) return nullptr;
  return entry_at(r, u32(ints_of(r->keys)[b])) + 1;
}

Cell* delete_int(Node t, u32 key) {
  refresh_if_stale(t);
  Table* r = record(t);
  u32 b = find_int_bucket(r, key);
  if (b == kNoBucket) return nullptr;
  set_deleted(words_of(r->flags), b);
  r->size--;
  Cell* entry = entry_at(r, u32(ints_of(r->keys)[b]));
  entry->header = 0;
  return entry + 1;
}

void rebuild_entries(Node t, u32 count) {
  const u32 power = round_up_pow2(count);
  Table* r = record(t);
  const u32 entry_bytes = u32(r->entry_bytes);
  const u32 old_size = u32(r->size);
  RootedNode old_block(Node(r->block));  // its entries are read after the new block replaces it
  r->stamp = 0;
  reset_buckets(t, std::max<u32>(power, 4), upper_rounded(power));
  Node block = mem::alloc_cells(std::max<u32>(old_size, 1) * (entry_bytes / sizeof(Cell)));
  record(t)->block = i32(block);
  each_live_entry(old_block, entry_bytes, [&](u32 off) {
    Cell* values = put_int(t, entry_at(old_block, off)->w1);
    std::memcpy(values, entry_at(old_block, off) + 1, entry_bytes - sizeof(Cell));
  });
  record(t)->stamp = current_stamp();
}

void reindex_entries(Node t) {
  Table* r = record(t);
  empty_buckets(r);
  const u32 entry_bytes = u32(r->entry_bytes);
  u32* f = words_of(r->flags);
  i32* keys = ints_of(r->keys);
  each_live_entry(Node(r->block), entry_bytes, [&](u32 off) {
    const u32 i = first_free(f, hash_int(entry_at(r, off)->w1), u32(r->buckets));
    keys[i] = i32(off);
    set_live(f, i);
    r->size++;
    r->occupied++;
  });
  r->stamp = current_stamp();
}

void sweep(Node t) {
  const Table* r = record(t);
  const u32 entry_bytes = u32(r->entry_bytes);
  const bool ownership = r->kind == kOwnership;
  each_live_entry(Node(r->block), entry_bytes, [&](u32 off) {
    Cell* e = entry_at(record(t), off);
    bool drop = unmarked(e->w1);
    // An ownership entry's second value cell names its owner's series.
    if (!drop && ownership && entry_bytes >= 3 * sizeof(Cell) && e[2].w1 != 0) drop = unmarked(e[2].w1);
    if (!drop) return;
    delete_int(t, e->w1);
    e = entry_at(record(t), off);
    e->header = 0;
    e->w1 = 0;
  });
}

void mark_live_entries(Node t, const MarkFns& fns) {
  const Table* r = record(t);
  if (!holds_entries(r->kind) || !r->block) return;
  const u32 entry_bytes = u32(r->entry_bytes);
  // Marking never moves buffers: the entries stay where they are.
  each_live_entry(Node(r->block), entry_bytes, [&](u32 off) {
    const Cell* e = entry_at(record(t), off);
    if (!e->w1 || unmarked(e->w1)) return;
    for (u32 i = 1; i < entry_bytes / sizeof(Cell); i++) fns.cell(entry_at(record(t), off) + i);
  });
}

void entries_mark_keys(Node t, const MarkFns& fns) {
  const Table* r = record(t);
  if (!r->block) return;
  each_live_entry(Node(r->block), u32(r->entry_bytes), [&](u32 off) {
    const Cell* e = entry_at(record(t), off);
    if (!e->w1 || !mem::node_in_use(e->w1)) return;
    Node key = e->w1;
    if (mem::series_of(key)->unit() == sizeof(Cell)) {
      fns.cells(key);
    } else {
      fns.series(key);
    }
  });
}

void entries_dump_bucket(const Table* r, u32 bucket, std::string& to) {
  const Cell* e = entry_at(r, u32(ints_of(r->keys)[bucket]));
  char buf[32];
  std::snprintf(buf, sizeof buf, " %08X", e->w1);
  to += buf;
  for (u32 c = 1; c < u32(r->entry_bytes) / sizeof(Cell); c++) {
    std::snprintf(buf, sizeof buf, " %u", e[c].type());
    to += buf;
  }
}

}  // namespace zot::hashtable
