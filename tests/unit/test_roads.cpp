// The evaluator's roads are taken: each program of the table, run once, has
// run on the road it names at least once (debug builds count the roads; a
// release build checks the programs' values only).

#include <gtest/gtest.h>

#include <string>

#include "interpreter/eval.h"
#include "runtime/collector.h"
#include "interpreter/roads.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

namespace roads = interp::roads;

struct RoadsTest : ::testing::Test {
  // A collection moves what a call site checks and sends the call to
  // another road: the roads here are those of programs while nothing moves,
  // so the stress build's schedule waits meanwhile.
  void SetUp() override {
    test::ensure_runtime();
#ifdef ZOT_GC_STRESS
    collector::set_stress_every(1u << 30);
    collector::set_stress_seed(1);
#endif
  }
  void TearDown() override {
#ifdef ZOT_GC_STRESS
    test::restore_stress_schedule();
#endif
  }
};

struct RoadCase {
  const char* source;
  const char* value;  // run()'s text of its value
  roads::Road road;
};

// Loops of twenty rounds: a block is compiled after its first few runs.
const RoadCase kCases[] = {
    // Expressions.
    {"[1 2] 3", "3", roads::kWalkExpression},
    {"x: 2 y: 0 y: x * x + 1 < 6", "true", roads::kWalkNumber},
    {"b: copy [] f: func [] [append b 1 b] loop 20 [f] length? b", "20", roads::kCompiledBlock},
    {"b: copy [] loop 20 [append b 1] length? b", "20", roads::kEffectNode},
    {"b: copy [] a: 1 loop 20 [append b a] length? b", "20", roads::kPureTree},
    {"a: 1 n: 0 loop 20 [if a + 0 > 0 [n: n + 1]] n", "20", roads::kFlatCode},
    // A lone operation on words and literals is its instruction run in place.
    {"a: 1 n: 0 loop 20 [if a > 0 [n: n + 1]] n", "20", roads::kLoneOperation},
    {"f: func [a /local n] [n: 0 loop 20 [if a > n [n: n + 1]] n] f 30", "20", roads::kLoneOperation},
    // So is a word of another context's read, and a path's.
    {"o: make object! [x: 2 b: copy [] m: func [] [loop 20 [append b x] length? b]] o/m", "20",
     roads::kLoneOperation},
    {"o: make object! [x: 2] b: copy [] loop 20 [append b o/x] length? b", "20", roads::kLoneOperation},
    // A tree with an inlined call among its operands is flat code too.
    {"f: func [x] [x * 2] loop 200 [f 1] n: 0 loop 20 [n: n + (1 + f 3)] n", "140", roads::kFlatCode},
    {"a: 1 loop 20 [a: a + 1 * 2] a", "3145726", roads::kFlatCode},
    {"a: 1 loop 20 [a: a + 1 * 2] a", "3145726", roads::kLoopKernel},
    {"n: 0 loop 20 [n: n + do [1 + 2]] n", "60", roads::kBlockValue},
    // A block held in a word, given to reduce (as rejoin gives it).
    {"i: 3 b: [\"a\" i * 7 // 10 i + 1] r: none loop 20 [r: reduce b] r", "[\"a\" 1 4]", roads::kGivenReduce},
    {"i: 3 r: none loop 20 [r: rejoin [\"a\" i * 7 // 10 i]] r", "\"a13\"", roads::kGivenReduce},
    {"b: [1 2 3] o: make object! [x: 5] i: 3 n: 0 loop 20 [n: n + b/2 + b/:i + o/x] n", "200", roads::kPathStep},
    // Methods of objects made from one prototype run one form between them.
    {"p: make object! [x: 0 m: func [d] [x: x + d (x * 2)]] os: copy [] loop 20 [append os make p []] "
     "loop 20 [foreach o os [o/m 1]] os/20/x",
     "20", roads::kSharedForm},
    // Calls.
    {"f: func ['x] [x] f a", "a", roads::kCallGeneral},
    {"f: func [x] [x] f 1", "1", roads::kCallLean},
    {"append [] 1", "[1]", roads::kCallNative},
    {"x: 2 x * (x)", "4", roads::kCallOperator},
    {"b: copy [] f: func [x] [append b x] loop 20 [f 1] length? b", "20", roads::kLeanFunction},
    {"b: copy [] loop 20 [append b 2] length? b", "20", roads::kLeanNative},
    // A method by a path of fields takes the compiled call's road too.
    {"b: copy [] o: make object! [m: func [x] [append b x]] loop 20 [o/m 1] length? b", "20",
     roads::kLeanFunction},
    // And a function by a path of its refinements, their slots set first.
    {"b: copy [] f: func [x /twice /by n] [append b x if twice [append b x] if by [append b n]] "
     "loop 20 [f/by/twice 1 2] length? b",
     "60", roads::kLeanFunction},
    // (f's body has its form before the loop's is made: how many runs that
    // takes depends on how many forms the process keeps.)
    {"f: func [x] [x + 1] loop 200 [f 1] n: 0 loop 20 [n: f 1] n", "2", roads::kInlineCall},
    {"f: func [x] [x + 1] a: 1 n: 0 loop 20 [n: n + f a + 1] n", "60", roads::kPureCall},
    // A call by a path of refinements among an operation's operands.
    {"f: func [x /by k] [either by [x * k] [x]] loop 200 [f/by 1 2] n: 0 loop 20 [n: n + f/by 1 + 1 3] n", "120",
     roads::kPureCall},
    {"f: func [x /local y] [y: x + 1 y * 2] n: 0 loop 20 [n: n + apply :f [1]] n", "80", roads::kPureHere},
    // A body of one pure expression so, by that expression's own code.
    {"f: func [x] [x * 2 + 1] n: 0 loop 20 [n: n + apply :f [1]] n", "60", roads::kPureHere},
    // An inlined call whose word holds another function now computes that
    // one's pure body.
    {"g: func [x] [x + 1] h: func [x] [x + 2] loop 200 [g 1 h 1] k: 0 n: 0 "
     "loop 20 [k: k + 1 f: either odd? k [:g] [:h] n: n + f 1] n",
     "50", roads::kPureCall},
    // A function value held by an object's field or a block's element,
    // called through the path, computes its pure body.
    {"o: make object! [f: func [x] [x * 2]] loop 200 [o/f 1] n: 0 loop 20 [n: n + o/f 1] n", "40",
     roads::kPureCall},
    {"b: reduce [func [x] [x - 1]] loop 200 [b/1 1] n: 0 loop 20 [n: n + b/1 3] n", "40", roads::kPureCall},
    // An op! over a function with a pure body is computed in its tree: the
    // loop's rounds run in a row by their flat code.
    {"f: func [a b] [a + b // 1000] set first [~] make op! :f n: 0 g: func [] [loop 20 [n: n ~ 1]] "
     "loop 10 [g] n",
     "200", roads::kLoopKernel},
    // A native called by a path of refinements runs compiled even when it
    // has more refinements than most (find has eleven, select nine).
    {"s: \"abcb\" n: 0 loop 20 [if find/case/last s \"b\" [n: n + 1]] n", "20", roads::kEffectNode},
    {"b: [a 1 b 2] n: 0 loop 20 [n: n + select/skip b 'b 2] n", "40", roads::kEffectNode},
    // A comparator is called back with its parameters filled from its shape.
    {"sort/compare [3 1 2] func [a b /local c] [c: a < b]", "[1 2 3]", roads::kLeanCallback},
    // Hand-overs to the walker.
    {"g: func [] [1] b: [g] loop 20 [do b] g: 5 do b", "5", roads::kHandExpression},
    {"b: [1 2 3] i: 0 v: 0 loop 20 [i: i + 1 v: pick b i] v", "none", roads::kHandRoot},
    // A function's body in its frame goes on from the expression its code
    // failed in (a call of a body that is no pure one), the sets before it
    // made once.
    {"b: copy [] p: func [x] [append b x x] f: func [n /local a] [a: n + 1 a: a * 2 p a] "
     "n: 0 loop 20 [n: n + apply :f [1]] reduce [n length? b]",
     "[80 20]", roads::kHandRoot},
};

