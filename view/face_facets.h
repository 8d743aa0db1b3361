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

// The canonical symbol of a word's text (made once, then looked up).
u32 canonical(const char* text);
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
