// The View backend's contact with the terminal's output: the mode sequences
// (private modes, alternate screen, mouse reporting, cursor visibility and
// position), raw mode, the window size, and the guard that puts the terminal
// back on every way out while the backend owns it.
#pragma once

#include <cstddef>

#include "runtime/base.h"

namespace zot::view::tty {

// Where the backend's bytes go: every operation hands its bytes over in one
// call. Null restores the terminal (standard output, partial writes retried);
// tests put a string sink here.
using WriteFn = void (*)(const char* bytes, std::size_t n);
void set_writer(WriteFn fn);
void write(const char* bytes, std::size_t n);

void set_private_mode(int n);    // ESC [ ? n h
void reset_private_mode(int n);  // ESC [ ? n l
void request_cursor_position();  // ESC [ 6 n; the answer comes as input
void enter_alternate_screen();   // mode 1049 on, then the screen cleared
void leave_alternate_screen();
void mouse_on();                 // modes 1000, 1003, 1015, 1006
void mouse_off();
void hide_cursor();              // written only when the cursor shows
void show_cursor();              // written only when it is hidden
void cursor_down(int n);         // nothing when n < 1
void clear_screen();             // ESC [ 2 J, only on the alternate screen

bool cursor_hidden();
bool mouse_reporting();
bool alternate_screen();

// The terminal's size in cells; 80 x 24 when it cannot be read.
void read_size(int* columns, int* rows);

// Raw input for the backend (keys, mouse reports and answers arrive as bytes;
// Ctrl+C raises SIGINT). Entering arms the guard. False when standard input
// is not a terminal or its mode cannot be set.
bool enter_raw_mode();
void leave_raw_mode();
bool raw_mode();
// The backend's output mode: its frames' line ends go out as written (on),
// or the terminal's own translation is back for foreign output (off).
void backend_output(bool on);

// Puts back every mode the backend changed (mouse reporting off, cursor
// shown, main screen, the saved terminal mode) through the writer; the guard
// does the same directly on the terminal when the process ends another way.
void release();

// Forgets every mode as if nothing had been written (tests).
void reset_state();

}  // namespace zot::view::tty
