// Action dispatch and function specs, through the evaluator.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/context.h"
#include "datatypes/string.h"
#include "interpreter/call_shape.h"
#include "interpreter/eval.h"
#include "interpreter/lexer.h"
#include "runtime/actions.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

using test::run;
using test::err;

// Every test here evaluates through the interpreter's global state, so SetUp calls
// test::ensure_runtime before each one.
struct DispatchTest : ::testing::Test {
  void SetUp() override { test::ensure_runtime(); }
};

// (action, type) -> result or the exact error.
TEST_F(DispatchTest, ActionsChooseTheFirstArgumentsType) {
  // Each row pairs source text with the exact string test::run must return. Rows that must fail
  // hold err(...) of the expected error, so a wrong error code fails the row just as a wrong value
  // does.
  struct Case {
    const char* source;
    std::string result;
  };
  // Several rows probe zero and negative counts. append/dup with 0 and append/part with 0 leave
  // [1] unchanged, form/part with -1 gives an empty string just as 0 does, and pick with 0 gives
  // none. The multiply row expects 65536 * 65536 = 4294967296 back as a float.
  const Case cases[] = {
      {"add 2 3", "5"},
      {"add 2.5 1", "3.5"},
      {"multiply 65536 65536", "4294967296.0"},
      {"negate 5", "-5"},
      {"length? [a b c]", "3"},
      {"length? none", "none"},
      {"pick [a b] true", "a"},
      {"pick [a b] false", "b"},
      {"pick [a b] 0", "none"},
      {"next tail [1 2]", "[]"},
      {"index? back head [1 2]", "1"},
      {"append/part [1] [2 3] 0", "[1]"},
      {"append/dup [1] 2 0", "[1]"},
      {"append/dup [1] 2 3", "[1 2 2 2]"},
      {"form/part \"hello\" 0", "\"\""},
      {"form/part \"hello\" -1", "\"\""},
      {"form/part \"hello\" 3", "\"hel\""},
      {"mold/only [1 [2]]", "\"1 [2]\""},
      {"form integer!", "\"integer\""},
      {"mold true", "\"true\""},
      {"make integer! 12", "12"},
      {"to logic! 0", "true"},
      {"make logic! 0", "false"},
      {"absolute \"x\"", err(Err::ScriptExpectArg)},
      {"append/part [1] 2 1", err(Err::ScriptInvalidPart)},
      {"b: [1 2 3] append/part [0] b next [4]", err(Err::ScriptInvalidRefineArg)},
      {"integer! < float!", err(Err::ScriptInvalidCompare)},
      {"integer! = 1", "false"},
      {"integer! = integer!", "true"},
      {"none = none", "true"},
  };
  // EXPECT_EQ rather than ASSERT_EQ lets every row run, and the streamed source names each failing
  // row.
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.result) << c.source;
}

