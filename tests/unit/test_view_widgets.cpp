// The widget tree of the View backend: pointer routing (bubbling, clicks,
// double clicks, capture, hover and away, the wheel), keys, focus, windows,
// painting the active window into a frame, and the timers. Faces are stood
// for by integers; the Zot handlers by a recorder.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/view_sink.h"
#include "tests/unit/view_terminal.h"
#include "view/dispatch.h"
#include "view/face_painter.h"
#include "view/input_codes.h"
#include "view/pointer_router.h"
#include "view/timers.h"
#include "view/tty.h"
#include "view/windows.h"

namespace zot::view {
namespace {

std::map<const Widget*, std::vector<Widget*>> g_children;
std::vector<std::string> g_log;
std::set<std::pair<i32, i32>> g_done;  // (face id, event type) answered `done`
void (*g_on_event)(i32 id, i32 type) = nullptr;

u32 children_length(const Widget* w) {
  auto it = g_children.find(w);
  return it == g_children.end() ? 0 : u32(it->second.size());
}
Widget* child_at(const Widget* w, u32 i) { return g_children[w][i]; }

const char* type_name(i32 type) {
  switch (type) {
    case kEventDown: return "down";
    case kEventUp: return "up";
    case kEventMidDown: return "mid-down";
    case kEventAltUp: return "alt-up";
    case kEventClick: return "click";
    case kEventDblClick: return "dbl-click";
    case kEventWheel: return "wheel";
    case kEventOver: return "over";
    case kEventKey: return "key";
    case kEventKeyDown: return "key-down";
    case kEventFocus: return "focus";
    case kEventUnfocus: return "unfocus";
    case kEventTime: return "time";
    default: return "?";
  }
}

bool record_script(i32 type, const EventRecord& r, u32 flags) {
  i32 id = static_cast<Widget*>(r.widget)->face.int_value();
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s %d %g,%g%s%s", type_name(type), id, double(r.x), double(r.y),
                (flags & kFlagAway) ? " away" : "", (flags & kFlagDown) ? " down" : "");
  std::string entry = buf;
  if (type == kEventKey || type == kEventKeyDown) entry = std::string(type_name(type)) + " " + std::to_string(id) + " " + std::to_string(r.code);
  if (type == kEventWheel) entry += r.delta > 0 ? " +1" : " -1";
  g_log.push_back(entry);
  if (g_on_event) g_on_event(id, type);
  return g_done.count({id, type}) > 0;
}

i32 record_callback(Widget* w, i32 type, EventRecord* r) {
  if (type == kEventKey) g_log.push_back("own key " + std::to_string(w->face.int_value()) + " " + std::to_string(r->code));
  return 0;
}

// A window 20x10 holding a (1x1, 8x4) with child b (2x1, 3x2), and c
// (10x1, 5x3) beside it.
class ViewWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    g_children.clear();
    g_log.clear();
    g_done.clear();
    g_on_event = nullptr;
    set_pane_access(PaneAccess{children_length, child_at});
    set_script_dispatch(record_script);
    window = make("window", 0, nullptr, 0, 0, 20, 10);
    make_window(window);
    a = make("a", 1, window, 1, 1, 8, 4);
    b = make("b", 2, a, 2, 1, 3, 2);
    c = make("c", 3, window, 10, 1, 5, 3);
    for (Widget* w : {a, b, c}) extend_window_box(w);
    activate_window(window, nullptr);
    g_log.clear();
  }
  void TearDown() override {
    for (Widget* w : {b, a, c, window}) free_widget(w);
    reset_backend();
    timers().clear();
    set_script_dispatch(nullptr);
    set_pane_access(PaneAccess{[](const Widget*) { return 0u; }, [](const Widget*, u32) -> Widget* { return nullptr; }});
    set_face_look(nullptr);
  }

  Widget* make(const char*, i32 id, Widget* parent, float x, float y, float w, float h) {
    Widget* widget = make_widget(parent);
    widget->left = x;
    widget->top = y;
    set_widget_size(widget, w, h);
    set_integer(&widget->face, id);
    widget->event = record_callback;
    if (parent) g_children[parent].push_back(widget);
    return widget;
  }

  void pointer(i32 type, float x, float y, u32 flags = 0, float delta = 0) {
    DecodedInput in{};
    in.kind = DecodedInput::kPointer;
    in.type = type;
    in.x = x;
    in.y = y;
    in.flags = flags;
    in.delta = delta;
    pointer_router().route(window, in);
  }

  std::string log() {
    std::string out;
    for (const std::string& s : g_log) out += (out.empty() ? "" : "; ") + s;
    g_log.clear();
    return out;
  }

  Widget* window;
  Widget* a;
  Widget* b;
  Widget* c;
};

