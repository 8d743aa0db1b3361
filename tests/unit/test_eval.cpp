/*
 * Unit tests for the evaluator. Most tests run Zot source through the fixture's `run`, which gives
 * back the mold of the result or "error <code>". The number fast path tests instead build cells
 * directly and compare the fast path against `number_operation`. Other tests record and restore
 * the global stack pointers, or install a tracer that appends events to a global `log` block. The
 * remaining tests flip the `ZOT_EVAL` switch, or register a native entry and bind it as a routine
 * before calling it from source.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/string.h"
#include "interpreter/eval.h"
#include "interpreter/eval_fast.h"
#include "interpreter/lexer.h"
#include "interpreter/routines.h"
#include "runtime/actions.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

using test::load;
using test::mold;
using test::run;

// Every test on this fixture needs the shared runtime, which `SetUp` ensures before each one. The
// `NumberFast` tests do not use the fixture, since they only build cells.
struct EvalTest : ::testing::Test {
  void SetUp() override { test::ensure_runtime(); }
};

// The mold of the value of the source, or "error <code>".
// The callables the evaluator and the compiled form pick as number operations are
// exactly those that the number fast path runs on two integers; on floats it
// runs all but the bitwise ones.
TEST(NumberFast, OperationsAreTheOnesItRuns) {
  // Every slot from 0 to 63 of both callable kinds is tried, so any slot that only one side treats
  // as a number operation makes the test fail.
  for (const u32 type : {u32(T_ACTION), u32(T_NATIVE)}) {
    for (u32 i = 0; i < 64; i++) {
      Cell fn, out, six, four, half;
      make_cell(&fn, type, i, 0, 0);
      set_integer(&six, 6);
      set_integer(&four, 4);
      set_float(&half, 0.5);
      // Only the action slots `kAnd`, `kOr` and `kXor` count as bitwise, and these are expected to
      // be refused once either operand is a float.
      const bool bitwise =
          type == T_ACTION && (i == actions::kAnd || i == actions::kOr || i == actions::kXor);
      // The divisor 4 keeps divide and remainder away from the zero-divisor refusal. As a result,
      // the only thing that separates one slot from another is whether it is a number operation.
      EXPECT_EQ(interp::number_operation(fn), interp::integer_fast(type, i, 6, 4, &out)) << type << " " << i;
      EXPECT_EQ(interp::number_operation(fn), interp::number_fast(type, i, six, four, &out)) << type << " " << i;
      // These two checks cover an integer with a float, and a float with a float.
      EXPECT_EQ(interp::number_operation(fn) && !bitwise, interp::number_fast(type, i, six, half, &out))
          << type << " " << i;
      EXPECT_EQ(interp::number_operation(fn) && !bitwise, interp::number_fast(type, i, half, half, &out))
          << type << " " << i;
    }
  }
}

// The cases the number fast path leaves to the full call: errors to raise
// and types it does not take.
TEST(NumberFast, TurnsDownWhatRaisesOrIsNoNumber) {
  Cell out, seven, zero, minus_one, smallest, pc, nothing;
  set_integer(&seven, 7);
  set_integer(&zero, 0);
  set_integer(&minus_one, -1);
  // The value is written as `-2147483647 - 1` because the literal 2147483648 does not fit in an
  // int. Dividing this smallest 32-bit value by -1 would overflow, so the fast path must refuse
  // it.
  set_integer(&smallest, -2147483647 - 1);
  set_float(&pc, 0.1);
  // The float cell is retagged as a percent, a type the fast path does not take on either side of
  // `kAdd`.
  set_type(&pc, T_PERCENT);
  set_none(&nothing);
  for (const u32 slot : {u32(actions::kDivide), u32(actions::kRemainder)}) {
    EXPECT_FALSE(interp::number_fast(T_ACTION, slot, seven, zero, &out)) << slot;
    EXPECT_FALSE(interp::number_fast(T_ACTION, slot, smallest, minus_one, &out)) << slot;
  }
  EXPECT_FALSE(interp::number_fast(T_ACTION, actions::kAdd, seven, pc, &out));
  EXPECT_FALSE(interp::number_fast(T_ACTION, actions::kAdd, pc, seven, &out));
  EXPECT_FALSE(interp::number_fast(T_NATIVE, natives::kLesserQ, seven, nothing, &out));
  // Division: an integer when exact, else a float.
  ASSERT_TRUE(interp::number_fast(T_ACTION, actions::kDivide, seven, minus_one, &out));
  // 7 / -1 is exact, so the result stays an integer.
  EXPECT_TRUE(out.is(T_INTEGER) && out.int_value() == -7);
  ASSERT_TRUE(interp::number_fast(T_ACTION, actions::kDivide, minus_one, seven, &out));
  // -1 / 7 is not exact, so the result is the float -1.0 / 7.0.
  EXPECT_TRUE(out.is(T_FLOAT) && out.float_value() == -1.0 / 7.0);
}

TEST_F(EvalTest, ExpressionsTable) {
  struct Case {
    const char* source;
    const char* result;
  };
  // Evaluation runs left to right with no precedence, so "1 + 2 * 3" is (1 + 2) * 3 = 9. Integer
  // overflow moves to a float: 2147483647 + 1 gives 2147483648.0.
  const Case cases[] = {
      {"", "unset"},
      {"1 2 3", "3"},
      {"1 + 2 * 3", "9"},
      {"1 + (2 * 3)", "7"},
      {"x: 5 x * 2", "10"},
      {"a: b: 7 a + b", "14"},
      {"'foo", "foo"},
      {"held: 'x :held", "x"},
      {"type? 1", "integer!"},
      {"2147483647 + 1", "2147483648.0"},
      {"7 / 2", "3.5"},
      {"1 < 2", "true"},
      {"not 1 = 2", "true"},
      {"if 1 > 2 [3]", "none"},
      {"either 1 < 2 [\"yes\"] [\"no\"]", "\"yes\""},
      {"f: func [a b] [a + b] f 1 2", "3"},
      {"f: func [a /twice] [either twice [a * 2] [a]] f/twice 4", "8"},
      {"f: func [a /twice] [either twice [a * 2] [a]] f 4", "4"},
      {"f: func [a /by n] [a * n] f/by 3 5", "15"},
      {"f: func [n] [either n < 2 [n] [(f n - 1) + (f n - 2)]] f 10", "55"},
      {"f: func [x] [return x * 2 99] f 4", "8"},
      {"f: func [] [exit 1] f", "unset"},
      {"f: function [] [y: 3 y] f", "3"},
      {"f: does [42] f", "42"},
      {"x: 0 loop 5 [x: x + 1] x", "5"},
      {"x: 0 while [x < 3] [x: x + 1] x", "3"},
      {"x: 0 loop 10 [x: x + 1 if x = 4 [break]] x", "4"},
      {"loop 3 [break/return 7]", "7"},
      {"catch [throw 5 6]", "5"},
      {"catch/name [throw/name 1 'a] 'a", "1"},
      {"reduce [1 + 1 2 * 3]", "[2 6]"},
      {"any [none false 3 4]", "3"},
      {"all [1 2 none 4]", "none"},
      {"all [1 2]", "2"},
      {"b: [10 20 30] b/2", "20"},
      {"b: [10 20 30] b/2: 5 b", "[10 5 30]"},
      {"length? \"abc\"", "3"},
      {"append [1 2] 3", "[1 2 3]"},
      {"copy/part \"hello\" 2", "\"he\""},
      {"do [1 + 1]", "2"},
      {"x: 1 f: func [x] [x] f 2 x", "1"},
  };
  // The source is printed on a mismatch, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.result) << c.source;
}

TEST_F(EvalTest, ErrorsTable) {
  struct Case {
    const char* source;
    Err error;
  };
  // In the last row, `try` takes the first division by zero, and only the second one, outside
  // `try`, reaches `run`.
  const Case cases[] = {
      {"x:", Err::ScriptNeedValue},
      {"x: ()", Err::ScriptNeedValue},
      {"undefined-word-here", Err::ScriptNoValue},
      {"+ 1", Err::ScriptNoOpArg},
      {"f: func [a] [a] f", Err::ScriptNoArg},
      {"f: func [a [integer!]] [a] f \"x\"", Err::ScriptExpectArg},
      {"f: func [/a] [1] f/a/a", Err::ScriptDupRefine},
      {"f: func [/a] [1] f/b", Err::ScriptNoRefine},
      {"func [a a] []", Err::ScriptDupVars},
      {"func [return: [integer!] x] []", Err::ScriptBadFuncDef},
      {"1 + \"a\"", Err::ScriptInvalidType},
      {"break", Err::ThrowBreak},
      {"return 1", Err::ThrowReturn},
      {"throw 1", Err::ThrowThrow},
      {"try [1 / 0] 1 / 0", Err::MathZeroDivide},
  };
  // `run` reports an error as the word "error" followed by its numeric code, so each expected
  // string is built the same way.
  for (const auto& c : cases) EXPECT_EQ(run(c.source), "error " + std::to_string(error_code(c.error))) << c.source;
}

TEST_F(EvalTest, StacksAreBackAfterErrors) {
  // The data stack base, its top and the frame top are saved, and each must be back to exactly
  // these values after every failing run.
  Cell* base = stack::g_base;
  Cell* top = stack::g_top;
  stack::Frame* ctop = stack::g_ctop;
  // The three sources fail inside a function call, inside a loop, and on an unset word read in a
  // `return` argument.
  for (const char* src : {"f: func [a] [a / 0] f 1", "loop 3 [1 + none]", "x: func [] [return y] x"}) {
    run(src);
    EXPECT_EQ(stack::g_base, base);
    EXPECT_EQ(stack::g_top, top);
    EXPECT_EQ(stack::g_ctop, ctop);
  }
}

}  // namespace
}  // namespace zot

namespace zot {
namespace {

// The events a tracer saw while a block ran.
std::string traced_events(const std::string& tracer_src, const std::string& code_src, bool library) {
  // The work is wrapped in `test::error_code_of`, which returns -1 when nothing was raised and
  // otherwise returns the error's code.
  std::string result;
  int code = test::error_code_of([&] {
    // The setup source defines the global `log` and `tracer`, and the tracer function is read back
    // through the word.
    Cell setup = load("log: copy [] tracer: " + tracer_src);
    interp::do_block(&setup);
    Cell tw = word::load("tracer");
    Cell tracer = *context::get(&tw);
    Cell code = load(code_src);
    // Marking the code's series as library makes the tracer skip that block's own events.
    if (library) mem::series_of(code.w2)->flags |= mem::kLibrary;
    interp::trace_install(&tracer);
    interp::do_block(&code);
    interp::trace_end();
    Cell lw = word::load("log");
    result = mold(*context::get(&lw));
  });
  // On an error the inner `trace_end` never ran, so tracing is ended here before the code is
  // returned.
  if (code >= 0) {
    interp::trace_end();
    return "error " + std::to_string(code);
  }
  return result;
}

TEST_F(EvalTest, TracerSeesTheEventsOfABlock) {
  const char* all = "func [event code offset value ref frame] [append log event]";
  EXPECT_EQ(traced_events(all, "1 + 2", false),
            "[init enter fetch push fetch open fetch push call return expr exit end]");
  // Library code fires nothing of its own.
  EXPECT_EQ(traced_events(all, "1 + 2", true), "[init end]");
  // A block at the head of the tracer's body picks the events.
  const char* some = "func [event code offset value ref frame] [[call return] append log event]";
  // This tracer only logs the throw, catch and error events. The source gives one of each: `catch
  // [throw 1]` makes the throw and catch, and `try [1 / 0]` makes the error.
  const char* exits = "func [event code offset value ref frame] [[throw catch error] append log event]";
  EXPECT_EQ(traced_events(exits, "catch [throw 1] try [1 / 0]", false), "[throw catch error]");
  // Two calls: `func` making f, then f itself.
  EXPECT_EQ(traced_events(some, "f: func [x] [x] f 1", false), "[call return call return]");
}

// ZOT_EVAL=walk, and that value only, puts every block on the tree-walker,
// and values come out the same.
TEST_F(EvalTest, WalkSwitchIsReadAndValuesAgree) {
  // The destructor unsets `ZOT_EVAL` and reads the switch again, so later tests get the default
  // even when an assertion here fails.
  struct Restore {
    ~Restore() {
      unsetenv("ZOT_EVAL");
      interp::read_eval_switch();
    }
  } restore;
  const struct {
    const char* value;
    bool walk;
  } values[] = {{"walk", true}, {"compiled", false}, {"WALK", false}, {"", false}};
  for (const auto& v : values) {
    setenv("ZOT_EVAL", v.value, 1);
    interp::read_eval_switch();
    EXPECT_EQ(interp::g_walk, v.walk) << v.value;
  }
  // `g_walk` is set directly here, and both modes must give the same values. Fib 10 is 55. For i
  // from 1 to 98 there are 14 cycles of remainders that each sum to 21, giving 294, and 99 and 100
  // add 1 and 2, for 297.
  for (const bool walk : {false, true}) {
    interp::g_walk = walk;
    EXPECT_EQ(run("f: func [n] [either n < 2 [n] [(f n - 1) + f n - 2]] f 10"), "55");
    EXPECT_EQ(run("s: 0 repeat i 100 [s: s + remainder i 7] s"), "297");
  }
}

TEST_F(EvalTest, TracerErrorStopsTracingAndPropagates) {
  // The tracer raises on its first fetch event. The division error must come out of
  // `traced_events`, and `g_tracing` must be false afterwards.
  const char* failing = "func [event code offset value ref frame] [if event = 'fetch [1 / 0]]";
  EXPECT_EQ(traced_events(failing, "1 + 2", false), "error " + std::to_string(error_code(Err::MathZeroDivide)));
  EXPECT_FALSE(interp::g_tracing);
}

}  // namespace
}  // namespace zot

namespace zot {
namespace {

// The arguments are read from the base of the data stack: `b[0]` is `n`, and `w1` of `b[1]` is
// non-zero when `/plus-one` is given. The result overwrites `b[0]`, so 21 gives 42, or 43 with the
// refinement.
void twice_entry() {
  Cell* b = stack::g_base;
  set_integer(b, b[0].int_value() * 2 + (b[1].w1 ? 1 : 0));
}

TEST_F(EvalTest, RoutinesCallRegisteredEntries) {
  routines::register_entry("twice-test", twice_entry);
  int code = test::error_code_of([] {
    Cell spec = load("n [integer!] /plus-one");
    // `push` leaves the routine cell at the old top. The cell is copied out, and the top is reset
    // to pop it.
    Cell* top = stack::g_top;
    routines::push(&spec, nullptr, "twice-test");
    Cell r = *top;
    stack::g_top = top;
    EXPECT_TRUE(r.is(T_ROUTINE));
    // The arity is 1 because the spec has the single argument `n`. The refinement is not counted.
    EXPECT_EQ(r.header >> 25, 1u);  // arity
    Cell w = word::load("twice");
    context::set(&w, &r);
  });
  EXPECT_EQ(code, -1);
  EXPECT_EQ(run("twice 21"), "42");
  EXPECT_EQ(run("twice/plus-one 21"), "43");
  EXPECT_EQ(run("twice \"x\""), "error " + std::to_string(error_code(Err::ScriptExpectArg)));
  EXPECT_EQ(run("form :twice"), "\"?routine?\"");
  Cell spec = load("n");
  // A name that was never registered raises `ScriptInvalidArg`.
  EXPECT_EQ(test::error_code_of([&] { routines::push(&spec, nullptr, "no-such-entry"); }), error_code(Err::ScriptInvalidArg));
}

}  // namespace
}  // namespace zot
