// The stress build's collection schedule: random gaps of N allocations on
// average, the same for the same seed, and the line that repeats it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/collector.h"
#include "runtime/memory.h"
#include "tests/unit/runtime_fixture.h"

#ifdef ZOT_GC_STRESS
namespace zot {
namespace {

struct StressScheduleTest : ::testing::Test {
  // Collections that leave live buffers in place: only when they run counts.
  void SetUp() override {
    test::ensure_runtime();
    saved_move_ = mem::g_move_every_buffer;
    mem::g_move_every_buffer = false;
  }
  // The schedule the environment gave, back for the tests that follow.
  void TearDown() override {
    mem::g_move_every_buffer = saved_move_;
    test::restore_stress_schedule();
  }
  bool saved_move_ = false;

  // The allocations (counted from 0) after which a collection ran.
  static std::vector<u32> collections(u32 every, u64 seed, u32 allocations) {
    collector::set_stress_every(every);
    collector::set_stress_seed(seed);
    std::vector<u32> at;
    test::CollectingOn on;
    u32 count = collector::count();
    for (u32 i = 0; i < allocations; i++) {
      mem::alloc_bytes(16);
      if (collector::count() != count) at.push_back(i);
      count = collector::count();
    }
    return at;
  }
};

TEST_F(StressScheduleTest, TheSameSeedCollectsAtTheSameAllocations) {
  const std::vector<u32> first = collections(8, 1234, 1000);
  EXPECT_EQ(collections(8, 1234, 1000), first);
  EXPECT_NE(collections(8, 1235, 1000), first);
}

TEST_F(StressScheduleTest, GapsAreRandomAroundEveryOnAverage) {
  const u32 every = 4, allocations = 4000;
  const std::vector<u32> at = collections(every, 99, allocations);
  // 1000 collections expected: the mean gap is within a tenth of N.
  EXPECT_GT(at.size(), allocations / every * 9 / 10);
  EXPECT_LT(at.size(), allocations / every * 11 / 10);
  // Every gap between 1 and 2N-1 occurs, and none outside (a fixed period
  // would give one gap only).
  std::vector<u32> seen(2 * every + 1, 0);
  for (std::size_t i = 1; i < at.size(); i++) {
    u32 gap = at[i] - at[i - 1];
    ASSERT_GE(gap, 1u);
    ASSERT_LE(gap, 2 * every - 1);
    seen[gap]++;
  }
  for (u32 gap = 1; gap <= 2 * every - 1; gap++) EXPECT_GT(seen[gap], 0u) << "gap " << gap;
}

TEST_F(StressScheduleTest, OneCollectsAtEveryAllocation) {
  const std::vector<u32> at = collections(1, 5, 50);
  ASSERT_EQ(at.size(), 50u);
  for (u32 i = 0; i < 50; i++) EXPECT_EQ(at[i], i);
}

TEST_F(StressScheduleTest, TheReportNamesTheSettingsThatRepeatTheRun) {
  collector::set_stress_every(12);
  collector::set_stress_seed(424242);
  testing::internal::CaptureStderr();
  collector::print_stress_schedule();
  const std::string line = testing::internal::GetCapturedStderr();
  const char* boot = std::getenv("ZOT_GC_STRESS_BOOT_EVERY");
  EXPECT_EQ(line, "*** collector stress: ZOT_GC_STRESS_EVERY=12 ZOT_GC_STRESS_BOOT_EVERY=" +
                      std::string(boot ? boot : "1000") + " ZOT_GC_STRESS_SEED=424242\n");
}

}  // namespace
}  // namespace zot
#endif
