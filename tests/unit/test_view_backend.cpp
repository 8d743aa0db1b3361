// The View backend over faces made in Zot: the platform routines, widgets
// made, updated and destroyed from their faces, change bits, `rate` timers,
// images as cells, each kind of widget painted into the screen buffer and
// answering keys and clicks, the rich-text metrics, and events reaching
// system/view/awake.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "datatypes/context.h"
#include "datatypes/image.h"
#include "platform/terminal.h"
#include "runtime/collector.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"
#include "tests/unit/view_sink.h"
#include "view/backend_start.h"
#include "view/dispatch.h"
#include "view/event_loop.h"
#include "view/face_facets.h"
#include "view/frame_writer.h"
#include "view/gui_views.h"
#include "view/input_codes.h"
#include "view/pointer_router.h"
#include "view/timers.h"
#include "view/tty.h"
#include "view/widget_kinds.h"
#include "view/windows.h"

namespace zot::view {
namespace {

// Faces shown as `show` would: the widget made under the parent's, then the
// state block, then the pane's faces; the events that reach awake logged.
const char* const kFixture = R"(
shown: func [f parent /local h] [
	h: system/view/platform/make-view f parent
	f/state: reduce [h 0 none false]
	if block? f/pane [foreach c f/pane [c/parent: f shown c h]]
	h
]
events: copy []
done-on: copy []
; a live face's change goes to its widget at once, as `show` sends it
show: func [f] [system/view/platform/update-view f]
system/view/awake: func [event /local face] [
	face: event/face
	append events reduce [event/type either object? face [face/type] [none] either find [key key-down] event/type [event/key] [none]]
	either find done-on event/type ['done] [none]
]
)";

Cell global(const char* name) {
  Cell w = word::load(name);
  return *context::get(&w);
}

Widget* widget_named(const char* name) {
  Cell face = global(name);
  return face_widget(&face);
}

// The first n cells of a row of the screen; a space for empty cells.
std::string row(i32 r, i32 n) {
  const ScreenBuffer& s = display().screen;
  std::string out;
  for (i32 c = 0; c < n && c < s.width(); c++) {
    const ScreenCell& cell = s.at(c, r);
    if (cell.attributes & kAttrContinuation) continue;
    append_cell_text(out, cell.code_point ? cell.code_point : ' ');
  }
  return out;
}

class ViewBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensure_runtime();
    start_backend();
    install_hooks();
    test::run(kFixture);
  }
  void TearDown() override {
    test::run("if object? :win [system/view/platform/destroy-view win false] win: none");
    test::run("system/view/awake: none unset 'show");
    reset_backend();
    timers().clear();
  }

  // A window of the size holding the faces of the block (set-words name
  // them), shown and active, the events of showing it forgotten.
  void show(const std::string& faces, const char* size = "20x6") {
    std::string src = "win: make face! [type: 'window size: " + std::string(size) + " pane: reduce [" + faces +
                      "]] shown win none system/view/platform/show-window win/state/1 clear events";
    ASSERT_EQ(test::run(src + " true"), "true") << src;
  }

  void paint() {
    ScreenBuffer& s = display().screen;
    WindowRecord* r = active_window();
    ASSERT_NE(r, nullptr);
    s.resize(to_cells(r->right - r->left), to_cells(r->bottom - r->top));
    s.clear();
    Canvas canvas{s};
    paint_widget_tree(canvas, r->widget);
    display().frame.caret_column = canvas.caret_column;
    display().frame.caret_row = canvas.caret_row;
  }

  static void key(const char* name, i32 code, u32 flags = 0) { send_key(widget_named(name), code, flags); }
  static std::string events() {
    std::string out = test::run("events");
    test::run("clear events");
    return out;
  }

  view_test::SinkScope sink;
};

// ---- the platform routines

TEST_F(ViewBackend, RoutineResultsAndErrors) {
  show("b: make face! [type: 'button offset: 1x1 size: 6x1 text: {OK}]");
  const test::Case cases[] = {
      {"p: system/view/platform handle? p/make-null-handle", "true"},
      {"p/fetch-all-screens", "none"},
      {"pair? p/get-screen-size 0", "true"},
      {"p/size-text b none", "(2, 1)"},
      {"p/size-text b {ab^/abc}", "(3, 2)"},
      {"p/size-text make face! [] none", "none"},
      {"p/size-text b 5", test::err(Err::ScriptInvalidType)},
      {"p/update-view [1]", test::err(Err::ScriptInvalidType)},
      {"p/text-box-metrics b 1 0", test::err(Err::ScriptFaceType)},
      {"p/support-dark-mode?", "false"},
      {"p/request-font 5 none false", "5"},
      {"p/draw-face b []", "none"},
      {"p/draw-image make image! 0x0 []", "none"},
      {"TUI-helpers/focused? make face! []", "false"},
      {"TUI-helpers/widget-data make face! []", "0"},
      {"p/make-view make face! [type: 'base flags: 'bogus] none", test::err(Err::ScriptInvalidArg)},
      {"p/make-view make face! [type: 'base rate: 0] none", test::err(Err::ScriptInvalidFacetType)},
      {"p/make-view make face! [type: 'base rate: -0:0:1] none", test::err(Err::ScriptInvalidFacetType)},
      {"p/make-view make face! [type: 'base rate: {x}] none", test::err(Err::ScriptInvalidFacetType)},
  };
  ZOT_CHECK_TABLE(cases);
}

