// The Draw dialect on character cells: what each command lays into the cells
// and their colours, the face's origin and clip, the grammar's errors and
// the cycle guard, silent mode, and a Draw error while the event loop paints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/object.h"
#include "runtime/output.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"
#include "tests/unit/view_sink.h"
#include "view/colours.h"
#include "view/draw.h"
#include "view/event_loop.h"
#include "view/face_painter.h"
#include "view/timers.h"
#include "view/windows.h"

namespace zot::view {
namespace {

constexpr i32 kWidth = 24, kHeight = 12;

// Packs the three channels into one word with red in the low byte and blue in bits 16 to 23, then
// maps it through rgb_to_palette. The tests compare cell colours with this result; for example, 0,
// 0, 255 becomes 0xFF0000 before the mapping.
u32 colour_of(u32 r, u32 g, u32 b) { return rgb_to_palette(r | g << 8 | b << 16); }

// A cell as one character: "." untouched, the outline characters as they
// are, a space for a space.
std::string cell_text(const ScreenCell& c) {
  // A code point of 0 marks a cell nothing wrote to, so it reads differently from a written space.
  if (c.code_point == 0) return ".";
  std::string out;
  u32 cp = c.code_point;
  // Encodes the code point as UTF-8 so that the row strings can be compared with literals such as
  // "┌────┐". The box and block characters here take three bytes; for example, 0x250C becomes E2
  // 94 8C.
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

// The outcome of one paint: the screen it drew into, and the error code, which stays -1 when the
// run raised nothing.
struct Painted {
  ScreenBuffer screen;
  int error = -1;
  // Gives one string per row from from_row, each holding width cells from from_column through
  // cell_text. A string's byte length can therefore exceed width when it holds outline characters.
  std::vector<std::string> rows(i32 from_row, i32 count, i32 from_column, i32 width) const {
    std::vector<std::string> out;
    for (i32 r = from_row; r < from_row + count; r++) {
      std::string line;
      for (i32 c = from_column; c < from_column + width; c++) line += cell_text(screen.at(c, r));
      out.push_back(line);
    }
    return out;
  }
  // The background of each cell: "." default, "B" the colour, "?" another.
  std::vector<std::string> backgrounds(u32 colour) const {
    std::vector<std::string> out;
    for (i32 r = 0; r < screen.height(); r++) {
      std::string line;
      for (i32 c = 0; c < screen.width(); c++) {
        u32 bg = screen.at(c, r).background;
        line += bg == kColourDefault ? '.' : bg == colour ? 'B' : '?';
      }
      out.push_back(line);
    }
    return out;
  }
  // The smallest box of the cells that were written: left, top, width, height.
  Rect written() const {
    // Starts at the screen's far corner with right and bottom at -1, so the first written cell
    // sets all four edges; right and bottom are exclusive. If only cell 3,2 is written, the result
    // is {3, 2, 4, 3}.
    Rect r{kWidth, kHeight, -1, -1};
    for (i32 y = 0; y < screen.height(); y++)
      for (i32 x = 0; x < screen.width(); x++)
        if (screen.at(x, y).code_point != 0) {
          r.left = std::min(r.left, x), r.top = std::min(r.top, y);
          r.right = std::max(r.right, x + 1), r.bottom = std::max(r.bottom, y + 1);
        }
    return r;
  }
  // No written cell leaves right at its starting -1.
  bool empty() const { return written().right < 0; }
};

// Runs the Draw source in a face drawn at x, y and clipped to clip.
Painted paint(const std::string& source, i32 x = 0, i32 y = 0, Rect clip = Rect{0, 0, kWidth, kHeight}) {
  // Each paint gets a fresh cleared screen of kWidth by kHeight cells, so cells from an earlier
  // paint can never show up in written() or rows().
  Painted p;
  p.screen.resize(kWidth, kHeight);
  p.screen.clear();
  Cell block = test::load(source);
  // Whatever the Draw run raises is turned into a code here; a run that raises nothing leaves
  // p.error at -1, which the tests check for success.
  p.error = test::error_code_of([&] {
    Rooted held = block;
    test::CollectingOn collecting;
    // The face's origin x, y shifts every command's coordinates, and clip bounds the cells they
    // may touch, both in screen cells.
    DrawContext ctx;
    ctx.screen = &p.screen;
    ctx.x = x;
    ctx.y = y;
    ctx.clip = clip;
    run_draw(ctx, &held, true);
  });
  return p;
}

// The code a Draw grammar error carries, compared against Painted::error.
int invalid() { return error_code(Err::ScriptDrawInvalid); }

class ViewDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensure_runtime();
    // Binds the routine with its spec and then gives it the name draw-image; img is the 4x2 image
    // the Grammar and error tables draw into.
    test::bind_routine("tui-draw-image", "image [image!] commands [block!]");
    test::run("draw-image: :tui-draw-image");
    test::run("img: make image! 4x2");
  }
  // Turns silent mode back off, so a test that set it cannot change how later tests report Draw
  // errors.
  void TearDown() override { test::run("system/view/silent?: false"); }
};

TEST_F(ViewDraw, BoxFillAndOutline) {
  // With the pen off, a box without a fill draws nothing.
  Painted off = paint("pen off box 0x0 5x3");
  EXPECT_EQ(off.error, -1);
  EXPECT_TRUE(off.empty());
  Painted blue = paint("fill-pen 0.0.255 box 0x0 5x3");
  // Both corners are inclusive: 0x0 to 5x3 covers columns 0 to 5 and rows 0 to 3, which gives six
  // by four cells.
  EXPECT_EQ(blue.rows(0, 5, 0, 7), (std::vector<std::string>{"┌────┐.", "│    │.", "│    │.", "└────┘.", "......."}));
  const u32 b = colour_of(0, 0, 255);
  // The fill's background also lies under the outline cells, so the whole box is blue and only
  // column 6 is left default.
  EXPECT_EQ(blue.backgrounds(b)[0].substr(0, 7), "BBBBBB.");
  EXPECT_EQ(blue.backgrounds(b)[3].substr(0, 7), "BBBBBB.");
  EXPECT_EQ(blue.backgrounds(b)[4].substr(0, 7), ".......");
  EXPECT_EQ(blue.screen.at(0, 0).foreground, kColourDefault);
  // Corners in either order; the pen's colour on the outline; a radius is read.
  Painted red = paint("pen 255.0.0 box 3x2 1x1 2");
  // Swapped corners 3x2 and 1x1 give the same box as 1x1 to 3x2, and the trailing 2 is taken
  // without error.
  EXPECT_EQ(red.rows(1, 2, 1, 3), (std::vector<std::string>{"┌─┐", "└─┘"}));
  EXPECT_EQ(red.screen.at(1, 1).foreground, colour_of(255, 0, 0));
  EXPECT_EQ(red.screen.at(1, 1).background, kColourDefault);
  // A fill alone, the pen off.
  Painted fill = paint("pen off fill-pen 0.0.255 box 1x1 2x1");
  // Spaces, rather than untouched cells, mark the filled columns 1 and 2 of row 1.
  EXPECT_EQ(fill.rows(1, 1, 0, 4), (std::vector<std::string>{".  ."}));
}

TEST_F(ViewDraw, FaceOriginAndClip) {
  // A face at column 10, row 2 whose clip is 5 x 3 cells.
  const Rect clip{10, 2, 15, 5};
  Painted box = paint("fill-pen 0.0.255 box -1x-1 2x1", 10, 2, clip);
  // Offset by the face, the box runs from column 9, row 1 to column 12, row 3. The clip cuts away
  // its left column and top row, leaving only the lower right part of the outline.
  EXPECT_EQ(box.rows(2, 2, 10, 4), (std::vector<std::string>{"  │.", "──┘."}));
  EXPECT_EQ(box.written().left, 10);
  EXPECT_EQ(box.written().top, 2);
  // Lines, triangles, circles and ellipses follow the face and its clip too.
  for (const char* source : {"line 0x0 30x0", "triangle 0x0 30x0 0x30", "circle 2x0 1", "ellipse -5x-5 12x8",
                             "fill-pen 1.2.3 circle 2x1 1000"}) {
    Painted p = paint(source, 10, 2, clip);
    EXPECT_EQ(p.error, -1) << source;
    const Rect w = p.written();
    EXPECT_GE(w.left, 10) << source;
    EXPECT_GE(w.top, 2) << source;
    EXPECT_LE(w.right, 15) << source;
    EXPECT_LE(w.bottom, 5) << source;
    EXPECT_FALSE(p.empty()) << source;
  }
  Painted line = paint("line 0x0 30x0", 10, 2, clip);
  // The line from column 10 to 40 is cut at the clip's right edge, column 14, so columns 9 and 15
  // stay untouched.
  EXPECT_EQ(line.rows(2, 1, 9, 7), (std::vector<std::string>{".█████."}));
  // Text at 1x0 in a face at column 10 starts at column 11.
  Painted text = paint("text 1x0 \"ab\"", 10, 2, clip);
  EXPECT_EQ(text.rows(2, 1, 9, 5), (std::vector<std::string>{"..ab."}));
  // Shapes far off, or enormous, cost no more than the clip: nothing hangs.
  Painted far = paint("fill-pen 1.2.3 line -2000000000x-5 2000000000x5 triangle -2000000000x0 0x2000000000 "
                      "2000000000x-2000000000 circle 0x0 2000000000 ellipse -999999x-999999 1999999x1999999 "
                      "box -2147483648x-2147483648 2147483647x2147483647 text 2147483647x2147483647 \"x\"",
                      10, 2, clip);
  EXPECT_EQ(far.error, -1);
}

TEST_F(ViewDraw, Lines) {
  // Both ends are drawn, in the pen's colour even with the pen off.
  Painted p = paint("pen 0.255.0 pen off line 0x0 3x3 5x3 5x1");
  // The three joined segments are the diagonal from 0,0 to 3,3, then row 3 to column 5, then
  // column 5 back up to row 1.
  EXPECT_EQ(p.rows(0, 4, 0, 7),
            (std::vector<std::string>{"█......", ".█...█.", "..█..█.", "...███."}));
  EXPECT_EQ(p.screen.at(0, 0).foreground, colour_of(0, 255, 0));
  // A shallow line steps once it is half way to the next row.
  Painted shallow = paint("line 0x0 5x1");
  // From 0x0 to 5x1, y is 0.4 at column 2 and 0.6 at column 3, so the step to row 1 falls between
  // them.
  EXPECT_EQ(shallow.rows(0, 2, 0, 6), (std::vector<std::string>{"███...", "...███"}));
  // Backward lines are the same cells.
  Painted backward = paint("line 3x3 0x0");
  EXPECT_EQ(backward.rows(0, 4, 0, 4), (std::vector<std::string>{"█...", ".█..", "..█.", "...█"}));
  // Fractional points are taken down to whole cells: 0.9 gives column 0 and 2.7 gives column 2, so
  // columns 0 to 2 are drawn.
  Painted point2d = paint("line (0.9, 0.2) (2.7, 0.0)");
  EXPECT_EQ(point2d.rows(0, 1, 0, 4), (std::vector<std::string>{"███."}));
}

TEST_F(ViewDraw, Triangles) {
  Painted p = paint("fill-pen 0.0.255 pen off triangle 0x0 4x4 0x4");
  const u32 b = colour_of(0, 0, 255);
  // The lowest vertex's row is not filled.
  const std::vector<std::string> bg = p.backgrounds(b);
  EXPECT_EQ(bg[0].substr(0, 6), "B.....");
  EXPECT_EQ(bg[1].substr(0, 6), "BB....");
  EXPECT_EQ(bg[3].substr(0, 6), "BBBB..");
  EXPECT_EQ(bg[4].substr(0, 6), "......");
  Painted outline = paint("triangle 0x0 4x4 0x4");
  EXPECT_EQ(outline.rows(0, 5, 0, 6),
            (std::vector<std::string>{"█.....", "██....", "█.█...", "█..█..", "█████."}));
}

TEST_F(ViewDraw, CirclesAndEllipses) {
  // Radius 3 at 10x5: 13 columns (radius 6 across) by 7 rows.
  for (const char* source : {"circle 10x5 3", "circle 10x5 3.0", "circle 10x5 1 3", "circle (10.5, 5.9) 3.9"}) {
    Painted p = paint(source);
    const Rect w = p.written();
    EXPECT_EQ(w.left, 4) << source;
    EXPECT_EQ(w.top, 2) << source;
    EXPECT_EQ(w.width(), 13) << source;
    EXPECT_EQ(w.height(), 7) << source;
  }
  // A zero or negative radius is no error; it simply draws no cells.
  EXPECT_TRUE(paint("circle 10x5 0").empty());
  EXPECT_TRUE(paint("circle 10x5 -2").empty());
  Painted small = paint("circle 3x1 1");
  // A radius of 1 spans columns 1 to 5 and rows 0 to 2; the middle row has only the two side
  // cells.
  EXPECT_EQ(small.rows(0, 3, 0, 7), (std::vector<std::string>{"..███..", ".█...█.", "..███.."}));
  // Filled: the outline over spaces on the fill.
  Painted filled = paint("fill-pen 0.0.255 circle 3x1 1");
  EXPECT_EQ(filled.rows(1, 1, 0, 7), (std::vector<std::string>{".█   █."}));
  // The fill covers columns 1 to 5 of the middle row, the outline cells included.
  EXPECT_EQ(filled.backgrounds(colour_of(0, 0, 255))[1].substr(0, 8), ".BBBBB..");
  // An ellipse from its top-left corner and size.
  Painted e = paint("ellipse 1x1 6x2");
  const Rect w = e.written();
  EXPECT_EQ(w.left, 1);
  EXPECT_EQ(w.top, 1);
  EXPECT_EQ(w.width(), 7);
  EXPECT_EQ(w.height(), 3);
  EXPECT_TRUE(paint("ellipse 1x1 0x4").empty());
}

TEST_F(ViewDraw, TextColoursWrapAndEscapes) {
  const Rect clip{0, 0, 4, 3};
  // The clip is four columns wide, so text starting at column 1 fits three characters per row. The
  // rest continues on the next row at the same starting column.
  Painted wrapped = paint("text 1x0 \"abcdef\"", 0, 0, clip);
  EXPECT_EQ(wrapped.rows(0, 3, 0, 5), (std::vector<std::string>{".abc.", ".def.", "....."}));
  // The escape sequence takes no cell; its bold attribute goes onto the next character, b.
  Painted escaped = paint("text 0x0 \"a^[[1mb\"");
  EXPECT_EQ(escaped.rows(0, 1, 0, 3), (std::vector<std::string>{"ab."}));
  EXPECT_NE(escaped.screen.at(1, 0).attributes & kAttrBold, 0u);
  // The pen's colour, the default once it is off, and a font's colour over both.
  EXPECT_EQ(paint("pen 255.0.0 text 0x0 \"a\"").screen.at(0, 0).foreground, colour_of(255, 0, 0));
  EXPECT_EQ(paint("pen 255.0.0 pen off text 0x0 \"a\"").screen.at(0, 0).foreground, kColourDefault);
  test::run("fnt: make object! [name: none size: none style: none angle: 0 color: 0.255.0]");
  // A font's colour wins over the pen even after pen off.
  EXPECT_EQ(paint("font fnt pen 255.0.0 pen off text 0x0 \"a\"").screen.at(0, 0).foreground, colour_of(0, 255, 0));
  test::run("plain: make object! [color: none]");
  // A later font whose colour is none removes that override, so the pen's red applies again.
  EXPECT_EQ(paint("font fnt font plain pen 255.0.0 text 0x0 \"a\"").screen.at(0, 0).foreground,
            colour_of(255, 0, 0));
  // A string from its index; a rich-text face without a widget shows its text.
  EXPECT_EQ(paint("text 0x0 next \"xy\"").error, invalid());
  test::run("msg: next \"xyz\" rt: make object! [type: 'rich-text text: \"hi\"]");
  EXPECT_EQ(paint("text 0x0 msg text 0x1 rt").rows(0, 2, 0, 3), (std::vector<std::string>{"yz.", "hi."}));
}

TEST_F(ViewDraw, WordsAndNestedBlocks) {
  test::run("blue-ish: 0.0.200 corner: 3x2 inner: [line 0x0 0x1]");
  // Words resolve to their values, and nested blocks and push run in order. The fill-pen comes
  // after the box, so the box stays unfilled, and the inner line overwrites column 0 of the
  // outline.
  Painted p = paint("pen blue-ish box 0x0 corner [fill-pen 1.1.1 [push inner]]");
  EXPECT_EQ(p.error, -1);
  EXPECT_EQ(p.screen.at(0, 0).foreground, colour_of(0, 0, 200));
  EXPECT_EQ(p.rows(0, 3, 0, 4), (std::vector<std::string>{"█──┐", "█..│", "└──┘"}));
  // Transformations run their blocks with the same pen, and change nothing.
  Painted t = paint("rotate 30 [translate 5x5 [scale 2 50% [skew 1 [transform 1x1 45 2 2 3x3 [line 0x0 1x0]]]]]");
  EXPECT_EQ(t.rows(0, 1, 0, 3), (std::vector<std::string>{"██."}));
}

// Every command's forms: a table of blocks, checked through draw-image.
TEST_F(ViewDraw, Grammar) {
  // pic is the image used by the bitmap and image forms, and fnt is a font whose colour is none.
  // Each case pairs a source with its expected result: none on success, or the molded draw-invalid
  // error.
  test::run("pic: make image! 2x2 fnt: make object! [color: none]");
  const std::string ok = "none";
  const std::string bad = test::err(Err::ScriptDrawInvalid);
  const test::Case cases[] = {
      {"draw-image img []", ok},
      {"draw-image img [pen red fill-pen 1.2.3 pen off fill-pen off]", ok},
      {"draw-image img [pen linear red 0 blue 1 pad fill-pen radial 0x0 0 10 red blue repeat]", ok},
      {"draw-image img [fill-pen diamond 1x1 red green blue reflect pen linear red]", ok},
      {"draw-image img [pen pattern 4x4 [line 0x0 1x1] fill-pen pattern 2x2 0x0 2x2 flip-x [box 0x0 1x1]]", ok},
      {"draw-image img [pen bitmap pic fill-pen bitmap pic 0x0 2x2 tile pen bitmap pic clamp]", ok},
      {"draw-image img [box 0x0 1x1 box (0.5, 0.5) 2x2 4 box 0x0 1x1 2.5]", ok},
      {"draw-image img [line-width 2 line-width 0.5 line-join round line-cap square anti-alias off]", ok},
      {"draw-image img [line-pattern red 2 3 line-pattern off]", ok},
      {"draw-image img [triangle 0x0 1x1 0x1 polygon 0x0 1x0 1x1 0x1 circle 1x1 2 circle 1x1 2 3]", ok},
      {"draw-image img [ellipse 0x0 3x3 font fnt text 0x0 \"a\" text (1.5, 1) \"b\"]", ok},
      {"draw-image img [arc 5x5 3x3 0 90 arc 5x5 3x3 0 90 closed curve 0x0 1x1 2x0 curve 0x0 1x1 2x0 3x1]", ok},
      {"draw-image img [spline 0x0 1x1 spline 0x0 1x1 2x2 closed]", ok},
      {"draw-image img [image pic image pic 0x0 image pic 0x0 2x2 3x3 4x4 image pic 0x0 255.0.255 border]", ok},
      {"draw-image img [image pic crop 0x0 1x1 image pic 1x1 red crop 0x0 1x1]", ok},
      {"draw-image img [shadow off shadow 1x1 shadow 1x1 2 shadow 1x1 2 3 black inset shadow 2x2 red]", ok},
      {"draw-image img [clip 0x0 5x5 clip 0x0 5x5 intersect clip 0x0 5x5 [box 0x0 1x1] clip [move 0x0] union]",
       ok},
      {"draw-image img [shape [move 0x0 line 1x1 2x2 hline 3 vline 4 arc 5x5 1 2 3 sweep large close]]", ok},
      {"draw-image img [shape ['move 0x0 'line 1x1 'hline 3 'curv 1x1 2x2 'qcurv 1x1 curve 1x1 2x2 3x3]]", ok},
      {"draw-image img [shape [qcurve 1x1 2x2 arc 1x1 1 2 3 large [close] here: close]]", ok},
      {"draw-image img [rotate 30 rotate pen 30 2x2 rotate fill-pen 10 [box 0x0 1x1]]", ok},
      {"draw-image img [scale 2 3 scale 50% 1.5 2x2 [] translate 2x2 translate pen 1x1 [box 0x0 1x1]]", ok},
      {"draw-image img [skew 1 skew 1 2 skew fill-pen 1 2 3x3 [line 0x0 1x1]]", ok},
      {"draw-image img [transform 45 2 2 3x3 transform pen 1x1 45 200% 2 3x3 [box 0x0 1x1]]", ok},
      {"draw-image img [push [pen red] matrix [1 0 0 1 0 0] matrix pen [1 0 0 1 0.5 0]]", ok},
      {"draw-image img [reset-matrix reset-matrix pen invert-matrix fill-pen invert-matrix]", ok},
      {"draw-image img [line 0x0 1x1 line 0x0 1x1 2x0 3x3 [[line 0x0 1x0]]]", ok},
      {"draw-image make image! 0x0 [no such commands]", ok},
      // Errors.
      {"draw-image img [pen]", bad},
      {"draw-image img [pen 12]", bad},
      {"draw-image img [pen no-such-colour]", bad},
      {"draw-image img [pen linear 0 1 pad]", bad},
      {"draw-image img [pen pattern 4x4]", bad},
      {"draw-image img [pen pattern 4x4 [bad]]", bad},
      {"draw-image img [fill-pen bitmap 3]", bad},
      {"draw-image img [box 0x0]", bad},
      {"draw-image img [box 0x0 \"a\"]", bad},
      {"draw-image img [line-width red]", bad},
      {"draw-image img [line-join 2]", bad},
      {"draw-image img [line-cap box 0x0 1x1]", bad},
      {"draw-image img [line-pattern]", bad},
      {"draw-image img [triangle 0x0 1x1]", bad},
      {"draw-image img [polygon 0x0 1x1]", bad},
      {"draw-image img [circle 1x1]", bad},
      {"draw-image img [circle 1 1x1]", bad},
      {"draw-image img [ellipse 0x0 3]", bad},
      {"draw-image img [anti-alias 1]", bad},
      {"draw-image img [font 1]", bad},
      {"draw-image img [text \"a\"]", bad},
      {"draw-image img [text 0x0 3]", bad},
      {"draw-image img [arc 5x5 3x3 0]", bad},
      {"draw-image img [curve 0x0 1x1]", bad},
      {"draw-image img [curve 0x0 1x1 2x2 3x3 4x4]", bad},
      {"draw-image img [spline 0x0]", bad},
      {"draw-image img [image]", bad},
      {"draw-image img [image pic crop 0x0]", bad},
      {"draw-image img [shadow]", bad},
      {"draw-image img [shadow 1x1 1.5]", bad},
      {"draw-image img [clip 0x0]", bad},
      {"draw-image img [clip [box 0x0 1x1]]", bad},
      {"draw-image img [shape]", bad},
      {"draw-image img [shape [move]]", bad},
      {"draw-image img [shape [hline 1x1]]", bad},
      {"draw-image img [shape [arc 1x1 1 2]]", bad},
      {"draw-image img [shape [curve 1x1 2x2]]", bad},
      {"draw-image img [shape [pen red]]", bad},
      {"draw-image img [shape [3]]", bad},
      {"draw-image img [rotate]", bad},
      {"draw-image img [rotate pen]", bad},
      {"draw-image img [scale 2]", bad},
      {"draw-image img [translate 3]", bad},
      {"draw-image img [skew 2x2]", bad},
      {"draw-image img [transform 45 2 2]", bad},
      {"draw-image img [push]", bad},
      {"draw-image img [push 3]", bad},
      {"draw-image img [matrix [1 0 0 1 0]]", bad},
      {"draw-image img [matrix [1 0 0 1 0 a]]", bad},
      {"draw-image img [matrix]", bad},
      {"draw-image img [line 1x1]", bad},
      {"draw-image img [line]", bad},
      {"draw-image img [no-such-command]", bad},
      {"draw-image img [move 0x0]", bad},
      {"draw-image img ['line 0x0 1x1]", bad},
      {"draw-image img [3]", bad},
      {"draw-image img [\"text\"]", bad},
      {"draw-image img [(box 0x0 1x1)]", bad},
      {"draw-image img [box 0x0 1x1 [pen]]", bad},
  };
  ZOT_CHECK_TABLE(cases);
}

// arg1 of the error holds the rest of the block from the offending value, and e/id names the
// error.
TEST_F(ViewDraw, ErrorsShowTheOffendingValue) {
  const test::Case cases[] = {
      {"e: try [draw-image img [pen red box 0x0 foo 3]] e/arg1", "[foo 3]"},
      {"e: try [draw-image img [pen red [box 0x0 1x1 \"x\"]]] e/arg1", "[\"x\"]"},
      // Missing arguments at the end: the command that lacks them.
      {"e: try [draw-image img [pen red line 1x1]] e/arg1", "[line 1x1]"},
      {"e: try [draw-image img [matrix [1 2]]] e/arg1", "[[1 2]]"},
      {"e: try [draw-image img [curve 0x0 1x1 2x2 3x3 4x4 5x5]] e/arg1", "[4x4 5x5]"},
      {"e: try [draw-image img [nope]] e/id", "draw-invalid"},
  };
  ZOT_CHECK_TABLE(cases);
}

// A set-word inside the block is set to the position just after it. In [pen red here: box 0x0
// 1x1], here is at index 4, on box; inside shape, m is at move.
TEST_F(ViewDraw, SetWordsAreSetToThePosition) {
  const test::Case cases[] = {
      {"b: [pen red here: box 0x0 1x1] draw-image img b reduce [index? here first here]", "[4 box]"},
      {"draw-image img [s: shape [m: move 0x0 close]] reduce [index? s index? m mold first m]",
       "[2 2 \"move\"]"},
      {"draw-image img [at-end:] tail? at-end", "true"},
  };
  ZOT_CHECK_TABLE(cases);
}

TEST_F(ViewDraw, BlocksWithinThemselves) {
  const std::string inf = test::err(Err::ScriptDrawInfinite);
  // A block is rejected when it contains itself, either directly or through another block, a shape
  // or a pattern. The same empty block appearing three times side by side is fine, and gives none.
  const test::Case cases[] = {
      {"b: copy [pen red] append/only b b draw-image img b", inf},
      {"a: copy [pen red] b: reduce [a] append/only a b draw-image img a", inf},
      {"s: copy [move 0x0] append/only s s draw-image img compose/only [shape (s)]", inf},
      {"p: copy [line 0x0 1x1] append p [pen pattern 2x2] append/only p p draw-image img p", inf},
      {"b: copy [] draw-image img reduce [b b b]", "none"},
      // Deep nesting ends in the language's error, not a crash.
      {"b: c: copy [] loop 1200 [append/only c c: copy []] error? try [draw-image img b]", "true"},
      {"e: try [b: copy [] append/only b b draw-image img b] e/id", "draw-infinite"},
  };
  ZOT_CHECK_TABLE(cases);
  // The cells of a run are painted up to the error.
  Painted p = paint("pen red box 0x0 1x1 bad");
  EXPECT_EQ(p.error, invalid());
  EXPECT_FALSE(p.empty());
}

TEST_F(ViewDraw, SilentModePrintsAndStops) {
  // The sink is a lambda without captures, so the buffer it appends to is a static local rather
  // than a captured variable.
  static std::string printed;
  printed.clear();
  output::set_sink([](const char* b, std::size_t n) { printed.append(b, n); });
  // In silent mode a Draw error is printed and the run stops instead of raising: draw-image
  // returns none, and paint reports -1.
  test::run("system/view/silent?: true");
  EXPECT_EQ(test::run("draw-image img [pen red bad 1]"), "none");
  Painted p = paint("pen red box 0x0 1x1 bad line 0x3 3x3");
  // Flushes the output before the printed text is searched, then detaches the sink so later tests
  // do not write to this buffer.
  output::flush();
  output::set_sink(nullptr);
  EXPECT_EQ(p.error, -1);
  EXPECT_FALSE(p.empty());
  EXPECT_EQ(p.screen.at(0, 3).code_point, 0u);  // the run stopped at the error
  EXPECT_NE(printed.find("DRAW - invalid input at: [bad 1]"), std::string::npos) << printed;
  EXPECT_NE(printed.find("DRAW - invalid input at: [bad line 0x3 3x3]"), std::string::npos) << printed;
}

// A face whose Draw block the painter runs, in a window of the backend.
class ViewDrawFace : public ViewDraw {
 protected:
  void SetUp() override {
    ViewDraw::SetUp();
    // Every face reports draw = true, so the painter runs the face's draw facet.
    set_face_look([](Widget*, FaceLook* look) {
      look->draw = true;
      return true;
    });
    window = make_widget(nullptr);
    set_widget_size(window, 8, 4);
    make_window(window);
    window->render = default_render;  // the window's own face is painted here
    activate_window(window, nullptr);
    // The display's screen has the same 8 by 4 size as the window, so redraw paints into cells the
    // test can read.
    display().screen.resize(8, 4);
  }
  void TearDown() override {
    free_widget(window);
    reset_backend();
    // Resets the display to its default and removes the face-look hook before the base TearDown
    // turns silent mode off.
    display() = Display{};
    set_face_look(nullptr);
    ViewDraw::TearDown();
  }
  void face_with(const char* draw) {
    // Builds a base face with the given draw facet, then copies the value of the word face into
    // the window, so the painter draws that object.
    test::run(std::string("face: make object! [type: 'base draw: ") + draw + "]");
    Cell w = word::load("face");
    window->face = *context::get(&w);
  }
  view_test::SinkScope sink_;
  Widget* window = nullptr;
};

TEST_F(ViewDrawFace, TheDrawFacetIsPainted) {
  face_with("[fill-pen 0.0.255 box 0x0 2x1]");
  // The redraw is requested first, so redraw() paints the window into display().screen.
  display().redraw_requested = true;
  redraw();
  const ScreenBuffer& s = display().screen;
  // 0x250C is the box's top-left corner, and 0x2500 is the bottom edge of the 2x1 box on row 1.
  EXPECT_EQ(s.at(0, 0).code_point, 0x250Cu);
  EXPECT_EQ(s.at(1, 1).code_point, 0x2500u);
  EXPECT_EQ(s.at(1, 1).background, colour_of(0, 0, 255));
  // A facet that is no block draws nothing.
  face_with("\"box 0x0 1x1\"");
  display().redraw_requested = true;
  redraw();
  // With a string as the facet, cell 0,0 holds only the face's painted space, not a corner.
  EXPECT_EQ(s.at(0, 0).code_point, ' ');
}

TEST_F(ViewDrawFace, SilentModeKeepsTheLoopGoing) {
  static std::string printed;
  printed.clear();
  output::set_sink([](const char* b, std::size_t n) { printed.append(b, n); });
  test::run("system/view/silent?: true");
  face_with("[pen red box 0x0 1x1 oops]");
  // render_face is called directly, so a Draw error in silent mode must neither raise nor stop the
  // cells drawn before oops.
  int code = test::error_code_of([] {
    display().redraw_requested = true;
    Canvas canvas{display().screen};
    render_face(canvas, 0, 0, active_window()->widget, kPaintEscapes);
  });
  output::flush();
  output::set_sink(nullptr);
  EXPECT_EQ(code, -1);
  EXPECT_NE(printed.find("DRAW - invalid input at: [oops]"), std::string::npos) << printed;
  EXPECT_EQ(display().screen.at(0, 0).code_point, 0x250Cu);
}

// Counts the timer's calls; the second call posts a quit, so the loop makes at least one paint
// pass first.
int g_passes;
void quit_after_two(Widget*) {
  if (++g_passes == 2) loop::post_quit();
}

// A Draw error while the loop paints is the script's error: it leaves the
// loop (the terminal given back on the way) and reaches the script's try.
TEST_F(ViewDrawFace, AnErrorWhilePaintingLeavesTheLoop) {
  face_with("[pen red box 0x0 1x1 oops]");
  g_passes = 0;
  timers().add(window, 10, quit_after_two);
  // The Draw error raised while painting comes out of do_events itself, as the invalid-input code.
  int code = test::error_code_of([] {
    display().redraw_requested = true;
    loop::do_events(false);
  });
  timers().clear();
  EXPECT_EQ(code, invalid());
  // The loop depth is back to zero once the error has left it, so no loop is left counted as
  // running.
  EXPECT_EQ(loop::loop_depth(), 0);
}

}  // namespace
}  // namespace zot::view
