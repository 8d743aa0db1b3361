// The View backend's event loop without a terminal (its passes still run and
// advance the timers), nested loops, throws out of handlers, foreign output
// while the View shows, decoded input reaching the widgets, and the
// collector keeping what shown widgets hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/collector.h"
#include "runtime/memory.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "runtime/throw.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"
#include "tests/unit/view_sink.h"
#include "view/dispatch.h"
#include "view/event_loop.h"
#include "view/input_codes.h"
#include "view/timers.h"
#include "view/tty.h"
#include "view/windows.h"

namespace zot::view {
namespace {

std::string& g_out = view_test::g_sink;

std::vector<Widget*> g_kids;
u32 kids_length(const Widget* w) { return w->window ? u32(g_kids.size()) : 0; }
Widget* kid_at(const Widget*, u32 i) { return g_kids[i]; }

std::vector<std::string> g_events;
bool record(i32 type, const EventRecord& r, u32) {
  g_events.push_back(std::to_string(type) + "@" + std::to_string(static_cast<Widget*>(r.widget)->face.int_value()) + " " +
                     std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(r.code));
  return false;
}

class ViewEventLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    g_kids.clear();
    set_pane_access(PaneAccess{kids_length, kid_at});
    set_script_dispatch(record);
    window = make_widget(nullptr);
    set_widget_size(window, 10, 4);
    set_integer(&window->face, 0);
    make_window(window);
    activate_window(window, nullptr);
    g_events.clear();
  }
  void TearDown() override {
    for (Widget* w : g_kids) free_widget(w);
    g_kids.clear();
    free_widget(window);
    reset_backend();
    timers().clear();
    loop::decoder().clear();
    display() = Display{};
    set_script_dispatch(nullptr);
    set_pane_access(PaneAccess{[](const Widget*) { return 0u; }, [](const Widget*, u32) -> Widget* { return nullptr; }});
  }
  view_test::SinkScope sink_;
  Widget* window;
};

int g_ticks;
void quit_on_third(Widget*) {
  if (++g_ticks == 3) loop::post_quit();
}

TEST_F(ViewEventLoop, PassesRunWithoutATerminalUntilQuit) {
  if (platform::terminal::input_is_terminal()) GTEST_SKIP() << "standard input is a terminal";
  g_ticks = 0;
  timers().add(window, 30, quit_on_third);
  EXPECT_FALSE(loop::do_events(false));
  EXPECT_EQ(g_ticks, 3);
  EXPECT_EQ(loop::loop_depth(), 0);
  EXPECT_EQ(g_out, "");  // nothing written to a terminal it does not own
}

void throw_from_handler(Widget*) { throw RuntimeThrow{kThrowBreak}; }

TEST_F(ViewEventLoop, AThrowOutOfAHandlerEndsTheInnermostLoop) {
  if (platform::terminal::input_is_terminal()) GTEST_SKIP() << "standard input is a terminal";
  timers().add(window, 10, throw_from_handler);
  EXPECT_FALSE(loop::do_events(false));
  EXPECT_EQ(loop::loop_depth(), 0);
  EXPECT_EQ(runtime::g_thrown_code, 0u);
}

void quit_process(Widget*) { throw RuntimeThrow{kThrowQuit}; }

TEST_F(ViewEventLoop, QuitGoesThroughTheLoop) {
  if (platform::terminal::input_is_terminal()) GTEST_SKIP() << "standard input is a terminal";
  timers().add(window, 10, quit_process);
  EXPECT_THROW(loop::do_events(false), RuntimeThrow);
  runtime::g_thrown_code = 0;
}

// An interrupt (Ctrl+C, which the raw terminal keeps as its interrupt key,
// or a SIGINT) ends the loop as a halt in a handler does; the script goes
// on after it.
void interrupt_once(Widget*) { platform::g_interrupt_requested.store(1); }

TEST_F(ViewEventLoop, AnInterruptEndsTheLoop) {
  if (platform::terminal::input_is_terminal()) GTEST_SKIP() << "standard input is a terminal";
  test::ensure_runtime();
  timers().add(window, 10, interrupt_once);
  EXPECT_EQ(test::run("catch/name [system/view/platform/do-event-loop false] 'console"), "false");
  EXPECT_FALSE(platform::interrupt_requested());
  EXPECT_EQ(loop::loop_depth(), 0);
}

// With no terminal to read and no timer, nothing can ever end the loop: an
// error instead of a wait without end.
TEST_F(ViewEventLoop, NoInputAndNoTimerIsAnError) {
  if (platform::terminal::input_is_terminal()) GTEST_SKIP() << "standard input is a terminal";
  test::ensure_runtime();
  EXPECT_EQ(test::run("e: try [system/view/platform/do-event-loop false] e/id"), "no-events");
  EXPECT_EQ(loop::loop_depth(), 0);
}

