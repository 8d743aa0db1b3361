// The stress build's collections in unit tests: unless the environment names
// a seed, each test draws its schedule from its own name, so that the tests
// collect at different allocations of the same boot; a test that fails says
// how to repeat its schedule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/collector.h"
#include "tests/unit/runtime_fixture.h"

#ifdef ZOT_GC_STRESS
namespace zot::test {
namespace {

// FNV-1a: the same name gives the same seed on every machine.
u64 seed_of(const std::string& name) {
  u64 h = 0xCBF29CE484222325ull;
  for (unsigned char c : name) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

class StressSchedule : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& test) override {
    if (std::getenv("ZOT_GC_STRESS_SEED")) return;
    collector::set_stress_seed(seed_of(std::string(test.test_suite_name()) + "." + test.name()));
  }
  void OnTestEnd(const testing::TestInfo& test) override {
    if (test.result()->Failed()) collector::print_stress_schedule();
  }
};

[[maybe_unused]] const bool g_registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new StressSchedule);
  return true;
}();

}  // namespace

void restore_stress_schedule() {
  const char* every = std::getenv("ZOT_GC_STRESS_EVERY");
  collector::set_stress_every(every ? u32(std::strtoul(every, nullptr, 10)) : 1);
  const char* seed = std::getenv("ZOT_GC_STRESS_SEED");
  collector::set_stress_seed(seed ? std::strtoull(seed, nullptr, 10) : 1);
}

}  // namespace zot::test
#endif
