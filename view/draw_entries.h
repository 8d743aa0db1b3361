// The entries that hand Draw blocks to the dialect: the face painter's hook
// (the platform object's `draw-image` reaches the dialect through the hook
// this file installs in view/routines.h).
#pragma once

#include "view/screen_buffer.h"
#include "view/widget.h"

namespace zot::view {

// The face painter's Draw hook: runs the `draw` facet of the widget's face
// (a block; anything else draws nothing) into the screen at x, y inside
// clip.
void draw_face_facet(Widget* w, ScreenBuffer& screen, i32 x, i32 y, Rect clip, u32 paint_flags);

}  // namespace zot::view
