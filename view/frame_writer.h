// Writing a painted screen buffer to the terminal. The writer keeps the
// frame the terminal shows and sends only the cells that changed since, the
// cursor moved over the runs that did not, with one combined SGR sequence per
// change of style; a frame with nothing changed writes nothing. The whole
// frame is written when the terminal's cells are not known: the first frame,
// a new size, after foreign output or a clear. Full screen, the cursor moves
// to absolute cells; inline, relative to the top of the backend's area.
#pragma once

#include <string>

#include "view/screen_buffer.h"

namespace zot::view {

struct FrameState {
  bool full_screen = false;
  i32 rows_up = 0;            // the area's row the cursor stands on
  i32 cursor_column = -1;     // and its column; -1: not known
  bool painted_once = false;  // a frame shows: no erase since the last one
  bool repaint = false;       // the next frame is written whole (a resize)
  // The caret: shown when the focused widget shows it and both are >= 0.
  bool caret = false;
  i32 caret_column = -1;
  i32 caret_row = -1;
  ScreenBuffer shown;  // the cells the terminal shows, from the last frame
};

// Appends the one SGR sequence that turns style `from` (its colours and the
// attributes that are written; the code point is not read) into style `to`:
// nothing when they look the same.
void append_style_change(std::string& out, const ScreenCell& from, const ScreenCell& to);

// The SGR parameter of a colour value as foreground or background.
void append_colour_parameter(std::string& out, u32 colour, bool background);

// Appends one code point as UTF-8; a control character, which the terminal
// would act on, goes out as a space.
void append_cell_text(std::string& out, u32 code_point);

// Builds into `out` (emptied first) the bytes that bring the terminal from
// the frame it shows to the buffer, moves the caret, and takes the buffer as
// the frame shown. Nothing when the buffer has no cells, or when no cell and
// no caret moved.
void build_frame(const ScreenBuffer& screen, FrameState& state, std::string& out);

// Builds the frame and writes it in one write (tty::write), then empties
// `out`. False when there was nothing to write.
bool write_frame(const ScreenBuffer& screen, FrameState& state, std::string& out);

// Inline mode, before foreign output: moves to the top of the painted area
// and clears it; the next frame is written whole.
void erase_inline_area(FrameState& state, std::string& out);

}  // namespace zot::view
