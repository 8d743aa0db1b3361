// Reading and writing the facets of a face from the backend: the facet
// order that the change bits follow, the fields of its font and para
// objects, and the widget its state block names.
#pragma once

#include "runtime/cell.h"
#include "view/text_layout.h"
#include "view/widget.h"

namespace zot::view {

// The facets in the face template's order: a change bit is 1 << facet.
enum Facet : u32 {
  kFacetType, kFacetOffset, kFacetSize, kFacetText, kFacetImage, kFacetColor, kFacetMenu, kFacetData,
  kFacetEnabled, kFacetVisible, kFacetSelected, kFacetFlags, kFacetOptions, kFacetParent, kFacetPane,
  kFacetState, kFacetRate, kFacetEdge, kFacetPara, kFacetFont, kFacetActors, kFacetExtra, kFacetDraw,
  kFacetCount,
};

// The canonical symbol of a word's text. Making a symbol may allocate: code
// that holds a pointer into a series reads the table below instead.
u32 canonical(const char* text);

// The words the backend compares with, made all at once before any of them
// is read (start_backend does it), so that reading one never allocates.
struct ViewWords {
  u32 facets[kFacetCount];
  u32 flags[15];
  u32 align;
  u32 v_align;
  u32 wrap_q;
  u32 center;
  u32 right;
  u32 middle;
  u32 bottom;
  u32 color;
  u32 hint;
  u32 rich_text;
  u32 done;
  u32 parent;
  u32 window;
  u32 data;
  u32 text_list;
  u32 drop_down;
  u32 drop_list;
  u32 remove;
  u32 take;
  u32 clear;
  u32 move;
  u32 screen;
  u32 caret;
  u32 border_corners;
  u32 round;
  u32 border_color;
  u32 field;
  u32 button;
  u32 base;
  u32 progress;
  u32 group_box;
  u32 check;
  u32 radio;
  u32 backdrop;
  u32 bold;
  u32 italic;
  u32 underline;
  u32 strike;
  u32 border;
  u32 auto_sync_q;
  u32 view;
  u32 awake;
  u32 platform;
  u32 mouse_event_q;
  u32 screens;
  u32 tui_helpers;
};
const ViewWords& view_words();
// True when the cell is a word of any kind whose canonical symbol is sym.
bool is_word(const Cell* c, u32 sym);

// The value cell of the object's field (by canonical symbol), null when the
// value is not an object or has no such field. Good until the next allocation.
Cell* field_of(const Cell* object, u32 sym);
Cell* facet(const Cell* face, Facet f);
// The facet's value, none when the face has no such facet.
Cell facet_value(const Cell* face, Facet f);
// Stores the value without telling the face (its change handler is not run).
void set_facet_quiet(const Cell* face, Facet f, const Cell* value);

// The widget of a face: its state block's first value, a handle! of a live
// widget; null otherwise.
Widget* face_widget(const Cell* face);
// The face's change bits (the state block's second value), 0 when none;
// clear_change_bits zeroes them.
u32 change_bits(const Cell* face);
void clear_change_bits(const Cell* face);

// The face's type word's canonical symbol, 0 when it is no word.
u32 face_type(const Cell* face);

// The number of a pair! or point2D! (x, y) as floats; false for other values.
bool pair_or_point(const Cell* c, float* x, float* y);

// The characters of a string from its index (good until the next
// allocation); length 0 for any other value.
TextSource string_source(const Cell* s);

}  // namespace zot::view