TEST_F(ViewBackend, FlagsOfFaces) {
  const test::Case cases[] = {
      {"f: make face! [type: 'base flags: [all-over focusable password] size: 3x1] shown f none f/type", "base"},
  };
  ZOT_CHECK_TABLE(cases);
  Widget* w = widget_named("f");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->flags & (kWidgetAllOver | kWidgetFocusable | kWidgetPassword | kWidgetSizeIsPair),
            kWidgetAllOver | kWidgetFocusable | kWidgetPassword | kWidgetSizeIsPair);
  test::run("g: make face! [type: 'base visible?: false enabled?: none size: (1.5, 2.5)] shown g none");
  ASSERT_NE(widget_named("g"), nullptr);
  Widget* g = widget_named("g");
  EXPECT_EQ(g->flags & (kWidgetHidden | kWidgetDisabled | kWidgetSizeIsPair), kWidgetHidden | kWidgetDisabled);
  EXPECT_FLOAT_EQ(g->right, 1.5f);
  test::run("system/view/platform/destroy-view f false system/view/platform/destroy-view g false");
}

// ---- widgets made, brought up to date and destroyed

TEST_F(ViewBackend, ChangeBitsMoveAndResizeTheWidget) {
  show("b: make face! [type: 'base offset: 2x1 size: 4x2]");
  Widget* b = widget_named("b");
  // Changes wait in the change bits while auto-sync? is off.
  test::run("system/view/auto-sync?: false b/offset: 5x3 b/size: 6x1");
  EXPECT_EQ(test::run("b/state/2"), "6");
  EXPECT_FLOAT_EQ(b->left, 2.0f);  // nothing reaches the widget before update-view
  display().redraw_requested = false;
  test::run("system/view/platform/update-view b");
  EXPECT_FLOAT_EQ(b->left, 5.0f);
  EXPECT_FLOAT_EQ(b->top, 3.0f);
  EXPECT_FLOAT_EQ(b->right, 11.0f);
  EXPECT_FLOAT_EQ(b->bottom, 4.0f);
  EXPECT_EQ(test::run("b/state/2"), "0");
  EXPECT_TRUE(display().redraw_requested);
  test::run("b/visible?: false b/enabled?: false b/flags: [all-over] system/view/platform/update-view reduce [b]");
  EXPECT_EQ(b->flags & (kWidgetHidden | kWidgetDisabled | kWidgetAllOver),
            kWidgetHidden | kWidgetDisabled | kWidgetAllOver);
  test::run("b/visible?: true b/enabled?: true b/flags: none system/view/platform/update-view b");
  EXPECT_EQ(b->flags & (kWidgetHidden | kWidgetDisabled | kWidgetAllOver), 0u);
  // With auto-sync? on, a change reaches the widget at once.
  test::run("system/view/auto-sync?: true b/offset: 7x2");
  EXPECT_FLOAT_EQ(b->left, 7.0f);
}

TEST_F(ViewBackend, DestroyingFreesTheTreeAndEndsTheWindowsLoop) {
  show("p: make face! [type: 'panel size: 8x3 pane: reduce [c: make face! [type: 'base size: 2x1 rate: 10]]]");
  const u32 live = widget_count();
  EXPECT_EQ(timers().count(), 1u);
  test::run("system/view/platform/destroy-view p false");
  EXPECT_EQ(widget_count(), live - 2);
  EXPECT_EQ(test::run("reduce [p/state c/state]"), "[none none]");
  EXPECT_EQ(timers().count(), 0u);
  EXPECT_EQ(window_count(), 1u);
  test::run("system/view/platform/destroy-view win false");
  EXPECT_EQ(window_count(), 0u);
  EXPECT_EQ(test::run("win/state"), "none");
  // Handles of freed widgets name nothing any more.
  EXPECT_EQ(test::run("system/view/platform/redraw p"), "none");
}

// Inside a running loop: a destroyed panel leaves the loop running, a
// destroyed window ends it.
int g_destroy_step = 0;
i32 g_depth_after_panel = -1;
void destroy_in_turn(Widget*) {
  if (++g_destroy_step == 1) {
    test::run("system/view/platform/destroy-view p false");
    g_depth_after_panel = loop::loop_depth();
  } else if (g_destroy_step == 2) {
    test::run("system/view/platform/destroy-view win false");
  }
}

