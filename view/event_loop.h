// The backend's event loop: taking the terminal over and giving it back, the
// passes that read input, advance the timers, repaint and decode, nested
// loops, foreign output printed while the View shows, and window resizes.
#pragma once

#include "view/input_decoder.h"

namespace zot::view::loop {

// What the loop asks of the View core.
struct Hooks {
  // Whether Zot wants mouse reporting (system/view/platform/mouse-event?).
  bool (*mouse_wanted)() = nullptr;
  // The terminal's size, read again: the screens' size facet follows it.
  // True when that changed it (the windows then hear of a resize).
  bool (*resized)(i32 columns, i32 rows) = nullptr;
};
void set_hooks(Hooks hooks);

// Runs the event loop until post_quit ends it (the outermost loop, the one
// not started inside another, takes the terminal over and gives it back,
// however it ends), or one pass with no_wait. A pass run when no loop runs
// takes the terminal and keeps it between passes, until a throw leaves a
// pass, the last window closes (window_closed), a blocking loop ends, Zot
// reads a line of input, or the process ends. True when the last read found
// input.
bool do_events(bool no_wait);
// A window was destroyed: a terminal kept by passes without waiting is given
// back once none is left (and no loop or pass runs).
void window_closed();
// Ends the innermost loop.
void post_quit();
// One pass with no_wait while the backend is active (`wait`); false else.
bool wait_events();
i32 loop_depth();

// The terminal taken over: raw mode, its size read, the area's row asked
// for unless in full screen. Nothing when standard input is no terminal.
void start();
void stop();

// Around foreign output while the backend is active: the inline area is
// cleared before it, and painted again below it after.
void before_print();
void after_print();

// Reads the terminal's size again; the windows hear of a size the View did
// not know.
void on_resize();

// Reads what standard input holds into the decoder (dropped without
// process); a resize notice is acted on. The bytes read.
i32 read_console_input(bool process);

InputDecoder& decoder();
// Gives one decoded input to the widgets: keys to the focused widget,
// pointer reports through the active window; Ctrl+C (read as a key) is an
// interrupt.
void handle_input(void* context, const DecodedInput& input);

}  // namespace zot::view::loop
