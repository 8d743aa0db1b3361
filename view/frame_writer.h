// Writing a painted screen buffer to the terminal: one stream per frame of
// SGR changes between neighbouring cells and UTF-8 text, in full-screen mode
// from the top-left corner, inline from the top of the backend's area.
#pragma once

#include <string>

#include "view/screen_buffer.h"

namespace zot::view {

struct FrameState {
  bool full_screen = false;
  i32 rows_up = 0;          // rows the cursor stands below the area's top
  bool painted_once = false;  // a frame shows: no erase since the last one
  // The caret: shown when the focused widget shows it and both are >= 0.
  bool caret = false;
  i32 caret_column = -1;
  i32 caret_row = -1;
};

// Appends the SGR sequences that turn style `from` (its colours and
// attributes; the code point is not read) into style `to`.
void append_style_change(std::string& out, const ScreenCell& from, const ScreenCell& to);

// The SGR parameter of a colour value as foreground or background.
void append_colour_parameter(std::string& out, u32 colour, bool background);

// Appends one code point as UTF-8; a control character, which the terminal
// would act on, goes out as a space.
void append_cell_text(std::string& out, u32 code_point);

// Builds the frame of the buffer into `out` (emptied first) and updates the
// caret's rows_up; nothing when the buffer has no cells.
void build_frame(const ScreenBuffer& screen, FrameState& state, std::string& out);

// Builds the frame and writes it in one write (tty::write), then empties
// `out`. False when there was nothing to write.
bool write_frame(const ScreenBuffer& screen, FrameState& state, std::string& out);

// Inline mode, before foreign output: moves to the top of the painted area
// and clears it.
void erase_inline_area(FrameState& state, std::string& out);

}  // namespace zot::view
