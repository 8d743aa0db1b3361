// A native!, action! or routine! called by its word from untraced code: the
// call call_from_code makes, its plain parameters and their types read from
// the call shape. One whose spec starts otherwise takes call_from_code's road.
#include <array>

#include "interpreter/call_path.h"

namespace zot::interp::callpath {

namespace {

// Every refinement absent (-1): what a call without refinements hands every
// native, which only reads it, so no call fills an array of its own.
constexpr std::array<i32, kMaxRefinements> kNoRefinements = [] {
  std::array<i32, kMaxRefinements> refs{};
  refs.fill(-1);
  return refs;
}();

// run_lean_native, written into both roads to it.
ZOT_INLINE u32 lean_native(const Cell& fn, const CallSite& at, Cell* t0) {
  const i32* const refs = kNoRefinements.data();
  Cell* const a = stack::g_base;
  const u32 target = fn.callable_target();
  // An error raised in here comes back as the pending exit.
  try {
    if (stack::g_top - a == 2 && number_fast(fn.type(), target, a[0], a[1], a)) {
      stack::g_top = a + 1;
    } else if (fn.is(T_NATIVE)) {
      natives::g_table[target](refs);
    } else {
      natives::g_action_entries[target](refs);
    }
  } catch (const RuntimeThrow& t) {
    runtime::pend_thrown(t);
  }
  // An exit from inside the native has already unwound the stacks past us.
  if (ZOT_UNLIKELY(runtime::pending())) return at.pos;
  return finish_call(at, t0);
}

}  // namespace

u32 call_native_from_code(const Cell& fn_in, const CallSite& site) {
  const Cell fn = fn_in;
  const Cell* const code = site.code;
  u32 pos = site.pos;
  const u32 end = site.end;
  const Cell* const name = frame_name(site);
  Cell* const t0 = stack::g_top;
  // A routine: plain parameters only, its locals, its entry.
  const bool routine = fn.is(T_ROUTINE);
  const Shape* sh = routine ? open_lean_call(fn, name, stack::kHdrInterpFunction, &Shape::simple)
                            : open_lean_call(fn, name, stack::kHdrInterpStep, &Shape::leading);
  if (ZOT_UNLIKELY(!sh)) return call_general(fn, {code, pos, end, site.name});
  ZOT_ROAD(kCallNative);
  CodeView cv = view_of(code->series_node());
  if (!push_plain_arguments(fn, sh, code, cv, pos, end, name)) return pos;
  if (!routine) return lean_native(fn, {code, pos, end, name}, t0);
  return run_lean_routine(fn, sh, code, pos, name, t0);
}

u32 run_lean_native(const Cell& fn, const Shape*, const Cell* code, u32 pos, const Cell* name, Cell* t0) {
  ZOT_ROAD(kLeanNative);
  return lean_native(fn, {code, pos, 0, name}, t0);
}

u32 run_lean_routine(const Cell& fn, const Shape* sh, const Cell* code, u32 pos, const Cell* name, Cell* t0) {
  // Its locals, then its entry.
  void (*const entry)() = sh->entry;
  function::init_locals(sh->locals);
  try {
    if (ZOT_LIKELY(entry)) entry();
    else routines::call(&fn);
  } catch (const RuntimeThrow& t) {
    runtime::pend_thrown(t);
  }
  // An exit from inside the routine has already unwound the stacks past us.
  if (ZOT_UNLIKELY(runtime::pending())) return pos;
  return finish_call({code, pos, 0, name}, t0);
}

}  // namespace zot::interp::callpath
