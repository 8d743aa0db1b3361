/*
 * Manages each widget's life and geometry: make_widget installs default callbacks and takes a
 * generation-checked handle from a slot table, and free_widget drops every reference before
 * deleting. Coordinates are floats relative to the parent and become cells only through to_cells.
 * Origin, clip and hit test walk the parent chain up to a window, and children are read through
 * the installed pane reader.
 */
#include "view/widget.h"

#include <algorithm>

#include "view/face_painter.h"
#include "view/timers.h"
#include "view/windows.h"

namespace zot::view {

namespace {

u32 no_children(const Widget*) { return 0; }
Widget* no_child(const Widget*, u32) { return nullptr; }

PaneAccess g_pane{no_children, no_child};
u32 g_epoch = 0;

// Live widgets by handle: a value is the slot's index + 1 in its low 16
// bits and the slot's generation above, so a handle kept past its widget's
// end names nothing.
struct Slot {
  Widget* widget = nullptr;
  u32 generation = 0;
};
std::vector<Slot> g_slots;
std::vector<u32> g_free_slots;
u32 g_live = 0;
constexpr u32 kIndexBits = 16;
constexpr u32 kIndexMask = (1u << kIndexBits) - 1;

u32 take_handle(Widget* w) {
  u32 index;
  if (!g_free_slots.empty()) {
    index = g_free_slots.back();
    g_free_slots.pop_back();
  } else {
    index = u32(g_slots.size());
    // Past the index bits the handles of older widgets would be reused.
    if (index >= kIndexMask) return 0;
    g_slots.push_back(Slot{});
  }
  Slot& s = g_slots[index];
  s.widget = w;
  // The generation wraps within 16 bits and skips 0; a slot's first use gives generation 1, so
  // index 0 yields handle 0x10001.
  s.generation = (s.generation + 1) & ((1u << (32 - kIndexBits)) - 1);
  if (s.generation == 0) s.generation = 1;
  g_live++;
  return (index + 1) | (s.generation << kIndexBits);
}

void drop_handle(u32 handle) {
  u32 index = (handle & kIndexMask) - 1;
  if (handle == 0 || index >= g_slots.size()) return;
  g_slots[index].widget = nullptr;
  g_free_slots.push_back(index);
  g_live--;
}

}  // namespace

// Held to a range whose sums cannot overflow: a face may be given any size.
i32 to_cells(float f) {
  constexpr float kLimit = 16777216.0f;
  // NaN fails the comparison and gives 0, and -1e30 gives -16777216; other values truncate toward
  // zero, so 3.9 gives 3 and -2.5 gives -2.
  if (!(f > -kLimit)) return f != f ? 0 : -i32(kLimit);
  return f < kLimit ? i32(f) : i32(kLimit);
}

bool has_face(const Widget* w) {
  TypeId t = w->face.type();
  return t != T_NONE_ID && t != T_NONE && t != T_UNSET;
}

void set_pane_access(PaneAccess access) { g_pane = access; }
u32 pane_length(const Widget* w) { return g_pane.length(w); }
Widget* pane_child(const Widget* w, u32 index) { return g_pane.child(w, index); }

void no_update(Widget*) {}
i32 no_event(Widget*, i32, EventRecord*) { return 0; }
void no_render(Canvas&, i32, i32, Widget*) {}

Widget* make_widget(Widget* parent) {
  Widget* w = new Widget;
  w->parent = parent;
  w->update = no_update;
  w->render = default_render;
  w->event = no_event;
  w->handle = take_handle(w);
  return w;
}

Widget* widget_of_handle(u32 handle) {
  u32 index = (handle & kIndexMask) - 1;
  if ((handle & kIndexMask) == 0 || index >= g_slots.size()) return nullptr;
  const Slot& s = g_slots[index];
  return s.widget && s.generation == (handle >> kIndexBits) ? s.widget : nullptr;
}

void for_each_widget(void (*fn)(Widget* w)) {
  for (const Slot& s : g_slots)
    if (s.widget) fn(s.widget);
}

u32 widget_count() { return g_live; }

void free_widget(Widget* w) {
  if (!w) return;
  // Every reference is released while the widget is still allocated; the epoch moves just before
  // the delete.
  if (w->window) destroy_window(w);
  forget_widget(w);
  timers().remove_all(w);
  if (w->free_type_data) w->free_type_data(w);
  drop_handle(w->handle);
  g_epoch++;
  delete w;
}

u32 widget_epoch() { return g_epoch; }

void set_widget_size(Widget* w, float width, float height) {
  w->right = w->left + width;
  w->bottom = w->top + height;
}

void widget_size(const Widget* w, i32* width, i32* height) {
  *width = to_cells(w->right - w->left);
  *height = to_cells(w->bottom - w->top);
}

void widget_offset(const Widget* w, i32* x, i32* y) {
  *x = to_cells(w->left);
  *y = to_cells(w->top);
}

void widget_origin(const Widget* w, i32* x, i32* y) {
  // Sums in floats and truncates once: two offsets of 0.5 give column 1, where truncating each
  // would give 0. The window's own offset is left out.
  float fx = 0, fy = 0;
  for (const Widget* p = w; p && !p->window; p = p->parent) {
    fx += p->left;
    fy += p->top;
  }
  *x = to_cells(fx);
  *y = to_cells(fy);
}

void offset_in_root(const Widget* w, float* x, float* y) {
  // Stops at the node without a parent, so the root's own offset is not subtracted.
  for (const Widget* p = w; p && p->parent; p = p->parent) {
    *x -= p->left;
    *y -= p->top;
  }
}

bool is_ancestor(const Widget* ancestor, const Widget* w) {
  for (const Widget* p = w ? w->parent : nullptr; p; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

Widget* widget_at(const Widget* w, float x, float y) {
  // Walks backwards, so a later child, painted over earlier ones, wins where boxes overlap; the
  // right and bottom edges are outside the box.
  for (u32 i = pane_length(w); i-- > 0;) {
    Widget* c = pane_child(w, i);
    if (!c || (c->flags & kWidgetHidden)) continue;
    if (c->left <= x && x < c->right && c->top <= y && y < c->bottom) return c;
  }
  return nullptr;
}

Rect clip_rect(i32 x, i32 y, const Widget* w, i32 screen_width, i32 screen_height) {
  i32 width, height;
  widget_size(w, &width, &height);
  i32 right = x + width, bottom = y + height;
  const Widget* p = w->parent;
  if (p && !p->window) {
    // The parent's absolute cell comes from the widget's: x 10 with left 4 puts the parent at 6,
    // and a parent 8 wide caps right at 14.
    i32 px = x - to_cells(w->left), py = y - to_cells(w->top);
    i32 pw, ph;
    widget_size(p, &pw, &ph);
    right = std::min(right, px + pw);
    bottom = std::min(bottom, py + ph);
    x = std::max(x, px);
    y = std::max(y, py);
  }
  right = std::min(right, screen_width);
  bottom = std::min(bottom, screen_height);
  // Only the top-left is clamped to 0; a right or bottom at or before it leaves an empty
  // rectangle.
  return Rect{std::max(x, 0), std::max(y, 0), right, bottom};
}

}  // namespace zot::view
