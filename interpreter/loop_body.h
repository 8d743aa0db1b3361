// The body of a loop native (while, until, loop, repeat, forever, foreach,
// remove-each, forall), run round by round: by its block's compiled form once the block has run a
// few rounds (at once when it has one made), else as eval_block_here runs it. A body whose code changed
// goes back to that road and takes the new code's form later (later each
// time, so that code changing every round is not compiled every round). A
// form let go while the loop holds it (made again to gain, Run::remake)
// gives way between rounds to the block's form now, taken at once (the
// first time).
#pragma once

#include "interpreter/compiled_form.h"
#include "interpreter/eval.h"
#include "interpreter/loops.h"

namespace zot::interp {

namespace compiled {
// Rounds *i to n of a counted loop in a row by form f (its block one root
// of effects, run as loop_round runs it), the word, if any, set to each
// count (compiled_control.cpp); false when round *i is to be run by the
// form's round.
bool one_root_rows(const Form& f, const Cell* word, i64& i, i64 n, LoopStep* step);
}  // namespace compiled

class LoopBody {
 public:
  // second: a while's body, when this is its condition (its form holds
  // both: while_rounds).
  // A form the block has already (an earlier call of the loop made it) is
  // taken at once: a loop of a few rounds each call walks none.
  explicit LoopBody(const Cell& body, const Cell* second = nullptr) : body_(body), second_(second) {
    take(compiled::made_loop_form(body, second));
  }
  LoopBody(const LoopBody&) = delete;
  LoopBody& operator=(const LoopBody&) = delete;
  ~LoopBody() {
    if (form_) compiled::let_go(form_);
  }
  // One round into the loop frame's result slot.
  ZOT_INLINE LoopStep round() {
    LoopStep step;
    if (ZOT_LIKELY(form_ != nullptr) && ZOT_LIKELY(form_->round(*form_, checked_, &step))) return step;
    return walked_round();
  }
  // (No rows of rounds but counted's.)
  ZOT_INLINE bool rows(Cell*, i64&, i64, LoopStep*) { return false; }
  // Rounds *i to n in a row (until: up to a true value), by the body's
  // flat code (compiled::counted_rounds), or for a body of one root of
  // effects as its rounds run (compiled::one_root_rows: not until's, its
  // word, if any, set to each count); false when the caller is to run
  // round *i. (A body with no such road, as most are, is told here, with
  // no call each round.)
  ZOT_INLINE bool counted(Cell* counter, i64& i, i64 n, LoopStep* step, bool until = false,
                          const Cell* word = nullptr) {
    if (ZOT_LIKELY(!rows_)) return false;
    const compiled::Block& b = rows_->blocks[0];
    if (!b.simple) return !until && one_root_rows(word, i, n, step);
    return compiled::counted_rounds(*rows_, b, checked_, counter, i, n, until, step);
  }
  // Rounds of a while loop whose condition this is, in a row by the flat
  // code of its form, which holds the body too (compiled::while_rounds).
  ZOT_INLINE compiled::WhileAt while_rounds(LoopStep* step) {
    if (!form_ || form_->second == compiled::kNoCode || form_->retired) return compiled::WhileAt::kNothing;
    return compiled::while_rounds(*form_, form_->blocks[0], form_->blocks[form_->second], form_->second_once, checked_,
                                  step);
  }
  // Something ran between rounds (a counter set through change handlers):
  // the form's checks are made again.
  ZOT_INLINE void unchecked() { checked_ = false; }

 private:
  ZOT_NOINLINE LoopStep walked_round() {
    checked_ = false;
    if (form_) {
      // (Once: forms that replace each other, as loops of one block with
      // different bodies make them, wait as changed code does.)
      const bool replaced = !retaken_ && compiled::replaced(*form_);
      compiled::let_go(form_);
      form_ = nullptr;
      rows_ = nullptr;
      rounds_ = 0;
      LoopStep step;
      if (replaced) {
        retaken_ = true;
        take(compiled::loop_form(body_, second_));
        if (form_ && form_->round(*form_, checked_, &step)) return step;
      } else {
        wait_ = wait_ < kMaxWait ? wait_ * 2 : kMaxWait;
      }
    }
    const LoopStep step = loop_round_of([this] { eval_block_here(&body_); });
    if (++rounds_ == wait_) take(compiled::loop_form(body_, second_));
    return step;
  }
  // The form taken, and whether counted has a road for it: a body of flat
  // code, or of one root of effects on the common round.
  void take(compiled::Form* form) {
    form_ = form;
    const compiled::Block* b = form ? &form->blocks[0] : nullptr;
    rows_ = b && (b->simple_flat() || (!second_ && form->round == compiled::loop_round && !b->simple &&
                                       b->nroots == 1))
                ? form
                : nullptr;
  }
  bool one_root_rows(const Cell* word, i64& i, i64 n, LoopStep* step) {
    checked_ = false;
    return compiled::one_root_rows(*rows_, word, i, n, step);
  }
  static constexpr u32 kMaxWait = 1u << 16;

  const Cell body_;  // held for the collector by the native's argument
  const Cell* second_;  // the same
  compiled::Form* form_ = nullptr;
  u32 rounds_ = 0;
  u32 wait_ = 4;  // walked rounds before the form is taken
  bool checked_ = false;
  bool retaken_ = false;  // a form let go was replaced at once
  compiled::Form* rows_ = nullptr;  // form_ when counted has a road for it (take)
};

}  // namespace zot::interp
