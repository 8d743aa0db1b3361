// The entries that hand Draw blocks to the dialect: the face painter's hook
// and the routine behind the platform object's `draw-image`.
#pragma once

#include "view/screen_buffer.h"
#include "view/widget.h"

namespace zot::view {

// The face painter's Draw hook: runs the `draw` facet of the widget's face
// (a block; anything else draws nothing) at x, y inside clip.
void draw_face_facet(Widget* w, i32 x, i32 y, Rect clip, u32 paint_flags);

// Registers the routine entry "draw-image" (image [image!] commands
// [block!]; answers none). Done when the program starts.
void register_draw_routines();

}  // namespace zot::view