TEST_F(DispatchTest, FunctionSpecsAndOperators) {
  struct Case {
    const char* source;
    std::string result;
  };
  // make op! takes its left operand as the function's first argument: in g: make op! :f 10 g 3, f
  // computes a - b as 10 - 3 = 7. The spec must have exactly two plain arguments, and a /local
  // part is accepted. One or three arguments, a lit-word first argument or another refinement give
  // ScriptBadOpSpec. The function rows collect set-words and foreach/repeat words as locals, minus
  // those named under /extern.
  const Case cases[] = {
      {"f: func [a b] [a - b] g: make op! :f 10 g 3", "7"},
      {"f: func [a b /local c] [a] g: make op! :f 1 g 2", "1"},
      {"make op! func [a] [a]", err(Err::ScriptBadOpSpec)},
      {"make op! func [a b c] [a]", err(Err::ScriptBadOpSpec)},
      {"make op! func ['a b] [a]", err(Err::ScriptBadOpSpec)},
      {"make op! func [a b /x] [a]", err(Err::ScriptBadOpSpec)},
      {"make op! 1", err(Err::ScriptInvalidType)},
      {"func [a A] []", err(Err::ScriptDupVars)},
      {"func [a [foo-not-a-type]] []", err(Err::ScriptInvalidTypeSpec)},
      {"func [a [\"x\"]] []", err(Err::ScriptInvalidTypeSpec)},
      {"func [return: [integer!] a] []", err(Err::ScriptBadFuncDef)},
      {"func [/local a [integer!]] []", err(Err::ScriptBadFuncDef)},
      {"func [1] []", err(Err::ScriptBadFuncDef)},
      {"func [[trace] a \"doc\" b [integer!] /r c return: [integer!]] [a]", "func [[trace] a \"doc\" b [integer!] /r c return: [integer!]] [a]"},
      {"f: function [] [x: 1 foreach [k v] [] [] repeat i 2 []] reflect :f 'spec", "[/local x k v i]"},
      {"f: function [/extern x] [x: 1 y: 2] reflect :f 'spec", "[/local y]"},
      {"form :add", "\"?action?\""},
      {"reflect :if 'body", "1"},
      {"f: func [] [] g: func [] [] :f = :g", "false"},
      {"f: func [] [] :f = :f", "true"},
      {"make native! [[a] 108]", err(Err::ScriptBadMakeArg)},
      {"make native! [[a] 1]", "make native! [[a]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.result) << c.source;
}

}  // namespace
}  // namespace zot

namespace zot {
namespace {

// Two natives whose nodes hash to one entry of the shape table, called by
// turns: once both are made, neither is made again (the one displaced is
// kept beside), and each lookup answers its own callable.
TEST_F(DispatchTest, CallablesSharingAShapeEntryAreNotRemadeAtEachTurn) {
  using interp::callpath::g_shape_fills;
  using interp::callpath::shape_of;
  // The entry index as this test computes it: function_more times a constant, shifted right by 22.
  // Two callables collide when these results are equal.
  auto entry = [](const Cell& fn) { return (fn.function_more() * 2654435761u) >> 22; };
  Cell a, b;
  bool found = false;
  // Searches the pairs (j < i) of native or action values in the global context for two with
  // different function_more but the same entry. Pairs with equal function_more are skipped: they
  // would match trivially and test no displacement.
  const mem::Node g = context::g_global;
  for (u32 i = 0; i < context::word_count(g) && !found; i++) {
    const Cell* v = context::value_at(g, i);
    if (!v || !(v->is(T_NATIVE) || v->is(T_ACTION))) continue;
    for (u32 j = 0; j < i && !found; j++) {
      const Cell* w = context::value_at(g, j);
      if (!w || !(w->is(T_NATIVE) || w->is(T_ACTION)) || w->function_more() == v->function_more()) continue;
      if (entry(*v) == entry(*w)) {
        a = *v;
        b = *w;
        found = true;
      }
    }
  }
  ASSERT_TRUE(found);
  // Earlier tests in this process may have filled the entries beside.
  interp::callpath::clear_shapes();
  // The first rounds make both (and their parsed specs, which allocate).
  for (int round = 0; round < 2; round++) {
    shape_of(a);
    shape_of(b);
  }
  // The count is read after the warm-up rounds, so any fill counted from here on is a remake.
  const u32 fills = g_shape_fills;
  // Alternating a and b makes each lookup land on the entry the other just used. If the displaced
  // shape were dropped, the lookups would keep refilling it and g_shape_fills would rise.
  for (int round = 0; round < 4; round++) {
    const interp::callpath::Shape& sa = shape_of(a);
    // Each returned Shape must match the callable asked for, in both more and spec, not the one
    // sharing its entry.
    EXPECT_EQ(sa.more, a.function_more());
    EXPECT_EQ(sa.spec, a.function_spec());
    const interp::callpath::Shape& sb = shape_of(b);
    EXPECT_EQ(sb.more, b.function_more());
    EXPECT_EQ(sb.spec, b.function_spec());
  }
  EXPECT_EQ(g_shape_fills, fills);
  // Both still run as themselves.
  EXPECT_EQ(run("reduce [1 + 2 length? [a b] negate 3 first [x]]"), "[3 2 -3 x]");
}

}  // namespace
}  // namespace zot
