// The evaluator's fast paths, shared by the evaluator and the argument
// fetching of calls: a view of the code, word values without a lookup by
// name, the infix test, and simple arguments pushed without a full
// expression evaluation.
#pragma once

#include <cstring>

#include "datatypes/context.h"
#include "interpreter/call_shape.h"
#include "interpreter/compiled_entries.h"
#include "interpreter/eval.h"
#include "interpreter/natives.h"
#include "interpreter/number_fast.h"
#include "interpreter/roads.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/stack.h"

namespace zot::interp {

// The larger fast paths are forced inline only when optimizing: without
// optimization each forced copy keeps stack slots of its own, and the frame
// of the recursive evaluator would grow past what deep nesting leaves room for.
#ifdef __OPTIMIZE__
#define ZOT_EVAL_INLINE ZOT_INLINE
#else
#define ZOT_EVAL_INLINE inline
#endif

// A block's cells and length, read through its node: good until anything
// allocates or runs Zot code (which may change the block or move its buffer).
struct CodeView {
  const Cell* cells;
  u32 length;
};
ZOT_INLINE CodeView view_of(mem::Node series) {
  const mem::Series* s = mem::series_of(series);
  return {s->cells(), (s->tail - s->head) / u32(sizeof(Cell))};  // blocks hold cells
}

// Where the words that evaluation meets most keep their values, so that a
// lookup is one load: the arguments of the function running now (on the
// argument stack, which never moves), and the global context's values (a
// buffer, good while no buffer moved).
struct WordPlaces {
  u32 fn_ctx = ~0u;            // the running function's context (~0: none)
  Cell* fn_values = nullptr;   // its arguments
  Cell* globals = nullptr;
  u32 moves = ~0u;             // mem::g_moves when globals was read
};
extern WordPlaces g_places;

// Parens being evaluated without a frame of their own: they count as frames
// against the call stack's limit, so deep nesting still ends in the
// stack-overflow error where it did.
extern u32 g_bare_parens;

Cell* read_globals();
ZOT_INLINE Cell* globals() {
  if (ZOT_LIKELY(g_places.moves == mem::g_moves))
    return g_places.globals;
  return read_globals();
}

// The value cell of a word bound in a context whose values exist now, else
// null (self, an unbound word, a function that is not running).
ZOT_INLINE Cell* bound_value(const Cell* word) {
  const u32 ctx = word->word_context();
  const u32 index = u32(word->word_index());
  if (ZOT_UNLIKELY(i32(index) < 0)) return nullptr;
  if (ctx == g_places.fn_ctx) return g_places.fn_values + index;
  if (ctx == context::g_global) return globals() + index;
  if (!ctx) return nullptr;
  return context::value_at(ctx, index);
}

// The value cell of a bound word. Anything else goes the long way, which
// raises its error.
ZOT_INLINE const Cell* word_value(const Cell* word) {
  if (const Cell* v = bound_value(word)) return v;
  return context::get(word);
}

// Where a bound word's value is stored with no change handler to hear it:
// a running function's argument, a global word (the global context's owner
// has no change events, and global words keep no stored mark), a context
// whose values are on the stack. Null for every other word, which goes
// through context::set.
ZOT_INLINE Cell* in_place_cell(const Cell& word) {
  const u32 context = word.word_context();
  const i32 index = word.word_index();
  if (context == g_places.fn_ctx && index >= 0) return g_places.fn_values + index;
  if (ZOT_LIKELY(index >= 0 && context)) {
    if (context == context::g_global) return globals() + index;
    Cell* ctx = context::ctx_cell(context);
    if ((ctx->header & context::kStackValues) && ctx->context_values())
      return stack::cell_of(ctx->context_values()) + index;
  }
  return nullptr;
}

// Stores the value of a bound word in place (in_place_cell); answers false
// when it cannot be.
ZOT_INLINE bool set_word_in_place(const Cell& word, const Cell& value) {
  Cell* const cell = in_place_cell(word);
  if (!cell) return false;
  context::note_store(word.word_context(), cell);
  *cell = value;
  return true;
}

// The value of the word at pos of the code when it is an op!, else null.
ZOT_INLINE const Cell* infix_op_at(const CodeView& code, u32 pos, u32 end) {
  if (pos >= end || pos >= code.length) return nullptr;
  const Cell* next = code.cells + pos;
  if (!next->is(T_WORD)) return nullptr;
  const Cell* val = bound_value(next);
  return val && val->is(T_OP) ? val : nullptr;
}

// Types that evaluate to themselves: no word, paren, path or callable (and
// no issue!, which can start system code).
constexpr u64 kNotSelfEvaluating =
    (1ull << T_WORD) | (1ull << T_SET_WORD) | (1ull << T_GET_WORD) | (1ull << T_LIT_WORD) | (1ull << T_PAREN) |
    (1ull << T_PATH) | (1ull << T_SET_PATH) | (1ull << T_GET_PATH) | (1ull << T_LIT_PATH) | (1ull << T_OP) |
    (1ull << T_NATIVE) | (1ull << T_ACTION) | (1ull << T_FUNCTION) | (1ull << T_ROUTINE) | (1ull << T_ISSUE);
constexpr u64 kNotPlainValue = (1ull << T_UNSET) | (1ull << T_OP) | (1ull << T_NATIVE) | (1ull << T_ACTION) |
                               (1ull << T_FUNCTION) | (1ull << T_ROUTINE);
static_assert(kTypeCount < 64, "type masks fit 64 bits");
ZOT_INLINE bool plain_value(const Cell* v) { return !((kNotPlainValue >> v->type()) & 1); }
// The same cell, bit for bit (a word still holding the function it held).
ZOT_INLINE bool same_cell(const Cell& a, const Cell& b) {
  u64 x[2], y[2];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// An operator's right operand that is an integer! or float! as one value
// (a literal, or a word whose value it is), else null; *type: its type.
ZOT_INLINE const Cell* number_operand_at(const CodeView& code, u32 at, u32 end, u32* type) {
  if (at >= end || at >= code.length) return nullptr;
  const Cell* c = code.cells + at;
  if (c->is(T_WORD)) c = bound_value(c);
  if (!c || !is_number_type(*type = c->type())) return nullptr;
  return c;
}
// eval_block_here's own: the block's expressions from `from` on in the
// current frame (cleared), the last value left as the frame's only cell.
void eval_block_here_in_full(const Cell& b, u32 from);
// The current position comes back on every way out (it names an enclosing
// block, which that block's own frame holds).
struct NearGuard {
  // Kept as two words, not as the cell's four fields: a save and a restore
  // of two moves each.
  u64 saved[2];
  NearGuard() { std::memcpy(saved, &g_near, sizeof saved); }
  ~NearGuard() { std::memcpy(&g_near, saved, sizeof saved); }
};
static_assert(sizeof(Cell) == 2 * sizeof(u64), "a cell is two words");

namespace compiled {
// (compiled_form.h) The block's expressions from pos on in its compiled
// form: returns where the walker goes on from.
u32 run(const Cell* code, u32 pos, u32 end, Cell* mark);
}  // namespace compiled

namespace callpath {
// (call_path.h) A function! called by its word, and a native! or action!,
// called by the evaluator from untraced code.
u32 call_function_by_word(const Cell& fn, const CallSite& site);
u32 call_native_from_code(const Cell& fn, const CallSite& site);
}  // namespace callpath

// The operation of an operator's frame (op retyped to the native or action
// it wraps, both operands in the frame) that is no inline number
// operation: its right operand checked against its type, then its own road.
void operation_in_frame(const Cell& op, const Cell* name);

// The operators after a value just computed at t0, untraced, from pos (at
// an op!) on, as eval_expression applies them. Returns the next position.
u32 eval_infix(const Cell* code, u32 pos, u32 end, Cell* t0);

// The expressions of code from pos (< end) on, walked in the current frame
// as a block frame of their own would: each value pushed at mark (the one
// before dropped), Near naming each expression (g_near already names the
// code; the caller keeps the enclosing Near). The last value is left at
// mark. Answers false on a pending exit, which has already left the frame.
ZOT_INLINE bool walk_expressions(const Cell* code, u32 pos, u32 end, bool library, Cell* mark) {
  for (;;) {
    if (!library) g_near.set_series_index(i32(pos));
    stack::g_top = mark;
    pos = eval_expression(code, pos, end, kExprPush);
    if (ZOT_UNLIKELY(runtime::pending())) return false;
    // Tracing switched on by the expression sees it end.
    if (ZOT_UNLIKELY(traced(code))) {
      const Cell r = stack::g_top[-1];
      fire(kEvExpr, code, i32(pos), nullptr, &r);
    }
    // The code may have been shortened meanwhile (never lengthened: end
    // stays where it was).
    if (pos >= end) break;
    const u32 length = view_of(code->series_node()).length;
    if (length < end) end = length;
    if (pos >= end) break;
  }
  return true;
}

// How run_expressions_at runs a kept form: by compiled::run_kept (the
// compiled form's own calls of functions pass a copy of it written into
// the call).
struct RunKeptForm {
  // Whether the caller is compiled code that has just found nothing traced:
  // then the kept form is run with no look at tracing or the walk.
  static constexpr bool kUntraced = false;
  ZOT_INLINE u32 operator()(compiled::KeptForm& kept, const Cell* code, u32 pos, u32 end, Cell* mark) const {
    return compiled::run_kept(kept, code, pos, end, mark);
  }
};

// The expressions of code from pos (< end) on, evaluated untraced in the
// current frame: by the block's compiled form as far as it goes, then by
// the walker (walk_expressions). kept: the form a call site keeps for the
// block, a function's body, run by run_kept.
template <class RunKept = RunKeptForm>
ZOT_INLINE bool run_expressions_at(const Cell* code, u32 pos, u32 end, bool library, Cell* mark,
                                   compiled::KeptForm* kept = nullptr, RunKept run_kept = {}) {
  if (!library) g_near = *code;
  if ((RunKept::kUntraced || ZOT_LIKELY(!(g_tracing || g_walk))) &&
      (kept || compiled::worth_trying(code->series_node(), pos))) {
    const u32 from = pos;
    pos = kept ? run_kept(*kept, code, pos, end, mark) : compiled::run(code, pos, end, mark);
    if (ZOT_UNLIKELY(runtime::pending())) return false;
    if (pos != from) {
      if (pos >= end) return true;
      const u32 length = view_of(code->series_node()).length;
      if (length < end) end = length;
      if (pos >= end) return true;
    }
  }
  return walk_expressions(code, pos, end, library, mark);
}

}  // namespace zot::interp