TEST_F(ViewWidgets, GeometryAndHitTest) {
  i32 x, y;
  widget_origin(b, &x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(widget_at(window, 4, 2), a);
  EXPECT_EQ(widget_at(a, 3, 1), b);
  EXPECT_EQ(widget_at(window, 9, 1), nullptr);  // a ends before column 9
  c->flags |= kWidgetHidden;
  EXPECT_EQ(widget_at(window, 11, 2), nullptr);
  float fx = 5, fy = 3;
  offset_in_root(b, &fx, &fy);
  EXPECT_EQ(fx, 2);
  EXPECT_EQ(fy, 1);
  EXPECT_TRUE(is_ancestor(window, b));
  EXPECT_FALSE(is_ancestor(c, b));
  WindowRecord* r = active_window();
  EXPECT_EQ(r->right, 15);
  EXPECT_EQ(r->bottom, 5);
}

TEST_F(ViewWidgets, ButtonsBubbleOutwardUntilDone) {
  pointer(kEventDown, 4, 2);
  EXPECT_EQ(log(), "down 2 1,0; down 1 3,1; down 0 4,2");
  pointer(kEventUp, 4, 2);
  EXPECT_EQ(log(), "up 2 1,0; up 1 3,1; up 0 4,2; click 2 1,0; click 1 3,1; click 0 4,2");
  g_done.insert({2, kEventDown});
  g_done.insert({2, kEventClick});
  pointer(kEventMidDown, 4, 2);
  EXPECT_EQ(log(), "mid-down 2 1,0; mid-down 1 3,1; mid-down 0 4,2");
  pointer(kEventDown, 4, 2);
  pointer(kEventUp, 4, 2);
  EXPECT_EQ(log(), "down 2 1,0; up 2 1,0; up 1 3,1; up 0 4,2; click 2 1,0; dbl-click 2 1,0");
}

TEST_F(ViewWidgets, DoubleClickWithinTheLimitThenASingleClick) {
  for (int round = 0; round < 3; round++) {
    pointer(kEventDown, 11, 1);
    pointer(kEventUp, 11, 1);
    pointer_router().tick(33);
  }
  EXPECT_EQ(log(),
            "down 3 1,0; down 0 11,1; up 3 1,0; up 0 11,1; click 3 1,0; click 0 11,1; "
            "down 3 1,0; down 0 11,1; up 3 1,0; up 0 11,1; click 3 1,0; dbl-click 3 1,0; click 0 11,1; dbl-click 0 11,1; "
            "down 3 1,0; down 0 11,1; up 3 1,0; up 0 11,1; click 3 1,0; click 0 11,1");
  // A click after the limit is single.
  for (int pass = 0; pass < 16; pass++) pointer_router().tick(33);
  pointer(kEventDown, 11, 1);
  pointer(kEventUp, 11, 1);
  EXPECT_EQ(log(), "down 3 1,0; down 0 11,1; up 3 1,0; up 0 11,1; click 3 1,0; click 0 11,1");
}

TEST_F(ViewWidgets, PressMoveOutReleaseOutside) {
  pointer(kEventOver, 11, 1);
  pointer(kEventDown, 11, 1);
  log();
  pointer(kEventOver, 16, 5, kFlagDown);
  EXPECT_EQ(log(), "over 3 1,0 away down");
  EXPECT_TRUE(c->flags & kWidgetLeft);
  pointer(kEventUp, 16, 5);
  // The window gets the up and its click; c, pressed but released outside,
  // gets its up in its own cells and no click.
  EXPECT_EQ(log(), "up 0 16,5; click 0 16,5; up 3 6,4");
  EXPECT_FALSE(c->flags & kWidgetLeft);
  EXPECT_EQ(pointer_router().captured(), nullptr);
}

TEST_F(ViewWidgets, HoverAwayAndEveryMove) {
  pointer(kEventOver, 4, 2);  // the first move: the whole path, root first
  EXPECT_EQ(log(), "over 0 4,2; over 1 3,1; over 2 1,0");
  EXPECT_EQ(pointer_router().hover(), b);
  pointer(kEventOver, 2, 1);  // out to the parent a: b is away, a never left
  EXPECT_EQ(log(), "over 2 1,0 away");
  pointer(kEventOver, 4, 2);  // into the child again: a stays
  EXPECT_EQ(log(), "over 2 1,0");
  pointer(kEventOver, 11, 2);  // to c, b's cousin
  EXPECT_EQ(log(), "over 2 1,0 away; over 3 1,1");
  pointer(kEventOver, 12, 2);  // inside c: nothing unless it wants every move
  EXPECT_EQ(log(), "");
  c->flags |= kWidgetAllOver;
  pointer(kEventOver, 13, 3);
  EXPECT_EQ(log(), "over 3 3,2");
}

TEST_F(ViewWidgets, DraggingACapturedWidgetThatWantsEveryMove) {
  c->flags |= kWidgetAllOver;
  pointer(kEventOver, 11, 1);
  pointer(kEventDown, 11, 1);
  log();
  pointer(kEventOver, 17, 6, kFlagDown);
  EXPECT_EQ(log(), "over 3 1,0 away down; over 3 7,5 down");
}

TEST_F(ViewWidgets, WheelGoesToHandlersOnly) {
  a->flags |= kWidgetDisabled;
  g_done.insert({0, kEventWheel});
  pointer(kEventWheel, 4, 2, 0, -1);
  EXPECT_EQ(log(), "wheel 2 1,0 -1; wheel 0 4,2 -1");
}

TEST_F(ViewWidgets, DisabledWidgetsGetNothing) {
  b->flags |= kWidgetDisabled;
  pointer(kEventDown, 4, 2);
  EXPECT_EQ(log(), "down 1 3,1; down 0 4,2");
}

TEST_F(ViewWidgets, ClickFocusesAFocusableWidget) {
  EXPECT_EQ(focused_widget(), window);
  b->flags |= kWidgetFocusable;
  pointer(kEventDown, 4, 2);
  pointer(kEventUp, 4, 2);
  EXPECT_EQ(log(),
            "down 2 1,0; down 1 3,1; down 0 4,2; up 2 1,0; up 1 3,1; up 0 4,2; click 2 1,0; "
            "unfocus 0 0,0; focus 2 0,0; click 1 3,1; click 0 4,2");
  EXPECT_EQ(focused_widget(), b);
  EXPECT_TRUE(b->flags & kWidgetFocused);
  EXPECT_FALSE(window->flags & kWidgetFocused);
  EXPECT_EQ(active_window()->focused, b);
}

TEST_F(ViewWidgets, KeysGoToTheFocusedWidget) {
  send_key(nullptr, 'x', 0);
  EXPECT_EQ(log(), "key-down 0 120; key 0 120; own key 0 120");
  g_done.insert({0, kEventKey});
  send_key(nullptr, kKeyUp, kFlagSpecial);
  EXPECT_EQ(log(), "key-down 0 -20; key 0 -20");
  g_done.insert({3, kEventKeyDown});
  send_key(c, 'y', 0);
  EXPECT_EQ(log(), "key-down 3 121");
  send_key(nullptr, 0, 0);
  EXPECT_EQ(log(), "");
}

// A handler that frees widgets: the route stops walking them, and every
// reference to them is gone.
Widget* g_to_free = nullptr;
void free_on_click(i32 id, i32 type) {
  if (id == 2 && type == kEventClick && g_to_free) {
    free_widget(g_to_free);
    g_to_free = nullptr;
  }
}

TEST_F(ViewWidgets, AWidgetFreedDuringDispatchIsNotTouchedAgain) {
  pointer(kEventOver, 4, 2);
  pointer(kEventDown, 4, 2);
  log();
  g_children[a].clear();
  g_to_free = b;
  Widget* freed = b;
  b = make("b2", 4, a, 20, 20, 1, 1);  // TearDown frees this one
  g_children[a] = {freed, b};
  g_on_event = free_on_click;
  pointer(kEventUp, 4, 2);
  EXPECT_EQ(log(), "up 2 1,0; up 1 3,1; up 0 4,2; click 2 1,0");
  EXPECT_EQ(pointer_router().hover(), nullptr);
  EXPECT_EQ(pointer_router().click_state(), 2);
  g_children[a] = {b};
  pointer(kEventOver, 4, 2);  // no hover widget any more: the whole path
  EXPECT_EQ(log(), "over 0 4,2; over 1 3,1");
}

TEST_F(ViewWidgets, WindowsActivateAndGoAway) {
  Widget* second = make("second", 9, nullptr, 0, 0, 4, 2);
  make_window(second);
  EXPECT_EQ(window_count(), 2u);
  activate_window(second, nullptr);
  EXPECT_EQ(log(), "unfocus 0 0,0; focus 9 0,0");
  EXPECT_EQ(active_window()->widget, second);
  EXPECT_FALSE(request_redraw(a));
  EXPECT_TRUE(request_redraw(nullptr));
  free_widget(second);
  EXPECT_EQ(window_count(), 1u);
  EXPECT_EQ(active_window()->widget, window);
  EXPECT_EQ(focused_widget(), window);
  EXPECT_TRUE(request_redraw(b));
}

// ---- painting the active window

const char32_t* g_texts[10] = {};
bool look_of(Widget* w, FaceLook* look) {
  i32 id = w->face.int_value();
  look->background = id == 0 ? kColourDefault : colour_256(u32(id));
  look->coloured = id != 0;
  if (const char32_t* t = g_texts[id]) {
    look->text.units = t;
    look->text.length = u32(std::char_traits<char32_t>::length(t));
    look->text.unit_size = 4;
  }
  return true;
}

TEST_F(ViewWidgets, RedrawPaintsTheActiveWindowInOneFrame) {
  view_test::SinkScope sink;
  set_face_look(look_of);
  g_texts[2] = U"\u4e2dxyz";  // wider than b: cut at b's right edge
  g_texts[3] = U"ok";
  Display& d = display();
  d.active = true;
  d.columns = 16;
  d.rows = 4;
  d.frame.full_screen = true;
  b->right = 9;  // b wider than its parent a: clipped at a's right edge
  d.redraw_requested = true;
  redraw();
  EXPECT_FALSE(d.redraw_requested);
  EXPECT_EQ(d.screen.width(), 15);
  EXPECT_EQ(d.screen.height(), 4);  // the window's 5 rows cut to the terminal's 4
  EXPECT_EQ(view_test::g_writes, 2);  // the cursor hidden, then the frame
  view_test::Terminal t(16, 4);
  t.feed(view_test::g_sink);
  EXPECT_EQ(t.differs(d.screen), "");
  EXPECT_EQ(t.line(1), "          ok    ");
  EXPECT_EQ(t.line(2), "   \u4e2dxyz        ");
  EXPECT_EQ(t.at(3, 2).background, colour_256(2));
  EXPECT_EQ(t.at(1, 2).background, colour_256(1));
  EXPECT_EQ(t.at(9, 2).background, kColourDefault);
  view_test::g_sink.clear();
  redraw();  // nothing asked for
  EXPECT_EQ(view_test::g_sink, "");
  d.redraw_requested = true;
  redraw();  // asked for, nothing changed: nothing written
  EXPECT_EQ(view_test::g_sink, "");
  d = Display{};
  g_texts[2] = g_texts[3] = nullptr;
}

// A window made with a field: the field takes the first focus, the window
// counts it as showing the caret, and frames leave the cursor at the caret
// its render placed.
TEST_F(ViewWidgets, TheCaretOfAFocusedField) {
  view_test::SinkScope sink;
  Widget* second = make("second", 8, nullptr, 0, 0, 6, 2);
  make_window(second);
  Widget* field = make("field", 9, second, 1, 1, 4, 1);
  field->flags |= kWidgetFocusable | kWidgetCaret;
  field->render = [](Canvas& canvas, i32 x, i32 y, Widget*) { canvas.place_caret(x + 2, y); };
  count_caret_widget(field);
  extend_window_box(field);
  initial_focus(field);
  fit_window(second);
  EXPECT_EQ(window_of(field)->caret_widgets, 1);
  EXPECT_EQ(focused_widget(), field);
  activate_window(second, nullptr);
  EXPECT_EQ(focused_widget(), field);
  EXPECT_EQ(log(), "unfocus 0 0,0; focus 9 0,0; unfocus 9 0,0; focus 9 0,0");
  Display& d = display();
  d.active = true;
  d.frame.full_screen = true;
  tty::hide_cursor();
  view_test::g_sink.clear();
  redraw();
  view_test::Terminal t(6, 2);
  t.feed(view_test::g_sink);
  EXPECT_EQ(t.cursor_column(), 3);
  EXPECT_EQ(t.cursor_row(), 1);
  EXPECT_EQ(view_test::g_sink.substr(view_test::g_sink.size() - 6), "\x1b[?25h");  // then the cursor shows
  d = Display{};
  g_children[second].clear();
  free_widget(field);
  free_widget(second);
}

TEST_F(ViewWidgets, ClipRectangles) {
  // Only the direct parent clips: a grandchild wider than its grandparent.
  Widget* g = make("g", 5, b, 0, 0, 30, 1);
  b->right = 40;
  Rect r = clip_rect(3, 2, b, 80, 24);
  EXPECT_EQ(r.right, 9);  // a's right edge
  r = clip_rect(3, 2, g, 80, 24);
  EXPECT_EQ(r.right, 33);  // b's (widened) right edge, not a's
  // Sizes past any terminal are cut, never overflow.
  EXPECT_EQ(to_cells(3.9f), 3);
  EXPECT_EQ(to_cells(-3.9f), -3);
  EXPECT_EQ(to_cells(1e30f), 16777216);
  EXPECT_EQ(to_cells(-1e30f), -16777216);
  EXPECT_EQ(to_cells(std::numeric_limits<float>::quiet_NaN()), 0);
  c->right = 3e9f;
  i32 cx, cy;
  widget_origin(c, &cx, &cy);
  r = clip_rect(cx, cy, c, 80, 24);
  EXPECT_EQ(r.right, 80);
  r = clip_rect(-2, -1, a, 5, 24);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 5);
  g_children[b].clear();
  free_widget(g);
}

