/*
 * Routes pointer reports through a widget tree. route builds a path from the innermost widget
 * under the point out to the root, then button, move or wheel walk that path sending events.
 * left_up turns a release into clicks, double clicks and focus. The single router keeps hover,
 * capture, pressed widgets and click timing between reports. Each walk carries a guard and stops
 * once handlers free widgets or route a report of their own.
 */
#include "view/pointer_router.h"

#include <algorithm>

#include "view/dispatch.h"
#include "view/input_codes.h"
#include "view/windows.h"

namespace zot::view {

namespace {

PointerRouter g_router;

// Bumped by each route call. A guard keeps the value its route started with, so a route nested
// inside a handler changes it and the outer walk stops.
u32 g_routes = 0;

}  // namespace

PointerRouter& pointer_router() { return g_router; }

bool PointerRouter::stale(const Guard& g) { return widget_epoch() != g.epoch || g_routes != g.route; }

// Built root first, each hit holding the point in that widget's cells: a point at 10,5 in the root
// over a child at left 4, top 2 gives the child 6,3. The reverse leaves the innermost widget at
// front() and the root, with the report's coordinates, at back(); the root is always there.
void PointerRouter::find_path(Widget* root, float x, float y) {
  path_.clear();
  path_.push_back(Hit{root, x, y});
  for (Widget* w = root;;) {
    Widget* c = widget_at(w, x, y);
    if (!c) break;
    x -= c->left;
    y -= c->top;
    path_.push_back(Hit{c, x, y});
    w = c;
  }
  std::reverse(path_.begin(), path_.end());
}

void PointerRouter::route(Widget* root, const DecodedInput& input) {
  if (!root || input.kind != DecodedInput::kPointer) return;
  Guard guard{widget_epoch(), ++g_routes};
  find_path(root, input.x, input.y);
  switch (input.type) {
    case kEventOver:
      move(guard, input.flags);
      break;
    case kEventWheel:
      wheel(guard, input.delta, input.flags);
      break;
    default:
      // Button codes are taken as the range kEventDown to kEventAltUp. Only a left release whose
      // walk no nested route took over goes on to clicks.
      if (input.type >= kEventDown && input.type <= kEventAltUp && button(guard, input.type, input.flags) &&
          input.type == kEventUp) {
        left_up(guard, input.flags, input.x, input.y);
      }
  }
}

// False when a nested route took over.
bool PointerRouter::button(const Guard& guard, i32 type, u32 flags) {
  // A press captures the widget the last move hovered and remembers the whole path, so a release
  // clicks only widgets that were also under the press.
  if (type == kEventDown) {
    captured_ = hover_;
    pressed_.clear();
    for (const Hit& h : path_) pressed_.push_back(h.widget);
  }
  for (std::size_t i = 0; i < path_.size(); i++) {
    Hit h = path_[i];
    bool done = send_to_widget(type, h.widget, h.x, h.y, flags);
    // A nested route has replaced path_ and the router state, so this walk must not go on.
    if (g_routes != guard.route) return false;
    if (done || widget_epoch() != guard.epoch) break;
  }
  return true;
}

void PointerRouter::left_up(const Guard& guard, u32 flags, float x, float y) {
  // Widgets freed by a handler end the clicks, not the release: the capture
  // and the click state still end (what it holds is forgotten when freed).
  bool inner_double = false;
  for (std::size_t i = 0; i < path_.size() && widget_epoch() == guard.epoch; i++) {
    Hit h = path_[i];
    if (std::find(pressed_.begin(), pressed_.end(), h.widget) == pressed_.end()) continue;
    // A double click needs an earlier click within kDoubleClickMs; once an inner widget got one,
    // each outer pressed widget on the path gets one too.
    bool dbl = inner_double || (click_state_ == 2 && click_timer_ < kDoubleClickMs);
    bool done = send_to_widget(kEventClick, h.widget, h.x, h.y, flags);
    if (g_routes != guard.route) return;
    if (widget_epoch() != guard.epoch) break;
    if (dbl) {
      // State 10 sends the end of this release back to idle, so a third quick click is a single
      // click again.
      click_state_ = 10;
      done = send_to_widget(kEventDblClick, h.widget, h.x, h.y, flags) || done;
      if (g_routes != guard.route) return;
      if (widget_epoch() != guard.epoch) break;
    }
    inner_double = dbl;
    // Only the innermost widget takes focus from a click.
    if (i == 0 && (h.widget->flags & kWidgetFocusable) && !(h.widget->flags & kWidgetFocused)) {
      set_focus(h.widget, window_of(h.widget));
      if (g_routes != guard.route) return;
      if (widget_epoch() != guard.epoch) break;
    }
    if (done) break;
  }
  // A captured widget the pointer left also gets the release, in its own cells, worked out from
  // the report's root coordinates.
  if (captured_ && (captured_->flags & kWidgetLeft)) {
    Widget* c = captured_;
    c->flags &= ~kWidgetLeft;
    offset_in_root(c, &x, &y);
    send_to_widget(kEventUp, c, x, y, flags);
    if (g_routes != guard.route) return;
  }
  captured_ = nullptr;
  pressed_.clear();
  // After a single click the timer restarts from zero for tick to count up.
  click_state_ = click_state_ == 10 ? 0 : 2;
  click_timer_ = 0;
}

void PointerRouter::move(const Guard& guard, u32 flags) {
  Hit inner = path_.front();
  // With no hover (the first report, or after reset or forget) every widget on the path is
  // entered, root first.
  if (!hover_) {
    for (std::size_t i = path_.size(); i-- > 0;) {
      Hit h = path_[i];
      send_to_widget(kEventOver, h.widget, h.x, h.y, flags);
      if (stale(guard)) return;
    }
  }
  bool entered = false;
  if (inner.widget != hover_) {
    Widget* old = hover_;
    hover_ = inner.widget;
    // Into a child the old widget stays under the pointer; back out to a
    // parent the new one never left it.
    if (old && !is_ancestor(old, inner.widget)) {
      // The mark lets the release and later moves still reach the captured widget.
      if (old == captured_) old->flags |= kWidgetLeft;
      send_to_widget(kEventOver, old, last_x_, last_y_, flags | kFlagAway);
      if (stale(guard)) return;
    }
    if (old && !is_ancestor(inner.widget, old)) {
      inner.widget->flags &= ~kWidgetLeft;
      send_to_widget(kEventOver, inner.widget, inner.x, inner.y, flags);
      if (stale(guard)) return;
      entered = true;
    }
  }
  last_x_ = inner.x;
  last_y_ = inner.y;
  // A kWidgetAllOver widget gets an over on every move within it, unless it was just entered.
  if (!entered && (inner.widget->flags & kWidgetAllOver)) {
    send_to_widget(kEventOver, inner.widget, inner.x, inner.y, flags);
    if (stale(guard)) return;
  }
  Widget* c = captured_;
  if (c && c != inner.widget && (c->flags & kWidgetLeft) && (c->flags & kWidgetAllOver)) {
    float x = path_.back().x, y = path_.back().y;
    offset_in_root(c, &x, &y);
    send_to_widget(kEventOver, c, x, y, flags);
  }
}

void PointerRouter::wheel(const Guard& guard, float delta, u32 flags) {
  for (std::size_t i = 0; i < path_.size(); i++) {
    Hit h = path_[i];
    // Disabled and faceless widgets are passed over; the wheel goes outward until a handler takes
    // it.
    if ((h.widget->flags & kWidgetDisabled) || !has_face(h.widget)) continue;
    EventRecord record{h.widget, h.x, h.y, 0, delta};
    bool done = dispatch_event(kEventWheel, record, flags);
    if (stale(guard) || done) return;
  }
}

void PointerRouter::tick(i32 ms) {
  // Counts only after a click and stops growing once past kClickCountLimitMs, so it stays small
  // while idle.
  if (click_state_ == 2 && click_timer_ < kClickCountLimitMs) click_timer_ += ms;
}

void PointerRouter::reset() {
  hover_ = nullptr;
  captured_ = nullptr;
  pressed_.clear();
}

void PointerRouter::clear() {
  reset();
  click_state_ = 0;
  click_timer_ = 0;
  last_x_ = last_y_ = 0;
}

void PointerRouter::forget(const Widget* w) {
  if (hover_ == w) hover_ = nullptr;
  if (captured_ == w) captured_ = nullptr;
  // Out of the pressed list, the widget gets no click from a later release.
  pressed_.erase(std::remove(pressed_.begin(), pressed_.end(), w), pressed_.end());
}

}  // namespace zot::view
