// A native!, action! or routine! called by its word from untraced code: the
// call call_from_code makes, its plain parameters and their types read from
// the call shape. One whose spec starts otherwise takes call_from_code's road.
#include "interpreter/call_path.h"

namespace zot::interp::callpath {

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

}  // namespace zot::interp::callpath