// ---- timers

std::vector<std::string> g_ticks;
void tick_owner(Widget* owner) { g_ticks.push_back(std::to_string(owner->face.int_value())); }
void tick_and_remove(Widget* owner) {
  g_ticks.push_back("last " + std::to_string(owner->face.int_value()));
  timers().remove(owner);
}

TEST_F(ViewWidgets, TimersFireOncePerPassAtTheirInterval) {
  g_ticks.clear();
  timers().add(a, 50, tick_owner);
  timers().add(b, 20, tick_owner, true);
  std::string fired;
  for (int pass = 1; pass <= 4; pass++) {
    timers().advance(33);
    for (const std::string& t : g_ticks) fired += t + ",";
    fired += "|";
    g_ticks.clear();
  }
  EXPECT_EQ(fired, "2,|1,||1,|");
  EXPECT_EQ(timers().count(), 2u);
}

TEST_F(ViewWidgets, TimersAddedAndRemovedWhileTicking) {
  g_ticks.clear();
  timers().add(a, 10, tick_owner);
  timers().add(c, 10, tick_and_remove);
  timers().add(a, 40, tick_owner);
  timers().advance(33);
  EXPECT_EQ(timers().count(), 2u);
  EXPECT_TRUE(timers().remove(a));  // the last of a's: the 40 ms one
  timers().advance(33);
  EXPECT_EQ(g_ticks, (std::vector<std::string>{"1", "last 3", "1"}));
  EXPECT_FALSE(timers().remove(c));
}

TEST_F(ViewWidgets, FaceTimersSendTime) {
  add_face_timer(c, 30);
  timers().advance(33);
  EXPECT_EQ(log(), "time 3 0,0");
  free_widget(c);  // its timers go with it
  c = make("c", 3, window, 10, 1, 5, 3);
  EXPECT_EQ(timers().count(), 0u);
}

}  // namespace
}  // namespace zot::view
