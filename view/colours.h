// Colours of faces in the terminal: a tuple! colour as 32 bits, and the
// nearest entry of the 256-colour palette that faces and Draw paint in.
#pragma once

#include "runtime/base.h"
#include "runtime/cell.h"

namespace zot::view {

// The tuple's first four bytes, byte 1 lowest (R, G, B, then the
// transparency, 255 being fully transparent); a three-byte tuple has 0 there.
u32 tuple_to_rgb(const Cell* tuple);

// The nearest colour of the 256-colour palette to the R, G, B of the colour,
// as a screen colour value; the default colour (0) for a fully transparent one.
u32 rgb_to_palette(u32 colour);

// A face's colour value: a tuple! as its palette colour; the default colour
// for none or any other value.
u32 colour_of(const Cell* value);

// The palette's entry as R, G, B in bits 16-23, 8-15 and 0-7.
u32 palette_rgb(u32 index);

}  // namespace zot::view
