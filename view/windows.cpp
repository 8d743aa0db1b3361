/*
 * Holds the backend's global window state (the window records, the active record, the focused
 * widget and the last window made) together with the display. make_window hangs a record on each
 * window widget's type_data. set_focus and activate_window move the focus, sending unfocus to the
 * old widget before focus to the new one. request_redraw raises the redraw flag only for the
 * active window; redraw sizes the screen, paints that window's widget tree and writes the frame.
 * init_windows registers a collector root so every live widget's face and text stay marked.
 * forget_widget clears stale pointers before a widget is freed.
 */
#include "view/windows.h"

#include <algorithm>

#include "runtime/collector.h"
#include "view/dispatch.h"
#include "view/input_codes.h"
#include "view/pointer_router.h"
#include "view/tty.h"

namespace zot::view {

namespace {

// records owns its WindowRecords, which destroy_window and reset_backend delete; active points
// into records; marking keeps the root callback from being added twice.
struct Windows {
  std::vector<WindowRecord*> records;
  WindowRecord* active = nullptr;
  Widget* focused = nullptr;
  Widget* last_made = nullptr;
  bool marking = false;
};

Windows g_windows;
Display g_display;

// Climbs parents to the nearest widget flagged as a window; null when there is none.
Widget* window_widget_of(const Widget* w) {
  while (w && !w->window) w = w->parent;
  return const_cast<Widget*>(w);
}

// Every widget not freed yet keeps its face and its text: a widget made
// before its window, or whose face left every pane, is still its face's.
void mark_widget(Widget* w) {
  if (w->widget_text) collector::mark_node(w->widget_text);
  collector::mark_cell(&w->face);
}

void mark_backend() { for_each_widget(mark_widget); }

}  // namespace

Display& display() { return g_display; }

void init_windows() {
  // A second call adds no second root callback.
  if (g_windows.marking) return;
  g_windows.marking = true;
  collector::add_root_callback(mark_backend);
}

void make_window(Widget* w) {
  if (w->flags & kWidgetFullScreen) g_display.full_screen_requested = true;
  w->window = true;
  g_windows.last_made = w;
  // The first window made takes the focus when none is held; this sets no focus flag and sends no
  // event.
  if (!g_windows.focused) g_windows.focused = w;
  auto* record = new WindowRecord;
  record->widget = w;
  g_windows.records.push_back(record);
  // window_of, fit_window and destroy_window read the record back from type_data with static_cast,
  // so a window widget holds nothing else there.
  w->type_data = record;
}

WindowRecord* window_of(const Widget* w) {
  Widget* window = window_widget_of(w);
  return window ? static_cast<WindowRecord*>(window->type_data) : nullptr;
}

// Only the window itself or a direct child widens the box; the box grows to the union, so a child
// left of -2 against a record left of 0 makes the record's left -2.
void extend_window_box(Widget* w) {
  WindowRecord* r = nullptr;
  if (w->window) {
    r = static_cast<WindowRecord*>(w->type_data);
  } else if (w->parent && w->parent->window) {
    r = static_cast<WindowRecord*>(w->parent->type_data);
  }
  if (!r) return;
  r->left = std::min(r->left, w->left);
  r->top = std::min(r->top, w->top);
  r->right = std::max(r->right, w->right);
  r->bottom = std::max(r->bottom, w->bottom);
}

void count_caret_widget(Widget* w) {
  if (!(w->flags & kWidgetCaret)) return;
  if (WindowRecord* r = window_of(w)) r->caret_widgets++;
}

// A focusable widget takes the focus only while the most recent window's record has no focused
// widget; set_focus stores it in w's own window record.
void initial_focus(Widget* w) {
  Widget* last = g_windows.last_made;
  if (!last || !(w->flags & kWidgetFocusable)) return;
  auto* last_record = static_cast<WindowRecord*>(last->type_data);
  if (!last_record || last_record->focused) return;
  set_focus(w, window_of(w));
}

// Resets the box to the window's own edges, which drops any extent extend_window_box added
// earlier.
void fit_window(Widget* w) {
  auto* r = static_cast<WindowRecord*>(w->type_data);
  if (!w->window || !r) return;
  r->left = w->left;
  r->top = w->top;
  r->right = w->right;
  r->bottom = w->bottom;
  g_display.redraw_requested = true;
}

// A null record means the active one. If the unfocus handlers changed the widget epoch, the old
// widget has lost its flag but nothing new is focused.
void set_focus(Widget* w, WindowRecord* record) {
  if (!record) record = g_windows.active;
  u32 epoch = widget_epoch();
  if (Widget* old = g_windows.focused) {
    old->flags &= ~kWidgetFocused;
    EventRecord r{old, 0, 0, 0, 0};
    send_with_record(kEventUnfocus, r, 0);
    // A handler that freed widgets may have freed w too: the focus stays
    // where the handlers left it.
    if (widget_epoch() != epoch) return;
  }
  if (record) record->focused = w;
  g_windows.focused = w;
  if (!w) return;
  w->flags |= kWidgetFocused;
  EventRecord r{w, 0, 0, 0, 0};
  send_with_record(kEventFocus, r, 0);
}

void activate_window(Widget* w, WindowRecord* record) {
  if (!record) record = static_cast<WindowRecord*>(w->type_data);
  if (!record) return;
  g_windows.active = record;
  // Restores the window's last focused widget, or else focuses the window widget itself.
  set_focus(record->focused ? record->focused : record->widget, record);
  if (record->caret_widgets == 0 && g_display.active) tty::hide_cursor();
  pointer_router().reset();
}

void destroy_window(Widget* w) {
  auto* record = static_cast<WindowRecord*>(w->type_data);
  auto& all = g_windows.records;
  auto at = std::find(all.begin(), all.end(), record);
  if (!record || at == all.end()) return;
  all.erase(at);
  w->type_data = nullptr;
  if (g_windows.active == record) g_windows.active = nullptr;
  delete record;
  // The most recently made of the remaining windows becomes the active one.
  if (!all.empty()) activate_window(all.back()->widget, all.back());
}

u32 window_count() { return u32(g_windows.records.size()); }
// The index is not checked: it must be below window_count().
WindowRecord* window_at(u32 index) { return g_windows.records[index]; }
WindowRecord* active_window() { return g_windows.active; }
Widget* focused_widget() { return g_windows.focused; }
Widget* last_window() { return g_windows.last_made; }

// Called before w is freed, so no global or record pointer is left pointing at it.
void forget_widget(Widget* w) {
  if (g_windows.focused == w) g_windows.focused = nullptr;
  if (g_windows.last_made == w) g_windows.last_made = nullptr;
  for (WindowRecord* r : g_windows.records)
    if (r->focused == w) r->focused = nullptr;
  pointer_router().forget(w);
}

bool request_redraw(Widget* w) {
  if (!w) w = g_windows.focused;
  WindowRecord* r = window_of(w);
  // A null w with no focused widget, or a widget outside the active window, requests nothing and
  // returns false.
  if (!r || r != g_windows.active) return false;
  g_display.redraw_requested = true;
  return true;
}

void paint_widget_tree(Canvas& canvas, Widget* w) {
  // A hidden widget skips its whole subtree; children paint after their parent, so they land on
  // top of it.
  if (w->flags & kWidgetHidden) return;
  i32 x, y;
  widget_origin(w, &x, &y);
  w->render(canvas, x, y, w);
  for (u32 i = 0, n = pane_length(w); i < n; i++) {
    if (Widget* c = pane_child(w, i)) paint_widget_tree(canvas, c);
  }
}

void redraw() {
  Display& d = g_display;
  if (!d.redraw_requested) return;
  WindowRecord* r = g_windows.active;
  if (d.active && r) {
    // The width is the smallest of the box in cells, the terminal columns and kMostColumns. If the
    // cell count goes past kMostCells, the height drops to kMostCells divided by the width; the
    // i64 product keeps the check from overflowing.
    i32 width = std::min({to_cells(r->right - r->left), d.columns, kMostColumns});
    i32 height = std::min(to_cells(r->bottom - r->top), d.rows);
    if (width > 0 && i64(width) * height > kMostCells) height = i32(kMostCells / width);
    d.screen.resize(width, height);
  }
  // Inline, with no window left, the terminal keeps what was printed last:
  // an empty area painted there would only push it up.
  if (!r && d.active && !d.frame.full_screen) {
    d.redraw_requested = false;
    return;
  }
  d.screen.clear();
  Canvas canvas{d.screen};
  if (r && r->widget) paint_widget_tree(canvas, r->widget);
  // The cursor shows where the focused widget placed the caret, when that
  // is on the frame.
  Widget* focused = g_windows.focused;
  // The caret shows only for a focused widget with the caret flag whose painted caret lies inside
  // the screen.
  bool caret = focused && (focused->flags & kWidgetCaret) && d.screen.contains(canvas.caret_column, canvas.caret_row);
  d.frame.caret_column = canvas.caret_column;
  d.frame.caret_row = canvas.caret_row;
  // Cursor sequences only while the terminal is the backend's: never into
  // redirected output.
  if (!caret && d.active) tty::hide_cursor();
  d.frame.caret = caret;
  write_frame(d.screen, d.frame, d.output);
  if (caret && d.active) tty::show_cursor();
  // A request made while the frame was painted goes with it.
  d.redraw_requested = false;
}

void reset_backend() {
  std::vector<WindowRecord*> records;
  // Swapping empties the global list before any delete, and each window widget's type_data is
  // cleared so no pointer to a freed record remains.
  records.swap(g_windows.records);
  for (WindowRecord* r : records) {
    if (r->widget) r->widget->type_data = nullptr;
    delete r;
  }
  g_windows.active = nullptr;
  g_windows.focused = nullptr;
  g_windows.last_made = nullptr;
  pointer_router().clear();
  Display& d = g_display;
  d.screen.release();
  d.frame = FrameState{};
  d.output.clear();
  d.redraw_requested = false;
  d.full_screen_requested = false;
}

}  // namespace zot::view
