// Loop plans: a block's wait before it is planned again outlasts the loop
// that learned it, so that a loop entered anew (each call of the function
// that holds it) does not decode at each entry a block that no plan serves
// for long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/loop_plan.h"
#include "runtime/rooted.h"
#include "runtime/stack.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

struct LoopPlanTest : ::testing::Test {
  void SetUp() override {
    test::ensure_runtime();
    ASSERT_EQ(test::run("lp-x: 5"), "5");
  }
};

// One loop of the given rounds over the block, as a loop native runs it:
// for each round, whether a plan ran it (the full rounds are not run: the
// block's values do not change).
std::vector<bool> one_loop(const Cell& block, u32 rounds) {
  std::vector<bool> planned;
  stack::push_loop_frame(nullptr);
  {
    interp::LoopPlan plan;
    for (u32 i = 0; i < rounds; i++) {
      Cell from;
      const bool ran = plan.round(block, &from);
      if (ran) EXPECT_TRUE(stack::result()->is(T_INTEGER) && stack::result()->int_value() == 6);
      else EXPECT_EQ(from.series_index(), block.series_index());
      planned.push_back(ran);
    }
  }
  stack::drop_frame();
  return planned;
}

// Loops of one round each: which of them a plan ran.
std::string single_rounds(const Cell& block, u32 loops) {
  std::string s;
  for (u32 i = 0; i < loops; i++) s += one_loop(block, 1)[0] ? 'P' : '.';
  return s;
}

TEST_F(LoopPlanTest, APlanOfOneRoundWaitsAcrossLoops) {
  Rooted block = test::load("lp-x + 1");
  // Each plan serves its loop's one round: the block waits 1, 2, 4 ... loops.
  EXPECT_EQ(single_rounds(block, 16), "PP.P..P....P....");
  // A loop whose plan serves many rounds starts the block over: the next
  // loop plans its first round.
  const std::vector<bool> many = one_loop(block, 40);
  EXPECT_TRUE(many.back());
  EXPECT_EQ(single_rounds(block, 3), "PP.");
}

TEST_F(LoopPlanTest, TheWaitIsTheBlocksOwn) {
  Rooted block = test::load("lp-x + 1 lp-x + 1");
  Rooted later = block;
  later.set_series_index(3);
  Rooted other = test::load("lp-x + 1");
  EXPECT_EQ(single_rounds(block, 4), "PP.P");
  // The same code at another position, and a copy of it, have waits of
  // their own: their first loops plan at once.
  EXPECT_EQ(single_rounds(later, 2), "PP");
  EXPECT_EQ(single_rounds(other, 2), "PP");
}

}  // namespace
}  // namespace zot
