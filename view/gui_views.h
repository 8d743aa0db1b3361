// The backend's side of showing faces: a face's widget made, brought up to
// date after facet changes, and destroyed with its pane; the face flags; the
// `rate` timers; a face's image as cells.
#pragma once

#include "runtime/cell.h"
#include "view/widget.h"

namespace zot::view {

// Face flag bits of a flags word or block; 0 for any other value. An
// unknown word raises script/invalid-arg with it.
u32 get_flags(const Cell* flags);

// The widget of a face, under the parent widget (null: none), made from its
// facets and its type's kind. The face's state is not touched.
Widget* make_view(const Cell* face, Widget* parent);
// Applies the face's change bits to its widget, runs the widget's update,
// asks for a repaint and clears the bits. Nothing for a face without one.
void update_view(const Cell* face);
// One in-place change of a facet's series (owner, word, target value,
// action word, new value, index, part), then update_view.
void update_facet(const Cell* owner, const Cell* word, const Cell* value, const Cell* action, i32 index, i32 part);
// Frees the widgets of the face and of its pane, deep, and empties their
// state. Ending a window ends the event loop that showed it.
void destroy_view(const Cell* face);

// The face's widget, or a new one made for it without a parent.
Widget* face_widget_or_make(const Cell* face);
// Destroys every window's face tree, the newest first.
void destroy_all_windows();

// The face's timer from its `rate`: removed, then started again unless rate
// is none. A rate that is not a positive integer!, a positive time! or none
// raises script/invalid-facet-type.
void set_rate(Widget* w, const Cell* rate);
// The interval in milliseconds a rate gives; 0 for none (raises as set_rate).
i32 rate_interval(const Cell* rate);

// The face's image as cells of the widget's size (upper and lower halves of
// each cell from two rows of pixels); none or an empty size frees them.
void image_to_cells(Widget* w, const Cell* image);

// The colour depth: 2 (256-colour palette) or 4 (true colour).
i32 colour_depth();
void set_colour_depth(i32 depth);

}  // namespace zot::view
