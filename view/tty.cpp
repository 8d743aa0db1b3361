// The flags below are read by the exit hook, which may run from a signal
// handler: they are sig_atomic_t, and the hook writes fixed bytes straight to
// the terminal.
#include "view/tty.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/terminal.h"
#include "runtime/fatal.h"

namespace zot::view::tty {

namespace term = platform::terminal;

namespace {

void write_terminal(const char* bytes, std::size_t n) { term::write_all(bytes, n); }

WriteFn g_writer = write_terminal;
volatile std::sig_atomic_t g_cursor_hidden = 0;
volatile std::sig_atomic_t g_mouse = 0;
volatile std::sig_atomic_t g_alternate = 0;
volatile std::sig_atomic_t g_raw = 0;
bool g_hook_added = false;

constexpr char kMouseOn[] = "\033[?1000h\033[?1003h\033[?1015h\033[?1006h";
constexpr char kMouseOff[] = "\033[?1000l\033[?1003l\033[?1015l\033[?1006l";
constexpr char kShowCursor[] = "\033[?25h";
constexpr char kHideCursor[] = "\033[?25l";
constexpr char kEnterAlternate[] = "\033[?1049h\033[2J";
constexpr char kLeaveAlternate[] = "\033[?1049l";

template <std::size_t N>
void put(const char (&text)[N]) {
  g_writer(text, N - 1);
}

void put_number_sequence(const char* format, int n) {
  char buf[32];
  int len = std::snprintf(buf, sizeof buf, format, n);
  g_writer(buf, std::size_t(len));
}

// The exit hook: async-signal-safe.
void restore_on_exit() {
  if (g_mouse) term::write_all(kMouseOff, sizeof kMouseOff - 1);
  if (g_cursor_hidden) term::write_all(kShowCursor, sizeof kShowCursor - 1);
  if (g_alternate) term::write_all(kLeaveAlternate, sizeof kLeaveAlternate - 1);
  g_mouse = 0;
  g_cursor_hidden = 0;
  g_alternate = 0;
  if (g_raw) term::restore();
  g_raw = 0;
}

void arm_guard() {
  if (g_hook_added) return;
  g_hook_added = true;
  runtime::add_exit_hook(restore_on_exit);
}

}  // namespace

void set_writer(WriteFn fn) { g_writer = fn ? fn : write_terminal; }
void write(const char* bytes, std::size_t n) {
  if (n > 0) g_writer(bytes, n);
}

void set_private_mode(int n) { put_number_sequence("\033[?%dh", n); }
void reset_private_mode(int n) { put_number_sequence("\033[?%dl", n); }
void request_cursor_position() { put("\033[6n"); }

void enter_alternate_screen() {
  arm_guard();
  g_alternate = 1;  // marked first: a signal during the write still leaves it
  put(kEnterAlternate);
}

void leave_alternate_screen() {
  put(kLeaveAlternate);
  g_alternate = 0;
}

void mouse_on() {
  arm_guard();
  g_mouse = 1;
  put(kMouseOn);
}

void mouse_off() {
  put(kMouseOff);
  g_mouse = 0;
}

void hide_cursor() {
  if (g_cursor_hidden) return;
  arm_guard();
  g_cursor_hidden = 1;
  put(kHideCursor);
}

void show_cursor() {
  if (!g_cursor_hidden) return;
  put(kShowCursor);
  g_cursor_hidden = 0;
}

void cursor_down(int n) {
  if (n >= 1) put_number_sequence("\033[%dB", n);
}

void clear_screen() {
  if (g_alternate) put("\033[2J");
}

bool cursor_hidden() { return g_cursor_hidden != 0; }
bool mouse_reporting() { return g_mouse != 0; }
bool alternate_screen() { return g_alternate != 0; }

void read_size(int* columns, int* rows) {
  if (!term::window_size(columns, rows) || *columns < 1 || *rows < 1) {
    *columns = 80;
    *rows = 24;
  }
}

bool enter_raw_mode() {
  if (g_raw) return true;
  if (!term::input_is_terminal()) return false;
  arm_guard();
  // A raw mode set already (by an edit in progress) stays theirs to undo.
  if (term::is_raw()) return true;
  // Ctrl+C stays the terminal's interrupt key: it halts a handler that runs
  // long, which reads no key.
  if (!term::enter_raw(true)) return false;
  g_raw = 1;
  backend_output(true);
  return true;
}

void backend_output(bool on) {
  if (g_raw) term::translate_newlines(!on);
}

void leave_raw_mode() {
  if (!g_raw) return;
  term::restore();
  g_raw = 0;
}

bool raw_mode() { return g_raw != 0; }

void release() {
  if (g_mouse) mouse_off();
  show_cursor();
  if (g_alternate) leave_alternate_screen();
  leave_raw_mode();
}

void reset_state() {
  g_cursor_hidden = 0;
  g_mouse = 0;
  g_alternate = 0;
  g_raw = 0;
}

}  // namespace zot::view::tty
