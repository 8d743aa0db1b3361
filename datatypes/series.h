// series!: the position arithmetic and element-wise actions shared by every
// series type, for any unit width (1, 2, 4 or 8 bytes, 16 for cells).
//
// A series cell holds w1 = index in units from the buffer head (signed; it may
// lie past the tail after the buffer was shortened through another value),
// w2 = node, w3 = per type (a hash!'s table, a vector!'s element type).
#pragma once

#include <cstring>

#include "runtime/actions.h"
#include "runtime/base.h"
#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/services.h"

namespace zot::series {

// ---- access
ZOT_INLINE mem::Series* buffer_of(const Cell* s) { return mem::series_of(s->series_node()); }
ZOT_INLINE i32 index_of(const Cell* s) { return s->series_index(); }

// Two loads then two stores of one width, overlapping in the middle: any n
// from sizeof(T) to 2 * sizeof(T).
template <class T>
ZOT_INLINE void copy_ends(u8* dst, const u8* src, u64 n) {
  T a, z;
  std::memcpy(&a, src, sizeof a);
  std::memcpy(&z, src + n - sizeof z, sizeof z);
  std::memcpy(dst, &a, sizeof a);
  std::memcpy(dst + n - sizeof z, &z, sizeof z);
}
struct Bytes16 {
  u8 b[16];
};

// n bytes between two stretches that do not overlap; the short runs most
// texts, blocks and parsed pieces are made of are copied in line, with no call.
ZOT_INLINE void copy_apart(u8* dst, const u8* src, u64 n) {
  if (n <= 16) {
    if (n >= 8) copy_ends<u64>(dst, src, n);
    else if (n >= 4) copy_ends<u32>(dst, src, n);
    else if (n >= 2) copy_ends<u16>(dst, src, n);
    else if (n) *dst = *src;
  } else if (n <= 32) {
    copy_ends<Bytes16>(dst, src, n);
  } else {
    std::memcpy(dst, src, n);
  }
}

// ---- shared routines
// Element i (from the head, within the length) of a series that is not a
// block, as a value: a char!, or an integer! of a binary!. Allocates nothing.
void read_element(const Cell* s, i64 i, Cell* out);
bool index_at_tail(const Cell* s);
// The lengths and the index below are read by nearly every series action,
// in line.
ZOT_INLINE i32 total_length(const Cell* s) { return i32(buffer_of(s)->length()); }
// Adds n to the index when the new position stays at or before the tail;
// true when the requested position is at or past the tail.
bool skip_index(Cell* s, i32 n);
// Units from the index to the tail: 0 from an index at or past the tail; a
// negative index counts from the head. Reads only.
ZOT_INLINE i32 length_at(const Cell* s) {
  const i32 total = total_length(s);
  const i32 i = index_of(s) < 0 ? 0 : index_of(s);
  return i >= total ? 0 : total - i;
}
// Moves an index past the tail back to the tail (written into the cell);
// answers the index, a negative one as 0.
ZOT_INLINE i32 clamp_index(Cell* s) {
  const i32 total = total_length(s);
  if (index_of(s) > total) s->set_series_index(total);
  return index_of(s) < 0 ? 0 : index_of(s);
}
// length_at after clamp_index, for the actions that go on to use the index.
i32 clamped_length_at(Cell* s);
// The new index for `at` (adjust 1) and `skip` (adjust 0) from the frame's
// series and offset.
i32 position_at(int adjust);
// script/invalid-refine-arg with the refinement's name as a word and its argument.
ZOT_NORETURN void bad_refine(const char* refinement, const Cell* arg);

// ---- owner notifications
// Each modifying action tells the object that owns the series (if any) twice:
// before the change with the action word, after it with the past-tense word.
// The owner's handler runs Zot code that may change this very series (its
// length, unit width and buffer), the value being put in, or the cell the
// action was reached through. So an action works on a series cell that the
// handler cannot reach (a frame cell or a local copy), and when the first
// notification answers true it plans again from the series as it is now:
// length, index, slot and buffer derived before are never used after it.
// Both notifications move the series' stamp on (mem::touch), owned or not:
// an action that writes a series always calls ownership_check before it
// writes (and a second series it writes, as move's origin, is touched).
enum class Change : u8 {
  kPoke, kPoked, kClear, kCleared, kRemove, kRemoved, kReverse, kReversed, kMove, kMoved,
  kTake, kTaken, kRandom, kRandomized, kInsert, kInserted, kAppend, kAppended, kChange, kChanged,
  kPut, kPutEd, kSwap, kSwaped, kTrim, kTrimmed, kSort, kSorted,
};
// The event word as the owner hears it ("put-ed", "swaped" are spelled so).
const char* change_word(Change c);
// A change nobody hears of: no service watches changes, and the series is
// neither owned nor an image's or a bitset's (those always take the full
// road), nor one whose stamp compiled code's checks rely on (its touch
// moves the code epoch on). Such a change only moves the stamp on, with
// no more test (mem::touch_unguarded).
ZOT_INLINE bool change_unheard(const Cell* s) {
  const u32 t = s->type();
  return !g_services.series_change && t != T_IMAGE && t != T_BITSET &&
         !(buffer_of(s)->flags & (mem::kOwned | mem::kGuarded));
}
// The full road of both notifications.
bool notify_owner(const Cell* s, Change c, const Cell* value, i32 index, i32 part);
// Before the change: true when an owner was notified.
ZOT_INLINE bool ownership_check(const Cell* s, Change c, const Cell* value, i32 index, i32 part) {
  if (ZOT_LIKELY(change_unheard(s))) {
    mem::touch_unguarded(buffer_of(s));
    return false;
  }
  return notify_owner(s, c, value, index, part);
}
// After the change.
ZOT_INLINE void ownership_done(const Cell* s, Change c, const Cell* value, i32 index, i32 part) {
  if (ZOT_LIKELY(change_unheard(s))) {
    mem::touch_unguarded(buffer_of(s));
    return;
  }
  notify_owner(s, c, value, index, part);
}
// g_services.series_change sees both notifications first (tests); its
// answer stands for "an owner was notified".

// ---- hash! re-indexing, one per kind of change (a hash! keeps the positions
// of its cells in a table named by w3).
// The table follows in place: no change at the head of a long hash! rebuilds
// (or allocates) a table.
// Cells [index, index + count) left the block (cleared or removed); the
// positions after them moved down by count.
void hash_removed(Cell* h, i32 index, i32 count);
// count cells were opened at index and filled; later positions moved up.
void hash_inserted(Cell* h, i32 index, i32 count);
// The cell at index was replaced.
void hash_replaced(Cell* h, i32 index);
// Cells were reordered or replaced wholesale from index on: rebuild.
void hash_rebuild(Cell* h);
// The cells [from, from + count) now stand at [to, to + count) of the same block.
void hash_moved(Cell* h, i32 from, i32 to, i32 count);
// A new hash! made from cells: give it its own table.
void hash_new_table(Cell* h);

// out becomes an empty series of the source's type (index 0, no flags) whose
// new buffer has the source buffer's unit and flags (the owned mark cleared)
// and room for `units` units; a vector! keeps its element type in w3. In
// line: every copy of a part of a series (parse's copies among them) makes one.
ZOT_INLINE Cell* make_like(const Cell* src, u32 units, Cell* out) {
  mem::Node sn = src->series_node();
  u32 type = src->type();
  u32 per_type = type == T_VECTOR ? src->vector_type() : 0;
  mem::Node n = mem::alloc_units(units, mem::series_of(sn)->unit());
  // The allocation may have moved the source buffer.
  mem::Series* s = mem::series_of(sn);
  mem::Series* d = mem::series_of(n);
  d->flags = (s->flags & ~mem::kUncopiedFlags) | (d->flags & mem::kBig);
  return make_cell(out, type, 0, n, per_type);
}

// ---- slot functions
void random(Cell* value, bool seed, bool secure, bool only);
void reflect(Cell* value, u32 field_symbol);
void at();
void back();
void clear(Cell* s);
Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* kind);
// copy of a series of cells (a block's flat copy).
Cell* copy_cells(Cell* value, Cell* result, Cell* part);
void head();
void head_q();
void index_q();
i32 length_q(const Cell* s);
Cell* move(Cell* origin, Cell* target, Cell* part);
void next();
Cell* pick(Cell* s, i32 n, Cell* index_cell);
Cell* poke(Cell* s, i32 n, Cell* value, Cell* index_cell);
void remove(Cell* s, Cell* part, Cell* key);
void reverse(Cell* s, Cell* part, Cell* skip);
void skip();
void tail();
void tail_q();
Cell* take(Cell* s, Cell* part, bool deep, bool last);
Cell* modify(Cell* target, Cell* field, Cell* value, bool case_);

// Registers series! (no parent).
void register_type();

}  // namespace zot::series
