// Painting one face into the canvas: its clip rectangle cleared to spaces
// (in its colour; a face without one shows the colour beneath it), its
// styled and widget texts, its own text aligned by its paragraph (or the dim
// hint of an empty field), then its Draw block. The
// View core reads the facets into a FaceLook; the Draw dialect runs through
// a hook (by default the face's `draw` facet, view/draw_entries.h).
#pragma once

#include "view/text_layout.h"
#include "view/widget.h"

namespace zot::view {

struct FaceLook {
  bool coloured = false;            // the face has a colour of its own
  u32 background = kColourDefault;  // from the face's colour
  u32 foreground = kColourDefault;  // from its font's colour
  u32 para_flags = 0;
  TextSource widget_text;           // length 0: none
  TextSource text;                  // the face's text (styled cells for rich text)
  bool hint = false;                // text is the options' hint: shown dim
  bool draw = false;                // the face has a Draw block to run
};

// Fills *look for the widget's face; false when the widget has no face.
using FaceLookFn = bool (*)(Widget* w, FaceLook* look);
void set_face_look(FaceLookFn fn);

// Runs the face's Draw block for the widget drawn at x, y, inside clip.
using DrawHookFn = void (*)(Widget* w, ScreenBuffer& screen, i32 x, i32 y, Rect clip, u32 paint_flags);
void set_draw_hook(DrawHookFn fn);

// Paints the widget's face at absolute cell x, y with the text-paint flags.
void render_face(Canvas& canvas, i32 x, i32 y, Widget* w, u32 paint_flags);
// The widgets' default render callback: render_face with escapes read.
void default_render(Canvas& canvas, i32 x, i32 y, Widget* w);

}  // namespace zot::view