TEST_F(ViewBackend, OnlyADestroyedWindowEndsTheLoop) {
  if (platform::terminal::input_is_terminal()) GTEST_SKIP() << "standard input is a terminal";
  show("p: make face! [type: 'panel size: 8x3]");
  g_destroy_step = 0;
  g_depth_after_panel = -1;
  timers().add(active_window()->widget, 10, destroy_in_turn);
  loop::do_events(false);
  EXPECT_EQ(g_depth_after_panel, 1);
  EXPECT_EQ(g_destroy_step, 2);
  EXPECT_EQ(loop::loop_depth(), 0);
  EXPECT_EQ(window_count(), 0u);
}

TEST_F(ViewBackend, DestroyingAllWindows) {
  show("b: make face! [type: 'base size: 2x1]");
  test::run("w2: make face! [type: 'window size: 5x5] shown w2 none");
  EXPECT_EQ(window_count(), 2u);
  destroy_all_windows();
  EXPECT_EQ(window_count(), 0u);
  EXPECT_EQ(test::run("reduce [win/state b/state w2/state]"), "[none none none]");
  // A face without a widget gets one, made without a parent.
  Cell b = global("b");
  Widget* made = face_widget_or_make(&b);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parent, nullptr);
  free_widget(made);
}

TEST_F(ViewBackend, FontAndParaChangesRepaintTheirFaces) {
  show("t: make face! [type: 'text size: 5x1 text: {x} font: make font! [] para: make para! []]");
  // `show` links a face into its font's and para's lists of users.
  test::run("append t/font/parent: make block! 1 t append t/para/parent: make block! 1 t");
  display().redraw_requested = false;
  test::run("system/view/platform/update-font t/font 4");
  EXPECT_FALSE(display().redraw_requested);
  test::run("system/view/platform/update-font t/font 2");
  EXPECT_TRUE(display().redraw_requested);
  test::run("system/view/auto-sync?: false system/view/platform/update-para t 0");
  EXPECT_EQ(test::run("t/state/2 and 262144"), "262144");
  test::run("system/view/auto-sync?: true");
  // Destroying the face takes it out of both lists.
  test::run("system/view/platform/destroy-view t false");
  EXPECT_EQ(test::run("reduce [length? t/font/parent length? t/para/parent]"), "[0 0]");
}

TEST_F(ViewBackend, TheFirstScreenFollowsTheTerminalsSize) {
  test::run("system/view/screens: reduce [make face! [type: 'screen size: 1x1]]");
  loop::on_resize();
  int columns, rows;
  tty::read_size(&columns, &rows);
  EXPECT_EQ(test::run("system/view/screens/1/size"), std::to_string(columns) + "x" + std::to_string(rows));
  test::run("system/view/screens: none");
}

TEST_F(ViewBackend, AStateBlockCopiedIntoAnotherFaceNamesNoWidget) {
  show("b: make face! [type: 'base size: 2x1]");
  test::run("o: make face! [type: 'base] o/state: copy b/state");
  EXPECT_EQ(test::run("TUI-helpers/widget-data o"), "0");
  Cell o = global("o");
  EXPECT_EQ(face_widget(&o), nullptr);
}

TEST_F(ViewBackend, RateTimers) {
  struct RateCase {
    const char* rate;
    i32 ms;
  };
  const RateCase cases[] = {{"3", 333}, {"0:0:0.5", 500}, {"1000", 1}, {"none", 0}};
  for (const RateCase& c : cases) {
    Cell v = test::load(c.rate);
    Cell rate = *mem::series_of(v.series_node())->cells();
    if (rate.is(T_WORD)) set_none(&rate);
    EXPECT_EQ(rate_interval(&rate), c.ms) << c.rate;
  }
  show("t: make face! [type: 'base size: 2x1 rate: 10]");
  EXPECT_EQ(timers().count(), 1u);
  // Every 100 ms the face hears time.
  timers().advance(99);
  EXPECT_EQ(events(), "[]");
  timers().advance(1);
  EXPECT_EQ(events(), "[time base none]");
  test::run("t/rate: 2 system/view/platform/update-view t");
  EXPECT_EQ(timers().count(), 1u);
  timers().advance(499);
  EXPECT_EQ(events(), "[]");
  timers().advance(1);
  EXPECT_EQ(events(), "[time base none]");
  test::run("t/rate: none system/view/platform/update-view t");
  EXPECT_EQ(timers().count(), 0u);
  EXPECT_EQ(test::run("t/rate: 0 system/view/platform/update-view t"), test::err(Err::ScriptInvalidFacetType));
}

// ---- images as cells

