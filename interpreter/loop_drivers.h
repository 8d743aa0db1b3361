// The loops' rounds, written once for the loop natives and the compiled
// form's loops. Each driver runs in the loop's frame (pushed by its caller)
// and takes its rounds from a Rounds: the native's LoopBody (loop_body.h),
// or the compiled loop's block of its form (compiled_control.cpp). A Rounds
// answers
//   LoopStep round()              one round into the loop frame's result slot
//   bool rows(word, i, n, step)   rounds i to n of a counted loop in a row,
//                                 word set to each count (false: the
//                                 caller goes on as below)
//   bool counted(counter, i, n, step, until, word)
//                                 rounds i to n in a row by the body's flat
//                                 code or a native's body of one root (false:
//                                 the caller runs round i)
//   compiled::WhileAt while_rounds(step)
//                                 a while's condition and body in a row
//   bool each(step)               foreach's rounds of one word over a block
//                                 in a row by the body's flat code (false:
//                                 the caller runs the next round)
//   void unchecked()              something else ran: make the checks again
// Each driver answers false when an exit passes on outward (the loop
// returns at once).
#pragma once

#include "interpreter/compiled_form.h"
#include "interpreter/eval.h"
#include "interpreter/loops.h"

namespace zot::interp {

// while: the condition's rounds, then the body's, until the condition is
// false; the loop frame is left for the caller, which gives unset. at and
// st: where the first rows of rounds by the blocks' flat code left the
// loop, as while_rounds tells it (a caller that ran them itself).
template <class Cond, class Body>
ZOT_INLINE bool while_loop(Cond& cond, Body& body, compiled::WhileAt at, LoopStep st) {
  // Rounds in a row by the blocks' flat code, as far as they go.
  for (;; at = cond.while_rounds(&st)) {
    if (at == compiled::WhileAt::kBody) {
      if (st == LoopStep::kExit) return false;
      if (st == LoopStep::kBreak) return true;
      continue;
    }
    // Else each block's checks may be skipped only while nothing but its
    // own code runs: the other block's rounds come between.
    body.unchecked();
    if (at == compiled::WhileAt::kNothing) st = cond.round();
    if (st == LoopStep::kExit) return false;
    if (st != LoopStep::kNormal) raise_error(Err::ThrowWhileCond);
    if (!checked_true(stack::g_base)) return true;
    cond.unchecked();
    st = body.round();
    if (st == LoopStep::kExit) return false;
    if (st == LoopStep::kBreak) return true;
  }
}
template <class Cond, class Body>
ZOT_INLINE bool while_loop(Cond& cond, Body& body) {
  LoopStep st = LoopStep::kNormal;
  const compiled::WhileAt at = cond.while_rounds(&st);
  return while_loop(cond, body, at, st);
}

// until: the body's rounds up to one whose value is true (unset refused).
template <class Rounds>
ZOT_INLINE bool until_loop(Rounds& body) {
  for (i64 i = 1;;) {
    LoopStep st;
    if (!body.counted(nullptr, i, INT64_MAX, &st, true)) st = body.round();
    if (st == LoopStep::kExit) return false;
    if (st == LoopStep::kBreak) return true;
    if (st == LoopStep::kNormal && checked_true(stack::g_base)) return true;
  }
}

// The n rounds of a counted loop (loop and forever: word null; repeat: its
// word, set to each count, the count's cell just past it) from round first
// on (a caller that ran those before): in a row by the body's flat code
// while it serves, else one at a time. The word is set in place, or
// through context::set from the count's cell (change handlers may run any
// code). A count is no op!: a check of a form that held of the word holds
// of it.
template <class Rounds>
ZOT_INLINE bool counted_loop(Rounds& body, Cell* word, i64 n, i64 first = 1) {
  for (i64 i = first; i <= n;) {
    LoopStep st;
    if (!body.rows(word, i, n, &st)) {
      Cell* const counter = word ? in_place_cell(*word) : nullptr;
      if ((word && !counter) || !body.counted(counter, i, n, &st, false, word)) {
        if (counter) {
          set_count(counter, i);
        } else if (word) {
          set_count(word + 1, i);
          context::set(word, word + 1);
          body.unchecked();
        }
        st = body.round();
        i++;
      }
    }
    if (st == LoopStep::kExit) return false;
    if (st == LoopStep::kBreak) return true;
  }
  return true;
}

// foreach, remove-each, forall: a round while next() sets the words up for
// one (it may run change handlers and gives them any value: the body's
// checks are made each round); after(step) follows each round that did
// not break (false: the loop ends).
template <class Rounds, class Next, class After>
ZOT_INLINE bool each_loop(Rounds& body, Next&& next, After&& after) {
  while (next()) {
    body.unchecked();
    const LoopStep st = body.round();
    if (st == LoopStep::kExit) return false;
    if (st == LoopStep::kBreak) return true;
    if (!after(st)) return true;
  }
  return true;
}

// foreach of one word over a block: its rounds in a row by the body's flat
// code while it serves, else each_loop's round.
template <class Rounds, class Next>
ZOT_INLINE bool foreach_loop(Rounds& body, Next&& next) {
  for (;;) {
    LoopStep st;
    if (!body.each(&st)) {
      if (!next()) return true;
      body.unchecked();
      st = body.round();
    }
    if (st == LoopStep::kExit) return false;
    if (st == LoopStep::kBreak) return true;
  }
}

}  // namespace zot::interp
