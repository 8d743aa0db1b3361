// A block's compiled form is kept with the block: many blocks run in turn
// each keep theirs, and a block changed as often as a 32-bit count can go
// round never finds the form of its old contents.

#include <gtest/gtest.h>

#include <string>

#include "interpreter/compiled_form.h"
#include "interpreter/eval.h"
#include "runtime/memory.h"
#include "runtime/rooted.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

struct CompiledRecordsTest : ::testing::Test {
  void SetUp() override { test::ensure_runtime(); }
};

// The block a global word holds.
Cell block_of(const char* word) {
  Rooted code = test::load(word);
  return interp::do_block(&code);
}

// Two hundred blocks run in turn, a few rounds: every one has its form (a
// table by hash would have let some two of them share an entry and push
// each other's out for ever).
TEST_F(CompiledRecordsTest, BlocksRunInTurnEachKeepTheirForm) {
  ASSERT_EQ(test::run("bs: copy [] repeat i 200 [append/only bs compose [(i) + 1 * 2]] "
                      "loop 12 [foreach b bs [do b]] length? bs"),
            "200");
  for (int i = 1; i <= 200; i++) {
    Rooted b = block_of(("pick bs " + std::to_string(i)).c_str());
    EXPECT_NE(interp::compiled::body_form(b), nullptr) << "block " << i;
  }
  test::run("bs: none");
}

// A form made for a block's contents is not found again once the block has
// taken 2^32 writes since (the stamp made to stand just short of that).
TEST_F(CompiledRecordsTest, AStampNeverComesBackToAnOldContents) {
  ASSERT_EQ(test::run("c: [x: 1 + 2 + 3 + 4 y: 10] loop 6 [do c] x"), "10");
  Rooted c = block_of("c");
  mem::Series* s = mem::series_of(c.series_node());
  const mem::Stamp compiled = s->stamp;
  ASSERT_NE(interp::compiled::body_form(c), nullptr) << "compiled";
  ASSERT_EQ(test::run("y: none clear at c 3 c"), "[x: 1]");
  s = mem::series_of(c.series_node());
  s->stamp = compiled + (u64(1) << 32) - 1;  // as if written 2^32 - 1 times
  ASSERT_EQ(test::run("poke c 2 1 do c y"), "none") << "the old contents' form ran";
  EXPECT_EQ(test::run("loop 6 [do c] x"), "1");
  test::run("c: none");
}

}  // namespace
}  // namespace zot
