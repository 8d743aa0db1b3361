// event!: what the View layer hands to event handlers (a click, a key, a
// timer tick), its fields read by path, pick and the flag words.
//
// Two kinds share the type. A backend event is made by the terminal backend's
// event loop around its own record of the happening, and lives only as long
// as the handler call that receives it. A script event is made by `make` from
// a spec block and carries its own values.
//
// Cell: header bit 12 set on a script event. w1 the event type code (0: none
// given). w2: backend event, the id of its record in the table of live
// records below; script event, 0 or the node of a 4-cell block [face window
// offset picked]. w3: the flag bits; on a script event the low 16 bits hold
// the key's code point, on a backend event bit 0 says that the record's code
// is a special-key code.
#pragma once

#include "runtime/actions.h"
#include "runtime/base.h"
#include "runtime/cell.h"

namespace zot::event {

constexpr u32 kScriptEvent = 0x1000u;  // header bit of a script event
constexpr u32 kSpecialKey = 1u;        // w3 bit of a backend event
constexpr u32 kKeyMask = 0xFFFFu;      // a script event's key in w3

// Flag bits of w3.
constexpr u32 kFlagAway = 0x04000000u;
constexpr u32 kFlagDown = 0x02000000u;
constexpr u32 kFlagMidDown = 0x01000000u;
constexpr u32 kFlagAltDown = 0x00800000u;
constexpr u32 kFlagAuxDown = 0x00400000u;
constexpr u32 kFlagControl = 0x10000000u;
constexpr u32 kFlagShift = 0x20000000u;
constexpr u32 kFlagAlt = 0x40000000u;
constexpr u32 kFlagCommand = 0x80000000u;

// Event type codes (1 down .. 38 restore).
enum Type : u32 {
  kDown = 1, kUp, kMidDown, kMidUp, kAltDown, kAltUp, kAuxDown, kAuxUp, kClick, kDblClick, kWheel, kOver,
  kKey, kKeyDown, kKeyUp, kIme, kFocus, kUnfocus, kEnter, kZoom, kPan, kRotate, kTwoTap, kPressTap, kSelect,
  kChange, kMenu, kClose, kMove, kResize, kMoving, kResizing, kTime, kDrawing, kScroll, kMinimize, kMaximize,
  kRestore,
};
constexpr u32 kTypeCount = 38;

// Special-key codes of a backend key event (kSpecialKey set): -20 up ..
// -29 page-down, -31 F1 .. -42 F12.
enum SpecialKey : i32 {
  kSpecialUp = -20, kSpecialDown = -21, kSpecialRight = -22, kSpecialLeft = -23, kSpecialEnd = -24,
  kSpecialHome = -25, kSpecialInsert = -26, kSpecialDelete = -27, kSpecialPageUp = -28, kSpecialPageDown = -29,
  kSpecialF1 = -31, kSpecialF12 = -42,
};

// Field indexes (pick, paths).
enum Field : int {
  kFieldType = 1, kFieldFace, kFieldWindow, kFieldOffset, kFieldKey, kFieldPicked, kFieldFlags, kFieldAwayQ,
  kFieldDownQ, kFieldMidDownQ, kFieldAltDownQ, kFieldAuxDownQ, kFieldCtrlQ, kFieldShiftQ, kFieldOrientation,
};
constexpr int kFieldCount = 15;

// ---- the backend's record and the table of live records
// What the backend knows of one happening. widget is the backend's record of
// the face that receives it (opaque here); x and y are character cells
// relative to that face; code is the key's code point or special-key code
// for key events, the picked index otherwise; delta the wheel amount.
struct Record {
  void* widget = nullptr;
  float x = 0;
  float y = 0;
  i32 code = 0;
  float delta = 0;
};

// Registers a live record and returns its id (never 0), the w2 of the event
// cells made for it. The record must stay where it is until released.
u32 attach(const Record* record);
// Ends the record's life: events that still name it read as a record of
// zeros (no face, offset 0x0, picked 0, no key), never the memory it was in.
void release(u32 id);
// The live record an event names, null for a script event or a released one.
const Record* record_of(const Cell* event);
// Live records (for tests and leak checks).
u32 live_count();

// Keeps a record live for a scope: the backend wraps each handler call in one.
class LiveRecord {
 public:
  explicit LiveRecord(const Record* record) : id_(attach(record)) {}
  ~LiveRecord() { release(id_); }
  LiveRecord(const LiveRecord&) = delete;
  LiveRecord& operator=(const LiveRecord&) = delete;
  u32 id() const { return id_; }

 private:
  u32 id_;
};

// ---- makers
// A backend event of the type code for the record id, with the flag bits
// (kSpecialKey among them when the record's code is a special key).
ZOT_INLINE Cell* make_backend_at(Cell* c, u32 type, u32 id, u32 flags) {
  return make_cell(c, T_EVENT, type, id, flags);
}
ZOT_INLINE bool is_script(const Cell* c) { return (c->header & kScriptEvent) != 0; }

// ---- the operations the View layer shares
// Index 1-15 of a field word; -1 for any other value, except that with an
// event! as context an unknown word raises script/cannot-use (word, context).
int field_index(const Cell* word, const Cell* context);
// The field's value, pushed on the argument stack.
Cell* get_field(const Cell* event, int field);
// The type word of the code, none for a code outside the table.
Cell type_to_word(u32 code);
// Writes the code of the type word into w1; an unknown word raises
// script/not-event-type with the word.
void set_type(Cell* event, const Cell* word);
// The flag bit of a flag word, 0 for any other value.
u32 flag_bit(const Cell* word);

// ---- slot functions
Cell* make(Cell* proto, Cell* spec, int type);
// "event" (mold and form alike).
i32 form(const Cell* value, Cell* out, const Cell* limit, i32 part);
i32 mold(const Cell* value, Cell* out, const actions::MoldOptions& o, i32 part);
Cell* eval_path(Cell* parent, Cell* element, Cell* value, const actions::PathOptions& o);
// Two events are equal for every equality form and never ordered.
i32 compare(const Cell* a, const Cell* b, i32 op);
Cell* pick(Cell* series, i32 index, Cell* index_cell);

// Registers event! (type 54, no parent).
void register_type();

}  // namespace zot::event