TEST_F(RoadsTest, EachRoadOfTheTableIsTaken) {
  for (const RoadCase& c : kCases) {
    roads::reset();
    EXPECT_EQ(test::run(c.source), c.value) << c.source;
    if (roads::kCounted) {
      EXPECT_GT(roads::count(c.road), 0u) << roads::name(c.road) << " in: " << c.source;
    }
  }
}

// On the walk (ZOT_EVAL=walk) every expression is the walker's: no
// compiled form, no inline start, no lean call.
TEST_F(RoadsTest, TheWalkTakesTheGeneralRoadsOnly) {
  const bool saved = interp::g_walk;
  interp::g_walk = true;
  roads::reset();
  EXPECT_EQ(test::run("f: func [x] [x + 1] n: 0 loop 20 [n: n + f 1 if n > 0 [n: n + 0]] n"), "40");
  interp::g_walk = saved;
  if (!roads::kCounted) GTEST_SKIP() << "roads are counted in debug builds";
  EXPECT_GT(roads::count(roads::kWalkExpression), 0u);
  EXPECT_GT(roads::count(roads::kCallGeneral), 0u);
  for (u32 r = 0; r < roads::kRoads; r++) {
    if (r == roads::kWalkExpression || r == roads::kCallGeneral) continue;
    EXPECT_EQ(roads::count(r), 0u) << roads::name(r);
  }
}

// Functions made in a loop and dropped soon after are compiled after their
// first few calls however many were made: forms of blocks that die young
// do not raise the runs asked of the next.
TEST_F(RoadsTest, FunctionsMadeInALoopRunCompiledWhenTheyDieYoung) {
  // A cycle of collections in which such functions die shows the kind.
  EXPECT_EQ(test::run("loop 3 [repeat r 200 [f: func [x] compose [x + (r)] loop 6 [f 1]] recycle] f 1"), "201");
  roads::reset();
  EXPECT_EQ(test::run("n: 0 repeat r 2000 [f: func [x] compose [n: n + x + (r)] loop 12 [f 0]] n"), "24012000");
  if (!roads::kCounted) GTEST_SKIP() << "roads are counted in debug builds";
  // Each function's body from its fifth call on, most of them.
  EXPECT_GT(roads::count(roads::kCompiledBlock), 2000u * 8 * 3 / 4);
}

