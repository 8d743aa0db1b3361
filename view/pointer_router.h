// Pointer events through the active window's widget tree: button presses and
// releases bubbling from the innermost widget outward, clicks and double
// clicks, hover and away, capture while the left button is held, the wheel.
#pragma once

#include <vector>

#include "view/input_decoder.h"
#include "view/widget.h"

namespace zot::view {

class PointerRouter {
 public:
  // A decoded pointer report in the root's cells.
  void route(Widget* root, const DecodedInput& input);

  // One loop pass of ms milliseconds: the time since the last click counts
  // up to the double-click limit.
  void tick(i32 ms);

  // Drops the pointer references (a window was activated).
  void reset();
  // reset, and the click state back to idle (the backend was reset).
  void clear();
  // Drops every reference to a widget being freed.
  void forget(const Widget* w);

  Widget* hover() const { return hover_; }
  Widget* captured() const { return captured_; }
  i32 click_state() const { return click_state_; }

  static constexpr i32 kDoubleClickMs = 500;
  static constexpr i32 kClickCountLimitMs = 800;

 private:
  // The widgets under the point, innermost first, with the point in each
  // one's cells.
  struct Hit {
    Widget* widget;
    float x, y;
  };
  // A route stops when a handler freed widgets or routed a pointer report
  // of its own (a nested event loop): what it walks may be gone.
  struct Guard {
    u32 epoch;
    u32 route;
  };
  static bool stale(const Guard& g);
  void find_path(Widget* root, float x, float y);
  bool button(const Guard& g, i32 type, u32 flags);
  void left_up(const Guard& g, u32 flags, float x, float y);
  void move(const Guard& g, u32 flags);
  void wheel(const Guard& g, float delta, u32 flags);

  std::vector<Hit> path_;
  std::vector<Widget*> pressed_;
  Widget* hover_ = nullptr;
  Widget* captured_ = nullptr;
  float last_x_ = 0, last_y_ = 0;
  i32 click_state_ = 0;  // 0 idle, 2 a click ended lately, 10 a double click
  i32 click_timer_ = 0;
};

PointerRouter& pointer_router();

}  // namespace zot::view
