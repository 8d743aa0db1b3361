// Painting into the screen buffer and writing frames, byte for byte: style
// changes, colour parameters, inline and full-screen frames, the caret, text
// layout with wide characters, clipping, wrapping and face-text escapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/view_sink.h"
#include "view/colours.h"
#include "view/frame_writer.h"
#include "view/text_layout.h"
#include "view/tty.h"

namespace zot::view {
namespace {

using view_test::g_sink;
using view_test::g_writes;
using view_test::SinkScope;

ScreenCell styled(u32 attributes, u32 fg = 0, u32 bg = 0) { return ScreenCell{0, bg, fg, attributes}; }

std::string change(const ScreenCell& from, const ScreenCell& to) {
  std::string out;
  append_style_change(out, from, to);
  return out;
}

TEST(ViewFrameWriter, StyleChanges) {
  struct Case {
    ScreenCell from, to;
    const char* bytes;
  };
  const Case cases[] = {
      {styled(0), styled(0), ""},
      {styled(0), styled(kAttrDim), "\x1b[2m"},
      {styled(kAttrDim), styled(0), "\x1b[22m"},
      {styled(0), styled(kAttrReverse | kAttrBold | kAttrItalic | kAttrStrike | kAttrUnderline),
       "\x1b[7m\x1b[1m\x1b[3m\x1b[9m\x1b[4m"},
      {styled(kAttrReverse | kAttrBold | kAttrItalic | kAttrStrike | kAttrUnderline), styled(0),
       "\x1b[27m\x1b[22m\x1b[23m\x1b[29m\x1b[24m"},
      // One "22" ends both bold and dim: the one that stays is sent again.
      {styled(kAttrBold | kAttrDim), styled(kAttrDim), "\x1b[22m\x1b[2m"},
      {styled(kAttrBold | kAttrDim), styled(kAttrBold), "\x1b[22m\x1b[1m"},
      {styled(kAttrBold), styled(kAttrDim), "\x1b[2m\x1b[22m\x1b[2m"},
      {styled(kAttrBlink | kAttrHidden), styled(0), ""},
      {styled(0), styled(0, colour_16(1), colour_16(16)), "\x1b[31m\x1b[106m"},
      {styled(0), styled(0, colour_16(17), colour_16(9)), "\x1b[97m\x1b[49m"},
      {styled(0), styled(0, colour_256(200), colour_256(16)), "\x1b[38;5;200m\x1b[48;5;16m"},
      {styled(0), styled(0, colour_rgb(1, 2, 3), colour_rgb(255, 0, 128)), "\x1b[38;2;1;2;3m\x1b[48;2;255;0;128m"},
      {styled(0, colour_256(3)), styled(0, 0), "\x1b[39m"},
      {styled(0), styled(0, 3u << 24, colour_16(8)), "\x1b[0m\x1b[0m"},
  };
  for (const Case& c : cases) EXPECT_EQ(change(c.from, c.to), c.bytes);
}

ScreenBuffer text_screen(const std::vector<std::u32string>& rows) {
  ScreenBuffer s;
  s.resize(i32(rows[0].size()), i32(rows.size()));
  s.clear();
  for (std::size_t r = 0; r < rows.size(); r++)
    for (std::size_t c = 0; c < rows[r].size(); c++) s.at(i32(c), i32(r)).code_point = rows[r][c] == U'.' ? 0 : rows[r][c];
  return s;
}

TEST(ViewFrameWriter, FullScreenFrame) {
  SinkScope scope;
  ScreenBuffer s = text_screen({U"ab", U"c."});
  s.at(1, 0).attributes = kAttrBold;
  s.at(0, 1).background = colour_256(21);
  FrameState state;
  state.full_screen = true;
  std::string buffer;
  EXPECT_TRUE(write_frame(s, state, buffer));
  EXPECT_EQ(g_sink, "\x1b[Ha\x1b[1mb\x1b[49m\r\n\x1b[22m\x1b[48;5;21mc\x1b[49m ");
  EXPECT_EQ(g_writes, 1);
  EXPECT_EQ(state.rows_up, 1);
  EXPECT_TRUE(state.painted_once);
  EXPECT_TRUE(buffer.empty());
}

TEST(ViewFrameWriter, InlineFramesMoveBackToTheAreaTop) {
  SinkScope scope;
  ScreenBuffer s = text_screen({U"x", U"y", U"z"});
  FrameState state;
  std::string buffer;
  write_frame(s, state, buffer);
  EXPECT_EQ(g_sink, "\r\x1b[0Jx\x1b[49m\r\ny\x1b[49m\r\nz");
  EXPECT_EQ(state.rows_up, 2);
  g_sink.clear();
  write_frame(s, state, buffer);
  EXPECT_EQ(g_sink, "\r\x1b[2A\x1b[0Jx\x1b[49m\r\ny\x1b[49m\r\nz");
  g_sink.clear();
  erase_inline_area(state, buffer);
  EXPECT_EQ(g_sink, "\r\x1b[2A\x1b[0J");
  EXPECT_EQ(state.rows_up, 0);
}

TEST(ViewFrameWriter, CaretPlacesTheCursor) {
  SinkScope scope;
  ScreenBuffer s = text_screen({U"abc", U"def", U"ghi"});
  FrameState state;
  state.full_screen = true;
  state.caret = true;
  state.caret_column = 2;
  state.caret_row = 0;
  std::string buffer;
  write_frame(s, state, buffer);
  EXPECT_EQ(g_sink.substr(g_sink.size() - 9), "\r\x1b[2A\x1b[2C");
  EXPECT_EQ(state.rows_up, 0);
  g_sink.clear();
  state.caret_column = 0;
  state.caret_row = 2;
  write_frame(s, state, buffer);
  EXPECT_EQ(g_sink.back(), '\r');  // bottom row, first column: no moves
  EXPECT_EQ(state.rows_up, 2);
}

TEST(ViewFrameWriter, CellsAreWrittenSafely) {
  SinkScope scope;
  ScreenBuffer s = text_screen({U"\x1b\x9b\u4e2d.\U0001F600."});
  s.at(3, 0).attributes = kAttrContinuation;
  s.at(5, 0).attributes = kAttrContinuation;
  ScreenBuffer masked = text_screen({U"pw"});
  masked.at(0, 0).attributes = masked.at(1, 0).attributes = kAttrMasked;
  FrameState state;
  state.full_screen = true;
  std::string buffer;
  write_frame(s, state, buffer);
  write_frame(masked, state, buffer);
  // Control characters never reach the terminal; continuation cells are skipped.
  EXPECT_EQ(g_sink, "\x1b[H  \xe4\xb8\xad\xf0\x9f\x98\x80\x1b[H**");
}

// Foreign output over an area whose caret stands on its top row: the whole
// area is still cleared, and once cleared there is no area left to clear
// again or to step below.
TEST(ViewFrameWriter, ErasingAnAreaWithTheCaretOnItsTopRow) {
  SinkScope scope;
  ScreenBuffer s = text_screen({U"ab", U"cd"});
  FrameState state;
  state.caret = true;
  state.caret_column = 1;
  state.caret_row = 0;
  std::string buffer;
  write_frame(s, state, buffer);
  EXPECT_EQ(state.rows_up, 0);
  g_sink.clear();
  erase_inline_area(state, buffer);
  EXPECT_EQ(g_sink, "\r\x1b[0J");
  EXPECT_FALSE(state.painted_once);
  g_sink.clear();
  erase_inline_area(state, buffer);
  EXPECT_EQ(g_sink, "");
}

TEST(ViewFrameWriter, AnEmptyBufferWritesNothing) {
  SinkScope scope;
  ScreenBuffer s;
  FrameState state;
  std::string buffer;
  EXPECT_FALSE(write_frame(s, state, buffer));
  EXPECT_EQ(g_writes, 0);
  EXPECT_FALSE(state.painted_once);
}

// ---- text layout

// Rows of the screen: "." for an empty cell, "+" for a continuation cell.
std::string rows_of(const ScreenBuffer& s) {
  std::string out;
  for (i32 r = 0; r < s.height(); r++) {
    for (i32 c = 0; c < s.width(); c++) {
      const ScreenCell& cell = s.at(c, r);
      if (cell.attributes & kAttrContinuation) {
        out += '+';
      } else if (cell.code_point == 0) {
        out += '.';
      } else {
        append_cell_text(out, cell.code_point);
      }
    }
    out += '/';
  }
  return out;
}

struct LayoutCase {
  const char* name;
  std::u32string text;
  i32 x, y;
  Rect clip;
  u32 para;
  const char* rows;
};

class LayoutCases : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutCases, LaysOut) {
  const LayoutCase& c = GetParam();
  ScreenBuffer s;
  s.resize(6, 3);
  s.clear();
  TextSource text{c.text.data(), u32(c.text.size()), 4, nullptr};
  TextStyle style;
  style.para_flags = c.para;
  draw_text(s, text, c.x, c.y, c.clip, style);
  EXPECT_EQ(rows_of(s), c.rows);
}

const LayoutCase kLayoutCases[] = {
    {"plain", U"ab\ncd", 1, 0, {0, 0, 6, 3}, 0, ".ab.../.cd.../....../"},
    {"clipped right without wrap", U"abcdef\nxy", 0, 0, {0, 0, 4, 3}, 0, "abcd../xy..../....../"},
    {"wrap", U"abcdef", 0, 0, {0, 0, 4, 3}, kParaWrap, "abcd../ef..../....../"},
    {"wide", U"a\u4e2db", 0, 0, {0, 0, 6, 3}, 0, "a\u4e2d+b../....../....../"},
    {"wide cut without wrap", U"abc\u4e2d\nd", 0, 0, {0, 0, 4, 3}, 0, "abc.../d...../....../"},
    {"wide cut with wrap", U"abc\u4e2dd", 0, 0, {0, 0, 4, 3}, kParaWrap, "abc.../\u4e2d+d.../....../"},
    {"starts left of the clip", U"\u4e2dab", -1, 0, {0, 0, 6, 3}, 0, ".ab.../....../....../"},
    {"rows above the clip skipped", U"1\n2\n3\n4", 0, -2, {0, 0, 6, 3}, 0, "3...../4...../....../"},
    {"clip top inside", U"1\n2\n3", 0, 0, {0, 1, 6, 2}, 0, "....../2...../....../"},
    {"wrapped rows above the clip", U"abcdefgh", 0, -1, {0, 0, 3, 3}, kParaWrap, "def.../gh..../....../"},
    {"combining mark takes no cell", U"e\u0301x", 0, 0, {0, 0, 6, 3}, 0, "ex..../....../....../"},
};

INSTANTIATE_TEST_SUITE_P(View, LayoutCases, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return view_test::test_name(info.param.name); });