TEST_F(ViewBackend, ImagesBecomeHalfBlockCells) {
  // Two columns of two rows of pixels: red over blue, then a transparent
  // pixel over green.
  show("i: make face! [type: 'base offset: 0x0 size: 2x1 image: make image! [2x2 #{FF000000FF00000000FF0000FF00}]]");
  Cell img = global("i");
  Cell image = facet_value(&img, kFacetImage);
  ASSERT_TRUE(image.is(T_IMAGE));
  u32* px = image::pixels_of(&image);
  px[0] = image::pack(255, 0, 0, 255);
  px[1] = image::pack(0, 0, 0, 0);
  px[2] = image::pack(0, 0, 255, 255);
  px[3] = image::pack(0, 255, 0, 255);
  Widget* w = widget_named("i");
  set_colour_depth(4);
  image_to_cells(w, &image);
  ASSERT_EQ(w->image_cells.size(), 2u);
  EXPECT_EQ(w->image_cells[0].code_point, 0x2584u);
  EXPECT_EQ(w->image_cells[0].background, 0x4FF0000u);
  EXPECT_EQ(w->image_cells[0].foreground, 0x40000FFu);
  // The transparent pixel shows the default background; the green one
  // under it is still painted.
  EXPECT_EQ(w->image_cells[1].code_point, 0x2584u);
  EXPECT_EQ(w->image_cells[1].background, 0u);
  EXPECT_EQ(w->image_cells[1].foreground, 0x400FF00u);
  // Alpha is the opacity: a half-transparent pixel is painted, a fully
  // transparent one is not, whatever colour it holds; over a transparent
  // pixel the upper half block shows the upper one alone.
  px[1] = image::pack(255, 255, 255, 0);
  px[3] = image::pack(0, 0, 0, 0);
  px[2] = image::pack(0, 0, 255, 128);
  image_to_cells(w, &image);
  EXPECT_EQ(w->image_cells[0].code_point, 0x2584u);
  EXPECT_EQ(w->image_cells[0].foreground, 0x40000FFu);
  EXPECT_EQ(w->image_cells[1].code_point, u32(' '));
  EXPECT_EQ(w->image_cells[1].background, 0u);
  px[1] = image::pack(0, 255, 0, 255);
  image_to_cells(w, &image);
  EXPECT_EQ(w->image_cells[1].code_point, 0x2580u);
  EXPECT_EQ(w->image_cells[1].foreground, 0x400FF00u);
  EXPECT_EQ(w->image_cells[1].background, 0u);
  px[2] = image::pack(0, 0, 255, 255);
  set_colour_depth(2);
  image_to_cells(w, &image);
  EXPECT_EQ(w->image_cells[0].background, colour_256(196));
  EXPECT_EQ(w->image_cells[0].foreground, colour_256(21));
  paint();
  EXPECT_EQ(display().screen.at(0, 0).code_point, 0x2584u);
  set_colour_depth(4);
  Cell none;
  set_none(&none);
  image_to_cells(w, &none);
  EXPECT_TRUE(w->image_cells.empty());
}

TEST_F(ViewBackend, FilesForTheRequesters) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zot-get-files-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  for (const char* name : {"a.txt", "b.png", "c.txt"}) std::ofstream(dir / name) << "x";
  // The folder as a file! value: %/tmp/.../
  std::string root(1, '%');
  root.append(dir.string()).push_back('/');
  struct FilesCase {
    const char* call;
    const char* result;
  };
  const FilesCase cases[] = {
      {"sort TUI-helpers/get-files %s none", "[%a.txt %b.png %c.txt]"},
      {"sort TUI-helpers/get-files %s [%%.txt]", "[%a.txt %c.txt]"},
      {"TUI-helpers/get-files/dir %s none", "[%../ %sub/]"},
  };
  for (const FilesCase& c : cases) {
    char source[512];
    std::snprintf(source, sizeof source, c.call, root.c_str());
    EXPECT_EQ(test::run(source), c.result) << source;
  }
  fs::remove_all(dir);
}

TEST(ViewColourSupport, FromTheTerminalsVariables) {
  EXPECT_EQ(colour_support("truecolor", "xterm"), 4);
  EXPECT_EQ(colour_support("24bit", nullptr), 4);
  EXPECT_EQ(colour_support(nullptr, "xterm-256color"), 2);
  EXPECT_EQ(colour_support("256", nullptr), 2);
  // A terminal that says nothing of true colour gets the palette: most
  // terminals have it, and escapes they do not know garble the screen.
  EXPECT_EQ(colour_support(nullptr, nullptr), 2);
  EXPECT_EQ(colour_support("", "vt100"), 2);
  EXPECT_EQ(colour_support(nullptr, "some-unknown-terminal"), 2);
}

// ---- widgets by face type

