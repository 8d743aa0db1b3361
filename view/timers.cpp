/*
 * Keeps one global list of heap-allocated timers, and advance moves them forward by one loop
 * pass's time, calling each callback that falls due. Removing a timer only marks it; sweep frees
 * the marked ones, but waits while any pass, possibly nested through a callback, is running so the
 * pass's indexes stay valid. Face timers use send_time to deliver a time event to their owner.
 */
#include "view/timers.h"

#include <algorithm>

#include "view/dispatch.h"
#include "view/input_codes.h"

namespace zot::view {

namespace {

Timers g_timers;

void send_time(Widget* owner) {
  EventRecord record{owner, 0, 0, 0, 0};
  send_with_record(kEventTime, record, 0);
}

}  // namespace

Timers& timers() { return g_timers; }

Timers::~Timers() {
  for (Timer* t : timers_) delete t;
}

Timer* Timers::add(Widget* owner, i32 interval_ms, TimerFn callback, bool one_shot) {
  auto* t = new Timer;
  t->owner = owner;
  t->interval = interval_ms;
  t->callback = callback;
  t->one_shot = one_shot;
  timers_.push_back(t);
  return t;
}

bool Timers::remove(Widget* owner) {
  // Walks from the end, so the most recently added live timer of the owner goes; a one-shot that
  // already fired still counts.
  for (std::size_t i = timers_.size(); i-- > 0;) {
    Timer* t = timers_[i];
    if (t->owner != owner || t->removed) continue;
    t->removed = true;
    sweep();
    return true;
  }
  return false;
}

void Timers::remove_all(const Widget* owner) {
  for (Timer* t : timers_)
    if (t->owner == owner) t->removed = true;
  sweep();
}

void Timers::advance(i32 ms) {
  // A counter, not a flag: a callback that calls advance again nests a pass, and only the
  // outermost one's end actually sweeps.
  passes_running_++;
  // Timers added by a callback start with the next pass.
  std::size_t n = timers_.size();
  for (std::size_t i = 0; i < n && i < timers_.size(); i++) {
    Timer* t = timers_[i];
    if (t->removed || t->done) continue;
    t->elapsed += ms;
    if (t->elapsed < t->interval) continue;
    t->elapsed = 0;
    // Marked before the callback runs, so a nested pass started from it cannot fire the timer
    // again; done timers stay listed until removed.
    if (t->one_shot) t->done = true;
    t->callback(t->owner);
  }
  passes_running_--;
  sweep();
}

std::size_t Timers::count() const {
  return std::size_t(std::count_if(timers_.begin(), timers_.end(), [](const Timer* t) { return !t->removed; }));
}

void Timers::clear() {
  for (Timer* t : timers_) t->removed = true;
  sweep();
}

void Timers::sweep() {
  // While a pass walks the list its entries stay put; it sweeps at its end.
  if (passes_running_ > 0) return;
  auto keep = std::remove_if(timers_.begin(), timers_.end(), [](Timer* t) {
    if (!t->removed) return false;
    delete t;
    return true;
  });
  timers_.erase(keep, timers_.end());
}

void add_face_timer(Widget* owner, i32 interval_ms) { g_timers.add(owner, interval_ms, send_time); }
bool remove_face_timer(Widget* owner) { return g_timers.remove(owner); }

}  // namespace zot::view
