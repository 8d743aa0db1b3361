// The backend's timers: each loop pass adds its time to every timer; one
// that reached its interval calls its callback with its owner once, and
// starts again from 0 (the excess is not carried over).
#pragma once

#include <vector>

#include "view/widget.h"

namespace zot::view {

using TimerFn = void (*)(Widget* owner);

struct Timer {
  bool one_shot = false;
  bool done = false;
  bool removed = false;  // taken out during a pass, freed after it
  i32 elapsed = 0;
  i32 interval = 0;
  Widget* owner = nullptr;
  TimerFn callback = nullptr;
};

class Timers {
 public:
  ~Timers();
  Timer* add(Widget* owner, i32 interval_ms, TimerFn callback, bool one_shot = false);
  // Removes the owner's last timer; false when it has none.
  bool remove(Widget* owner);
  // Removes every timer of the owner (a widget being freed).
  void remove_all(const Widget* owner);
  // One pass of ms milliseconds. Callbacks may add and remove timers.
  void advance(i32 ms);
  std::size_t count() const;
  void clear();

 private:
  void sweep();
  std::vector<Timer*> timers_;
  int passes_running_ = 0;
};

Timers& timers();

// The face timers of `rate`: a repeating timer whose tick sends `time` to
// its owner.
void add_face_timer(Widget* owner, i32 interval_ms);
bool remove_face_timer(Widget* owner);

}  // namespace zot::view
