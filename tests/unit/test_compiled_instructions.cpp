// The one list of the compiled form's instructions: every name has its
// text, the architecture notes' table of nodes names each node kind and no
// other, and a form's dump names what it was compiled to.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/compiled_form.h"
#include "interpreter/eval.h"
#include "runtime/rooted.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

namespace cf = interp::compiled;

struct CompiledInstructionsTest : ::testing::Test {
  void SetUp() override { test::ensure_runtime(); }
};

TEST_F(CompiledInstructionsTest, EveryInstructionHasItsName) {
  std::set<std::string> names;
  for (u32 op = 0; op < cf::kNodeKinds; op++) {
    const std::string n = cf::node_name(op);
    EXPECT_EQ(n.rfind('k', 0), 0u) << op;
    EXPECT_TRUE(names.insert(n).second) << n;
  }
  for (u32 op = 0; op < cf::kFlatKinds; op++) {
    const std::string n = cf::flat_name(op);
    EXPECT_EQ(n.rfind('f', 0), 0u) << op;
    EXPECT_TRUE(names.insert(n).second) << n;
  }
  EXPECT_EQ(cf::flat_name(cf::fAdd + cf::kOperandLit * cf::kNumberOps), "fAdd.kOperandLit");
  EXPECT_EQ(cf::flat_name(cf::fLastNumber), "fRemainder.kGlobalRegister");
  EXPECT_EQ(cf::flat_name(cf::fEnd), "fEnd");
  EXPECT_EQ(cf::guard_name(cf::gNoOp), "gNoOp");
  EXPECT_TRUE(cf::pure_node(cf::kPath));
  EXPECT_FALSE(cf::pure_node(cf::kPure));
  EXPECT_FALSE(cf::pure_node(cf::kWalk));
}

// The node table of docs/ARCHITECTURE.md names the node kinds of the list,
// each once, and no other.
TEST_F(CompiledInstructionsTest, ArchitectureTableNamesEachNodeKind) {
  std::ifstream in(std::string(ZOT_FIXTURE_DIR) + "/../../docs/ARCHITECTURE.md");
  ASSERT_TRUE(in) << "docs/ARCHITECTURE.md";
  std::string line;
  bool in_table = false;
  std::multiset<std::string> named;
  const std::regex word("`(k[A-Za-z]+)`");
  while (std::getline(in, line)) {
    if (line.rfind("| Node |", 0) == 0) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (line.rfind("|", 0) != 0) break;
    const std::string first = line.substr(0, line.find('|', 1));
    for (std::sregex_iterator i(first.begin(), first.end(), word), e; i != e; ++i) named.insert((*i)[1]);
  }
  ASSERT_TRUE(in_table) << "no table of nodes";
  std::multiset<std::string> kinds;
  for (u32 op = 0; op < cf::kNodeKinds; op++) kinds.insert(cf::node_name(op));
  EXPECT_EQ(named, kinds);
}

// A block's dump names its nodes and its flat code's instructions.
TEST_F(CompiledInstructionsTest, AFormsDumpNamesItsInstructions) {
  Rooted block = test::load("x: 1 + 2 * 3 - 4 y: x < 10");
  cf::Form* f = cf::compile(block, 0);
  ASSERT_NE(f, nullptr);
  const std::string text = cf::dump(*f);
  cf::free_form(f);
  for (const char* name : {"kSetGlobal", "kLit", "kArith", "fSetGlobal", "fChecks", "fCheckGlobal", "fEnd"})
    EXPECT_NE(text.find(name), std::string::npos) << name << " in\n" << text;
}

// A tree of a few checks (global words, then blocks' stamps, then words
// that must hold no op!) makes each inline; one of more makes them in one
// fChecks.
// Code whose compiled form's dump names some instructions and not others.
struct DumpCase {
  const char* code;
  std::vector<const char*> names;    // in the dump
  std::vector<const char*> missing;  // not in it
};

template <size_t N>
void expect_dumps(const DumpCase (&cases)[N]) {
  for (const DumpCase& c : cases) {
    Rooted block = test::load(c.code);
    cf::Form* f = cf::compile(block, 0);
    ASSERT_NE(f, nullptr) << c.code;
    const std::string text = cf::dump(*f);
    cf::free_form(f);
    for (const char* name : c.names) EXPECT_NE(text.find(name), std::string::npos) << name << " in\n" << text;
    for (const char* name : c.missing) EXPECT_EQ(text.find(name), std::string::npos) << name << " in\n" << text;
  }
}

