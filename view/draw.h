// The Draw dialect on character cells: a block of commands checked against
// the whole grammar, whose pens, fills, boxes, lines, triangles, circles,
// ellipses and text are laid into a face's cells. Commands the cells cannot
// show (transformations, gradients, images, clipping, shapes, line styles)
// are checked the same way and have no effect. Draw blocks are user data:
// any input ends in the dialect's error or the language's, never a crash.
#pragma once

#include "runtime/cell.h"
#include "view/screen_buffer.h"
#include "view/widget.h"

namespace zot::view {

struct DrawContext {
  Widget* widget = nullptr;         // the face's widget; null for an image
  ScreenBuffer* screen = nullptr;   // null: the commands are checked, nothing is painted
  i32 x = 0, y = 0;                 // the absolute cell of the face's 0x0
  Rect clip{0, 0, 0, 0};            // the cells the face may paint
  bool pen_on = true;
  u32 pen_colour = kColourDefault;  // outlines and text
  u32 fill_colour = kColourDefault;
  bool fill_on = false;
  u32 text_colour = kColourDefault;
  bool font_colour = false;         // the current font gave the text colour
  u32 flags = 0;                    // the face's text-paint flags
};

// What ends a Draw run in silent mode: the error, printed by whoever takes
// the stop (the values it names are no longer on the run's cycle list then).
struct DrawStop {
  Cell error;
};

// Runs the commands with the context reset (pen on in the default colour,
// fill off). Nothing happens when there is neither a widget nor a block.
// Errors are the language's; in silent mode (system/view/silent?) the error
// is printed instead and the run stops: with catch_stop the stop ends here
// (the answer is then false), else it goes on to the caller as a DrawStop.
bool run_draw(DrawContext& ctx, const Cell* commands, bool catch_stop);

// Runs one block of commands from its index (nested blocks too). A block
// entered again while it runs raises draw-infinite.
void draw_block(DrawContext& ctx, const Cell* block);

// Raises draw-infinite when the position is the block itself, else
// draw-invalid with the block from the offending value; in silent mode
// throws the DrawStop instead.
ZOT_NORETURN void draw_error(const Cell* block, const Cell* position);

// Whether system/view/silent? is true.
bool draw_silent();

// Prints the error a DrawStop carries.
void report_draw_stop(const DrawStop& stop);

// Finds the widget of a face object (a rich-text face given to `text`); the
// View core installs it. Without one, no face has a widget.
using FaceWidgetFn = Widget* (*)(const Cell* face);
void set_face_widget_finder(FaceWidgetFn fn);

}  // namespace zot::view