TEST_F(ViewBackend, FieldEditing) {
  show("f: make face! [type: 'field offset: 0x0 size: 5x1 text: copy {ab} flags: 'focusable]");
  // The only focusable face of a new window takes the focus.
  EXPECT_TRUE(has_focus(widget_named("f")));
  key("f", 'c');
  key("f", kKeyLeft, kFlagSpecial);
  key("f", kKeyLeft, kFlagSpecial);
  key("f", 'X');
  EXPECT_EQ(test::run("f/text"), "\"aXbc\"");
  key("f", 'Y');
  key("f", 'Z');  // the text fills the field's 5 cells: no more
  EXPECT_EQ(test::run("f/text"), "\"aXYbc\"");
  key("f", 127);
  key("f", 127);
  key("f", 127);
  key("f", 127);  // at the head: nothing left to remove
  EXPECT_EQ(test::run("f/text"), "\"bc\"");
  EditRecord* e = edit_record(widget_named("f"));
  EXPECT_EQ(e->caret_index, 0);
  key("f", kKeyRight, kFlagSpecial);
  EXPECT_EQ(e->caret_column, 1);
  // A text a script shortened keeps the caret within it.
  test::run("f/text: copy {}");
  key("f", 'q');
  EXPECT_EQ(test::run("f/text"), "\"q\"");
  // Tab and Enter are not the field's.
  key("f", 9);
  key("f", 13);
  EXPECT_EQ(test::run("f/text"), "\"q\"");
  // A click puts the caret under the column.
  test::run("f/text: copy {abcd}");
  send_to_widget(kEventClick, widget_named("f"), 2.0f, 0, 0);
  EXPECT_EQ(e->caret_index, 2);
  key("f", '-');
  EXPECT_EQ(test::run("f/text"), "\"ab-cd\"");
}

// A text longer than its field: the caret starts after what fits, and a
// character removed there makes room for one typed, as the text's width
// counts what the field edited; a text a script sets is measured again.
TEST_F(ViewBackend, AFieldHoldingMoreThanItShows) {
  show("f: make face! [type: 'field size: 5x1 text: copy {abcdefgh} flags: 'focusable]");
  EditRecord* e = edit_record(widget_named("f"));
  EXPECT_EQ(e->caret_index, 5);
  EXPECT_EQ(e->text_width, 5);
  key("f", 'x');  // full: refused
  EXPECT_EQ(test::run("f/text"), "\"abcdefgh\"");
  key("f", 127);
  key("f", 'y');
  EXPECT_EQ(test::run("f/text"), "\"abcdyfgh\"");
  key("f", 'z');
  EXPECT_EQ(test::run("f/text"), "\"abcdyfgh\"");
  test::run("f/text: copy {ab}");
  key("f", 'c');
  EXPECT_EQ(test::run("f/text"), "\"abc\"");
  EXPECT_EQ(e->text_width, 3);
}

// A key that edits the text sends `change`, so that the handlers (the
// field's data among them) follow what was typed; moving the caret, or a key
// the field refuses, does not.
TEST_F(ViewBackend, FieldEditsSendChange) {
  show("f: make face! [type: 'field size: 3x1 text: copy {a} flags: 'focusable]");
  key("f", 'b');
  EXPECT_EQ(events(), "[key-down field #\"b\" key field #\"b\" change field none]");
  key("f", kKeyLeft, kFlagSpecial);
  key("f", 127);
  EXPECT_EQ(events(), "[key-down field left key field left key-down field #\"^~\" key field #\"^~\" change field none]");
  EXPECT_EQ(test::run("f/text"), "\"b\"");
  key("f", 127);  // at the head: nothing removed, nothing changed
  key("f", 9);
  EXPECT_EQ(events(), "[key-down field #\"^~\" key field #\"^~\" key-down field #\"^-\" key field #\"^-\"]");
  // A change handler that takes the window away: the field is not touched
  // again.
  test::run("system/view/awake: func [event] [if event/type = 'change [system/view/platform/destroy-view win false]]");
  key("f", 'c');
  EXPECT_EQ(test::run("f/state"), "none");
  EXPECT_EQ(window_count(), 0u);
}

TEST_F(ViewBackend, FieldWithoutTextAndPassword) {
  show("f: make face! [type: 'field size: 4x1 flags: [password]]");
  key("f", 'h');
  key("f", 'i');
  EXPECT_EQ(test::run("f/text"), "\"hi\"");
  Widget* f = widget_named("f");
  set_focus(f, window_of(f));
  paint();
  EXPECT_EQ(row(0, 4), "hi  ");
  EXPECT_TRUE(display().screen.at(0, 0).attributes & kAttrMasked);
  EXPECT_TRUE(display().screen.at(1, 0).attributes & kAttrMasked);
  EXPECT_EQ(display().frame.caret_column, 2);
  EXPECT_EQ(display().frame.caret_row, 0);
}