int g_nested_ticks;
void run_nested(Widget*) {
  if (++g_nested_ticks == 1) {
    EXPECT_FALSE(loop::do_events(true));  // `wait`: one pass, the outer loop goes on
    loop::post_quit();
  }
}

TEST_F(ViewEventLoop, ANestedPassLeavesTheOuterLoopRunning) {
  if (platform::terminal::input_is_terminal()) GTEST_SKIP() << "standard input is a terminal";
  g_nested_ticks = 0;
  display().active = false;
  timers().add(window, 10, run_nested);
  loop::do_events(false);
  EXPECT_EQ(g_nested_ticks, 1);
  EXPECT_EQ(loop::loop_depth(), 0);
}

// A handler that changed a face and calls `do-events/no-wait` sees the
// change on the screen even when no input is waiting.
TEST_F(ViewEventLoop, ANoWaitPassPaintsAPendingFrame) {
  if (platform::terminal::input_is_terminal()) GTEST_SKIP() << "standard input is a terminal";
  extend_window_box(window);
  Display& d = display();
  d.active = true;
  d.frame.full_screen = true;
  d.redraw_requested = true;
  EXPECT_FALSE(loop::do_events(true));
  EXPECT_NE(g_out.find("\x1b[H"), std::string::npos) << g_out;
  EXPECT_FALSE(d.redraw_requested);
  // Nothing pending: nothing written.
  g_out.clear();
  EXPECT_FALSE(loop::do_events(true));
  EXPECT_EQ(g_out, "");
  EXPECT_EQ(loop::loop_depth(), 0);
  d.active = false;
}

TEST_F(ViewEventLoop, ForeignOutputClearsTheInlineAreaAndAsksWhereItEnds) {
  Display& d = display();
  d.active = true;
  d.frame.painted_once = true;
  d.frame.rows_up = 2;
  loop::before_print();
  EXPECT_EQ(g_out, "\r\x1b[2A\x1b[0J");
  g_out.clear();
  loop::after_print();
  EXPECT_EQ(g_out, "\x1b[6n");
  EXPECT_TRUE(d.redraw_requested);
  d.active = false;
  g_out.clear();
  loop::before_print();
  loop::after_print();
  EXPECT_EQ(g_out, "");
}

TEST_F(ViewEventLoop, DecodedInputReachesTheWidgets) {
  Widget* button = make_widget(window);
  button->left = 2;
  button->top = 1;
  set_widget_size(button, 4, 2);
  set_integer(&button->face, 7);
  g_kids.push_back(button);
  InputDecoder& in = loop::decoder();
  in.origin_row = 5;  // the area starts on the terminal's sixth row
  const char bytes[] = "q\x1b[<0;4;7M\x1b[D";
  in.append(reinterpret_cast<const u8*>(bytes), sizeof bytes - 1);
  in.decode(loop::handle_input, nullptr);
  EXPECT_EQ(g_events, (std::vector<std::string>{"14@0 0,0 113", "13@0 0,0 113", "1@7 1,0 0", "1@0 3,1 0",
                                                "14@0 0,0 -23", "13@0 0,0 -23"}));
}

// The windows hear of a size the View did not know (the screens' size
// changed), not of one it knew already.
TEST_F(ViewEventLoop, ResizeTellsEveryWindowOfANewSize) {
  loop::set_hooks(loop::Hooks{nullptr, [](i32, i32) { return true; }});
  loop::on_resize();
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].substr(0, 5), "30@0 ");
  EXPECT_TRUE(display().redraw_requested);
  g_events.clear();
  loop::set_hooks(loop::Hooks{nullptr, [](i32, i32) { return false; }});
  loop::on_resize();
  EXPECT_TRUE(g_events.empty());
  loop::set_hooks(loop::Hooks{});
}

// What the shown widgets hold survives collections.
TEST_F(ViewEventLoop, TheCollectorKeepsWhatWidgetsHold) {
  test::ensure_runtime();
  init_windows();
  Widget* shown = make_widget(window);
  g_kids.push_back(shown);
  shown->widget_text = mem::alloc_bytes(32);
  std::memcpy(mem::series_of(shown->widget_text)->data(), "widget text", 12);
  mem::Node face_node = mem::alloc_bytes(32);
  std::memcpy(mem::series_of(face_node)->data(), "face", 5);
  set_series(&shown->face, T_BINARY, face_node);
  for (int i = 0; i < 200; i++) mem::alloc_bytes(500);
  collector::collect();
  collector::collect();
  EXPECT_STREQ(reinterpret_cast<const char*>(mem::series_of(shown->widget_text)->data()), "widget text");
  EXPECT_STREQ(reinterpret_cast<const char*>(mem::series_of(shown->face.series_node())->data()), "face");
  set_none(&shown->face);
  shown->widget_text = 0;
}

}  // namespace
}  // namespace zot::view
