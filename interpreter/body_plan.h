// Body plans: a function body made of pure expressions (values, words'
// values and integer arithmetic and comparison), set-words of such values
// stored in place, and if, unless and either on such a condition with
// literal blocks of such expressions, is decoded once; the calls after run
// it without reading the code cell by cell.
//
// Why a plan may skip the evaluator's frames and Near positions: nothing it
// runs can fail, run Zot code, allocate or fire a trace event, so nothing
// can observe them. Why it stays true to the code: a block runs by the plan
// only while its cells, from where it runs to its tail, are those the plan
// was made from (compared when the body starts and when a branch is
// chosen), and nothing the plan runs can change them; each word is read
// where its value lives at each use, and an operator or conditional word
// must still hold the very op! or native it held. Anything the plan did not
// foresee (another type, an overflow left to the action, a changed block,
// Ctrl+C) puts back the words the run set and hands the whole body to the
// evaluator, as if no plan had been tried.
#pragma once

#include "runtime/cell.h"

namespace zot::interp::plans {

// What run_pure did.
enum class PlanRun : u8 {
  kRan,    // the body ran by its plan: its value is in result
  kNot,    // nothing done: the body goes to the evaluator
  kNever,  // nothing done, and no plan will serve this body until the next collection
};

// A function! called untraced, its arguments and locals in place (args):
// runs its body by a plan, made once the body has been called a few times.
PlanRun run_pure(const Cell& fn, const Cell& body, Cell* args, Cell* result);

// Drops every plan (a new start of the runtime).
void clear();

}  // namespace zot::interp::plans
