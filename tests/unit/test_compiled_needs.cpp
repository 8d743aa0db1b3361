// The frames a compiled block needs (Block::need): counted from each
// root's tree and the blocks it runs, as the walker would push them, so
// that a block runs compiled only where the walker would have room.

#include <gtest/gtest.h>

#include <algorithm>

#include "interpreter/compiled_form.h"
#include "runtime/rooted.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

namespace cf = interp::compiled;

struct CompiledNeedsTest : ::testing::Test {
  void SetUp() override { test::ensure_runtime(); }
};

// The frames of node n counted from the roots down on the finished form:
// two for each level of its tree and of the blocks it runs.
u32 frames_down(const cf::Form& f, u32 n) {
  const cf::Node& nd = f.nodes[n];
  u32 deepest = 0;
  for (u32 k = 0; k < nd.nkids; k++) deepest = std::max(deepest, frames_down(f, f.kids[nd.kid + k]));
  const auto block = [&](u32 b) {
    const cf::Block& bl = f.blocks[b];
    for (u32 r = 0; r < bl.nroots; r++) deepest = std::max(deepest, 2 + frames_down(f, f.roots[bl.root + r]));
  };
  switch (nd.op) {
    case cf::kIf: case cf::kUnless: case cf::kUntil: case cf::kForever: case cf::kLoop: case cf::kRepeat: case cf::kForeach:
    case cf::kParen: case cf::kPureParen: case cf::kAll: case cf::kAny: case cf::kAllRun: case cf::kAnyRun:
    case cf::kReduceRun: case cf::kCase: case cf::kArm:
      block(nd.block);
      break;
    case cf::kEither: case cf::kWhile:
      block(nd.block);
      block(nd.block2);
      break;
    case cf::kPureIf:
      block(nd.block);
      if (nd.index != cf::kNoCode) block(nd.index);
      break;
    case cf::kSwitch:
      for (u32 k = 0; k < nd.block2; k++) {
        const Cell& c = f.lits[nd.index + 1 + k];
        if (c.is(T_INTEGER)) block(u32(c.int_value()));
      }
      break;
    default:
      break;
  }
  return std::min<u32>(255, 2 + deepest);
}

u32 need_down(const cf::Form& f, const cf::Block& b) {
  u32 need = 0;
  for (u32 r = 0; r < b.nroots; r++) need = std::max(need, frames_down(f, f.roots[b.root + r]));
  return std::min<u32>(255, need + 1);
}

// Each block's need is what counting from its roots down finds, whatever
// the nesting: conditionals, parens, loops, all/any, case, switch, reduce.
TEST_F(CompiledNeedsTest, EachBlocksNeedCountsItsDeepestRoot) {
  const char* const cases[] = {
      "x: 1 + 2",
      "x: 1 + 2 * 3 - 4 y: x < 10",
      "if a [x: 1]",
      "if a [if a [if a [x: 1 + (2 * (3 - x))]]]",
      "either a [x: (1 + (2 + (3 + x)))] [append s [1]]",
      "x: all [a (any [b a]) x < 3] append s x",
      "x: either 1 < 2 [1 + (2 * 3)] [4 - 1] y: 1 + if 2 > 1 [(5 + 1)] append s unless 1 < 2 [either 2 < 1 [3] [2]]",
      "unless a [either b [append s 1] [if a [append s (2 + x)]]]",
      "case [x < 1 [append s 1] x < 2 [if a [append s 2]] true [x: 3]]",
      "switch x [1 [append s 1] 2 [if a [append s (x + 1)]]]",
      "x: reduce [1 + 2 x * 3]",
      "repeat i 3 [append s i]",
      "while [x < 3] [if a [append s x]]",
      "append s 1 if a [append s (1 + (2 + x))] x: x + 1",
  };
  for (const char* code : cases) {
    Rooted block = test::load(code);
    cf::Form* f = cf::compile(block, 0);
    ASSERT_NE(f, nullptr) << code;
    for (u32 b = 0; b < f->blocks.size(); b++)
      EXPECT_EQ(f->blocks[b].need, need_down(*f, f->blocks[b])) << code << ", block " << b;
    cf::free_form(f);
  }
}

// A block nested once more needs two frames more for it.
TEST_F(CompiledNeedsTest, NestingAddsToTheNeed) {
  u32 last = 0;
  for (const char* code : {"x: 1", "if a [x: 1]", "if a [if a [x: 1]]", "if a [if a [if a [x: 1]]]"}) {
    Rooted block = test::load(code);
    cf::Form* f = cf::compile(block, 0);
    ASSERT_NE(f, nullptr) << code;
    EXPECT_GE(f->blocks[0].need, last + 2) << code;
    last = f->blocks[0].need;
    cf::free_form(f);
  }
}

}  // namespace
}  // namespace zot