TEST(ViewTextLayout, MaskedTextShowsAStarPerCharacter) {
  ScreenBuffer s;
  s.resize(4, 1);
  s.clear();
  std::u32string t = U"a\u4e2db";
  TextStyle style;
  style.paint_flags = kPaintMask;
  draw_text(s, TextSource{t.data(), u32(t.size()), 4, nullptr}, 0, 0, Rect{0, 0, 4, 1}, style);
  FrameState state;
  std::string out;
  build_frame(s, state, out);
  EXPECT_EQ(out, "\r\x1b[0J*** ");
}

// Face text with escape sequences: its SGR codes change the style of the
// characters after them; other sequences take their characters and do nothing.
TEST(ViewTextLayout, FaceTextEscapes) {
  struct Case {
    const char* text;
    u32 cp, fg, attributes;  // of the first cell
    const char* rows;
  };
  const Case cases[] = {
      {"\x1b[1;31mAB", 'A', colour_16(1), kAttrBold, "AB..../"},
      {"\x1b[38;5;200mA", 'A', colour_256(200), 0, "A...../"},
      {"\x1b[1;38;5;200mA", 'A', colour_256(200), kAttrBold, "A...../"},
      {"\x1b[38;2;1;2;3mA", 'A', colour_rgb(1, 2, 3), 0, "A...../"},
      {"\x1b[2JA", 'A', 0, 0, "A...../"},
      {"\x1b[96mA", 'A', colour_16(16), 0, "A...../"},
      {"\x1b[97mA", 'A', colour_16(17), 0, "A...../"},
      {"\x1b[1;2;3;4;5;7;8;9mA", 'A', 0,
       kAttrBold | kAttrDim | kAttrItalic | kAttrUnderline | kAttrBlink | kAttrReverse | kAttrHidden | kAttrStrike,
       "A...../"},
      {"\x1b[1;4m\x1b[24mA", 'A', 0, kAttrBold, "A...../"},
      {"\x1b[1;31m\x1b[0mA", 'A', 0, 0, "A...../"},
      {"\x1b[1;31m\x1b[mA", 'A', 0, 0, "A...../"},
      {"\x1b(A", 27, 0, 0, " (A.../"},
      {"\x1b[1", 0, 0, 0, "....../"},
      {"\x1b[99999999999999mA", 'A', 0, 0, "A...../"},
  };
  for (const Case& c : cases) {
    ScreenBuffer s;
    s.resize(6, 1);
    s.clear();
    std::string t = c.text;
    TextStyle style;
    style.paint_flags = kPaintEscapes;
    draw_text(s, TextSource{t.data(), u32(t.size()), 1, nullptr}, 0, 0, Rect{0, 0, 6, 1}, style);
    EXPECT_EQ(rows_of(s), c.rows) << c.text + 1;
    EXPECT_EQ(s.at(0, 0).code_point, c.cp) << c.text + 1;
    EXPECT_EQ(s.at(0, 0).foreground, c.fg) << c.text + 1;
    EXPECT_EQ(s.at(0, 0).attributes & ~kAttrEscapes, c.attributes) << c.text + 1;
  }
}

