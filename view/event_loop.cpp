#include "view/event_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "platform/platform.h"
#include "platform/terminal.h"
#include "runtime/errors.h"
#include "runtime/fatal.h"
#include "runtime/output.h"
#include "runtime/rooted.h"
#include "runtime/throw.h"
#include "view/dispatch.h"
#include "view/input_codes.h"
#include "view/pointer_router.h"
#include "view/script_calls.h"
#include "view/timers.h"
#include "view/tty.h"
#include "view/windows.h"

namespace zot::view::loop {

namespace term = platform::terminal;

namespace {

constexpr i32 kPassMs = 33;

struct LoopState {
  Hooks hooks;
  InputDecoder decoder;
  i32 depth = 0;
  i32 running = 0;    // loops and passes on the way, stopped or not
  i32 waiting = 0;    // of those, the loops that wait (not single passes)
  bool held = false;  // a pass without waiting took the terminal, and keeps it between passes
  bool entered_alternate = false;
  i32 reports_asked = 0;  // cursor reports asked for and not read yet
  bool placing = false;   // inline, the area's row is asked for: the next frame waits for it
  u32 interrupts = 0;     // the interrupts counted when last looked at
  bool ctrl_c = false;    // Ctrl+C came as a key
};

LoopState g_loop;

using Clock = std::chrono::steady_clock;

i32 ms_since(Clock::time_point start) {
  return i32(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void prepare_screen() {
  Display& d = display();
  if (d.full_screen_requested && d.active && !tty::alternate_screen()) {
    tty::enter_alternate_screen();
    g_loop.entered_alternate = true;
    d.frame.full_screen = true;
  }
  d.redraw_requested = true;
}

// Inline: the cursor goes below the painted area.
void finish_screen() {
  Display& d = display();
  if (!d.active || d.frame.full_screen || !d.frame.painted_once) return;
  tty::cursor_down(d.screen.height() - 1 - d.frame.rows_up);
  tty::write("\r\n", 2);
}

void restore_screen() {
  if (g_loop.entered_alternate) tty::leave_alternate_screen();
  g_loop.entered_alternate = false;
  display().frame = FrameState{};
}

void ask_cursor_position() {
  g_loop.reports_asked++;
  g_loop.placing = true;
  tty::request_cursor_position();
}

void count_cursor_report(void*, const DecodedInput& input) {
  if (input.kind == DecodedInput::kCursorReport && g_loop.reports_asked > 0) g_loop.reports_asked--;
}

// In inline mode a terminal that scrolled pushed the area up.
void keep_area_on_screen() {
  Display& d = display();
  if (d.frame.full_screen) {
    g_loop.decoder.origin_row = 0;
    return;
  }
  i32 height = d.screen.height();
  if (d.rows < g_loop.decoder.origin_row + height) g_loop.decoder.origin_row = d.rows - height;
}

// Reads what standard input holds into the decoder, after what it holds.
void read_more() {
  constexpr std::size_t kChunk = 512;
  InputDecoder& d = g_loop.decoder;
  u8* room = d.reserve(kChunk);
  long n = term::read_available(room, kChunk);
  d.commit(n > 0 ? std::size_t(n) : 0);
}

// A cursor report asked for and not read yet would reach the shell as typed
// text once raw mode is left: wait a little for it (a terminal that never
// answers costs at most a fifth of a second). Other input here is dropped.
void take_cursor_reports() {
  for (int tries = 0; display().active && g_loop.reports_asked > 0 && tries < 10; tries++) {
    if (term::wait_input(20) != 0) continue;
    read_more();
    g_loop.decoder.decode(count_cursor_report, nullptr);
  }
  g_loop.reports_asked = 0;
}

// Inline, the area begins at the row the terminal reports for the cursor,
// asked for when the terminal is taken and after foreign output. A frame
// written before the answer would begin wherever the cursor stands, over
// text printed without a line end (`prin`): the answer is awaited (a
// terminal that never answers costs a fifth of a second), what else came
// meanwhile kept for the decoder, and an area whose first row holds text
// begins on the next line.
void place_area() {
  Display& d = display();
  if (!g_loop.placing || !d.active || d.frame.full_screen || d.frame.painted_once) return;
  g_loop.placing = false;
  InputDecoder& decoder = g_loop.decoder;
  bool resized = false;
  for (int tries = 0; g_loop.reports_asked > 0 && tries < 10;) {
    if (decoder.take_cursor_report()) {
      g_loop.reports_asked--;
      continue;
    }
    tries++;
    int ready = term::wait_input(20);
    if (ready == 0) read_more();
    resized = resized || ready == term::kResized;
  }
  // A resize told meanwhile is not lost.
  if (resized) on_resize();
  if (decoder.origin_column > 0) {
    tty::write("\r\n", 2);
    decoder.origin_row = std::min(decoder.origin_row + 1, d.rows - 1);
    decoder.origin_column = 0;
  }
}

// Paints what changed, the area placed first.
void paint() {
  place_area();
  keep_area_on_screen();
  redraw();
}

// Gives the terminal back after the outermost loop, however it ended.
void end_outermost() {
  g_loop.held = false;
  take_cursor_reports();
  finish_screen();
  if (tty::mouse_reporting()) tty::mouse_off();
  restore_screen();
  tty::show_cursor();
  stop();
  read_console_input(false);
  g_loop.decoder.clear();
  Display& d = display();
  d.screen.release();
  d.output.clear();
  d.output.shrink_to_fit();
}

// The terminal taken: raw mode, the screen, mouse reporting as Zot wants it.
void take_terminal() {
  start();
  prepare_screen();
  bool wanted = g_loop.hooks.mouse_wanted && g_loop.hooks.mouse_wanted();
  if (display().active && wanted != tty::mouse_reporting()) {
    if (wanted) {
      tty::mouse_on();
    } else {
      tty::mouse_off();
    }
  }
}

// However a loop ends, the outermost gives the terminal back; one left by a
// throw (a quit, a halt, an error) also takes its depth with it. A pass
// without waiting that holds the terminal gives it back when it is left by
// a throw or no window is left.
struct LoopGuard {
  bool outermost;
  bool holds;
  bool waits;
  i32 depth;
  int uncaught = std::uncaught_exceptions();
  ~LoopGuard() {
    g_loop.running--;
    if (waits) g_loop.waiting--;
    bool thrown = std::uncaught_exceptions() > uncaught;
    if (thrown) g_loop.depth = depth;
    if (outermost || (holds && g_loop.held && (thrown || window_count() == 0))) end_outermost();
  }
};

// A process that ends while the View shows (`quit` in an actor) gives the
// terminal back as the outermost loop would, the cursor below the area
// included; the terminal guard's exit hook still stands behind it.
void give_back_at_exit() {
  if (display().active) end_outermost();
}

// A line read while passes without waiting keep the terminal (the console's
// next command, `ask`): the reader gets the terminal, below the window as
// it stands now (a result printed over it asked for it again).
void give_back_for_input() {
  if (!g_loop.held || g_loop.running != 0) return;
  if (window_count() > 0) paint();
  end_outermost();
}

}  // namespace

void set_hooks(Hooks hooks) { g_loop.hooks = hooks; }
InputDecoder& decoder() { return g_loop.decoder; }
i32 loop_depth() { return g_loop.depth; }
void post_quit() {
  if (g_loop.depth > 0) g_loop.depth--;
}

void start() {
  Display& d = display();
  if (d.active || !term::input_is_terminal()) return;
  static bool hooked = false;
  if (!hooked) runtime::add_flush_hook(give_back_at_exit);
  hooked = true;
  if (!tty::enter_raw_mode()) return;
  d.active = true;
  output::set_print_fences(before_print, after_print);
  output::set_input_fence(give_back_for_input);
  on_resize();
  if (!d.full_screen_requested) ask_cursor_position();
}

void stop() {
  Display& d = display();
  if (!d.active) return;
  output::set_print_fences(nullptr, nullptr);
  output::set_input_fence(nullptr);
  tty::leave_raw_mode();
  d.active = false;
}

void before_print() {
  Display& d = display();
  if (!d.active) return;
  if (!d.frame.full_screen) erase_inline_area(d.frame, d.output);
  std::fflush(stdout);
  tty::backend_output(false);
}

void after_print() {
  Display& d = display();
  if (!d.active) return;
  tty::backend_output(true);
  d.redraw_requested = true;
  // The cells and the cursor are not what the last frame left: the next one
  // is written whole, inline below the printed text.
  d.frame.repaint = true;
  if (!d.frame.full_screen) ask_cursor_position();
}

void on_resize() {
  Display& d = display();
  i32 columns, rows;
  tty::read_size(&columns, &rows);
  // The terminal may have moved what it showed about: the next frame is
  // written whole.
  bool changed = columns != d.columns || rows != d.rows;
  if (changed) d.frame.repaint = true;
  d.columns = columns;
  d.rows = rows;
  // The windows hear of a size the View did not know, not of a terminal
  // taken at the size it had.
  if (g_loop.hooks.resized) changed = g_loop.hooks.resized(columns, rows);
  if (changed) {
    u32 epoch = widget_epoch();
    for (u32 i = 0; i < window_count(); i++) {
      WindowRecord* r = window_at(i);
      Widget* w = r->widget;
      if (!w) continue;
      EventRecord record{w, float(columns), float(rows), 0, 0};
      w->event(w, kEventResize, &record);
      if (widget_epoch() != epoch) break;
      if (has_face(w)) dispatch_event(kEventResize, record, 0);
      if (widget_epoch() != epoch) break;
    }
  }
  d.redraw_requested = true;
  if (d.active && d.frame.full_screen) redraw();
}

i32 read_console_input(bool process) {
  if (!display().active) return 0;
  i32 total = 0;
  for (;;) {
    int ready = term::wait_input(0);
    if (ready == term::kResized) {
      if (process) on_resize();
      continue;
    }
    if (ready != 0) break;
    constexpr std::size_t kChunk = 512;
    InputDecoder& d = g_loop.decoder;
    u8* room = d.reserve(kChunk);
    long n = term::read_available(room, kChunk);
    d.commit(n > 0 ? std::size_t(n) : 0);
    if (n <= 0) break;
    if (!process) d.clear();
    total += i32(n);
    if (std::size_t(n) < kChunk) break;
  }
  return total;
}

void handle_input(void*, const DecodedInput& input) {
  // After a halt the rest of the input is left: the script stops.
  if (halt_held()) return;
  switch (input.kind) {
    case DecodedInput::kKey:
      // Ctrl+C raises SIGINT; a terminal that sends it as a key gives an
      // interrupt all the same, which the loop takes after this input.
      if (input.code == kCtrlC && !(input.flags & kFlagSpecial)) {
        g_loop.ctrl_c = true;
        break;
      }
      if (g_loop.ctrl_c) break;
      send_key(nullptr, input.code, input.flags);
      break;
    case DecodedInput::kPointer:
      if (WindowRecord* r = active_window()) pointer_router().route(r->widget, input);
      break;
    case DecodedInput::kCursorReport:
      count_cursor_report(nullptr, input);
      break;
  }
}

namespace {

// An interrupt came since the loop last looked: Ctrl+C (the terminal's
// interrupt key, or read as a key) or a SIGINT. A handler it came in was
// halted by it already.
bool take_interrupt() {
  const u32 count = platform::interrupt_count();
  if (count == g_loop.interrupts && !platform::interrupt_requested() && !g_loop.ctrl_c) return false;
  g_loop.interrupts = count;
  g_loop.ctrl_c = false;
  platform::clear_interrupt();
  return true;
}

// Closes a window as unview does; a window no longer shown is left.
void close_window(u32 window) {
  Widget* w = widget_of_handle(window);
  if (!w || !w->window || !w->face.is(T_OBJECT)) return;
  Rooted face(w->face);
  call_helper("close-window", &face.cell);
}

// Ctrl+C ends the loop as a halt in a handler does, and closes the window
// it ran for: a later loop must not show it again. The loop's depth is set
// for the close, whatever a halted handler's stop-events took, so that the
// close ends this loop and no other.
void end_for_interrupt(i32 remembered, u32 window) {
  const i32 depth = std::min(g_loop.depth, remembered);
  g_loop.depth = remembered + 1;
  close_window(window);
  g_loop.depth = depth;
}

// A loop whose terminal gives no input and with no timer waits for what can
// never come: an error, the window closed.
void check_events_can_come(i32 remembered, u32 window) {
  if (display().active || timers().count() > 0) return;
  end_for_interrupt(remembered, window);
  raise_error(Err::ScriptNoEvents);
}

}  // namespace

bool do_events(bool no_wait) {
  // Only a loop inside another leaves the terminal to it: windows still open
  // from a loop that was stopped (or shown without waiting) do not count.
  // A pass without waiting run when no loop runs takes the terminal too (a
  // script animates with such passes) and keeps it between passes; a loop
  // inside one of its handlers leaves it to it.
  bool held_by_pass = g_loop.held && g_loop.running > 0;
  bool nested = no_wait ? g_loop.depth > 0 || g_loop.running > 0 : g_loop.depth > 0 || held_by_pass;
  i32 remembered = g_loop.depth;
  // The window a waiting loop runs for: the newest, shown last.
  WindowRecord* active = active_window();
  const u32 window = !no_wait && active && active->widget ? active->widget->handle : 0;
  if (g_loop.running == 0) {
    g_loop.interrupts = platform::interrupt_count();
    g_loop.ctrl_c = false;
  }
  if (!no_wait) g_loop.depth++;
  g_loop.running++;
  if (!no_wait) g_loop.waiting++;
  LoopGuard guard{!nested && !no_wait, !nested && no_wait, !no_wait, remembered};
  if (!nested && !(no_wait && g_loop.held)) {
    take_terminal();
    if (no_wait) g_loop.held = true;
  } else if (nested && !no_wait) {
    g_loop.decoder.clear();
  }
  bool found = false;
  i32 pass_ms = 0;
  for (;;) {
    if (!no_wait) {
      check_events_can_come(remembered, window);
      if (take_interrupt()) end_for_interrupt(remembered, window);
    } else if (g_loop.waiting == 0 && take_interrupt()) {
      // Passes without waiting have no loop to end: the interrupt halts the
      // script as it does outside the View, each guard giving the terminal
      // back on the way.
      hold_halt();
    }
    if (g_loop.depth <= remembered && !no_wait) break;
    if (halt_held()) break;
    try {
      i32 read = read_console_input(true);
      found = read > 0;
      if (no_wait && read == 0) {
        // What a handler changed before it asked for this pass is shown
        // now, not at the next input.
        paint();
        break;
      }
      i32 advance_by = pass_ms;
      if (pass_ms < kPassMs + 1) {
        if (!display().active) {
          std::this_thread::sleep_for(std::chrono::milliseconds(kPassMs - pass_ms));
        } else if (term::wait_input(kPassMs - pass_ms) == term::kResized) {
          on_resize();
        }
        advance_by = kPassMs;
      }
      Clock::time_point started = Clock::now();
      timers().advance(advance_by);
      paint();
      g_loop.decoder.decode(handle_input, nullptr);
      pointer_router().tick(kPassMs);
      pass_ms = ms_since(started);
    } catch (const RuntimeThrow& t) {
      // A language error here came out of painting (a bad Draw block): the
      // script's try frame already took the stacks back, so it goes on out,
      // each loop's guard giving the terminal back on the way.
      if (t.code == kThrowQuit || t.code == kThrowError) throw;
      // A throw out of a handler ends the innermost loop.
      runtime::g_thrown_code = 0;
      runtime::take_pending();
      post_quit();
    }
    // An interrupt that halted a handler ended the loop through stop-events;
    // it still closes the window.
    if (!no_wait && take_interrupt()) end_for_interrupt(remembered, window);
    if (no_wait || g_loop.depth <= remembered || halt_held()) break;
  }
  if (nested) {
    read_console_input(false);
    g_loop.decoder.clear();
  }
  // A halt out of a handler leaves every loop for the script, as an
  // interrupt's does, each guard giving the terminal back on the way.
  pass_halt_on();
  return found;
}

bool wait_events() { return display().active ? do_events(true) : false; }

void window_closed() {
  if (g_loop.held && g_loop.running == 0 && window_count() == 0) end_outermost();
}

}  // namespace zot::view::loop
