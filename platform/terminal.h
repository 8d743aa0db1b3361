// The terminal: raw key input on standard input, the window size, resize
// notices, and plain byte reads of redirected standard input.
#pragma once

#include <cstddef>

#include "runtime/base.h"

namespace zot::platform::terminal {

// Standard input and standard output are both terminals: the line editor
// can draw and read keys.
bool interactive();

// Saves the mode of the terminal on standard input and switches it to raw
// input (no line buffering, no echo, no signal keys, no flow control);
// output processing is left on. With interrupt_key the terminal's interrupt
// key (Ctrl+C) still raises SIGINT, the other signal keys staying off.
// Does nothing when raw already. False when standard input is not a
// terminal or the mode cannot be set.
bool enter_raw(bool interrupt_key = false);
// Puts back the mode saved by enter_raw; nothing when not raw.
// Async-signal-safe: the exit hooks and the fatal-signal path call it.
void restore();
bool is_raw();

// Whether output turns each LF into CR LF (on in the saved mode). Only while
// raw: restore() brings the saved mode back whole.
void translate_newlines(bool on);

// The window's columns and rows; false when unknown.
bool window_size(int* columns, int* rows);

// Results of read_byte besides a byte (0-255).
constexpr int kEnded = -1;    // end of input, hang-up or a read error
constexpr int kTimeout = -2;  // nothing came within the time given
constexpr int kResized = -3;  // the window changed size since the last wait

// Waits for one byte of standard input: at most timeout_ms milliseconds, or
// without end when it is negative. A change of the window's size (before or
// during the wait) ends it with kResized, once per change.
int read_byte(int timeout_ms);

// Waits at most timeout_ms milliseconds (without end when negative) until
// standard input has bytes: 0 then, else kTimeout, kResized (once per change
// of the window's size) or kEnded.
int wait_input(int timeout_ms);

// Reads what standard input holds now, up to n bytes, without waiting: the
// count read, 0 when nothing is there, -1 at the end of input or on failure.
long read_available(void* buffer, std::size_t n);

// Writes all n bytes to standard output, again after a partial write or an
// interruption. False when the terminal refuses them. Async-signal-safe.
bool write_all(const void* bytes, std::size_t n);

// True when standard input is a terminal.
bool input_is_terminal();

// One blocking read of up to n bytes of standard input; the count read, 0 at
// the end of input, -1 on failure.
long read_input(void* buffer, std::size_t n);

// True when standard input is a regular file (which has an offset to move).
bool input_is_file();
// The offset of standard input in its file, -1 when it has none.
long long input_position();
// Moves standard input to that offset; false when it cannot move.
bool set_input_position(long long offset);

}  // namespace zot::platform::terminal