TEST_F(ViewBackend, ButtonClicksOnSpace) {
  show("b: make face! [type: 'button size: 4x1 text: {Go}]");
  key("b", ' ');
  EXPECT_EQ(events(), "[key-down button #\" \" key button #\" \" click button none]");
  Widget* b = widget_named("b");
  set_focus(b, window_of(b));
  paint();
  EXPECT_EQ(row(0, 4), "Go  ");
  EXPECT_TRUE(display().screen.at(0, 0).attributes & kAttrReverse);
}

TEST_F(ViewBackend, ProgressBars) {
  show("g: make face! [type: 'progress size: 12x1 data: 0.5]");
  EXPECT_EQ(test::run("g/text"), "\"[#####     ]\"");
  const test::Case cases[] = {
      {"g/data: 2.0 system/view/platform/update-view g g/text", "\"[##########]\""},
      {"g/data: -1 system/view/platform/update-view g g/text", "\"[          ]\""},
      {"g/data: 0.01 system/view/platform/update-view g g/text", "\"[#         ]\""},
  };
  ZOT_CHECK_TABLE(cases);
  paint();
  EXPECT_EQ(row(0, 12), "[#         ]");
}

TEST_F(ViewBackend, CheckBoxesToggle) {
  show("c: make face! [type: 'check size: 8x1 text: {Yes}]");
  paint();
  EXPECT_EQ(row(0, 8), "☐ Yes   ");
  key("c", ' ');
  EXPECT_EQ(test::run("c/data"), "true");
  EXPECT_EQ(events(), "[key-down check #\" \" key check #\" \" change check none]");
  paint();
  EXPECT_EQ(row(0, 8), "🞕 Yes   ");
  send_to_widget(kEventClick, widget_named("c"), 0, 0, 0);
  EXPECT_EQ(test::run("c/data"), "false");
  test::run("c/data: 5");
  key("c", ' ');
  EXPECT_EQ(test::run("c/data"), "false");
}

TEST_F(ViewBackend, RadioButtonsStaySetAndClearTheOthers) {
  show("r1: make face! [type: 'radio size: 6x1 text: {A} data: true] "
       "r2: make face! [type: 'radio offset: 0x1 size: 6x1 text: {B}]");
  key("r2", ' ');
  key("r2", ' ');
  EXPECT_EQ(test::run("reduce [r1/data r2/data]"), "[false true]");
  EXPECT_EQ(events(),
            "[key-down radio #\" \" key radio #\" \" change radio none key-down radio #\" \" key radio #\" \" "
            "change radio none]");
  paint();
  EXPECT_EQ(row(0, 4), "○ A ");
  EXPECT_EQ(row(1, 4), "◉ B ");
}

TEST_F(ViewBackend, TextListsMoveWithinTheirRows) {
  show("t: make face! [type: 'text-list size: 6x2 data: [a b c] selected: 1]");
  Widget* t = widget_named("t");
  set_focus(t, window_of(t));
  test::run("clear events");
  key("t", kKeyUp, kFlagSpecial);  // row 1 does not move up
  EXPECT_EQ(test::run("t/selected"), "1");
  key("t", kKeyDown, kFlagSpecial);
  key("t", kKeyDown, kFlagSpecial);
  EXPECT_EQ(test::run("t/selected"), "3");
  EXPECT_EQ(t->data, 1);  // the list scrolled to show row 3
  key("t", kKeyDown, kFlagSpecial);  // the last row does not move down
  EXPECT_EQ(test::run("t/selected"), "3");
  EXPECT_EQ(test::run("t/text"), "\"b^/^[[7mc^[[27m^/\"");
  paint();
  EXPECT_EQ(row(0, 6), "b     ");
  EXPECT_EQ(row(1, 6), "c     ");
  EXPECT_TRUE(display().screen.at(0, 1).attributes & kAttrReverse);
  // select answered done: no change
  test::run("append done-on 'select clear events");
  send_to_widget(kEventClick, t, 0, 0.0f, 0);
  EXPECT_EQ(test::run("t/selected"), "2");
  EXPECT_EQ(events(), "[select text-list none click text-list none]");
}

TEST_F(ViewBackend, TextListsFollowTheirDataShrinking) {
  show("t: make face! [type: 'text-list size: 6x2 data: [a b c d e] selected: 1]");
  Widget* t = widget_named("t");
  set_focus(t, window_of(t));
  for (int i = 0; i < 4; i++) key("t", kKeyDown, kFlagSpecial);
  EXPECT_EQ(test::run("t/selected"), "5");
  EXPECT_EQ(t->data, 3);
  // Items taken from the head: the first visible row and the selection stay
  // within what is left.
  test::run("remove/part t/data 2");
  EXPECT_EQ(t->data, 0);
  EXPECT_EQ(test::run("t/selected"), "3");
  // Other words and values that are not blocks change nothing here.
  test::run("t/data: 5");
  EXPECT_EQ(t->data, 0);
}