TEST_F(CompiledInstructionsTest, AFewChecksAreMadeInlineEachByItsKind) {
  const DumpCase cases[] = {
      {"x: 1 + 2 y: x < 10", {"fCheckGlobal", "fCheckStamp"}, {"fChecks", "fCheckNoOp"}},
      {"x: 1 + 2 y: x < 10 z", {"fCheckGlobal", "fCheckStamp", "fCheckNoOp"}, {"fChecks"}},
      {"x: 1 + 2 * 3 - 4 y: x < 10", {"fChecks"}, {"fCheckStamp", "fCheckNoOp"}},
      // A path read inside a tree checks its cells itself beside a few
      // inline checks, and among the checks of a run of them (the block's
      // code; each root's own tree keeps its few inline).
      {"x: 1 + o/a", {"fCheckGlobal", "fField"}, {"fChecks", "fHeldField"}},
      {"x: b/:i + 1", {"fCheckGlobal", "fElement"}, {"fChecks", "fHeldElement"}},
      {"x: 1 + o/a * 2 - o/b y: x < b/:i", {"fChecks", "fHeldField", "fHeldElement"}, {}},
  };
  expect_dumps(cases);
}

// A conditional inside an expression, of a pure condition on blocks of
// pure expressions, is a pure node laid out as skips; as a root, or with a
// branch of effects or of nothing, it is the native's node.
TEST_F(CompiledInstructionsTest, AConditionalInsideAnExpressionIsPure) {
  const DumpCase cases[] = {
      {"x: either 1 < 2 [3] [4 + 5]", {"kPureIf", "fIfNot", "fSkip"}, {"kEither"}},
      {"x: 1 + if 1 < 2 [3 4]", {"kPureIf", "fIfNot", "fNone"}, {"kIf"}},
      {"x: unless 1 < 2 [3]", {"kPureIf", "fIfSo"}, {"kUnless"}},
      {"x: either either 1 < 2 [true] [false] [3] [4]", {"kPureIf"}, {"kEither"}},
      {"either 1 < 2 [3] [4]", {"kEither"}, {"kPureIf"}},
      {"x: either 1 < 2 [print 3] [4]", {"kEither"}, {"kPureIf"}},
      {"x: either 1 < 2 [] [4]", {"kEither"}, {"kPureIf"}},
      {"x: if 1 < 2 [y: 3]", {"kIf"}, {"kPureIf"}},
  };
  expect_dumps(cases);
}

// A loop's body whose last two or more roots are simple (sets in place,
// pure values) after its last effect has them as one kTail root (a while's
// body given beside its condition too); a body with fewer, sets before the
// effect only, or a simple body has none, nor has a loop native's own body
// (the form's top block, which `reduce` of that block runs by root).
TEST_F(CompiledInstructionsTest, ALoopBodysTrailingSimpleRootsAreOneRoot) {
  const struct {
    const char* code;
    bool loop_body;  // compiled as a loop native's body
    u32 kids;        // of the kTail (0: none)
  } cases[] = {
      {"while [x < 3] [append s x x: x + 1 y: x * 2]", false, 2},
      {"loop 3 [append s 1 a: a + 1 b: a * 2 c: b + a]", false, 3},
      {"repeat i 3 [append s i a: i]", false, 0},
      {"repeat i 3 [append s i]", false, 0},
      {"until [append s 1 a: a + 1 a > 3]", false, 2},
      {"foreach v s [append s v a: v b: a + 1]", false, 2},
      {"repeat i 3 [a: i b: a + 1 append s a]", false, 0},
      {"repeat i 3 [a: i b: 2]", false, 0},
      {"while [append s 1 a: 1 b: 2 a < b] [append s 2]", false, 0},
      {"append s 1 a: a + 1 b: a", true, 0},
      {"append s 1 a: a + 1 b: a", false, 0},
      {"if a [append s 1 a: 1 b: 2]", false, 0},
  };
  for (const auto& c : cases) {
    Rooted block = test::load(c.code);
    cf::Form* f = cf::compile(block, 0, c.loop_body);
    ASSERT_NE(f, nullptr) << c.code;
    u32 tails = 0, kids = 0;
    for (const cf::Block& b : f->blocks)
      if (cf::ends_in_tail(*f, b)) {
        tails++;
        kids = f->nodes[f->roots[b.root + b.nroots - 1]].nkids;
      }
    cf::free_form(f);
    EXPECT_EQ(tails, c.kids ? 1u : 0u) << c.code;
    EXPECT_EQ(kids, c.kids) << c.code;
  }
  // A while native's body beside its condition (the form's second block).
  Rooted cond = test::load("x < 3");
  Rooted body = test::load("append s x x: x + 1 y: x * 2");
  cf::Form* f = cf::compile(cond, 0, true, &body);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->second, cf::kNoCode);
  const cf::Block& b = f->blocks[f->second];
  EXPECT_TRUE(cf::ends_in_tail(*f, b));
  EXPECT_EQ(b.nroots, 2u);
  EXPECT_FALSE(cf::ends_in_tail(*f, f->blocks[0]));
  cf::free_form(f);
}