TEST(ViewTextLayout, EscapesAreTextWithoutTheFlag) {
  ScreenBuffer s;
  s.resize(6, 1);
  s.clear();
  std::string t = "\x1b[1mA";
  draw_text(s, TextSource{t.data(), u32(t.size()), 1, nullptr}, 0, 0, Rect{0, 0, 6, 1}, TextStyle{});
  EXPECT_EQ(rows_of(s), " [1mA./");
}

TEST(ViewTextLayout, StyledCellsBringTheirColours) {
  ScreenBuffer s;
  s.resize(3, 1);
  s.clear();
  s.fill_rect(0, 0, 3, 1, colour_256(4));
  ScreenCell cells[2] = {{'x', colour_256(9), colour_256(1), kAttrBold}, {'y', colour_256(8), colour_256(2), 0}};
  TextSource text;
  text.styled = cells;
  text.length = 2;
  TextStyle style;
  style.paint_flags = kAttrUnderline;
  draw_text(s, text, 0, 0, Rect{0, 0, 3, 1}, style);
  EXPECT_EQ(s.at(0, 0).background, colour_256(9));
  EXPECT_EQ(s.at(0, 0).attributes, kAttrBold | kAttrUnderline);
  EXPECT_EQ(s.at(1, 0).foreground, colour_256(2));
  EXPECT_EQ(s.at(2, 0).background, colour_256(4));
  EXPECT_EQ(s.at(2, 0).code_point, u32(' '));
}