// A loop run after some code, and the value it must give.
struct LoopCase {
  const char* before;  // run first: what the loop takes, or where the body's form is made
  const char* loop;
  const char* value;
};

// A loop whose rounds call an op! over a function that had not run when
// the loop's code was made takes, between rounds, the code made again with
// the function computed in it: its later rounds are flat code, the
// operator no longer handed over step by step.
TEST_F(RoadsTest, LoopsTakeTheirCodeMadeAgainWithTheOperatorComputed) {
  const LoopCase loops[] = {
      {"n: 0 i: 0", "loop 2000 [i: i + 1 n: n + (i * 7 ~ 1000)] n", "999000"},
      {"n: 0", "repeat i 2000 [n: n + (i * 7 ~ 1000)] n", "999000"},
      {"n: 0 i: 0", "while [i < 2000] [i: i + 1 n: n + (i * 7 ~ 1000)] n", "999000"},
      {"b: copy [] repeat i 2000 [append b i] n: 0", "foreach x b [n: n + (x * 7 ~ 1000)] n", "999000"},
      // A loop of a function's body, compiled before the operator ran.
      {"f: func [k /local n] [n: 0 repeat i k [n: n + (i * 7 ~ 1000)] n] loop 20 [f 0]", "f 2000", "999000"},
      {"f: func [k /local n i] [n: 0 i: 0 while [i < k] [i: i + 1 n: n + (i * 7 ~ 1000)] n] loop 20 [f 0]",
       "f 2000", "999000"},
  };
  for (const LoopCase& c : loops) {
    // A new function each time, its body not run yet.
    test::run(std::string("set first [~] make op! func [a b /local r] [r: a // b if r < 0 [r: r + b] r] ") +
              c.before);
    roads::reset();
    EXPECT_EQ(test::run(c.loop), c.value) << c.loop;
    if (!roads::kCounted) continue;
    EXPECT_GT(roads::count(roads::kFlatCode) + roads::count(roads::kLoopKernel), 1500u) << c.loop;
    EXPECT_LT(roads::count(roads::kEffectNode), 400u) << c.loop;
  }
}

// A function whose loop calls its argument, handed a function made anew by
// one `func` each time (its body not run yet when the loop's code was
// made): the loop's code is made again with the call computed in its tree,
// and each later function's body gets its form at its first call there,
// the rest of the rounds flat code, not a node with effects each.
TEST_F(RoadsTest, LoopsCallingAnArgumentMadeAnewRunAsFlatCode) {
  test::run("sum-over: func [f n /local s] [s: 0 repeat i n [s: s + f i] s]");
  const char* loop = "t: 0 repeat r 30 [g: func [x] [x * 3] t: t + sum-over :g 400] t";
  EXPECT_EQ(test::run(loop), "7218000");  // the loop's code made, then made again
  roads::reset();
  EXPECT_EQ(test::run(loop), "7218000");
  if (!roads::kCounted) GTEST_SKIP() << "roads are counted in debug builds";
  EXPECT_LT(roads::count(roads::kEffectNode), 30u * 400 / 4);
}

// A loop native's body of one operation whose block ran by other roads
// first (do, the loop's own first rounds), and had its form made there,
// runs its rounds in a row by flat code all the same.
TEST_F(RoadsTest, LoopNativesRunABodyOfOneOperationInARowThoughItRanBefore) {
  const LoopCase loops[] = {
      {"b: [n: n + 1] n: 0 loop 8 [do b]", "loop 2000 b n", "2008"},
      {"b: [n: n + i] n: 0 i: 1 loop 8 [do b]", "repeat i 2000 b n", "2001008"},
      {"b: [n: n + 1] n: 0 loop 8 [do b]", "while [n < 2000] b n", "2000"},
      {"f: func [/local n] [n: 0 repeat i 2000 [n: n + i] n]", "f", "2001000"},
  };
  for (const LoopCase& c : loops) {
    test::run(c.before);
    roads::reset();
    EXPECT_EQ(test::run(c.loop), c.value) << c.loop;
    if (!roads::kCounted) continue;
    EXPECT_GT(roads::count(roads::kLoopKernel), 0u) << c.loop;
    EXPECT_LT(roads::count(roads::kEffectNode), 100u) << c.loop;
  }
}

TEST_F(RoadsTest, EveryRoadHasItsName) {
  for (u32 r = 0; r < roads::kRoads; r++) {
    EXPECT_EQ(std::string(roads::name(r)).rfind('k', 0), 0u) << r;
    EXPECT_FALSE(std::string(roads::what(r)).empty()) << roads::name(r);
  }
}

}  // namespace
}  // namespace zot
