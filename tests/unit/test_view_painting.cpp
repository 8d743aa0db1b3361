// Painting into the screen buffer, and frames written to a terminal model
// that checks what each cell ends up showing: style changes, whole frames
// and changed cells, inline and full screen, the caret; text layout with
// wide characters, clipping, wrapping and face-text escapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/unicode.h"
#include "tests/unit/view_sink.h"
#include "tests/unit/view_terminal.h"
#include "view/colours.h"
#include "view/frame_writer.h"
#include "view/text_layout.h"
#include "view/tty.h"

namespace zot::view {
namespace {

using view_test::g_sink;
using view_test::g_writes;
using view_test::SinkScope;
using view_test::Terminal;

ScreenCell styled(u32 attributes, u32 fg = 0, u32 bg = 0) { return ScreenCell{0, bg, fg, attributes}; }

constexpr u32 kAllWritten = kAttrReverse | kAttrBold | kAttrDim | kAttrItalic | kAttrStrike | kAttrUnderline;

// Each change of style is one sequence, and leaves the terminal writing in
// the new style whatever the old one was; the same look needs none.
TEST(ViewFrameWriter, StyleChanges) {
  const ScreenCell styles[] = {
      styled(0),
      styled(kAttrDim),
      styled(kAttrBold),
      styled(kAttrBold | kAttrDim),
      styled(kAllWritten),
      styled(kAttrReverse | kAttrUnderline, colour_16(1), colour_16(16)),
      styled(0, colour_16(17), colour_16(10)),
      styled(kAttrItalic, colour_256(200), colour_256(16)),
      styled(kAttrStrike, colour_rgb(1, 2, 3), colour_rgb(255, 0, 128)),
      styled(kAttrBlink | kAttrHidden),  // kept in the cell, never written
  };
  for (const ScreenCell& from : styles) {
    for (const ScreenCell& to : styles) {
      std::string set, change;
      append_style_change(set, ScreenCell{}, from);
      append_style_change(change, from, to);
      Terminal t(4, 1);
      t.feed(set + change + "x");
      const auto& got = t.at(0, 0);
      const std::string shown = "from " + set + " by " + change;
      EXPECT_EQ(got.attributes, to.attributes & kAllWritten) << shown;
      EXPECT_EQ(got.foreground, to.foreground) << shown;
      EXPECT_EQ(got.background, to.background) << shown;
      const bool same_look = (from.attributes & kAllWritten) == (to.attributes & kAllWritten) &&
                             from.foreground == to.foreground && from.background == to.background;
      EXPECT_EQ(change.empty(), same_look);
      EXPECT_LE(std::count(change.begin(), change.end(), '\x1b'), 1) << shown;
    }
  }
  // The colour parameters by kind.
  std::string out;
  append_colour_parameter(out, colour_16(17), false);
  append_colour_parameter(out, colour_16(16), true);
  append_colour_parameter(out, colour_256(200), false);
  append_colour_parameter(out, colour_rgb(255, 0, 128), true);
  append_colour_parameter(out, kColourDefault, false);
  append_colour_parameter(out, colour_16(9), true);
  append_colour_parameter(out, 3u << 24, true);
  EXPECT_EQ(out, "9710638;5;20048;2;255;0;12839490");
}

ScreenBuffer text_screen(const std::vector<std::u32string>& rows) {
  ScreenBuffer s;
  s.resize(i32(rows[0].size()), i32(rows.size()));
  s.clear();
  for (std::size_t r = 0; r < rows.size(); r++)
    for (std::size_t c = 0; c < rows[r].size(); c++) s.at(i32(c), i32(r)).code_point = rows[r][c] == U'.' ? 0 : rows[r][c];
  return s;
}

// A frame and the terminal it is written to: each write_frame is fed to the
// terminal, which must then show the buffer.
struct Frames {
  Terminal term;
  FrameState state;
  std::string buffer;
  i32 top;  // the terminal's row the area begins on (inline)
  explicit Frames(bool full_screen, i32 columns = 8, i32 rows = 5, i32 top_row = 0)
      : term(columns, rows), top(full_screen ? 0 : top_row) {
    state.full_screen = full_screen;
    for (i32 r = 0; r < top; r++) term.feed("\r\n");
  }
  // The bytes of the frame; the terminal shows the buffer after them.
  std::string write(const ScreenBuffer& s) {
    g_sink.clear();
    write_frame(s, state, buffer);
    term.feed(g_sink);
    EXPECT_EQ(term.differs(s, top), "") << g_sink;
    EXPECT_FALSE(term.wrapped);
    return g_sink;
  }
};

TEST(ViewFrameWriter, TheFirstFrameIsWholeThenOnlyWhatChanged) {
  for (bool full_screen : {true, false}) {
    SCOPED_TRACE(full_screen ? "full screen" : "inline");
    SinkScope scope;
    Frames f(full_screen, 8, 5, 1);
    ScreenBuffer s = text_screen({U"abc.....", U"........", U"..xyz..."});
    s.at(1, 0).attributes = kAttrBold;
    s.at(0, 1).background = colour_256(21);
    std::string first = f.write(s);
    EXPECT_EQ(g_writes, 1);
    EXPECT_TRUE(f.state.painted_once);
    EXPECT_TRUE(f.buffer.empty());
    // One cell changes: a move and that cell, nothing of the rest.
    s.at(3, 2).code_point = 'Q';
    std::string second = f.write(s);
    EXPECT_NE(second.find('Q'), std::string::npos);
    EXPECT_EQ(second.find('x'), std::string::npos) << second;
    EXPECT_LT(second.size(), 12u) << second;
    // Nothing changed: nothing written, not even a move.
    EXPECT_EQ(f.write(s), "");
    EXPECT_EQ(g_writes, 2);
    // A cell's style alone changes.
    s.at(4, 2).attributes = kAttrUnderline;
    s.at(4, 2).foreground = colour_256(9);
    EXPECT_EQ(f.write(s).find('x'), std::string::npos);
    // A new size, or a repaint asked for (a resize), clears the area and
    // writes every cell again.
    const char* clear = full_screen ? "\x1b[J" : "\x1b[0J";
    f.state.repaint = true;
    std::string again = f.write(s);
    EXPECT_NE(again.find(clear), std::string::npos);
    EXPECT_NE(again.find("xQ"), std::string::npos);
    ScreenBuffer wider = text_screen({U"abc......", U"........."});
    EXPECT_NE(f.write(wider).find(clear), std::string::npos);
  }
}

// Unchanged runs between changed cells are crossed by moves or, when short
// and in the style in use, written again; every frame of a series of random
// changes leaves the terminal showing its buffer.
TEST(ViewFrameWriter, RandomChangesAlwaysShowTheBuffer) {
  const char32_t glyphs[] = {U' ', U'a', U'b', U'\u4e2d', U'\u00e9', 0};
  const u32 colours[] = {kColourDefault, colour_256(21), colour_16(1), colour_rgb(9, 8, 7)};
  const u32 attributes[] = {0, kAttrBold, kAttrDim | kAttrReverse, kAttrUnderline, kAttrMasked};
  for (bool full_screen : {true, false}) {
    SCOPED_TRACE(full_screen ? "full screen" : "inline");
    SinkScope scope;
    Frames f(full_screen, 12, 6, 2);
    ScreenBuffer s;
    s.resize(12, 4);
    s.clear();
    u32 seed = 12345;
    auto next = [&seed](u32 n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    for (int frame = 0; frame < 200; frame++) {
      for (int k = 0, changes = int(next(6)); k < changes; k++) {
        i32 c = i32(next(12)), r = i32(next(4));
        ScreenCell& cell = s.at(c, r);
        cell.code_point = glyphs[next(6)];
        cell.foreground = colours[next(4)];
        cell.background = colours[next(4)];
        cell.attributes = attributes[next(5)];
        // A wide character takes the cell after it, as text layout lays it.
        if (unicode::char_width(cell.code_point) == 2 && !(cell.attributes & kAttrMasked) && c + 1 < 12) {
          s.at(c + 1, r) = ScreenCell{0, cell.background, cell.foreground, kAttrContinuation};
        }
      }
      f.state.caret = frame % 3 == 0;
      f.state.caret_column = i32(next(12));
      f.state.caret_row = i32(next(4));
      f.write(s);
      if (f.state.caret) {
        EXPECT_EQ(f.term.cursor_column(), f.state.caret_column);
        EXPECT_EQ(f.term.cursor_row(), f.state.caret_row + f.top);
      }
    }
  }
}

TEST(ViewFrameWriter, CaretPlacesTheCursor) {
  SinkScope scope;
  Frames f(true, 3, 3);
  ScreenBuffer s = text_screen({U"abc", U"def", U"ghi"});
  f.state.caret = true;
  f.state.caret_column = 2;
  f.state.caret_row = 0;
  f.write(s);
  EXPECT_EQ(f.term.cursor_column(), 2);
  EXPECT_EQ(f.term.cursor_row(), 0);
  EXPECT_EQ(f.state.rows_up, 0);
  // The caret alone moves: only the cursor goes.
  f.state.caret_column = 0;
  f.state.caret_row = 2;
  std::string moved = f.write(s);
  EXPECT_EQ(moved.find_first_of("abcdefghi"), std::string::npos) << moved;
  EXPECT_EQ(f.term.cursor_column(), 0);
  EXPECT_EQ(f.term.cursor_row(), 2);
  EXPECT_EQ(f.state.rows_up, 2);
  EXPECT_EQ(f.write(s), "");
}

TEST(ViewFrameWriter, CellsAreWrittenSafely) {
  SinkScope scope;
  Frames f(true, 8, 2);
  ScreenBuffer s = text_screen({U"\x1b\x9b\u4e2d.\U0001F600...", U"pw......"});
  s.at(3, 0).attributes = kAttrContinuation;
  s.at(5, 0).attributes = kAttrContinuation;
  s.at(0, 1).attributes = s.at(1, 1).attributes = kAttrMasked;
  std::string bytes = f.write(s);
  // Control characters never reach the terminal.
  EXPECT_EQ(bytes.find('\x9b'), std::string::npos);
  EXPECT_EQ(f.term.line(0).substr(0, 2), "  ");
  EXPECT_EQ(f.term.line(1).substr(0, 2), "**");
  // A wide character painted over by a narrow one leaves its right half a
  // space, never a shift of the row.
  s.at(2, 0).code_point = 'n';
  f.write(s);
  EXPECT_EQ(f.term.line(0).substr(2, 2), "n ");
  EXPECT_EQ(f.term.at(4, 0).glyph, 0x1F600u);
}

// Foreign output over an inline area whose caret stands on its top row: the
// whole area is cleared, once; the next frame is written whole below.
TEST(ViewFrameWriter, ErasingAnAreaWithTheCaretOnItsTopRow) {
  SinkScope scope;
  Frames f(false, 4, 4, 1);
  ScreenBuffer s = text_screen({U"ab", U"cd"});
  f.state.caret = true;
  f.state.caret_column = 1;
  f.state.caret_row = 0;
  f.write(s);
  EXPECT_EQ(f.state.rows_up, 0);
  g_sink.clear();
  erase_inline_area(f.state, f.buffer);
  f.term.feed(g_sink);
  EXPECT_EQ(f.term.line(1), "    ");
  EXPECT_EQ(f.term.line(2), "    ");
  EXPECT_FALSE(f.state.painted_once);
  g_sink.clear();
  erase_inline_area(f.state, f.buffer);
  EXPECT_EQ(g_sink, "");
  EXPECT_NE(f.write(s).find("ab"), std::string::npos);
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
  for (i32 c = 0; c < 3; c++) EXPECT_TRUE(s.at(c, 0).attributes & kAttrMasked) << c;
  EXPECT_EQ(s.at(3, 0).code_point, 0u);
  Terminal term(4, 1);
  FrameState state;
  std::string out;
  build_frame(s, state, out);
  term.feed(out);
  EXPECT_EQ(term.line(0), "*** ");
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
