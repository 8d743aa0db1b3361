// The backend's terminal sequences, byte for byte, through a string sink.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/view_sink.h"
#include "view/tty.h"

namespace zot::view {
namespace {

using view_test::g_sink;
using view_test::g_writes;

class ViewTty : public ::testing::Test {
 protected:
  // Held for each test's lifetime; the tty writes are read back from g_sink and counted in
  // g_writes.
  view_test::SinkScope sink_;
  // The bytes one operation wrote, checked to be one write.
  std::string take(void (*op)()) {
    g_sink.clear();
    g_writes = 0;
    op();
    EXPECT_LE(g_writes, 1);
    return g_sink;
  }
};

TEST_F(ViewTty, SequencesAreExact) {
  EXPECT_EQ(take([] { tty::set_private_mode(2004); }), "\x1b[?2004h");
  EXPECT_EQ(take([] { tty::reset_private_mode(7); }), "\x1b[?7l");
  EXPECT_EQ(take(tty::request_cursor_position), "\x1b[6n");
  EXPECT_EQ(take(tty::enter_alternate_screen), "\x1b[?1049h\x1b[2J");
  EXPECT_EQ(take(tty::leave_alternate_screen), "\x1b[?1049l");
  EXPECT_EQ(take(tty::mouse_on), "\x1b[?1000h\x1b[?1003h\x1b[?1015h\x1b[?1006h");
  EXPECT_EQ(take(tty::mouse_off), "\x1b[?1000l\x1b[?1003l\x1b[?1015l\x1b[?1006l");
  EXPECT_EQ(take([] { tty::cursor_down(3); }), "\x1b[3B");
  // Counts of zero or below write nothing at all.
  EXPECT_EQ(take([] { tty::cursor_down(0); }), "");
  EXPECT_EQ(take([] { tty::cursor_down(-2); }), "");
  // clear_screen writes only once the alternate screen has been entered.
  EXPECT_EQ(take(tty::clear_screen), "");  // the main screen keeps what it shows
  tty::enter_alternate_screen();
  EXPECT_EQ(take(tty::clear_screen), "\x1b[2J");
}

TEST_F(ViewTty, CursorVisibilityIsWrittenOnlyOnChange) {
  // The cursor starts shown, so showing it first is a no-op; only a real change writes.
  EXPECT_EQ(take(tty::show_cursor), "");
  EXPECT_EQ(take(tty::hide_cursor), "\x1b[?25l");
  EXPECT_EQ(take(tty::hide_cursor), "");
  EXPECT_TRUE(tty::cursor_hidden());
  EXPECT_EQ(take(tty::show_cursor), "\x1b[?25h");
  EXPECT_EQ(take(tty::show_cursor), "");
}

TEST_F(ViewTty, ReleasePutsBackEveryModeChanged) {
  // With no mode changed, release writes nothing. After changes it undoes mouse, cursor and
  // alternate screen in that order, and clears each flag so a second release is silent.
  EXPECT_EQ(take(tty::release), "");
  tty::mouse_on();
  tty::hide_cursor();
  tty::enter_alternate_screen();
  g_sink.clear();
  tty::release();
  EXPECT_EQ(g_sink, "\x1b[?1000l\x1b[?1003l\x1b[?1015l\x1b[?1006l\x1b[?25h\x1b[?1049l");
  EXPECT_FALSE(tty::mouse_reporting());
  EXPECT_FALSE(tty::cursor_hidden());
  EXPECT_FALSE(tty::alternate_screen());
  EXPECT_EQ(take(tty::release), "");
}

TEST_F(ViewTty, SizeFallsBackWithoutATerminal) {
  int columns = 0, rows = 0;
  // With no terminal attached, read_size still gives positive columns and rows.
  tty::read_size(&columns, &rows);
  EXPECT_GT(columns, 0);
  EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace zot::view
