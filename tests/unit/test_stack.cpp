/*
 * Checks how the runtime's non-local exits and its value and frame stacks behave together. A
 * recursive helper nests catch sites to show where a numbered throw lands. The StackTest fixture
 * saves the stack globals, and each test pushes native, loop, function, try, catch or eval frames
 * and then unwinds them with break, continue, return, throw or a raised error. Each test then
 * checks which frame is on top, where the base is and which value sits there. Further tests cover
 * the cycle guard stack, float-to-integer and degree conversion, and the error catalog's
 * numbering.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "runtime/cycles.h"
#include "runtime/helpers.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

using stack::Frame;

// ---- the numbered throw: nested sites with thresholds, outermost first.
#if defined(__GNUC__) && !defined(__clang__)
// The recursion ends in a throw, which this warning does not see.
#pragma GCC diagnostic ignored "-Winfinite-recursion"
#endif
// Recurses one level per threshold, so thresholds[0] is the outermost site and the throw happens
// below the last one. Each site asks runtime::catches whether its threshold admits the code; if
// not, it rethrows. Example: kThrowBreak with {kCatchAll, kCatchLoop} is thrown at depth 2 and
// caught by site 1, which returns 1.
int landing_site(u32 code, const std::vector<u32>& thresholds, std::size_t i = 0) {
  if (i < thresholds.size()) {
    try {
      return landing_site(code, thresholds, i + 1);
    } catch (const RuntimeThrow& t) {
      // A bare throw; rethrows the same RuntimeThrow, so outer sites test the original code.
      if (!runtime::catches(t, thresholds[i])) throw;
      return int(i);
    }
  }
  // Reached only once i equals thresholds.size(), the innermost point; with no thresholds the
  // throw goes straight to the caller.
  runtime::throw_code(code);
}

TEST(Throw, LandsInNearestSiteWhoseThresholdAdmitsTheCode) {
  struct Case {
    u32 code;
    std::vector<u32> thresholds;  // outermost first
    int site;                     // -1: passes every site
  };
  // A site value of -1 means the throw escapes every site and is caught by the loop below instead.
  const Case cases[] = {
      {kThrowBreak, {kCatchAll, kCatchLoop}, 1},
      {kThrowError, {kCatchAll, kCatchLoop}, 0},
      {kThrowError, {kCatchLoop, kCatchThrow}, -1},
      {kThrowThrow, {kCatchAll, kCatchLoop, kCatchThrow}, 2},
      {kThrowContinue, {kCatchLoop, kCatchThrow}, 0},
      {kThrowReturn, {kCatchAll, kCatchThrow, kCatchLoop}, 2},
      {kThrowQuit, {kCatchThrow}, 0},
      {kThrowVmAlloc, {kCatchAll, 0x7FFFFFF8u}, 1},
  };
  for (const auto& c : cases) {
    int site;
    try {
      // The outer catch turns an escape into site -1 after checking that the escaping object still
      // carries the thrown code.
      site = landing_site(c.code, c.thresholds);
    } catch (const RuntimeThrow& t) {
      EXPECT_EQ(t.code, c.code);
      site = -1;
    }
    EXPECT_EQ(site, c.site) << std::hex << c.code;
    // Each throw records its code in runtime::g_thrown_code, whether or not a site caught it;
    // nothing here clears it, so this sees the current case's code.
    EXPECT_EQ(runtime::g_thrown_code, c.code);
  }
}

// ---- stacks
struct StackTest : ::testing::Test {
  // Saves the stack pointers once the runtime exists, so TearDown can put them back.
  void SetUp() override {
    test::ensure_runtime();
    base = stack::g_base;
    top = stack::g_top;
    ctop = stack::g_ctop;
  }
  // Checks that the test removed every frame it pushed before restoring all three pointers, so a
  // failing test cannot leave frames behind for later tests.
  void TearDown() override {
    EXPECT_EQ(stack::g_ctop, ctop);
    stack::g_base = base;
    stack::g_top = top;
    stack::g_ctop = ctop;
  }
  Cell* base;
  Cell* top;
  Frame* ctop;
};

Cell integer(i32 v) {
  Cell c;
  set_integer(&c, v);
  return c;
}

// Pushes a frame, leaves a result and pops it: the result must become the last value of the
// caller's frame, one cell above the popped frame's base.
TEST_F(StackTest, PushPopAndResults) {
  stack::push_native_frame(nullptr);
  Cell* b = stack::g_base;
  Cell one = integer(1), two = integer(2);
  stack::push(&one);
  stack::push(&two);
  EXPECT_EQ(stack::top_value()->int_value(), 2);
  stack::set_result(&two);
  stack::pop_frame();
  // The result stays as the last value of the caller's frame.
  EXPECT_EQ(stack::g_top, b + 1);
  EXPECT_EQ(stack::top_value()->int_value(), 2);

  Cell* outer = stack::g_base;
  stack::push_native_frame(nullptr);
  stack::push(&one);
  // Ends the frame with its top value as the result; the check reads it at the base saved before
  // this frame was pushed.
  stack::pop_frame_to_result();
  EXPECT_EQ(outer->int_value(), 1);

  stack::push_native_frame(nullptr);
  stack::push(&two);
  // The frame keeps its caller's base as an offset from g_bottom, so it is turned back into a
  // pointer before drop_frame. Unlike pop_frame, drop_frame leaves no result: base and top both
  // return to the caller's base.
  Cell* caller_base = stack::g_bottom + stack::top_frame()->caller_base;
  stack::drop_frame();
  EXPECT_EQ(stack::g_base, caller_base);
  EXPECT_EQ(stack::g_top, caller_base);
}

TEST_F(StackTest, FunctionFrameRestoresContextValues) {
  // A context: a context cell whose word 2 holds the values word, and an owner.
  mem::Node ctx = mem::alloc_unset_cells(2);
  mem::series_of(ctx)->tail = 2 * sizeof(Cell);
  Cell* ctx_cell = &mem::series_of(ctx)->cells()[0];
  // Marks the cell as a context whose values live on the stack; w2 holds the values word that each
  // function frame swaps.
  ctx_cell->header = T_CONTEXT | stack::kCtxStackValues;
  ctx_cell->w2 = 7;
  Cell w;
  make_cell(&w, T_WORD, 0, 0, 0);
  // Saves the outer value 7. The callee then installs 99, and a recursive call saves 99 and
  // installs 123. pop_function_frame brings back 99, and drop_function_frame brings back 7.
  stack::push_function_frame(&w, ctx);
  mem::series_of(ctx)->cells()[0].w2 = 99;  // the callee's own values
  stack::push_function_frame(&w, ctx);
  mem::series_of(ctx)->cells()[0].w2 = 123;  // a recursive call's
  stack::pop_function_frame();
  EXPECT_EQ(mem::series_of(ctx)->cells()[0].w2, 99u);
  stack::drop_function_frame();
  EXPECT_EQ(mem::series_of(ctx)->cells()[0].w2, 7u);
}

// Runs fn with a catch-all site; returns the code of the exit that reached
// it, thrown or left pending (0: none).
template <class F>
u32 landing(F&& fn) {
  // Reports an exit that was thrown or only left pending, found through take_pending. Both paths
  // clear g_thrown_code so the next case starts with none recorded.
  try {
    fn();
  } catch (const RuntimeThrow& t) {
    runtime::g_thrown_code = 0;
    return t.code;
  }
  u32 code = runtime::take_pending();
  runtime::g_thrown_code = 0;
  return code;
}

TEST_F(StackTest, BreakAndContinueLandOnTheLoopFrame) {
  struct Case {
    bool with_value;
    bool is_continue;
    u32 code;
    bool result_is_value;
  };
  const Case cases[] = {
      {false, false, kThrowBreak, false},
      {true, false, kThrowBreak, true},
      {false, true, kThrowContinue, false},
      {true, true, kThrowContinue, false},
  };
  for (const auto& c : cases) {
    // Four frames, from the bottom up: the loop native, the loop frame, a function in the body and
    // the break native. The unwind must pass the function frame and stop on the loop frame, with
    // its base holding 5 for break with a value and an unset value for continue, even when
    // continue is given a value.
    stack::push_native_frame(nullptr);  // the loop native
    stack::push_loop_frame(nullptr);
    Frame* loop = stack::top_frame();
    Cell* loop_base = stack::g_base;
    stack::push_function_frame(nullptr, 0);  // a function in the loop body
    stack::push_native_frame(nullptr);       // `break` itself
    Cell five = integer(5);
    stack::push(&five);
    EXPECT_EQ(landing([&] { stack::unwind_break(c.with_value, c.is_continue); }), c.code);
    EXPECT_EQ(stack::top_frame(), loop);
    EXPECT_EQ(stack::g_base, loop_base);
    if (c.result_is_value) EXPECT_EQ(loop_base->int_value(), 5);
    else EXPECT_TRUE(loop_base->is(T_UNSET));
    // The unwind left the loop frame on top; these two drops remove it and the loop native,
    // restoring the fixture's frame top.
    stack::drop_frame();
    stack::drop_frame();
  }
}

TEST_F(StackTest, ExitsWithoutTargetsRaiseThrowErrors) {
  struct Case {
    const char* what;
    bool try_all_between;
    int code;  // error code raised
  };
  // Without a target, break raises code 0, return 1, throw 2 and continue 3. With try/all in
  // between, a loop and a frame flagged as a return target below it are treated as unreachable and
  // give the same errors.
  const Case cases[] = {
      {"break", false, 0},    {"continue", false, 3}, {"return", false, 1},
      {"throw", false, 2},    {"break", true, 0},     {"return", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing here drops the frames pushed inside the lambda; TearDown's check of g_ctop requires
    // the raised error to have taken them off.
    int code = test::error_code_of([&] {
      if (c.try_all_between) {
        // A loop and a return target outside try/all are not reachable.
        stack::push_loop_frame(nullptr);
        stack::push_native_frame(nullptr);
        stack::set_top_frame_flag(true);
        stack::push_try_all_frame(nullptr);
      }
      stack::push_native_frame(nullptr);
      Cell v = integer(42);
      stack::push(&v);
      std::string w = c.what;
      if (w == "break") stack::unwind_break(false, false);
      if (w == "continue") stack::unwind_break(false, true);
      if (w == "return") stack::unwind_return(true, false);
      if (w == "throw") stack::unwind_throw(kThrowThrow);
    });
    EXPECT_EQ(code, c.code);
    if (std::string(c.what) == "throw") {
      // An uncaught throw reports the thrown value, the 42 pushed last, as the error's first
      // argument.
      EXPECT_EQ(last_error_arg(0)->int_value(), 42);
    }
  }
}

TEST_F(StackTest, ReturnAndThrowLandOnTheirFrames) {
  // return: the frame with the return-target flag gets the value.
  stack::push_function_frame(nullptr, 0);
  // Flags the function frame as the return target; the eval and native frames above it must be
  // skipped.
  stack::set_top_frame_flag(true);
  Frame* fn = stack::top_frame();
  Cell* fn_base = stack::g_base;
  stack::push_eval_frame(nullptr);
  stack::push_native_frame(nullptr);
  Cell v = integer(7);
  stack::push(&v);
  EXPECT_EQ(landing([] { stack::unwind_return(true, false); }), kThrowReturn);
  EXPECT_EQ(stack::top_frame(), fn);
  EXPECT_EQ(stack::g_base, fn_base);
  EXPECT_EQ(fn_base->int_value(), 7);
  stack::push_native_frame(nullptr);
  // Without a value the exit is kThrowExit, and the target base is left unset rather than keeping
  // the 7 from before.
  EXPECT_EQ(landing([] { stack::unwind_return(false, false); }), kThrowExit);
  EXPECT_TRUE(fn_base->is(T_UNSET));
  stack::drop_frame();

  // throw: value and name pushed at the catch frame's base.
  stack::push_catch_frame(nullptr);
  Frame* c = stack::top_frame();
  Cell* cbase = stack::g_base;
  stack::push_native_frame(nullptr);
  Cell val = integer(11), name = integer(12);
  stack::push(&val);
  stack::push(&name);
  // The native frame pushed value 11 and then name 12; both are moved to the catch frame's base in
  // that order, leaving top two cells above it.
  EXPECT_EQ(landing([] { stack::unwind_throw(kThrowThrow); }), kThrowThrow);
  EXPECT_EQ(stack::top_frame(), c);
  EXPECT_EQ(stack::g_top, cbase + 2);
  EXPECT_EQ(cbase[0].int_value(), 11);
  EXPECT_EQ(cbase[1].int_value(), 12);
  stack::g_saved_call_pos = 0;
  stack::drop_frame();
}

// The try native sits below the try frame. After the error, the try frame itself is gone, and
// try_result leaves the error value (code 400, zero-divide in the catalog below) as the single
// value at the native's base.
TEST_F(StackTest, ErrorUnwindsToTryFrame) {
  stack::push_native_frame(nullptr);  // `try` itself
  Cell* try_base = stack::g_base;
  Frame* native = stack::top_frame();
  stack::push_try_frame(nullptr);
  stack::push_function_frame(nullptr, 0);
  stack::push_native_frame(nullptr);
  u32 code = landing([] { raise_error(Err::MathZeroDivide); });
  EXPECT_EQ(code, kThrowError);
  EXPECT_EQ(stack::top_frame(), native);  // the try frame is gone
  EXPECT_EQ(stack::g_base, try_base);
  stack::try_result();
  EXPECT_TRUE(try_base->is(T_ERROR));
  EXPECT_EQ(error_cell_code(try_base), 400);
  EXPECT_EQ(stack::g_top, try_base + 1);
  stack::drop_frame();
}

TEST_F(StackTest, OverflowRaisesStackOverflowAndRecovers) {
  // One cycle entry is pushed first, so that the check after the overflow shows the cycle stack
  // emptied as well.
  cycles::push(12345);
  int code = test::error_code_of([] {
    // Frame pushes and value pushes each overflow on their own, and both must raise
    // InternalStackOverflow; the push and drop afterwards show that the stacks can be used again.
    for (;;) stack::push_native_frame(nullptr);
  });
  EXPECT_EQ(code, error_code(Err::InternalStackOverflow));
  EXPECT_EQ(cycles::depth(), 0u);
  code = test::error_code_of([] {
    Cell v = integer(1);
    for (;;) stack::push(&v);
  });
  EXPECT_EQ(code, error_code(Err::InternalStackOverflow));
  // Usable again afterwards.
  stack::push_native_frame(nullptr);
  stack::drop_frame();
}

TEST_F(StackTest, CallingWordSkipsBodyFrames) {
  // The runtime's own symbols go back afterwards: a later error's Where is
  // the not-found word, and a symbol 0 there names no word at all.
  const u32 body0 = stack::body_symbol(), anon0 = stack::anon_symbol();
  stack::g_ctop = stack::g_cbottom;
  const u32 not_found0 = stack::calling_word().w2;
  stack::g_ctop = ctop;
  // 900 becomes the body symbol and 902 the not-found symbol. The function frame is named 77,
  // while the compiled frame and the native frame carry body words, so calling_word must skip both
  // and answer 77. With no frames it answers 902.
  stack::set_special_symbols(900, 901, 902);
  Cell named, body;
  make_cell(&named, T_WORD, 0, 77, u32(-1));
  make_cell(&body, T_WORD, 0, 900, u32(-1));
  stack::push_function_frame(&named, 0);
  stack::push_compiled_function_frame(&body, 0);
  stack::push_native_frame(&body);
  EXPECT_EQ(stack::calling_word().w2, 77u);
  stack::drop_frame();
  stack::drop_frame();
  stack::drop_frame();
  stack::g_ctop = stack::g_cbottom;
  EXPECT_EQ(stack::calling_word().w2, 902u);
  stack::set_special_symbols(body0, anon0, not_found0);
  stack::g_ctop = ctop;
}

// The guards are popped as the raised error unwinds the lambda, so depth is 0 afterwards. The
// second part shows that kCapacity pushes raise InternalTooDeep and leave the stack empty.
TEST(Cycles, GuardPopsWhenAnErrorUnwinds) {
  test::ensure_runtime();
  cycles::reset();
  int code = test::error_code_of([] {
    cycles::Guard g(1);
    cycles::Guard h(2);
    EXPECT_TRUE(cycles::find(2));
    raise_error(Err::ScriptPastEnd);
  });
  EXPECT_EQ(code, error_code(Err::ScriptPastEnd));
  EXPECT_EQ(cycles::depth(), 0u);
  // Too deep: the stack is emptied and internal/too-deep raised.
  code = test::error_code_of([] {
    for (u32 i = 0; i < cycles::kCapacity; i++) cycles::push(i + 1);
  });
  EXPECT_EQ(code, error_code(Err::InternalTooDeep));
  EXPECT_EQ(cycles::depth(), 0u);
}

TEST(Helpers, FloatToIntAndDegrees) {
  test::ensure_runtime();
  Cell f;
  set_float(&f, 2147483647.0);
  // Conversion truncates toward zero (-2.9 gives -2), and 2147483647.0 is kept exactly. 3e9,
  // -2147483649.0 and NaN fall outside i32 and raise out-of-range.
  EXPECT_EQ(runtime::float_to_int(&f), 2147483647);
  set_float(&f, -2.9);
  EXPECT_EQ(runtime::float_to_int(&f), -2);
  for (double bad : {3e9, -2147483649.0, __builtin_nan("")}) {
    set_float(&f, bad);
    EXPECT_EQ(test::error_code_of([&] { runtime::float_to_int(&f); }), error_code(Err::ScriptOutOfRange));
  }
  const double r = std::numbers::pi / 180.0;
  // Traced values: with 0 as the second argument, 270 gives -90 and 135 gives -45. With 2, 135
  // gives 45 and -135 gives -45. With 1, 135 is kept.
  EXPECT_DOUBLE_EQ(runtime::degrees_to_radians(270, 0), -90 * r);
  EXPECT_DOUBLE_EQ(runtime::degrees_to_radians(135, 0), -45 * r);
  EXPECT_DOUBLE_EQ(runtime::degrees_to_radians(135, 2), 45 * r);
  EXPECT_DOUBLE_EQ(runtime::degrees_to_radians(-135, 2), -45 * r);
  EXPECT_DOUBLE_EQ(runtime::degrees_to_radians(135, 1), 135 * r);
}

TEST(Errors, CatalogCodes) {
  struct Case {
    Err e;
    int code;
    const char* word;
  };
  const Case cases[] = {
      {Err::ThrowBreak, 0, "break"},
      {Err::ThrowWhileCond, 4, "while-cond"},
      {Err::ScriptNoValue, 300, "no-value"},
      {Err::ScriptExpectArg, 305, "expect-arg"},
      {Err::ScriptZbInvalidRecord, 393, "zb-invalid-record"},
      {Err::ScriptNoEvents, 394, "no-events"},
      {Err::MathZeroDivide, 400, "zero-divide"},
      {Err::UserMessage, 800, "message"},
      {Err::InternalDeprecated, 913, "deprecated"},
  };
  // Each error has a catalog number, a word and a reverse lookup. Codes with no entry, such as 395
  // just after the last script error 394, map to Err::Count. The script category counts 95
  // entries, codes 300 to 394.
  for (const auto& c : cases) {
    EXPECT_EQ(error_code(c.e), c.code);
    EXPECT_STREQ(error_info(c.e).word, c.word);
    EXPECT_EQ(error_from_code(c.code), c.e);
  }
  EXPECT_EQ(error_from_code(395), Err::Count);
  EXPECT_EQ(error_from_code(1000), Err::Count);
  EXPECT_EQ(error_from_code(600), Err::Count);
  EXPECT_STREQ(error_category(3).title, "Script Error");
  EXPECT_EQ(error_category(3).count, 95);
}

}  // namespace
}  // namespace zot
