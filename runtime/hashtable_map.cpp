// map! tables (kind 1): the keys of a key/value block, at even positions.
//
// A live bucket holds its key's block position and its hash (a probe reads
// only the cells of keys of the hash it looks for); a bucket without a key
// holds position -1, so that a lookup walks the key array alone, one memory
// line a bucket, leaving the flags to growth and the kind-neutral walks. A
// removed key keeps its live bucket and its value becomes void (header 0), so
// a map has no deleted bucket and its size counts only the keys with a value;
// word keys are stored as set-words. When occupied buckets reach the bound
// the buckets double, re-placed into fresh arrays (resize).
//
// The plain put and find here serve every table whose buckets hold block
// positions: word tables too, when a context indexes an existing word list.
#include <algorithm>
#include <cstring>

#include "runtime/assert.h"
#include "runtime/hashtable_kinds.h"
#include "runtime/services.h"
#include "runtime/symbol.h"
#include "runtime/unicode.h"

namespace zot::hashtable {

namespace {

// The form of a key as a map stores it: words of every kind as set-words.
ZOT_INLINE const Cell* stored_form(const Cell* key, Cell* local) {
  const u32 type = key->type();
  if (type != T_WORD && type != T_LIT_WORD && type != T_GET_WORD) return key;
  *local = *key;
  set_type(local, T_SET_WORD);
  return local;
}

}  // namespace

Cell* position_put(Node t, u32 position) {
  Table* r = record(t);
  if (r->occupied >= r->upper) {
    resize(t, r->kind == kMap ? u32(r->buckets) + 1 : grow_count(r));
    r = record(t);
  }
  const u32 count = cell_count(r->block);
  const u32 w = key_words(r->kind);
  const u32 hash = hash_value(cells_of(r->block) + position, false);
  const Site site =
      probe_site<false>(hash, u32(r->buckets), [&] { return words_of(r->flags); },
                 [&](u32 b) {
                   const i32* keys = ints_of(r->keys) + b * w;
                   const i32 p = keys[0];
                   if (p < 0 || u32(p) >= count || (w == 2 && u32(keys[1]) != hash)) return false;
                   const bool hit =
                       values_equal(cells_of(r->block) + p, cells_of(r->block) + position, actions::kStrictEqual);
                   r = record(t);
                   return hit;
                 });
  if (site.found) return cells_of(record(t)->block) + position;
  if (w == 2) occupy_map(r, site.bucket, i32(position), hash);
  else occupy(r, site.bucket, i32(position));
  return cells_of(record(t)->block) + position;
}

Cell* position_find(Node t, const Cell* key, i32 op) {
  Cell local;
  if (record(t)->kind == kMap) key = stored_form(key, &local);
  Table* r = record(t);
  const u32 w = key_words(r->kind);
  const u32 hash = hash_value(key, false);
  i32 found = -1;
  probe_find(hash, u32(r->buckets), [&] { return words_of(r->flags); }, [&](u32 b) {
    const i32* keys = ints_of(r->keys) + b * w;
    const i32 p = keys[0];
    if (p < 0 || u32(p) >= cell_count(r->block) || (w == 2 && u32(keys[1]) != hash)) return false;
    const Cell* stored = cells_of(r->block) + p;
    if (stored->type() == key->type() && values_equal(stored, key, op)) {
      found = p;
      return true;
    }
    r = record(t);
    return false;
  });
  return found >= 0 ? cells_of(record(t)->block) + found : nullptr;
}

void map_put_all(Node t, u32 start, u32 step) {
  u32 p = start;
  while (p < cell_count(record(t)->block)) {
    Cell* key = cells_of(record(t)->block) + p;
    Cell* earlier = position_find(t, key, actions::kStrictEqual);
    if (!earlier) {
      position_put(t, p);
      if (g_services.map_key) g_services.map_key(cells_of(record(t)->block) + p);
      p += step;
      continue;
    }
    // A key met again: its value wins and its pair leaves the block.
    mem::Series* b = mem::series_of(Node(record(t)->block));
    Cell* base = b->cells();
    u32 n = b->bytes_used() / sizeof(Cell);
    u32 earlier_pos = u32(earlier - base);
    if (p + 1 < n) base[earlier_pos + 1] = base[p + 1];
    u32 removed = std::min<u32>(2, n - p);
    std::memmove(base + p, base + p + removed, (n - p - removed) * sizeof(Cell));
    b->tail -= removed * sizeof(Cell);
  }
}

void map_delete(Node t, u32 position) {
  Table* r = record(t);
  if (position + 1 >= cell_count(r->block)) return;
  Cell* value = cells_of(r->block) + position + 1;
  // A key removed already keeps its void value; counting it again would break the size.
  if (value->header == 0) return;
  value->header = 0;
  r->size--;
}

namespace {

// The insertion walk over a map's buckets by their key array alone (a bucket
// without a key holds no position): the first bucket whose key has the hash
// and for which hit(bucket, position) is true (found), else the first bucket
// without a key. keys() gives the key array, asked again at every bucket
// (hit may move it); flags() the flag array, read only to check that the two
// agree.
template <class Keys, class Flags, class Hit>
ZOT_INLINE Site map_walk(u32 hash, u32 buckets, Keys keys, [[maybe_unused]] Flags flags, Hit hit) {
  Probe p(hash, buckets);
  do {
    const u32 b = p.bucket();
    const i32* k = keys() + 2 * b;
    const i32 position = k[0];
    ZOT_ASSERT((position == kNoPosition) == !is_live(flags(), b));
    if (position == kNoPosition) return {b, false};
    if (u32(k[1]) == hash && position >= 0 && hit(b, position)) return {b, true};
  } while (p.next());
  // A map grows before it fills.
  runtime::quit(runtime::kFatalAssertion, ZOT_CALLER_ADDRESS());
}

// The probe for hash over a map's buckets, each key of that hash tried by
// same (in line: nothing it does allocates or runs code); *found is the
// position of the one it takes. A bucket holds its key's position and hash:
// the cells of keys of other hashes are never read.
template <class Same>
ZOT_INLINE Site probe_in_line(Node t, u32 hash, i32* found, Same same) {
  const Table* r = record(t);
  const u32 count = cell_count(r->block);
  const u32* f = words_of(r->flags);
  const i32* keys = ints_of(r->keys);
  const Cell* cells = cells_of(r->block);
  return map_walk(hash, u32(r->buckets), [keys] { return keys; }, [f] { return f; }, [&](u32, i32 p) {
    if (u32(p) >= count || !same(cells[p])) return false;
    *found = p;
    return true;
  });
}

// The byte units of a string! from its index to the tail.
struct ByteText {
  const u8* p;
  u32 n;
};

// Whether v is a string! of one-byte units; *out its text (nothing may
// allocate while it is held).
ZOT_INLINE bool byte_text(const mem::Series* s, i32 at, ByteText* out) {
  if (s->unit() != 1) return false;
  const u32 length = s->bytes_used();
  const u32 index = at < 0 ? 0 : u32(at);
  *out = {s->head_ptr() + (index < length ? index : length), index < length ? length - index : 0};
  return true;
}
ZOT_INLINE bool byte_text(const Cell& v, ByteText* out) {
  return v.is(T_STRING) && byte_text(mem::series_of(v.series_node()), v.series_index(), out);
}

// Whether n bytes at a and at b are alike: words at a time, the last
// word overlapping the one before it (keys are short; a call costs more).
ZOT_INLINE bool same_bytes(const u8* a, const u8* b, u32 n) {
  auto load8 = [](const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
  };
  auto load4 = [](const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
  };
  if (n >= 8) {
    for (u32 i = 0; i + 8 < n; i += 8)
      if (load8(a + i) != load8(b + i)) return false;
    return load8(a + n - 8) == load8(b + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (u32 i = 0; i < n; i++)
    if (a[i] != b[i]) return false;
  return true;
}

// Two byte texts equal as the string! comparison finds them: of one length,
// each pair of bytes alike, or of one upper case when folding. Keys met on a
// probe are mostly the very text asked for: the bytes are compared as they
// are first, and folded only when they differ.
ZOT_INLINE bool byte_texts_equal(ByteText a, ByteText b, bool fold) {
  if (a.n != b.n) return false;
  if (same_bytes(a.p, b.p, a.n)) return true;
  if (!fold) return false;
  for (u32 i = 0; i < a.n; i++)
    if (a.p[i] != b.p[i] && case_::upper_char(a.p[i]) != case_::upper_char(b.p[i])) return false;
  return true;
}

}  // namespace

u64 g_map_layouts = 0;

namespace {

// The last lookup of a text key under equality and what it answered: asked
// again of the same table for the same text (the same series at the same
// index, unwritten since: its stamp), while no map's buckets changed and no
// node was renumbered, it answers the same. A select followed by a put of
// its key hashes and probes once. (An integer key costs less to probe again
// than to remember.)
struct Memo {
  u64 layouts = ~u64(0);
  mem::Stamp stamp = 0;
  Node table = 0;
  Node text = 0;
  i32 index = 0;
  i32 op = 0;
  u32 moves = 0;
  MapSlot slot{};

  ZOT_INLINE bool holds(Node t, i32 o, Node n, i32 at, mem::Stamp st) const {
    return layouts == g_map_layouts && table == t && text == n && index == at && op == o && stamp == st &&
           moves == g_node_moves;
  }
  ZOT_INLINE MapSlot keep(Node t, i32 o, Node n, i32 at, mem::Stamp st, MapSlot answer) {
    layouts = g_map_layouts, stamp = st, table = t, text = n, index = at, op = o, moves = g_node_moves;
    slot = answer;
    return answer;
  }
};
Memo g_memo;

ZOT_INLINE MapSlot answer(const Site& site, i32 found, u32 hash) {
  if (site.found) return {found, 0, hash};
  return {-1, site.bucket, hash};
}

// Each road of map_probe on its own, so that the one taken saves only the
// registers it needs (map_probe itself only chooses).

// Integers, the common keys, compare in line.
ZOT_NOINLINE MapSlot integer_probe(Node t, const Cell* key) {
  i32 found = -1;
  const i32 wanted = key->int_value();
  const u32 hash = hash_int(u32(wanted));
  const Site site = probe_in_line(t, hash, &found,
                                  [wanted](const Cell& k) { return k.is(T_INTEGER) && k.int_value() == wanted; });
  return answer(site, found, hash);
}

// Other keys through the datatype, after which the arrays are read again.
ZOT_NOINLINE MapSlot general_probe(Node t, const Cell* key, i32 op) {
  i32 found = -1;
  Cell local;
  key = stored_form(key, &local);
  const u32 hash = hash_value(key, false);
  const Table* r = record(t);
  const u32 count = cell_count(r->block);
  const u32* f = words_of(r->flags);
  const i32* keys = ints_of(r->keys);
  const Cell* cells = cells_of(r->block);
  const Site site = map_walk(hash, u32(r->buckets), [&] { return keys; }, [&] { return f; }, [&](u32, i32 p) {
    if (u32(p) >= count || cells[p].type() != key->type()) return false;
    const bool hit = actions::compare(cells + p, key, op);
    r = record(t);
    f = words_of(r->flags);
    keys = ints_of(r->keys);
    cells = cells_of(r->block);
    if (hit) found = p;
    return hit;
  });
  return answer(site, found, hash);
}

// A string! key not in the memo: of byte text, the common
// text key, hashed from the bytes found here (as hash_value hashes it) and
// compared in line against stored byte text, a stored string! of wider units
// through the datatype, which allocates nothing for two strings; the answer
// remembered. Wider text through the datatype.
ZOT_NOINLINE MapSlot text_probe(Node t, const Cell* key, i32 op) {
  const Node node = key->series_node();
  const i32 index = key->series_index();
  const mem::Series* s = mem::series_of(node);
  ByteText text;
  if (!byte_text(s, index, &text)) return general_probe(t, key, op);
  i32 found = -1;
  const u32 hash = hash_bytes(text.p, text.n, false);
  ZOT_ASSERT(hash == hash_value(key, false));
  const bool fold = op == actions::kEqual;
  const Site site = probe_in_line(t, hash, &found, [&](const Cell& k) {
    ByteText stored;
    if (byte_text(k, &stored)) return byte_texts_equal(stored, text, fold);
    return k.is(T_STRING) && actions::compare(&k, key, op);
  });
  return g_memo.keep(t, op, node, index, s->stamp, answer(site, found, hash));
}

}  // namespace

MapSlot map_probe(Node t, const Cell* key, i32 op) {
  if (ZOT_LIKELY(op == actions::kEqual || op == actions::kStrictEqual)) {
    if (key->is(T_INTEGER)) return integer_probe(t, key);
    if (key->is(T_STRING)) {
      // The memo asked here, where no register need be saved.
      const Node node = key->series_node();
      if (g_memo.holds(t, op, node, key->series_index(), mem::series_of(node)->stamp)) return g_memo.slot;
      return text_probe(t, key, op);
    }
  }
  return general_probe(t, key, op);
}
i32 map_word_position(Node t, const Cell* word) {
  // As map_probe finds a word under equality: the stored set-word of the
  // same symbol in any case, hashed by that symbol; the comparison in line.
  const u32 sym = symbol::resolve(word->word_symbol());
  i32 found = -1;
  probe_in_line(t, hash_int(sym), &found, [sym](const Cell& k) {
    return k.is(T_SET_WORD) && symbol::resolve(k.word_symbol()) == sym;
  });
  return found;
}

void map_place(Node t, MapSlot slot, u32 position) {
  Table* r = record(t);
  ZOT_ASSERT(slot.hash == hash_value(cells_of(r->block) + position, false));
  u32 site = slot.site;
  if (r->occupied >= r->upper) {
    resize(t, u32(r->buckets) + 1);
    r = record(t);
    // The buckets moved: the key takes the first free one of its probe.
    site = first_free(words_of(r->flags), slot.hash, u32(r->buckets));
  }
  occupy_map(r, site, i32(position), slot.hash);
}

}  // namespace zot::hashtable
