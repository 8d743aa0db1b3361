// Body plans: a function body made of pure expressions (values, words'
// values, integer and float arithmetic and comparison, and calls of functions whose
// bodies have plans of their own), set-words of such values stored in
// place, and if, unless and either on such a condition with literal blocks
// of such expressions, is decoded once into a list of instructions; the
// calls after run it without reading the code cell by cell. A loop round's
// block can be run so too.
//
// Why a plan may skip the evaluator's frames and Near positions: nothing it
// runs can fail, run Zot code, allocate or fire a trace event, so nothing
// can observe them; a call it makes would have had room on every stack
// (it counts what the evaluator's would take). Why it stays true to the
// code: a plan runs only while its blocks' cells are those it was made
// from and its operator, conditional and function words hold what they
// held, and nothing it runs can change the blocks; each word is read where
// its value lives at each use. Anything the plan did not foresee (another
// type, an error left to the action, a changed block or word, Ctrl+C)
// puts back the words the run set and hands the whole body to the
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

// A loop's round, the whole block by a plan, made once the block has run a
// few rounds: kRan when done, its value then the current frame's only
// cell; else the round goes to the evaluator. chain is the loop's: 0 when
// anything but such a round ran since its last one.
PlanRun run_round(const Cell& block, u64& chain);

// What a loop native keeps of its body's plan: the chain of rounds it ran
// (dropped when anything else runs), and the wait before a block no plan
// serves is tried again, in rounds, doubling up to 1024.
class RoundPlan {
 public:
  // The round by the block's plan: true when done, its value the current
  // frame's only cell.
  bool round(const Cell& block) {
    if (wait_) {
      wait_--;
      chain_ = 0;
      return false;
    }
    const PlanRun done = run_round(block, chain_);
    if (done == PlanRun::kRan) return true;
    if (done == PlanRun::kNever) {
      wait_ = backoff_;
      backoff_ = backoff_ ? (backoff_ * 2 < 1024 ? backoff_ * 2 : 1024) : 1;
    }
    chain_ = 0;
    return false;
  }
  // Something else ran: the next round by the plan checks anew.
  void drop() { chain_ = 0; }

 private:
  u64 chain_ = 0;
  u32 wait_ = 0;
  u32 backoff_ = 0;
};

// Drops every plan (a new start of the runtime).
void clear();

}  // namespace zot::interp::plans
