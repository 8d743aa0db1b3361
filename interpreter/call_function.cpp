// A function! called from untraced code, the most common call there is: the
// call call_from_code makes, without the general walk. Its plain parameters
// and refinements are read from the call shape; a refinement spelled
// otherwise than in the spec, or with a quoted parameter, takes the general
// road for that refinement.
#include "datatypes/simple.h"
#include "interpreter/call_body.h"
#include "interpreter/call_path.h"
#include "platform/platform.h"

namespace zot::interp::callpath {

namespace {

// The refinements of the path refs from element ref_index on, found among
// the shape's when spelled as in the spec, their arguments taken from the
// code: the slots of the frame whose arguments start at args. sh is looked
// up again after anything that ran Zot code. Answers false on a pending
// exit.
ZOT_INLINE bool take_shape_refinements(const Cell& fn, const Cell* name, const Cell* code, CodeView& cv, u32& pos,
                                       u32 end, const Cell* refs, u32 ref_index, const Shape*& sh, Cell* args) {
  const Cell path = *refs;
  u32 used = 0;  // the shape's refinements used so far, a bit each
  Refinements r;  // the general road's record, once it is taken
  Call c;         // the general road's call, made when first needed
  bool general = false;
  // The general road takes over the record of the refinements used.
  const auto take_general = [&] {
    if (general) return;
    start(c, fn, name);
    general = true;
    for (u32 b = 0; b < kShapeRefinements; b++)
      if ((used >> b) & 1) r.used[r.count++] = b + 1;
  };
  Cell el;
  bool on;
  for (u32 k = u32(path.series_index()) + ref_index; refinement_at(path, k, &el, &on); k++) {
    const u32 known = sh->ref_count;
    const u32 j = known == kNoTail ? 0 : find_refinement(*sh, el.word_symbol());
    if (known == kNoTail || j == known) {
      take_general();
      const CallSite here{code, pos, end, name, refs, ref_index};
      CodeSource src{here};
      take_code_refinement(c, src, el, on, r);
      pos = src.pos;
      if (ZOT_UNLIKELY(runtime::pending())) return false;
      sh = &shape_of(fn);
      cv = view_of(code->series_node());
      continue;
    }
    if (ZOT_LIKELY(!general)) {
      if ((used >> j) & 1) raise_error(Err::ScriptDupRefine, refs);
      used |= 1u << j;
    } else {
      const u32 ordinal = j + 1;
      for (u32 u = 0; u < r.count; u++)
        if (r.used[u] == ordinal) raise_error(Err::ScriptDupRefine, refs);
      if (r.count < kMaxRefinements) r.used[r.count++] = ordinal;
    }
    const u32 slot = sh->ref_slot[j], params = sh->ref_params[j];
    set_logic(args + slot, on);
    for (u32 p = 1; p <= params; p++) {
      const Cell e = refinement_param(*sh, j, p);
      if (ZOT_LIKELY(function::param_kind(&e) == function::kNormal)) {
        if (!push_argument(code, cv, pos, end, fn, name, slot + p)) return false;
        sh = &shape_of(fn);
        cv = view_of(code->series_node());
        const Cell* pushed = stack::g_top - 1;
        if (ZOT_UNLIKELY(!typeset::has(&e, pushed->type()))) {
          pend_expect(fn, name, slot + p, pushed);
          return false;
        }
      } else {
        take_general();
        const CallSite here{code, pos, end, name};
        CodeSource src{here};
        src.take(c, e, slot + p, false);
        pos = src.pos;
        if (ZOT_UNLIKELY(runtime::pending())) return false;
        sh = &shape_of(fn);
        cv = view_of(code->series_node());
      }
      args[slot + p] = stack::g_top[-1];
      stack::g_top--;
    }
  }
  return true;
}

// The call, written once: refined is false for a call by a word (the plain
// road, compiled without the refinements).
ZOT_INLINE u32 call_lean(const Cell& fn_in, const CallSite& site, bool refined) {
  const Cell fn = fn_in;
  const Cell* const code = site.code;
  u32 pos = site.pos;
  const u32 end = site.end;
  const Cell* const name = frame_name(site);
  Cell* const t0 = stack::g_top;
  const Shape* sh = open_lean_call(fn, name, stack::kHdrInterpFunction, &Shape::lean);
  if (ZOT_UNLIKELY(!sh)) return call_general(fn, site);
  ZOT_ROAD(kCallLean);
  Cell* const args = stack::g_base;
  CodeView cv = view_of(code->series_node());
  if (!push_plain_arguments(fn, sh, code, cv, pos, end, name)) return pos;
  // The refinements start off (false), none for their arguments.
  if (sh->tail_slots) push_tail_slots(*sh);
  if (refined && !take_shape_refinements(fn, name, code, cv, pos, end, site.path, site.ref_index, sh, args))
    return pos;
  return lean_body(fn, sh, {code, pos, end, name}, t0);
}

}  // namespace

u32 call_function_from_code(const Cell& fn, const CallSite& site) {
  return call_lean(fn, site, site.path != nullptr);
}

u32 call_function_by_word(const Cell& fn, const CallSite& site) { return call_lean(fn, site, false); }

u32 call_function_by_path(const Cell& fn, const CallSite& site) { return call_lean(fn, site, true); }

void run_function(const Cell f, const Cell body) {
  ValuesGuard values(f.function_context(), stack::ref_of(stack::g_base));
  PlacesGuard places(f.function_context(), stack::g_base);
  stack::set_top_frame_flag(true);
  // A function marked trace turns tracing on (when a tracer is installed),
  // one marked no-trace turns it off, for the call. Other calls leave the
  // flag as their body set it, so `trace false` and `trace true` last.
  struct TraceFlag {
    bool marked;
    bool saved = g_tracing;
    ~TraceFlag() {
      if (marked) g_tracing = saved;
    }
  } trace_flag{(f.header & (function::kTraceFlag | function::kNoTraceFlag)) != 0};
  if (ZOT_UNLIKELY(trace_flag.marked)) {
    if ((f.header & function::kTraceFlag) && tracer_installed()) g_tracing = true;
    if (f.header & function::kNoTraceFlag) g_tracing = false;
  }
  // A library function's entry and exit are hidden, like the rest of it.
  const bool shown = g_tracing && (!body.is(T_BLOCK) || traced(&body));
  if (ZOT_UNLIKELY(shown)) fire(kEvProlog, nullptr, -1, &f, nullptr);
  try {
    if (!body.is(T_BLOCK)) {
      set_unset(stack::g_base);
    } else if (ZOT_LIKELY(!g_tracing) && (stack::g_ctop[-1].header & stack::kInterpreted)) {
      Cell result;
      set_unset(&result);
      run_body(body, &result);
      if (ZOT_LIKELY(!runtime::pending())) stack::set_only_result(&result);
    } else {
      // Traced, the body's own frame brings its enter and exit events.
      eval_block(&body, true);
    }
  } catch (const RuntimeThrow& t) {
    if (t.code != kThrowReturn && t.code != kThrowExit) {
      runtime::pend_thrown(t);  // on from here pending, like an error in run_untraced
      return;
    }
    // The value is already in this frame's result slot.
    runtime::g_thrown_code = 0;
  }
  if (ZOT_UNLIKELY(runtime::pending()) && !land_exit()) return;
  if (ZOT_UNLIKELY(shown && g_tracing)) {
    Cell r = *stack::g_base;
    fire(kEvEpilog, nullptr, -1, &f, &r);
  }
  stack::set_top_frame_flag(false);
}

}  // namespace zot::interp::callpath
