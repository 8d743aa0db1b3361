// What a call needs to know of its callable, cached by the callable's nodes:
// its parsed spec and, for the common spec of plain parameters before any
// refinement, their types; a function's body. Reading these through the callable's series is
// a chain of dependent loads at every call; the cache is one lookup.
//
// An entry names nodes only. Nodes are freed (and reused) only by a
// collection, and a callable's spec, parsed spec and body never change once
// made: an entry holds until the collection count moves.
#pragma once

#include <cstddef>
#include <cstring>

#include "datatypes/function.h"
#include "runtime/cell.h"
#include "runtime/collector.h"
#include "runtime/memory.h"

namespace zot::interp::compiled {

struct Form;

// The compiled form of a function's body as a call site last ran it: a
// pointer that holds while no form was let go since (forms: the count of
// those let go then), checked against the body as it is now before each run.
// An object's copies of a method run their group's form instead (shared,
// form then null): group names that group's record, so that a call of any
// of its copies finds the form by its body's own record, with no lookup;
// from is the object whose words the form reads.
struct KeptForm {
  Form* form;
  u32 forms;
  u32 group;
  Form* shared;
  mem::Node from;
};

// The body's expressions from pos on (code: the body, end its length) by
// its compiled form, as run does, with the form kept kept when it still is
// the body's, else found as run finds it and kept. Returns the position the
// walker goes on from (end: all done); on a pending exit returns at once.
u32 run_kept(KeptForm& kept, const Cell* code, u32 pos, u32 end, Cell* mark);

}  // namespace zot::interp::compiled

