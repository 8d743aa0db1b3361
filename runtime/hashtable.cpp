// The entry points every kind of table shares: creation, copying, clearing,
// insertion, lookup, removal, rebuilding, marking and dumping. Each hands the
// work that depends on what a bucket holds to its kind's file.
#include "runtime/hashtable.h"

#include <cstdio>

#include "runtime/hashtable_kinds.h"

namespace zot::hashtable {

namespace {

// The (first) block position a live bucket holds: the key of kinds 0 to 2.
ZOT_INLINE i32 stored_position(const Table* r, u32 bucket) {
  // For kHash the bucket's position comes from hash_first_position. Other kinds store it as the
  // first i32 of the bucket's key record, which is key_words(kind) words wide.
  return r->kind == kHash ? hash_first_position(r, bucket) : ints_of(r->keys)[bucket * key_words(r->kind)];
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation, copying, clearing

Node init(u32 asked, const Cell* source, int kind, int value_count) {
  // A none! source is treated as having no source at all.
  if (source && source->is(T_NONE)) source = nullptr;
  Node t = alloc_zeroed(sizeof(Table));
  // Symbol tables never hand the source's series to TableRoot here. set_block below replaces
  // whichever block TableRoot holds.
  TableRoot root(t, source && kind != kSymbols ? source->series_node() : 0);
  Table* r = record(t);
  r->kind = kind;
  if (kind == kSymbols) {
    // A symbol table that has a source and value_count 2 is built entirely by copy_from.
    if (source && value_count == 2) return copy_from(source, t);
    // Symbol tables ask for twice as much from 4000 upward; for example, 5000 becomes 10000.
    if (asked >= 4000) asked *= 2;
    if (source) root.set_block(source->series_node());
  } else if (holds_entries(kind)) {
    entries_setup(r, value_count);
  }
  if (asked < 4) asked = 4;
  const u32 buckets = buckets_for(asked);
  reset_buckets(t, buckets, upper_of(buckets));
  if (kind == kHash) hash_attach(t, asked);
  // Entry kinds, and tables without a source, get a fresh block of asked cells. Other tables index
  // the source's own block from its index, with a negative index clamped to 0. They step 2 for
  // maps, which are key/value pairs, and 1 otherwise.
  if (holds_entries(kind) || !source) {
    Node block = mem::alloc_cells(asked);
    record(t)->block = i32(block);
    root.set_block(block);
  } else {
    record(t)->block = i32(source->series_node());
    i32 start = source->series_index();
    put_all(t, start < 0 ? 0 : u32(start), kind == kMap ? 2 : 1);
  }
  return t;
}

Node copy(Node t, Node block) {
  Node n = copy_of(i32(t));
  TableRoot root(n, block);
  // Until each series is copied the copy names the original's; replace them one by one.
  record(n)->block = i32(block);
  copy_buckets(t, n);
  if (record(t)->kind == kHash) hash_copy_parts(t, n);
  return n;
}

// Setting tail to head leaves the block's storage in place but holding zero cells.
void clear(Node t) {
  Table* r = record(t);
  empty_buckets(r);
  mem::Series* b = mem::series_of(Node(r->block));
  b->tail = b->head;
  if (r->kind == kHash) hash_clear_parts(t);
}

// ---------------------------------------------------------------------------
// Insertion, lookup, removal

Cell* put_key_status(Node t, Cell* key, int* status) {
  if (status) *status = 0;
  // key must point into the table's block; its offset there is the position that gets indexed.
  const u32 position = u32(key - cells_of(record(t)->block));
  if (record(t)->kind != kHash) return position_put(t, position);
  bool rebuilt = false;
  Cell* placed = hash_put(t, position, &rebuilt);
  if (rebuilt && status) *status = 2;
  return placed;
}

void put_all(Node t, u32 start, u32 step) {
  // A step of 0 would never advance the loop, so it is taken as 1.
  if (step == 0) step = 1;
  if (record(t)->kind == kMap) return map_put_all(t, start, step);
  for (u32 p = start; p < cell_count(record(t)->block); p += step) {
    int status;
    put_key_status(t, cells_of(record(t)->block) + p, &status);
    // Status 2 means hash_put rebuilt the table, and the loop ends at the first rebuild.
    if (status == 2) break;
  }
}

Cell* find_key(Node t, const Cell* key, i32 start, i32 skip, i32 op, bool last, bool reverse) {
  // The index is refreshed before any lookup, so the search runs against a current index.
  refresh(t);
  if (record(t)->kind == kHash) return hash_find(t, key, start, skip, op, last, reverse);
  return position_find(t, key, op);
}

// Finds one match per call and is resumed through bucket, first and step. A bucket of -1 starts
// probing from the key's hash; -2 means the probe is finished. An empty bucket ends the search,
// while a non-live bucket is passed over. A match needs the same type and values_equal under
// kEqual.
Cell* find_next(Node t, const Cell* key, i32* bucket, i32* first, i32* step) {
  const Table* r = record(t);
  if (*bucket < -1) return nullptr;
  Probe p = *bucket == -1 ? Probe(hash_value(key, false), u32(r->buckets))
                          : Probe(u32(r->buckets), u32(*bucket), u32(*first), u32(*step));
  for (;;) {
    const u32 i = p.bucket();
    if (is_empty(words_of(r->flags), i)) {
      *bucket = -2;
      return nullptr;
    }
    const bool more = p.next();
    *bucket = more ? i32(p.bucket()) : -2;
    *first = i32(p.home());
    *step = i32(p.steps());
    if (is_live(words_of(r->flags), i)) {
      const i32 at = stored_position(r, i);
      if (at >= 0 && u32(at) < cell_count(r->block)) {
        const Cell* stored = cells_of(r->block) + at;
        if (stored->type() == key->type() && values_equal(stored, key, actions::kEqual)) {
          return cells_of(record(t)->block) + at;
        }
        r = record(t);
      }
    }
    if (!more) return nullptr;
  }
}

void delete_key(Node t, Cell* key) {
  const Table* r = record(t);
  const i64 position = key - cells_of(r->block);
  // A key cell outside the block is ignored. Only hash and map tables remove anything; the other
  // kinds do nothing here.
  if (position < 0 || u64(position) >= cell_count(r->block)) return;
  if (r->kind == kHash) {
    hash_delete_position(t, u32(position));
  } else if (r->kind == kMap) {
    map_delete(t, u32(position));
  }
}

// ---------------------------------------------------------------------------
// Rebuilding

void rebuild(Node t, u32 buckets) {
  // The CollectionOff guard is held for the whole rebuild.
  CollectionOff off;
  switch (record(t)->kind) {
    case kHash:
      rehash(t, buckets);
      break;
    case kNodeKeyed:
    case kOwnership:
      rebuild_entries(t, buckets);
      break;
    default:
      resize(t, buckets);
      break;
  }
}

void refresh(Node t) {
  const Table* r = record(t);
  // A kHash table is rehashed with a bucket count equal to the block's cell count. Entry kinds are
  // reindexed, and other kinds need nothing.
  if (!needs_refresh(r)) return;
  if (r->kind == kHash) {
    rebuild(t, cell_count(r->block));
  } else if (holds_entries(r->kind)) {
    reindex_entries(t);
  }
}

// ---------------------------------------------------------------------------
// Marking and dumping

namespace {

void mark_buckets(const Table* r, const MarkFns& fns) {
  if (r->flags) fns.series(Node(r->flags));
  if (r->keys) fns.series(Node(r->keys));
}

}  // namespace

// Passes the block only to fns.series, not to fns.cells, so the cells it holds are not traced.
// mark sends kOwnership tables here.
void mark_weak(Node t, const MarkFns& fns) {
  fns.series(t);
  const Table* r = record(t);
  mark_buckets(r, fns);
  if (r->block) fns.series(Node(r->block));
}

void mark(Node t, const MarkFns& fns) {
  const i32 kind = record(t)->kind;
  if (kind == kOwnership) return mark_weak(t, fns);
  fns.series(t);
  if (kind == kHash) hash_mark_parts(t, fns);
  mark_buckets(record(t), fns);
  if (kind == kNodeKeyed) entries_mark_keys(t, fns);
  const Table* r = record(t);
  // Only this path traces the block's cells.
  if (r->block) fns.cells(Node(r->block));
}

// Deleted buckets are listed first, then live ones, one line per non-empty bucket. Each line gives
// the type id of the stored cell, plus the type of the next cell for non-hash kinds, or "-" when
// the position is out of range.
std::string dump_text(Node t) {
  const Table* r = record(t);
  std::string out = "\n== Deleted keys ==\n";
  std::string alive = "== Alive keys ==\n";
  if (!r->buckets) return out + alive;
  const u32* f = words_of(r->flags);
  const u32 count = cell_count(r->block);
  char buf[32];
  for (u32 i = 0; i < u32(r->buckets); i++) {
    if (is_empty(f, i)) continue;
    std::string& to = is_live(f, i) ? alive : out;
    if (holds_entries(r->kind)) {
      entries_dump_bucket(r, i, to);
    } else {
      const i32 p = stored_position(r, i);
      if (p >= 0 && u32(p) < count) {
        const Cell* c = cells_of(r->block) + p;
        std::snprintf(buf, sizeof buf, "%u", c->type());
        to += buf;
        if (r->kind != kHash && u32(p) + 1 < count) {
          std::snprintf(buf, sizeof buf, " %u", c[1].type());
          to += buf;
        }
      } else {
        to += "-";
      }
    }
    to += '\n';
  }
  return out + alive;
}

void dump(Node t) {
  std::string text = dump_text(t);
  // Goes to stdout, which is flushed at once.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace zot::hashtable
