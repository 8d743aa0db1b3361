// Backend events: a record of the backend registered in the table of live
// records, read through an event cell from Zot, and released (the cell then
// reads as a record of zeros, whatever reuses the record's slot).
#include <gtest/gtest.h>

#include "datatypes/context.h"
#include "datatypes/event.h"
#include "runtime/services.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

int g_widget;  // stands for the backend's widget record
bool g_sent_queued = false;

bool widget_face(void* widget, Cell* out) {
  if (widget != &g_widget) return false;
  Cell w = word::load("the-face");
  *out = *context::get(&w);
  return true;
}

bool send_event(const Cell* event, bool queued) {
  g_sent_queued = queued;
  return event->is(T_EVENT);
}

class BackendEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensure_runtime();
    test::run("the-face: make object! [type: 'button]");
    saved_ = g_services;
    g_services.widget_face = widget_face;
    g_services.send_event = send_event;
  }
  void TearDown() override { g_services = saved_; }

  // Sets the global word `ev` to a backend event of the record id.
  static void bind_event(u32 type, u32 id, u32 flags) {
    Cell ev;
    event::make_backend_at(&ev, type, id, flags);
    Cell w = word::load("ev");
    context::set(&w, &ev);
  }

 private:
  Services saved_;
};

TEST_F(BackendEvents, FieldsComeFromTheLiveRecord) {
  const u32 live = event::live_count();
  event::Record r{&g_widget, 3.9f, -2.7f, 'x', 1.5f};
  {
    event::LiveRecord keep(&r);
    EXPECT_EQ(event::live_count(), live + 1);
    bind_event(event::kKeyDown, keep.id(), event::kFlagControl | event::kFlagShift);
    const test::Case cases[] = {
        {"ev/type", "key-down"},
        {"ev/face/type", "button"},
        {"same? ev/face the-face", "true"},
        {"ev/window", "none"},
        {"ev/offset", "3x-2"},
        {"ev/key", "#\"x\""},
        {"ev/picked", "120"},
        {"ev/flags", "[control shift]"},
        {"reduce [ev/ctrl? ev/shift? ev/down? ev/away?]", "[true true false false]"},
        {"ev/orientation", "none"},
        {"same? pick ev 2 the-face", "true"},
        {"mold ev", "\"event\""},
        {"event? ev", "true"},
        {"send-event-os ev true", "true"},
    };
    ZOT_CHECK_TABLE(cases);
    EXPECT_TRUE(g_sent_queued);
    // The wheel's picked value is its delta.
    bind_event(event::kWheel, keep.id(), 0);
    EXPECT_EQ(test::run("ev/picked"), "1.5");
  }
  EXPECT_EQ(event::live_count(), live);
}

TEST_F(BackendEvents, SpecialKeysReadAsWords) {
  event::Record r;
  event::LiveRecord keep(&r);
  const struct {
    i32 code;
    const char* word;
  } keys[] = {{-20, "up"},      {-21, "down"},      {-22, "right"}, {-23, "left"}, {-24, "end"},
              {-25, "home"},    {-26, "insert"},    {-27, "delete"}, {-28, "page-up"}, {-29, "page-down"},
              {-30, "none"},    {-31, "F1"},        {-36, "F6"},    {-42, "F12"},  {-43, "none"},
              {-19, "none"},    {-1000, "none"}};
  for (const auto& k : keys) {
    r.code = k.code;
    bind_event(event::kKey, keep.id(), event::kSpecialKey);
    EXPECT_EQ(test::run("ev/key"), k.word) << k.code;
  }
  // Without the special-key bit the code is a character.
  r.code = 0x263A;
  bind_event(event::kKey, keep.id(), 0);
  EXPECT_EQ(test::run("ev/key"), "#\"\xE2\x98\xBA\"");
}

TEST_F(BackendEvents, AReleasedRecordReadsAsZeros) {
  event::Record first{&g_widget, 5, 6, 7, 0};
  u32 id = event::attach(&first);
  bind_event(event::kDown, id, event::kFlagDown);
  EXPECT_EQ(test::run("reduce [ev/offset ev/picked ev/face/type]"), "[5x6 7 button]");
  event::release(id);
  EXPECT_EQ(test::run("reduce [ev/type ev/offset ev/picked ev/face ev/key ev/down?]"),
            "[down 0x0 0 none none true]");
  // A record that takes the freed slot is not reached through the old id.
  event::Record second{&g_widget, 9, 9, 9, 0};
  u32 id2 = event::attach(&second);
  EXPECT_NE(id2, id);
  Cell old;
  event::make_backend_at(&old, event::kDown, id, 0);
  EXPECT_EQ(event::record_of(&old), nullptr);
  EXPECT_EQ(test::run("reduce [ev/offset ev/picked]"), "[0x0 0]");
  bind_event(event::kDown, id2, 0);
  EXPECT_EQ(test::run("reduce [ev/offset ev/picked]"), "[9x9 9]");
  // Releasing twice, or an id never given, changes nothing.
  event::release(id);
  event::release(0);
  event::release(0xFFFFFFFFu);
  EXPECT_EQ(test::run("ev/picked"), "9");
  event::release(id2);
  EXPECT_EQ(test::run("ev/picked"), "0");
}

TEST_F(BackendEvents, NestedRecordsStayApart) {
  event::Record outer{nullptr, 1, 1, 1, 0}, inner{nullptr, 2, 2, 2, 0};
  event::LiveRecord a(&outer);
  {
    event::LiveRecord b(&inner);
    EXPECT_NE(a.id(), b.id());
    Cell ea, eb;
    event::make_backend_at(&ea, event::kClick, a.id(), 0);
    event::make_backend_at(&eb, event::kClick, b.id(), 0);
    EXPECT_EQ(event::record_of(&ea), &outer);
    EXPECT_EQ(event::record_of(&eb), &inner);
  }
  Cell ea;
  event::make_backend_at(&ea, event::kClick, a.id(), 0);
  EXPECT_EQ(event::record_of(&ea), &outer);
  // A widget without a face, and no backend at all, read none.
  bind_event(event::kClick, a.id(), 0);
  EXPECT_EQ(test::run("ev/face"), "none");
  g_services.widget_face = nullptr;
  g_services.send_event = nullptr;
  EXPECT_EQ(test::run("send-event-os ev false"), "false");
}

TEST_F(BackendEvents, ScriptEventsHaveNoRecord) {
  Cell v;
  test::run("se: make event! [type: 'down offset: 1x2]");
  Cell w = word::load("se");
  v = *context::get(&w);
  EXPECT_TRUE(event::is_script(&v));
  EXPECT_EQ(event::record_of(&v), nullptr);
}

}  // namespace
}  // namespace zot