// A form made in the room a freed form left (forms made and let go by the
// thousand take it again) is the form compiled fresh: its dump, arrays and
// marks are its code's alone.
TEST_F(CompiledInstructionsTest, AFormInAFreedFormsRoomIsMadeWhole) {
  const char* codes[] = {
      "x: 1 + 2 * 3 - 4 y: x < 10",
      "x: 2 * 3 - 4 y: 1 + x < 10",
      "repeat i 3 [x: x + i] append s x",
      "either x > 1 [y: x * 2] [y: x + 2]",
  };
  for (const char* first : codes) {
    for (const char* second : codes) {
      Rooted fresh_code = test::load(second);
      cf::Form* fresh = cf::compile(fresh_code, 0);
      ASSERT_NE(fresh, nullptr) << second;
      const std::string want = cf::dump(*fresh);
      Rooted old_code = test::load(first);
      cf::Form* old = cf::compile(old_code, 0);
      ASSERT_NE(old, nullptr) << first;
      const void* const room = old;
      const u8 old_class = old->room_class;
      cf::free_form(old);
      cf::Form* again = cf::compile(fresh_code, 0);
      ASSERT_NE(again, nullptr) << second;
#ifndef ZOT_ASAN
      // (The same code makes a form of the same size: its room is the one
      // just freed.)
      if (first == second) {
        EXPECT_EQ(static_cast<const void*>(again), room) << first;
        EXPECT_EQ(again->room_class, old_class) << first;
      }
#else
      (void)room;
      (void)old_class;
#endif
      EXPECT_EQ(cf::dump(*again), want) << first << " then " << second;
      EXPECT_EQ(again->active, 0u);
      EXPECT_FALSE(again->retired);
      for (u64 h : again->held_in) EXPECT_EQ(h, 0u);
      for (const cf::FormCallee& c : again->callees) EXPECT_EQ(c.form, nullptr);
      cf::free_form(again);
      cf::free_form(fresh);
    }
  }
}

// The passes after the read look for loops, switches and natives' calls
// only in a form that has them: one that has them gets what they make (a
// loop's body whose checks are made once, a native's call that reads its
// arguments as they stand, a switch's table), whatever else stands beside.
TEST_F(CompiledInstructionsTest, LoopsSwitchesAndNativeCallsAreFoundWhereverTheyStand) {
  const struct {
    const char* code;
    bool loop_once;  // a block of a loop whose checks are made once
    bool reads;      // a kNativeReads node
  } cases[] = {
      {"x: 1 + 2", false, false},
      {"repeat i 3 [x: x + i]", true, false},
      {"x: 1 + 2 while [x < 9] [x: x + 1]", true, false},
      {"append s x", false, true},
      {"x: 1 + 2 if x > 1 [append s x] loop 2 [y: y + 1]", true, true},
      {"switch x [1 [y: 1 + 2] 2 [append s y]]", false, true},
  };
  for (const auto& c : cases) {
    Rooted block = test::load(c.code);
    cf::Form* f = cf::compile(block, 0);
    ASSERT_NE(f, nullptr) << c.code;
    bool once = false, reads = false;
    for (u32 i = 1; i < f->blocks.size(); i++) once = once || f->blocks[i].checks_once;
    for (const cf::Node& n : f->nodes) reads = reads || n.op == cf::kNativeReads;
    cf::free_form(f);
    EXPECT_EQ(once, c.loop_once) << c.code;
    EXPECT_EQ(reads, c.reads) << c.code;
  }
}

}  // namespace
}  // namespace zot