namespace zot::interp::callpath {

// Plain parameters a shape keeps the types of.
constexpr u32 kShapeParams = 6;
// Refinements a shape keeps the places of: enough for every native and
// action (find has eleven), since a call by a path of refinements of a
// callable with more is left out of the compiled form, and with it the
// block it stands in.
constexpr u32 kShapeRefinements = 12;
// Starting values of tail slots a shape keeps as cells.
constexpr u32 kShapeTail = 4;
// A count too large for the shape to keep.
constexpr u8 kNoTail = 0xFF;

// No member has a default initialiser: an empty entry is all zero, so the
// table needs no start-up code and stays untouched until calls use it. An
// entry takes whole cache lines, so no two entries share one.
struct alignas(64) Shape {
  u32 spec;      // key: the callable's spec node
  u32 more;      // key: its "more" node (0: empty entry); with spec, as the
                 // callable's cell holds them (one 64-bit comparison)
  u32 epoch;     // collector::count() when the entry was made
  u8 type;       // key: native!, action!, routine! or function!
  bool simple;   // normal parameters only (at most kShapeParams), no refinement
  bool leading;  // the parameters before the first refinement are normal ones
                 // (at most kShapeParams)
  u8 params;     // leading: their number
  u16 rest;      // leading: the entry of the first refinement (the count without one)
  bool refinements;  // native! or action! with refinements
  bool lean;     // function! leading, its tail slots kept: the lean road takes it
  // leading function! or routine!: the slots of its refinements and their
  // parameters, which a call starts off (false for a refinement, none for a
  // parameter): their number (at most 32, else kNoTail) and which are
  // refinements (a bit each, from the first).
  u8 tail_slots;
  // function!: one of its spec had its pure body called at a compiled
  // site; a function made again from it (a twin, copied with this) has its
  // body compiled at its first run from such a site (compiled::find_callee).
  bool hasty;
  u32 tail_refinements;
  i32 locals;              // local slots of a function! or routine!
  mem::Node parsed;        // the parsed spec
  u32 count;               // its entries
  // routine!: its C++ entry, found once here rather than through the
  // routine's cells and the registry at every call (null: not registered,
  // left to the routine's own call, which reports it).
  void (*entry)();
  // What every call reads comes first, in the entry's first cache lines.
  u64 accepts[kShapeParams];  // leading: the types each of those parameters takes, a bit per type id
  Cell body;               // function!: its body
  Cell types[kShapeParams];  // leading: the typeset of each of those parameters
  // Its refinements when it has at most kShapeRefinements (ref_count, else
  // kNoTail): each one's symbol, entry in the parsed spec, slot (its place
  // among the spec's parameters and refinements) and parameters.
  u8 ref_count;
  u8 ref_slot[kShapeRefinements];
  u8 ref_params[kShapeRefinements];
  u16 ref_entry[kShapeRefinements];
  u32 ref_symbol[kShapeRefinements];
  Cell ref_first[kShapeRefinements];  // the entry of each one's first parameter (unset: none)
  // The first kShapeTail of those starting values (the rest unset), written
  // at once when there are no more.
  Cell tail[kShapeTail];
};

static_assert(offsetof(Shape, more) == offsetof(Shape, spec) + 4, "the key reads as one word");

// Every type id fits a bit of a shape's accepts.
static_assert(kTypeCount < 64, "a type id is a bit of a 64-bit mask");

// Whether leading parameter i of the shape takes a value of the type: its
// typeset's answer, read as one bit.
ZOT_INLINE bool takes(const Shape& sh, u32 i, u32 type) { return (sh.accepts[i] >> (type & 63)) & 1; }

// The refinement of the shape spelled sym (ref_count when none is; the
// shape keeps its refinements: ref_count is not kNoTail).
ZOT_INLINE u32 find_refinement(const Shape& sh, u32 sym) {
  u32 j = 0;
  while (j < sh.ref_count && sh.ref_symbol[j] != sym) j++;
  return j;
}
// The parsed spec's entry of refinement j's parameter p (from 1).
ZOT_INLINE Cell refinement_param(const Shape& sh, u32 j, u32 p) {
  return p == 1 ? sh.ref_first[j] : mem::series_of(sh.parsed)->cells()[sh.ref_entry[j] + p];
}

constexpr u32 kShapeSlots = 1024;
extern Shape g_shapes[kShapeSlots];
// Entries filled (or the cache emptied) so far. While the count stands
// still every entry found holds: the callable a call runs is held on the
// stack, so its entry's nodes live through a collection, and only a fill
// takes an entry over.
extern u32 g_shape_fills;

// The entry for fn beside entry (see keep_displaced), else entry made for
// fn (building its parsed spec on its first call).
const Shape& fill_shape(Shape& entry, const Cell& fn);
// Empties the cache (a new start of the runtime: the first one finds it empty).
void clear_shapes();

// The shape of a native!, action!, routine! or function!. The reference
// holds until Zot code runs (a nested call may take the entry over).
ZOT_INLINE const Shape& shape_of(const Cell& fn) {
  const u32 more = fn.function_more();
  Shape& e = g_shapes[(more * 2654435761u) >> 22];
  u64 key, cell_key;
  std::memcpy(&key, &e.spec, sizeof key);
  std::memcpy(&cell_key, &fn.w2, sizeof cell_key);  // spec node, then "more"
  if (ZOT_LIKELY(key == cell_key && e.type == fn.type() && e.epoch == collector::count())) return e;
  return fill_shape(e, fn);
}

// What a site's call by a word found when it last ran a function on the
// kept shape and form below, so that the next call of the same function
// makes none of those checks again: the function's cell as it was (its
// type, trace flags and context, then spec and "more"; zero: none), and the
// counts that every change those checks look for moves: the code epoch
// (every collection, which the shape's entry and the body's node rely on,
// and every change of the body: its series is guarded) and the forms let
// go (the kept form). end: the body's length then, which its guarded
// series keeps while the code epoch stands. frames and cells: the room on
// the two stacks, from where the call starts, that its frame, slots and
// the kept form's run take, so that one look finds it for all of them.
struct Framed {
  u64 head;
  u64 key;
  mem::Epoch code;
  u32 forms;
  u32 end;
  u32 frames;
  u32 cells;
};

// What a call site keeps of the function! it called last: a copy of its
// shape, which no other callable takes over, so that a site that calls one
// function finds its shape with no lookup in the table.
struct Kept {
  Shape shape;
  u32 missed;  // the spec node of the function that last found no copy here
  compiled::KeptForm body;  // its body's form, run with no lookup
  Framed framed;
};

// fn's shape as its call site keeps it. Everything in a shape but the body
// comes from the parsed spec, and the functions an object's copies make
// share theirs: the copy holds for any function of the same spec, parsed
// spec and type while the collection count is the same, the body then read
// from the function itself (body_of), so that a site that calls one copy
// after another writes nothing (a function of the same spec with a parsed
// spec of its own, whose type words may have come to mean other types, has
// its own shape copied in). The copy is made when a function finds none
// twice in a row (a site that calls functions of several specs in turn
// takes the table's entries). Each change of the copy counts as a fill: a
// call that holds it across Zot code finds its shape again through
// shape_again, since the same site may have been reached meanwhile by
// another function.
const Shape& refill_kept(Kept& kept, const Cell& fn);
const Shape& recopy_kept(Kept& kept, const Cell& fn);
ZOT_INLINE const Shape& kept_shape(Kept& kept, const Cell& fn) {
  Shape& sh = kept.shape;
  // (Spec and "more" compared as one word first: the commonest call, the
  // function the site called last.)
  u64 key, cell_key;
  std::memcpy(&key, &sh.spec, sizeof key);
  std::memcpy(&cell_key, &fn.w2, sizeof cell_key);  // spec node, then "more"
  if (ZOT_LIKELY(sh.type == fn.type() && sh.epoch == collector::count())) {
    if (ZOT_LIKELY(key == cell_key)) return sh;
    if (sh.spec == fn.function_spec()) {
      const Cell& parsed = mem::series_of(fn.function_more())->cells()[function::kMoreParsed];
      if (ZOT_LIKELY(parsed.is(T_BLOCK) && parsed.series_node() == sh.parsed)) return sh;
      return recopy_kept(kept, fn);
    }
  }
  return refill_kept(kept, fn);
}

// The body of fn, whose shape (as kept_shape or shape_of found it) is sh:
// the shape's own, or a copy's, read from the copy.
ZOT_INLINE Cell body_of(const Shape& sh, const Cell& fn) {
  if (ZOT_LIKELY(sh.more == fn.function_more())) return sh.body;
  return mem::series_of(fn.function_more())->cells()[function::kMoreBody];
}

// fn's entry sh, found when the fill count was fills, after Zot code ran:
// itself while no entry was filled since, else looked up again.
ZOT_INLINE const Shape* shape_again(const Shape* sh, const Cell& fn, u32& fills) {
  if (ZOT_LIKELY(fills == g_shape_fills)) return sh;
  sh = &shape_of(fn);
  fills = g_shape_fills;
  return sh;
}

}  // namespace zot::interp::callpath