TEST(ViewTextLayout, AlignAndMeasure) {
  std::u32string t = U"ab\n\u4e2d\u4e2d";
  TextSource text{t.data(), u32(t.size()), 4, nullptr};
  EXPECT_EQ(measure_lines(text).width, 4);
  EXPECT_EQ(measure_lines(text).lines, 2);
  Rect r = align_text(text, 9, 6, kParaCenter | kParaMiddle);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 6);
  EXPECT_EQ(r.bottom, 4);
  r = align_text(text, 9, 6, kParaRight | kParaBottom);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 4);
  r = align_text(text, 3, 1, kParaCenter | kParaMiddle);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  u32 taken;
  i32 lines;
  std::u32string w = U"ab\u4e2dc";
  EXPECT_EQ(measure_text(TextSource{w.data(), u32(w.size()), 4, nullptr}, 3, &taken, &lines), 2);
  EXPECT_EQ(taken, 2u);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(measure_text(TextSource{w.data(), u32(w.size()), 4, nullptr}, 10, &taken, &lines), 5);
  EXPECT_EQ(taken, 4u);
}

TEST(ViewScreenBuffer, ResizeReusesAndFillClips) {
  ScreenBuffer s;
  s.resize(4, 2);
  s.clear();
  s.at(0, 0).foreground = colour_16(3);
  s.fill_rect(-2, 1, 4, 9, colour_256(5));
  EXPECT_EQ(s.at(0, 1).background, colour_256(5));
  EXPECT_EQ(s.at(1, 1).code_point, u32(' '));
  EXPECT_EQ(s.at(2, 1).code_point, 0u);
  s.fill_rect(0, 0, 1, 1, colour_256(6));
  EXPECT_EQ(s.at(0, 0).foreground, colour_16(3));  // fill keeps the foreground
  s.resize(2, 2);
  EXPECT_EQ(s.width(), 2);
  s.clear();
  EXPECT_EQ(s.at(1, 1).background, 0u);
}

}  // namespace
}  // namespace zot::view

namespace zot::view {
namespace {

// R, G, B and transparency as a tuple's first four bytes give them.
u32 rgba(u32 r, u32 g, u32 b, u32 a = 0) { return r | g << 8 | b << 16 | a << 24; }

TEST(ViewColours, NearestPaletteEntry) {
  struct Case {
    u32 colour;
    u32 index;
  };
  const Case cases[] = {
      {rgba(0, 0, 0), 16},
      {rgba(255, 255, 255), 231},  // the cube's white is nearer than grey 255 (238)
      {rgba(255, 0, 0), 196},      {rgba(0, 0, 255), 21},      {rgba(128, 128, 128), 244},
      {rgba(95, 135, 175), 67},    {rgba(100, 100, 100), 241}, {rgba(47, 48, 114), 238},  // the cube's 23 is farther than grey 68
      {rgba(4, 4, 4), 232},  // a tie goes to the grey ramp: as far from the cube's 0 as from grey 8
      {rgba(10, 20, 200, 254), 20},
  };
  for (const Case& c : cases) EXPECT_EQ(rgb_to_palette(c.colour), colour_256(c.index)) << std::hex << c.colour;
  EXPECT_EQ(rgb_to_palette(rgba(10, 20, 30, 255)), kColourDefault);
  EXPECT_EQ(palette_rgb(9), 0xFF0000u);
  EXPECT_EQ(palette_rgb(67), 0x5F87AFu);
  EXPECT_EQ(palette_rgb(255), 0xEEEEEEu);
}

}  // namespace
}  // namespace zot::view