TEST_F(ViewBackend, GroupBoxesDrawTheirBorder) {
  show("g: make face! [type: 'group-box size: 6x3 text: {T} options: [border-corners round border-color 1.2.3]]");
  paint();
  EXPECT_EQ(row(0, 6), "╭T───╮");
  EXPECT_EQ(row(1, 6), "│    │");
  EXPECT_EQ(row(2, 6), "╰────╯");
  EXPECT_EQ(display().screen.at(0, 0).foreground, colour_256(16));
}

// A window's colour (a layout's backdrop) fills its box, and shows behind
// the faces that have no colour of their own; a face with one keeps it.
TEST_F(ViewBackend, AWindowsColourShowsBehindItsFaces) {
  show("t: make face! [type: 'text offset: 1x1 size: 4x1 text: {Hi}] "
       "b: make face! [type: 'button offset: 1x2 size: 4x1 text: {OK} color: 255.255.255]",
       "8x4");
  test::run("win/color: 0.0.128");
  paint();
  const ScreenBuffer& s = display().screen;
  const u32 navy = colour_256(18), white = colour_256(231);
  EXPECT_EQ(row(1, 8), " Hi     ");
  for (i32 c = 0; c < 8; c++) {
    EXPECT_EQ(s.at(c, 0).background, navy) << c;
    EXPECT_EQ(s.at(c, 1).background, navy) << c;
    EXPECT_EQ(s.at(c, 2).background, c >= 1 && c < 5 ? white : navy) << c;
  }
}

TEST_F(ViewBackend, BaseFacesPlaceAnotherFacesCaret) {
  show("f: make face! [type: 'field size: 3x1] "
       "c: make face! [type: 'base offset: 4x2 size: 1x1 options: reduce ['caret f]]");
  Widget* c = widget_named("c");
  Widget* f = widget_named("f");
  EXPECT_TRUE(c->flags & kWidgetCaretPlacer);
  set_focus(f, window_of(f));
  paint();
  EXPECT_EQ(display().frame.caret_column, 4);
  EXPECT_EQ(display().frame.caret_row, 2);
}

TEST_F(ViewBackend, RichTextStyles) {
  show("r: make face! [type: 'rich-text size: 10x2 text: {hello} data: [3x100 bold 255.0.0 backdrop 0.0.255]]");
  const std::vector<ScreenCell>* cells = rich_text_cells(widget_named("r"));
  ASSERT_EQ(cells->size(), 5u);
  EXPECT_EQ((*cells)[1].attributes, 0u);
  for (int i = 2; i < 5; i++) {
    EXPECT_EQ((*cells)[std::size_t(i)].attributes, kAttrBold) << i;
    EXPECT_EQ((*cells)[std::size_t(i)].foreground, colour_256(196)) << i;
    EXPECT_EQ((*cells)[std::size_t(i)].background, colour_256(21)) << i;
  }
  paint();
  EXPECT_EQ(row(0, 10), "hello     ");
  const test::Case cases[] = {
      {"r/data: [1x2 italic underline 1.2.3 'dashed {Mono} 12 2.5] system/view/platform/update-view r 0", "0"},
      {"r/data: [1x2 bogus] system/view/platform/update-view r", test::err(Err::ScriptDrawInvalid)},
      {"r/data: [1x2 backdrop 5] system/view/platform/update-view r", test::err(Err::ScriptDrawInvalid)},
      {"d: [1x1] append/only d d r/data: d system/view/platform/update-view r", test::err(Err::ScriptDrawInfinite)},
  };
  ZOT_CHECK_TABLE(cases);
}

TEST_F(ViewBackend, RichTextMetrics) {
  show("r: make face! [type: 'rich-text size: 4x5 text: {ab^/cdefgh}]");
  const test::Case cases[] = {
      {"m: func [a k] [system/view/platform/text-box-metrics r a k] m 1 0", "(0, 0)"},
      {"m 4 0", "(0, 1)"},
      {"m 8 0", "(0, 2)"},  // wrapped at the box's width
      {"m 2 6", "(2, 1)"},
      {"m 0x1 1", "4"},
      {"m 9x1 1", "8"},
      {"m 1x0 1", "2"},
      {"m 0x9 1", "10"},
      {"m 0x9 5", "9"},
      {"m none 2", "1.0"},
      {"m none 3", "(4, 3)"},
      {"m none 4", "3"},
      {"r/text: 5 m 1 0", "none"},
  };
  ZOT_CHECK_TABLE(cases);
}

