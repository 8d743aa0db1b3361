/*
 * Implements the event! datatype as a cell whose w1 holds the 1-based type code, whose w3 holds
 * flag bits and key bits, and whose w2 holds either a backend record id or, for a script event,
 * the node of a four-cell block (face, window, offset, picked). Backend records enter the slot
 * table through attach and leave through release, and readers reach them only via record_of, so a
 * released event reads as a zeroed record. The word tables are built lazily by words(). make
 * builds script events from a spec block, and eval_path and pick both route to get_field, which
 * pushes one cell per read.
 */
#include "datatypes/event.h"

#include <cmath>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/pair.h"
#include "datatypes/registry.h"
#include "datatypes/simple.h"
#include "datatypes/string.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/rooted.h"
#include "runtime/services.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"

namespace zot::event {

namespace {

// ---- the word tables, made at their first use (the global context exists
// by then). A word of the global context holds no buffer pointer and that
// context lives as long as the process, so plain cells serve.

const char* const kTypeNames[kTypeCount] = {
    "down",  "up",     "mid-down", "mid-up", "alt-down", "alt-up", "aux-down",  "aux-up",   "click",
    "dbl-click", "wheel", "over",  "key",    "key-down", "key-up", "ime",       "focus",    "unfocus",
    "enter", "zoom",   "pan",      "rotate", "two-tap",  "press-tap", "select", "change",   "menu",
    "close", "move",   "resize",   "moving", "resizing", "time",   "drawing",   "scroll",   "minimize",
    "maximize", "restore"};

// Row order is the field numbering: field_index answers position + 1, so "type" is field 1 and
// "orientation" field 15.
const char* const kFieldNames[kFieldCount] = {
    "type",      "face",      "window", "offset", "key",   "picked", "flags", "away?",
    "down?",     "mid-down?", "alt-down?", "aux-down?", "ctrl?", "shift?", "orientation"};

// The flag words in the order `flags` lists them; command last, never listed.
struct FlagName {
  const char* text;
  u32 bit;
};
// The first kListedFlags rows feed the `flags` block in this order, while flag_bit matches all
// rows, so a spec can still set the command bit.
constexpr FlagName kFlagNames[] = {
    {"away", kFlagAway},       {"down", kFlagDown},       {"mid-down", kFlagMidDown},
    {"alt-down", kFlagAltDown}, {"aux-down", kFlagAuxDown}, {"control", kFlagControl},
    {"shift", kFlagShift},     {"alt", kFlagAlt},         {"command", kFlagCommand}};
constexpr int kFlagCount = int(sizeof kFlagNames / sizeof kFlagNames[0]);
constexpr int kListedFlags = kFlagCount - 1;

// Special keys by code: index -20 - code; -30 has no word.
const char* const kKeyNames[] = {"up",    "down",      "right", "left", "end", "home", "insert", "delete",
                                  "page-up", "page-down", nullptr, "F1",   "F2",  "F3",   "F4",     "F5",
                                  "F6",    "F7",        "F8",    "F9",   "F10", "F11",  "F12"};
// Worked index: code -20 gives 0 ("up"), -29 gives 9 ("page-down"), -31 gives 11 ("F1"), -42 gives
// 22 ("F12").
constexpr int kKeyCount = int(sizeof kKeyNames / sizeof kKeyNames[0]);

// The field index of each field table row is its position + 1; the bits of
// the logic fields 8-14.
constexpr u32 kFieldBits[] = {kFlagAway, kFlagDown, kFlagMidDown, kFlagAltDown, kFlagAuxDown, kFlagControl,
                              kFlagShift};

// Lazily filled lookup tables; ready is set only after every table is filled, so a raise inside
// word::load leaves it to be rebuilt on the next call.
struct Words {
  bool ready = false;
  Cell types[kTypeCount];
  u32 type_syms[kTypeCount];  // canonical
  u32 field_syms[kFieldCount];
  u32 flag_syms[kFlagCount];
  Cell flags[kFlagCount];
  Cell keys[kKeyCount];
  // Canonical symbols of the field names that make compares a spec's set-words against.
  u32 key_field = 0, type_field = 0, flags_field = 0, face_field = 0, window_field = 0, offset_field = 0,
      picked_field = 0;
};
Words g_words;

// The one block `flags` answers with, refilled at each read (a handler that
// keeps it sees it change), and the result of make.
Cell g_flags_block;
Cell g_made;

u32 canon(const Cell* word) { return symbol::resolve(word->word_symbol()); }
u32 canon_of(const char* text) { return symbol::resolve(symbol::make(text)); }

// The first call builds every table; later calls return at once.
Words& words() {
  Words& w = g_words;
  if (ZOT_LIKELY(w.ready)) return w;
  for (u32 i = 0; i < kTypeCount; i++) {
    w.types[i] = word::load(kTypeNames[i]);
    w.type_syms[i] = canon(&w.types[i]);
  }
  for (int i = 0; i < kFieldCount; i++) w.field_syms[i] = canon_of(kFieldNames[i]);
  for (int i = 0; i < kFlagCount; i++) {
    w.flags[i] = word::load(kFlagNames[i].text);
    w.flag_syms[i] = canon(&w.flags[i]);
  }
  for (int i = 0; i < kKeyCount; i++) {
    if (kKeyNames[i]) {
      w.keys[i] = word::load(kKeyNames[i]);
    } else {
      set_none(&w.keys[i]);
    }
  }
  // Field constants are 1-based while field_syms is 0-based, hence the - 1.
  w.type_field = w.field_syms[kFieldType - 1];
  w.face_field = w.field_syms[kFieldFace - 1];
  w.window_field = w.field_syms[kFieldWindow - 1];
  w.offset_field = w.field_syms[kFieldOffset - 1];
  w.key_field = w.field_syms[kFieldKey - 1];
  w.picked_field = w.field_syms[kFieldPicked - 1];
  w.flags_field = w.field_syms[kFieldFlags - 1];
  w.ready = true;
  return w;
}

// ---- the table of live backend records. An id is the slot's index + 1 in
// its low 16 bits and the slot's generation above, so an event kept past its
// handler call never reaches a record that a later event reuses the slot for.
struct Slot {
  const Record* record = nullptr;
  u32 generation = 0;
};
// Grows only; a freed slot is reused by the next attach, which bumps its generation.
std::vector<Slot> g_slots;
u32 g_live = 0;
constexpr u32 kIndexBits = 16;
constexpr u32 kIndexMask = (1u << kIndexBits) - 1;
// All-zero record that released events read, so offset is 0x0, picked 0 and the face none.
const Record kReleased{};

// The record an event reads: the live one, zeros once released.
const Record* reading_record(const Cell* event) {
  const Record* r = record_of(event);
  return r ? r : &kReleased;
}

// The script event's block cell n (1-4), null when it has no block.
const Cell* block_cell(const Cell* event, int n) {
  // A script event made without any value entries has w2 == 0; n is not range-checked here.
  if (!event->w2) return nullptr;
  return mem::series_of(event->w2)->cells() + (n - 1);
}

Cell* push_flags_block(u32 bits) {
  const Words& w = words();
  // The block is allocated once and emptied in place afterwards; resetting the index also undoes
  // any index a caller moved on the shared series.
  if (!g_flags_block.is(T_BLOCK)) block::make_at(&g_flags_block, kListedFlags);
  block::truncate_at(&g_flags_block, 0);
  g_flags_block.set_series_index(0);
  for (int i = 0; i < kListedFlags; i++)
    if (bits & kFlagNames[i].bit) block::append_cell(&g_flags_block, &w.flags[i]);
  // Pushes a copy of the cell, but the copy still names the shared series.
  return stack::push(&g_flags_block);
}

Cell* push_face(const Record* r) {
  Cell* out = none::push();
  // Without a widget or a face service the pushed none is kept; a failing service also yields
  // none.
  if (r->widget && g_services.widget_face) {
    // Keeps the face reachable by the collector while the service fills it.
    Rooted face;
    if (!g_services.widget_face(r->widget, &face.cell)) set_none(&face.cell);
    *out = face.cell;
  }
  return out;
}

Cell* push_key(const Cell* event) {
  if (is_script(event)) {
    u32 cp = event->w3 & kKeyMask;
    return cp ? char_::push(cp) : none::push();
  }
  // A released record has no key left to tell.
  const Record* r = record_of(event);
  if (!r) return none::push();
  // Only codes in the Unicode range 0..0x10FFFF become chars; anything else answers none.
  if (!(event->w3 & kSpecialKey)) return r->code >= 0 && r->code <= 0x10FFFF ? char_::push(u32(r->code)) : none::push();
  // Special codes count downward from -20, e.g. -25 gives index 5, "home"; codes above -20 or
  // below the table give none.
  const int at = -20 - r->code;
  return at >= 0 && at < kKeyCount ? stack::push(&words().keys[at]) : none::push();
}

i32 truncated(float f) {
  // Toward zero, and a coordinate beyond 32 bits (or not a number) as 0.
  if (!(std::fabs(f) < 2147483648.0f)) return 0;
  return i32(f);
}

ZOT_NORETURN void raise_out_of_range(i32 index, const Cell* index_cell) {
  Cell n;
  // Reports the caller's index cell when there is one, else an integer made from the index.
  raise_error(Err::ScriptOutOfRange, index_cell ? index_cell : set_integer(&n, index));
}

// The value a spec entry gives: a bound word's value (unset when it has
// none, so the entry is ignored).
Cell entry_value(const Cell* v) {
  // Literal values pass through unchanged; only a resolved word reads its context slot.
  if (!v->is(T_WORD) && !v->is(T_GET_WORD)) return *v;
  Cell value;
  set_unset(&value);
  if (v->word_resolved()) {
    if (const Cell* slot = context::value_at(v->word_context(), u32(v->word_index()))) value = *slot;
  }
  return value;
}

}  // namespace

// ---- the table of live records

u32 attach(const Record* record) {
  // Linear search for the first free slot, so ids stay small while few records are live.
  u32 i = 0;
  while (i < g_slots.size() && g_slots[i].record) i++;
  // More nested handler calls than ids can name is a runaway recursion.
  if (i >= kIndexMask) raise_error(Err::InternalStackOverflow);
  if (i == g_slots.size()) g_slots.push_back({});
  Slot& s = g_slots[i];
  s.record = record;
  // The generation wraps within 16 bits, e.g. 65535 + 1 becomes 0.
  s.generation = (s.generation + 1) & ((1u << (32 - kIndexBits)) - 1);
  g_live++;
  // Worked id: slot index 2 with generation 3 gives (3 << 16) | 3 = 196611.
  return (s.generation << kIndexBits) | (i + 1);
}

void release(u32 id) {
  // An id with zero low bits underflows to 0xFFFFFFFF and fails the size check.
  u32 i = (id & kIndexMask) - 1;
  if (i >= g_slots.size()) return;
  Slot& s = g_slots[i];
  // A stale or repeated id is ignored, so g_live is decremented once per attach.
  if (!s.record || s.generation != id >> kIndexBits) return;
  s.record = nullptr;
  g_live--;
}

const Record* record_of(const Cell* event) {
  if (is_script(event)) return nullptr;
  u32 id = event->w2;
  u32 i = (id & kIndexMask) - 1;
  if (i >= g_slots.size()) return nullptr;
  const Slot& s = g_slots[i];
  // A freed slot with a matching generation holds nullptr, so the result is null there too.
  return s.generation == id >> kIndexBits ? s.record : nullptr;
}

u32 live_count() { return g_live; }

// ---- shared operations

int field_index(const Cell* word, const Cell* context) {
  if (is_any_word(word->type())) {
    const Words& w = words();
    u32 sym = canon(word);
    for (int i = 0; i < kFieldCount; i++)
      if (w.field_syms[i] == sym) return i + 1;
    if (context && context->is(T_EVENT)) raise_error(Err::ScriptCannotUse, word, context);
  }
  return -1;
}

Cell type_to_word(u32 code) {
  // Type 0, which make stores when the spec gives no type, reads as none.
  if (code >= 1 && code <= kTypeCount) return words().types[code - 1];
  Cell none;
  set_none(&none);
  return none;
}

void set_type(Cell* event, const Cell* word) {
  if (is_any_word(word->type())) {
    const Words& w = words();
    u32 sym = canon(word);
    for (u32 i = 0; i < kTypeCount; i++) {
      if (w.type_syms[i] == sym) {
        event->w1 = i + 1;
        return;
      }
    }
  }
  // Also reached for a non-word argument.
  raise_error(Err::ScriptNotEventType, word);
}

// An unknown word gives 0, so make silently ignores it.
u32 flag_bit(const Cell* word) {
  if (!is_any_word(word->type())) return 0;
  const Words& w = words();
  u32 sym = canon(word);
  for (int i = 0; i < kFlagCount; i++)
    if (w.flag_syms[i] == sym) return kFlagNames[i].bit;
  return 0;
}

Cell* get_field(const Cell* event, int field) {
  const bool script = is_script(event);
  switch (field) {
    case kFieldType: {
      Cell t = type_to_word(event->w1);
      return stack::push(&t);
    }
    case kFieldFace:
      if (script) {
        const Cell* c = block_cell(event, 1);
        return c ? stack::push(c) : none::push();
      }
      return push_face(reading_record(event));
    case kFieldWindow: {
      // Only script events carry a window; backend events answer none.
      const Cell* c = script ? block_cell(event, 2) : nullptr;
      return c ? stack::push(c) : none::push();
    }
    case kFieldOffset: {
      if (script) {
        const Cell* c = block_cell(event, 3);
        return c ? stack::push(c) : pair::push(0, 0);
      }
      const Record* r = reading_record(event);
      return pair::push(truncated(r->x), truncated(r->y));
    }
    case kFieldKey:
      return push_key(event);
    case kFieldPicked: {
      if (script) {
        const Cell* c = block_cell(event, 4);
        return c ? stack::push(c) : integer::push(0);
      }
      const Record* r = reading_record(event);
      // A wheel event's picked is its float delta; other events answer the record's code as an
      // integer.
      return event->w1 == kWheel ? float_::push(double(r->delta)) : integer::push(r->code);
    }
    case kFieldFlags:
      return push_flags_block(event->w3);
    case kFieldOrientation:
      return none::push();
    default:
      if (field >= kFieldAwayQ && field <= kFieldShiftQ)
        return logic::push((event->w3 & kFieldBits[field - kFieldAwayQ]) != 0);
      raise_out_of_range(field, nullptr);
  }
}

// ---- slot functions

Cell* make(Cell*, Cell* spec, int) {
  // Every make returns this same rooted cell, so the caller must copy it before the next make.
  make_cell(&g_made, T_EVENT | kScriptEvent, 0, 0, 0);
  if (!spec->is(T_BLOCK)) return &g_made;
  const Words& w = words();
  u32 type = 0, bits = 0;
  Rooted face, window, offset, picked;
  bool any = false;
  const mem::Node node = spec->series_node();
  const u32 len = mem::series_of(node)->length();
  // The bound i + 1 < len guarantees key + 1 exists; a trailing set-word without a value is
  // skipped, and the i++ below steps over each consumed value.
  for (u32 i = u32(spec->series_index()); i + 1 < len; i++) {
    const Cell* key = mem::series_of(node)->cells() + i;
    if (!key->is(T_SET_WORD)) continue;
    const u32 sym = canon(key);
    Cell v = entry_value(key + 1);
    i++;
    if (sym == w.type_field) {
      if (v.is(T_WORD) || v.is(T_LIT_WORD)) {
        // A throwaway event lets set_type do the lookup and raise its error for an unknown type
        // word.
        Cell probe;
        make_cell(&probe, T_EVENT | kScriptEvent, 0, 0, 0);
        set_type(&probe, &v);
        type = probe.w1;
      }
    } else if (sym == w.key_field) {
      // Only the key code's masked bits are merged into w3, next to the flag bits.
      if (v.is(T_CHAR)) bits |= v.char_value() & kKeyMask;
    } else if (sym == w.flags_field) {
      if (v.is(T_BLOCK)) {
        const mem::Series* fs = mem::series_of(v.series_node());
        for (u32 j = u32(v.series_index()); j < fs->length(); j++) {
          const Cell* f = fs->cells() + j;
          if (f->is(T_WORD)) bits |= flag_bit(f);
        }
      }
    } else if (sym == w.face_field) {
      if (v.is(T_OBJECT)) face.cell = v, any = true;
    } else if (sym == w.window_field) {
      if (v.is(T_OBJECT)) window.cell = v, any = true;
    } else if (sym == w.offset_field) {
      if (v.is(T_PAIR) || v.is(T_POINT2D)) offset.cell = v, any = true;
    } else if (sym == w.picked_field) {
      if (v.is(T_INTEGER)) picked.cell = v, any = true;
    }
  }
  // Without any face, window, offset or picked entry w2 stays 0 and get_field gives the defaults
  // none, none, 0x0 and 0.
  u32 values = 0;
  if (any) {
    Rooted b;
    block::make_at(&b.cell, 4);
    if (!face.cell.is(T_OBJECT)) set_none(&face.cell);
    if (!window.cell.is(T_OBJECT)) set_none(&window.cell);
    // An offset entry never seen leaves the cell unset, which becomes the pair 0x0.
    if (offset.cell.is(T_UNSET)) pair::make_at(set_none(&offset.cell), 0, 0);
    if (!picked.cell.is(T_INTEGER)) set_integer(&picked.cell, 0);
    for (const Cell* c : {&face.cell, &window.cell, &offset.cell, &picked.cell}) block::append_cell(&b.cell, c);
    values = b.cell.series_node();
  }
  make_cell(&g_made, T_EVENT | kScriptEvent, type, values, bits);
  return &g_made;
}

i32 form(const Cell*, Cell* out, const Cell*, i32 part) {
  // Every event forms as the same five characters, charged against the remaining part.
  string::append_c_text_n(out, "event", 5);
  return part - 5;
}

i32 mold(const Cell* value, Cell* out, const actions::MoldOptions&, i32 part) {
  return form(value, out, nullptr, part);
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, const actions::PathOptions& o) {
  if (!value) {
    int field = field_index(element, o.path);
    if (field < 0) raise_error(Err::ScriptInvalidPath, o.path, element);
    return get_field(parent, field);
  }
  // Only the type field is settable by path, and only to a word.
  if (field_index(element, o.path) != kFieldType) raise_error(Err::ScriptBadPathSet, o.path, element);
  if (!value->is(T_WORD)) raise_error(Err::ScriptBadPathSet, o.path, value);
  set_type(parent, value);
  return value;
}

i32 compare(const Cell*, const Cell* b, i32 op) {
  if (!b->is(T_EVENT)) return actions::kNotComparable;
  switch (op) {
    // Events carry no ordering, so any two events count as equal for these operations.
    case actions::kEqual: case actions::kNotEqual: case actions::kStrictEqual: case actions::kSame:
    case actions::kFindEqual: case actions::kSortOrder: case actions::kCaseSortOrder:
      return 0;
    default:
      return actions::kNotComparable;
  }
}

Cell* pick(Cell* series, i32 index, Cell* index_cell) {
  int field = index;
  // A word index goes through field_index with the event as context, so an unknown word raises
  // instead of giving -1.
  if (index_cell && is_any_word(index_cell->type())) {
    Cell ev = *series;
    field = field_index(index_cell, &ev);
  } else if (index < 1 || index > kFieldCount) {
    raise_out_of_range(index, index_cell);
  }
  return get_field(series, field);
}

void register_type() {
  // The two static cells hold series, so they are rooted before any event is made.
  collector::add_root_cells(&g_made, 1);
  collector::add_root_cells(&g_flags_block, 1);
  using namespace actions;
  SlotTable s;
  s.set<kMake>(&make);
  s.set<kForm>(&form);
  s.set<kMold>(&mold);
  s.set<kEvalPath>(&eval_path);
  s.set<kCompare>(&compare);
  s.set<kPick>(&pick);
  // Parent 0: event! inherits no slot functions.
  datatype::register_type(T_EVENT, 0, "event!", s);
}

}  // namespace zot::event
