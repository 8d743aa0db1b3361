// The run of a function!'s body on the lean roads, inline for the walker's
// calls (call_function.cpp) and for the compiled form's (compiled_run.cpp),
// which writes the run of the body's kept form into the call.
#pragma once

#include "datatypes/simple.h"
#include "interpreter/call_path.h"
#include "platform/platform.h"

namespace zot::interp::callpath {

// A function's body evaluated untraced in the function's own frame, as a
// block frame of its own above it would: each expression's value is pushed
// past the arguments and locals (which its words read and set in place),
// the last one becomes the result. What is saved is a <body> frame, which
// reports pass over. kept: the body's form as the call's site keeps it.
template <class RunKept = RunKeptForm>
ZOT_INLINE void run_body(const Cell& body, Cell* result, compiled::KeptForm* kept = nullptr, RunKept run_kept = {}) {
  ZOT_FUZZ_STEP();
  const mem::Series* series = mem::series_of(body.series_node());
  const bool library = (series->flags & mem::kLibrary) != 0;
  // Ctrl+C at the console stops the user's code at its next block.
  if (ZOT_UNLIKELY(platform::interrupt_requested()) && !library) halt_on_interrupt();
  const u32 pos = u32(body.series_index());
  const u32 end = (series->tail - series->head) / u32(sizeof(Cell));  // blocks hold cells
  if (pos >= end) {
    set_unset(result);
    return;
  }
  // The body needs no holding: every caller holds the function, whose body
  // (the series, whatever is done to its cells) stays the same.
  NearGuard near;
  if (!run_expressions_at(&body, pos, end, library, stack::g_top, kept, run_kept)) return;
  *result = stack::g_top[-1];
}

// return and exit land at the function (the value is already in its result
// slot); the other exits go on outward. Answers whether the call goes on.
ZOT_INLINE bool land_exit() {
  if (runtime::g_pending != kThrowReturn && runtime::g_pending != kThrowExit) return false;
  runtime::take_pending();
  runtime::g_thrown_code = 0;
  // The exit left its value at the base with nothing above it: counted in,
  // it is held while anything (a tracer's epilog) allocates.
  stack::g_top = stack::g_base + 1;
  return true;
}

// run_function for a function marked neither trace nor no-trace, called
// while nothing is traced, its frame the top one: the body's value in
// result. Answers false when an exit that does not land here is on its way
// out. The frame is popped next, so its return-target flag stays set.
// run_body: the body's run, which puts its value in result or leaves an
// exit pending.
template <class RunBody>
ZOT_INLINE bool run_untraced_by(const Cell& f, Cell* result, RunBody run_body) {
  ValuesGuard values(f.function_context(), stack::ref_of(stack::g_base));
  PlacesGuard places(f.function_context(), stack::g_base);
  stack::g_ctop[-1].header |= stack::kReturnTarget;
  try {
    run_body();
  } catch (const RuntimeThrow& t) {
    if (t.code != kThrowReturn && t.code != kThrowExit) {
      // An error the evaluator raised in the body goes on from here pending.
      runtime::pend_thrown(t);
      return false;
    }
    runtime::g_thrown_code = 0;
    goto landed;
  }
  if (ZOT_LIKELY(!runtime::pending())) return true;
landed:
  if (ZOT_UNLIKELY(runtime::pending()) && !land_exit()) return false;
  // The value of return or exit is in the result slot.
  *result = *stack::g_base;
  return true;
}

// The same of the function's body (its form as the call's site keeps it).
// (A functor, not a lambda: its call is written in.)
template <class RunKept>
struct BodyRun {
  const Cell& body;
  Cell* result;
  compiled::KeptForm* kept;
  RunKept run_kept;
  ZOT_INLINE void operator()() const {
    if (ZOT_LIKELY(body.is(T_BLOCK))) run_body(body, result, kept, run_kept);
    else set_unset(result);
  }
};
template <class RunKept = RunKeptForm>
ZOT_INLINE bool run_untraced(const Cell& f, const Cell& body, Cell* result, compiled::KeptForm* kept,
                              RunKept run_kept = {}) {
  return run_untraced_by(f, result, BodyRun<RunKept>{body, result, kept, run_kept});
}

// The body of a function! called on the lean road, its arguments and
// refinements in their slots (at.pos past them): its locals, its run, its
// value left at t0. kept: the body's form as the call's site keeps it, if
// it keeps one, run by run_kept (sh then as kept_shape found it: a copy's
// body is the copy's own).
template <class RunKept = RunKeptForm>
ZOT_INLINE u32 lean_body(const Cell& fn, const Shape* sh, const CallSite& at, Cell* t0,
                         compiled::KeptForm* kept = nullptr, RunKept run_kept = {}) {
  const i32 locals = sh->locals;
  const Cell body = kept ? body_of(*sh, fn) : sh->body;
  function::init_locals(locals);
  Cell result;
  if (ZOT_LIKELY(!g_tracing) && !(fn.header & (function::kTraceFlag | function::kNoTraceFlag))) {
    if (!run_untraced(fn, body, &result, kept, run_kept)) return at.pos;
  } else {
    run_function(fn, body);
    // An exit from inside the callee has already unwound the stacks past us.
    if (ZOT_UNLIKELY(runtime::pending())) return at.pos;
    result = *stack::g_base;
  }
  return finish_call_with(at, t0, result);
}


}  // namespace zot::interp::callpath