TEST(ViewMeasure, WrappedText) {
  auto measure = [](const char* s, i32 limit) {
    TextSource t;
    t.units = s;
    t.length = u32(std::strlen(s));
    WrappedSize w = measure_wrapped(t, limit);
    return std::to_string(w.width) + "x" + std::to_string(w.lines);
  };
  EXPECT_EQ(measure("abcdef", 0), "6x1");
  EXPECT_EQ(measure("abcdef", 4), "4x2");
  EXPECT_EQ(measure("ab\ncd", 4), "2x2");
  EXPECT_EQ(measure("", 3), "0x1");
}

// ---- events and the collector

TEST_F(ViewBackend, EventsReachAwakeAndErrorsStayThere) {
  show("b: make face! [type: 'button size: 4x1 text: {Go}]");
  Widget* b = widget_named("b");
  EXPECT_FALSE(send_code(kEventChange, b, 3));
  EXPECT_EQ(events(), "[change button none]");
  test::run("append done-on 'change");
  EXPECT_TRUE(send_code(kEventChange, b, 3));
  // A special key reads as its word, a character as itself.
  send_key(b, kKeyLeft, kFlagSpecial);
  send_key(b, 'x', kFlagShift);
  EXPECT_EQ(events(), "[change button none key-down button left key button left key-down button #\"x\" key button #\"x\"]");
  // An error in a handler goes no further than the dispatch.
  test::run("system/view/awake: func [event] [1 / 0]");
  Cell* top = stack::g_top;
  EXPECT_FALSE(send_code(kEventChange, b, 3));
  EXPECT_EQ(stack::g_top, top);
  // Without a dispatcher nothing handles events.
  test::run("system/view/awake: none");
  EXPECT_FALSE(send_code(kEventChange, b, 3));
  EXPECT_EQ(event::live_count(), 0u);
}

TEST_F(ViewBackend, AHandlerThatDestroysItsWindowEndsTheWalk) {
  show("b: make face! [type: 'button size: 4x1 text: {Go}]");
  test::run("system/view/awake: func [event] [if event/type = 'click [system/view/platform/destroy-view win false]]");
  key("b", ' ');
  EXPECT_EQ(test::run("b/state"), "none");
  EXPECT_EQ(window_count(), 0u);
}

// Actors that take widgets away while the backend still holds them: a
// key-down that closes the window before the field's own callback would
// run, and a press whose handler replaces the pane it bubbles through.
TEST_F(ViewBackend, HandlersThatFreeWidgetsOnTheWay) {
  show("f: make face! [type: 'field size: 5x1 text: copy {} flags: 'focusable]");
  test::run("system/view/awake: func [event] [if event/type = 'key-down [system/view/platform/destroy-view win false]]");
  key("f", 'x');
  EXPECT_EQ(test::run("reduce [f/text f/state]"), "[\"\" none]");
  EXPECT_EQ(window_count(), 0u);

  show("p: make face! [type: 'panel size: 10x3 pane: reduce [b: make face! [type: 'button offset: 1x1 size: 4x1]]]");
  test::run("system/view/awake: func [event] ["
            "append events reduce [event/type event/face/type] "
            "if all [event/type = 'down event/face/type = 'button] ["
            "system/view/platform/destroy-view b false p/pane: copy []]]");
  auto press = [](i32 type) {
    DecodedInput in{};
    in.kind = DecodedInput::kPointer;
    in.type = type;
    in.x = 2;
    in.y = 1;
    pointer_router().route(active_window()->widget, in);
  };
  press(kEventDown);
  press(kEventUp);
  EXPECT_EQ(test::run("b/state"), "none");
  // The press stopped at the button that went; the release and the click
  // reach what is still there.
  EXPECT_EQ(events(), "[down button up panel up window click panel click window]");
}

TEST_F(ViewBackend, WidgetsKeepTheirFacesThroughCollections) {
  test::CollectingOn collecting;
  show("l: make face! [type: 'text-list size: 6x3 data: [x y z]] "
       "c: make face! [type: 'check offset: 0x3 size: 6x1 text: {On}]");
  test::run("l: c: none");
  collector::collect();
  paint();
  EXPECT_EQ(row(0, 6), "x     ");
  EXPECT_EQ(row(3, 6), "☐ On  ");
  // Keys run the handlers and the helpers while every allocation collects.
  Widget* c = nullptr;
  Widget* l = nullptr;
  for (u32 i = 0, n = pane_length(active_window()->widget); i < n; i++) {
    Widget* w = pane_child(active_window()->widget, i);
    (w->type == canonical("check") ? c : l) = w;
  }
  ASSERT_TRUE(c && l);
  send_key(c, ' ', 0);
  set_focus(l, window_of(l));
  send_key(l, kKeyDown, kFlagSpecial);
  paint();
  EXPECT_EQ(row(3, 6), "🞕 On  ");
  EXPECT_EQ(row(1, 6), "y     ");
  EXPECT_TRUE(display().screen.at(0, 1).attributes & kAttrReverse);
}

}  // namespace
}  // namespace zot::view
