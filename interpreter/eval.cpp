#include "interpreter/eval.h"
#include "interpreter/call_path.h"
#include "interpreter/eval_fast.h"

#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/words.h"
#include "interpreter/call.h"
#include "interpreter/compiled_form.h"
#include "runtime/actions.h"
#include "platform/platform.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/rooted.h"
#include "runtime/services.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"

namespace zot::interp {

Cell g_near = {T_UNSET, 0, 0, 0};
Cell g_throw_near = {T_UNSET, 0, 0, 0};
WordPlaces g_places;
u32 g_bare_parens = 0;
bool g_walk = false;

Cell* read_globals() {
  g_places.globals = mem::series_of(context::ctx_cell(context::g_global)->context_values())->cells();
  g_places.moves = mem::g_moves;
  return g_places.globals;
}

#ifdef ZOT_FUZZING
i64 g_step_budget = INT64_MAX;
void spend_step() {
  if (--g_step_budget >= 0) return;
  g_step_budget = -1;  // every later step fails too: no loop outlives it
  Cell what;
  set_integer(&what, 0);
  raise_error(Err::InternalLimitHit, &what);
}
#endif

namespace {

// The code block's cells and length, read again after anything that ran Zot
// code (which may change the block or move its buffer).
ZOT_INLINE u32 code_length(const Cell* code) { return view_of(code->series_node()).length; }

ZOT_INLINE u32 clamp_end(const Cell* code, u32 end) {
  u32 len = code_length(code);
  return end < len ? end : len;
}

// Sets a word to the value (the value of a set-word expression): in place
// when it can be (set_word_in_place), else through context::set, which hears
// change handlers. A set-word that had to be looked up keeps the index found,
// in the code itself.
ZOT_INLINE void set_word(const Cell* code, u32 at, const Cell& word, const Cell& value) {
  if (set_word_in_place(word, value)) return;
  Cell w = word;
  context::set(&w, &value);
  if (w.word_index() != word.word_index()) {
    mem::Series* s = mem::series_of(code->series_node());
    if (at < s->length()) {
      Cell& c = s->cells()[at];
      if (c.type() == word.type() && c.word_symbol() == word.word_symbol() && c.word_context() == word.word_context())
        c.set_word_index(w.word_index());
    }
  }
}

}  // namespace

// Stops the evaluation as `halt` does: the console's catch takes it and
// prints "(halted)".
void halt_on_interrupt() {
  platform::clear_interrupt();
  static const char text[] = "throw/name 'halt-request 'console";
  Rooted code;
  g_services.scan_utf8(&code.cell, reinterpret_cast<const u8*>(text), sizeof text - 1, false);
  // Library code: the throw keeps the interrupted code as its position.
  block::mark_library(&code.cell);
  do_block(&code.cell);
}

void read_eval_switch() {
  std::string road;
  g_walk = platform::get_env("ZOT_EVAL", &road) && road == "walk";
  std::string dump;
  compiled::g_dump_forms = platform::get_env("ZOT_DUMP_FORMS", &dump) && !dump.empty();
}

void init() {
  set_unset(&g_near);
  collector::add_root_cells(&g_near, 1);
  set_unset(&g_throw_near);
  collector::add_root_cells(&g_throw_near, 1);
  init_tracing();
  callpath::clear_shapes();
  read_eval_switch();
  compiled::clear();
  g_places = WordPlaces{};
}

namespace {

// eval_block's own, out of line: the evaluator's frame stays small.
ZOT_NOINLINE void eval_block_in_full(const Cell* block, bool chain);

}  // namespace

void eval_block(const Cell* block, bool chain) {
  ZOT_FUZZ_STEP();
  const Cell b = *block;
  // Ctrl+C at the console: the user's code stops at its next block (the
  // library's own code runs on to where it calls the user's).
  if (ZOT_UNLIKELY(platform::interrupt_requested()) && !(mem::series_of(b.series_node())->flags & mem::kLibrary))
    halt_on_interrupt();
  {
    // A block of one pure expression (nothing in it can run code, raise an
    // error or be traced) leaves its value as a one-expression evaluation
    // would, frame and all.
    Cell v;
    if (compiled::block_value(b, &v)) {
      Cell* slot = stack::push(&v);
      if (chain) *stack::g_base = *slot;
      return;
    }
  }
  eval_block_in_full(&b, chain);
}

namespace {

// The expressions of the block b (end: its length), each into the current
// frame's result slot; the block's value is left there. Returns early on a
// pending exit, which has already left the frame.
ZOT_INLINE void run_expressions(const Cell& b, u32 end, bool library) {
  if (u32(b.series_index()) >= end) {
    set_unset(stack::g_base);
    stack::g_top = stack::g_base + 1;
    return;
  }
  if (!library) g_near = b;
  u32 pos = u32(b.series_index());
  if (ZOT_LIKELY(!(g_tracing || g_walk)) && compiled::worth_trying(b.series_node(), pos)) {
    const u32 from = pos;
    pos = compiled::run(&b, pos, end, stack::g_base);
    if (ZOT_UNLIKELY(runtime::pending())) return;
    if (pos != from) {
      if (pos >= end) return;
      end = clamp_end(&b, end);
      if (pos >= end) return;
      stack::clear_frame();
    }
  }
  for (;;) {
    if (!library) g_near.set_series_index(i32(pos));
    pos = eval_expression(&b, pos, end, kExprResult);
    // A pending exit has already left this frame: go straight out.
    if (ZOT_UNLIKELY(runtime::pending())) return;
    // The block may have been shortened meanwhile (never lengthened: end
    // stays where it was).
    if (pos >= end) break;
    end = clamp_end(&b, end);
    if (pos >= end) break;
    stack::clear_frame();
  }
}

void eval_block_in_full(const Cell* block, bool chain) {
  const Cell b = *block;
  const mem::Series* series = mem::series_of(b.series_node());
  u32 end = (series->tail - series->head) / u32(sizeof(Cell));  // blocks hold cells
  NearGuard near;
  const bool library = (series->flags & mem::kLibrary) != 0;
  // Library code runs as compiled code does: no interpreter mark on its
  // frames, no trace events, and the Near position of errors left alone.
  // The frame holds the block for the collector: the code it runs may drop
  // every other reference to it.
  stack::push_block_frame(body_word(), library ? (stack::kHdrEval & ~stack::kInterpreted) : stack::kHdrEval, b.series_node());
  const bool tr = g_tracing && !library;
  if (ZOT_UNLIKELY(tr)) {
    fire(kEvEnter, &b, b.series_index(), nullptr, nullptr);
    // Read again: a tracer may change the block it is told of.
    end = code_length(&b);
  }
  run_expressions(b, end, library);
  if (ZOT_UNLIKELY(runtime::pending())) return;
  if (ZOT_UNLIKELY(tr)) {
    Cell r = *stack::g_base;
    fire(kEvExit, &b, i32(end), nullptr, &r);
  }
  if (chain) stack::pop_frame_to_result();
  else stack::pop_frame();
}

// A paren's expressions evaluated in the current frame, untraced: as its own
// frame would (the value left at the top, the paren's positions as Near, the
// enclosing Near back on every way out), without the frame. The paren cell
// sits in the value's place meanwhile, holding its block for the collector.
// Out of line: the evaluator's own frame stays small.
ZOT_NOINLINE void eval_paren(const Cell& paren) {
  if (ZOT_UNLIKELY(stack::g_ctop + g_bare_parens >= stack::g_call_limit) || ZOT_UNLIKELY(stack::machine_stack_low()))
    stack::overflow();
  Cell* const t0 = stack::push(&paren);
  const mem::Series* series = mem::series_of(paren.series_node());
  u32 end = (series->tail - series->head) / u32(sizeof(Cell));  // blocks hold cells
  u32 pos = u32(paren.series_index());
  if (pos >= end) {
    set_unset(t0);
    return;
  }
  const bool library = (series->flags & mem::kLibrary) != 0;
  struct Counted {
    Counted() { g_bare_parens++; }
    ~Counted() { g_bare_parens--; }
  } counted;
  NearGuard near;
  if (!run_expressions_at(t0, pos, end, library, t0 + 1)) return;
  *t0 = stack::g_top[-1];
  stack::g_top = t0 + 1;
}

}  // namespace

// The block's expressions from `from` on in the current frame.
ZOT_NOINLINE void eval_block_here_in_full(const Cell& b, u32 from) {
  // Held for the collector in place of the frame's arguments (the code it
  // runs may drop every other reference to it).
  Rooted held(b);
  held.set_series_index(i32(from));
  const mem::Series* series = mem::series_of(b.series_node());
  const u32 end = (series->tail - series->head) / u32(sizeof(Cell));  // blocks hold cells
  const bool library = (series->flags & mem::kLibrary) != 0;
  stack::clear_frame();
  NearGuard near;
  run_expressions(held, end, library);
}

void eval_block_here(const Cell* block) {
  const Cell b = *block;
  if (ZOT_UNLIKELY(g_tracing)) {
    // Traced, the block's own frame brings its enter and exit events.
    eval_block(&b, true);
    if (!runtime::pending()) stack::g_top = stack::g_base + 1;
    return;
  }
  ZOT_FUZZ_STEP();
  if (ZOT_UNLIKELY(platform::interrupt_requested()) && !(mem::series_of(b.series_node())->flags & mem::kLibrary))
    halt_on_interrupt();
  eval_block_here_in_full(b, u32(b.series_index()));
}

u32 eval_next(const Cell* code, u32 pos, u32 end, bool keep) {
  stack::push_interpreted_native_frame(body_word());
  // A kept value is a part of the caller's expression (reduce, all, any):
  // the tracer sees it as a nested level that ends no expression of its own.
  const bool tr = keep && traced(code);
  if (ZOT_UNLIKELY(tr)) fire(kEvEnter, code, i32(pos), nullptr, nullptr);
  pos = eval_expression(code, pos, end, keep ? kExprPush : kExprResult);
  if (ZOT_UNLIKELY(runtime::pending())) return pos;
  if (ZOT_UNLIKELY(tr)) {
    const Cell r = *stack::top_value();
    fire(kEvExit, code, i32(pos), nullptr, &r);
  }
  if (keep) stack::pop_frame();
  else stack::pop_frame_to_result();
  return pos;
}

// Out of line: its call record is large, and recursion passes through the
// operator roads that call it.
ZOT_NOINLINE void operation_in_frame(const Cell& op, const Cell* name) {
  // The shape may allocate: both operands are on the stack.
  Cell* const a = stack::g_base;
  callpath::Call c;
  callpath::start(c, op, name);
  if (ZOT_UNLIKELY(!typeset::has(&c.sh->types[1], a[1].type()))) callpath::raise_expect(c, 1, a + 1);
  callpath::invoke(c, 0);
}

namespace {

// The operators after the value just computed at t0 (pos < end): while
// the next value is a word whose value is an op!, the value so far becomes
// its left operand. The code is read as it is now (what ran meanwhile may
// have changed it). Returns the next position, at once on a pending exit.
ZOT_INLINE u32 infix_loop(const Cell* code, u32 pos, u32 end, Cell* t0, bool tr) {
  CodeView cv = view_of(code->series_node());
  while (const Cell* val = infix_op_at(cv, pos, end)) {
    // Untraced, off the walk: an arithmetic or comparison operator on two
    // numbers (its right operand a literal or a word's value, which it takes
    // with no operator of its own) is computed here, with the results of
    // its native or action; anything it turns down takes the call.
    if (ZOT_LIKELY(!(g_tracing || g_walk))) {
      u32 tl, tr2;
      const Cell* right;
      if (is_number_type(tl = t0->type()) && (right = number_operand_at(cv, pos + 1, end, &tr2)) &&
          number_fast(val->op_type(), val->callable_target(), *t0, tl, *right, tr2, t0)) {
        ZOT_ROAD(kWalkNumber);
        pos += 2;
        continue;
      }
    }
    Cell op = *val;
    const Cell name = cv.cells[pos];
    op.header = op.op_type();
    if (ZOT_UNLIKELY(tr)) fire(kEvFetch, code, i32(pos), nullptr, &name);
    pos++;
    stack::g_top = t0;  // the left value sits in the next frame's first cell
    pos = call_operator(&op, {.code = code, .pos = pos, .end = end, .name = &name, .left = true});
    if (ZOT_UNLIKELY(runtime::pending())) return pos;
    cv = view_of(code->series_node());
  }
  return pos;
}

}  // namespace

u32 eval_infix(const Cell* code, u32 pos, u32 end, Cell* t0) { return infix_loop(code, pos, end, t0, false); }

// An expression position past the block's current tail (the block was
// emptied behind the caller's back) gives unset.
ZOT_NOINLINE u32 past_tail(u32 pos, bool push) {
  Cell u;
  set_unset(&u);
  if (push) stack::push(&u);
  else stack::set_only_result(&u);
  return pos + 1;
}

namespace {

// A set-word: the value is evaluated in a frame named by the set-word,
// and set in place or through context::set when it cannot be. Out of
// line, as the other kinds below: the evaluator's own frame stays small.
ZOT_NOINLINE u32 set_word_framed(const Cell* code, u32 pos, u32 end, const Cell& v, bool tr, Cell* t0) {
  const u32 at = pos - 1;
  stack::push_interpreted_native_frame(&v);
  stack::push(&v);
  if (ZOT_UNLIKELY(tr)) fire(kEvPush, code, i32(at), nullptr, &v);
  if (pos >= end || pos >= code_length(code)) raise_error(Err::ScriptNeedValue, &v);
  pos = eval_expression(code, pos, end, kExprPush);
  if (ZOT_UNLIKELY(runtime::pending())) return pos;
  const Cell value = *stack::top_value();
  if (value.is(T_UNSET)) raise_error(Err::ScriptNeedValue, &v);
  if (ZOT_UNLIKELY(tr)) fire(kEvSet, code, i32(at), &v, &value);
  set_word(code, at, v, value);
  stack::pop_frame();
  *t0 = value;
  stack::g_top = t0 + 1;
  return pos;
}

// The kinds of value that start an expression seldom (set-paths, get-paths,
// get-words, quoted words and paths, callables and op!s met as values,
// issues), v the one at pos - 1: its value pushed at t0. Returns the next
// position; on a pending exit the caller returns at once.
ZOT_NOINLINE u32 eval_seldom(const Cell* code, u32 pos, u32 end, Cell v, bool tr, Cell* t0) {
  switch (v.type()) {
    case T_SET_PATH: {
      const u32 at = pos - 1;
      if (ZOT_UNLIKELY(tr)) fire(kEvPush, code, i32(at), nullptr, &v);
      if (pos >= clamp_end(code, end)) raise_error(Err::ScriptNeedValue, &v);
      stack::push_interpreted_native_frame(words::word(w::set_path));
      pos = eval_expression(code, pos, end, kExprPush);
      if (ZOT_UNLIKELY(runtime::pending())) return pos;
      const Cell value = *stack::top_value();
      if (ZOT_UNLIKELY(tr)) fire(kEvSet, code, i32(at), &v, &value);
      eval_path(&v, code, pos, end, false, &value);
      if (ZOT_UNLIKELY(runtime::pending())) return pos;
      stack::pop_frame();
      *t0 = value;
      stack::g_top = t0 + 1;
      return pos;
    }
    case T_GET_WORD: {
      const Cell value = *context::get(&v);
      stack::push(&value);
      if (ZOT_UNLIKELY(tr)) fire(kEvPush, code, i32(pos - 1), nullptr, &value);
      return pos;
    }
    case T_LIT_WORD:
      v.header = T_WORD;
      stack::push(&v);
      if (ZOT_UNLIKELY(tr)) fire(kEvPush, code, i32(pos - 1), nullptr, &v);
      return pos;
    case T_GET_PATH:
      return eval_path(&v, code, pos, end, true, nullptr);
    case T_LIT_PATH:
      v.header = T_PATH;
      v.w3 = 0;
      stack::push(&v);
      if (ZOT_UNLIKELY(tr)) fire(kEvPush, code, i32(pos - 1), nullptr, &v);
      return pos;
    case T_OP:
      raise_error(Err::InternalNotDone);
    case T_ISSUE: {
      const u32 c = symbol::resolve(v.word_symbol());
      const CodeView cv = view_of(code->series_node());
      const Cell* next = pos < cv.length ? cv.cells + pos : nullptr;
      if ((c == symbol::resolve(words::sym(w::system)) || c == symbol::resolve(words::sym(w::system_global))) &&
          next && next->is(T_BLOCK))
        raise_error(Err::InternalZotSystem);
      stack::push(&v);
      return pos;
    }
    default:  // a native, action, function or routine
      return call_value(&v, {code, pos, end, anon_word()});
  }
}

// The kinds eval_seldom takes.
constexpr u64 kSeldom = (1ull << T_SET_PATH) | (1ull << T_GET_WORD) | (1ull << T_LIT_WORD) |
                        (1ull << T_GET_PATH) | (1ull << T_LIT_PATH) | (1ull << T_OP) | (1ull << T_NATIVE) |
                        (1ull << T_ACTION) | (1ull << T_FUNCTION) | (1ull << T_ROUTINE) | (1ull << T_ISSUE);

// A word's value that is no callable: pushed (true), or its error left
// pending (false).
ZOT_INLINE bool push_word_value(const Cell* code, u32 at, const Cell& word, const Cell* value, bool tr) {
  const u32 t = value->type();
  if (ZOT_UNLIKELY(t == T_UNSET || t == T_OP)) {
    pend_error(t == T_UNSET ? Err::ScriptNoValue : Err::ScriptNoOpArg, &word);
    return false;
  }
  stack::push(value);
  if (ZOT_UNLIKELY(tr)) {
    const Cell pushed = *value;
    fire(kEvPush, code, i32(at), nullptr, &pushed);
  }
  return true;
}

}  // namespace

u32 eval_expression(const Cell* code, u32 pos, u32 end, u32 flags) {
  ZOT_FUZZ_STEP();
  ZOT_ROAD(kWalkExpression);
  Cell* const t0 = stack::g_top;
  CodeView cv = view_of(code->series_node());
  // Callers check the position against the block's tail after anything that
  // ran Zot code.
  if (ZOT_UNLIKELY(pos >= cv.length)) return past_tail(pos, flags & kExprPush);
  Cell v = cv.cells[pos];
  const bool tr = traced(code);
  if (ZOT_UNLIKELY(tr)) {
    fire(kEvFetch, code, i32(pos), nullptr, &v);
    cv = view_of(code->series_node());  // the tracer may change the code
  }
  pos++;
  const u32 type = v.type();
  if (type == T_WORD) {
    const Cell* value = word_value(&v);
    if (ZOT_LIKELY(is_callable(value->type()))) {
      const Cell fn = *value;
      const CallSite site{code, pos, end, &v};
      pos = callpath::call_from_code(fn, site);
      if (ZOT_UNLIKELY(runtime::pending())) return pos;
    } else if (ZOT_UNLIKELY(!push_word_value(code, pos - 1, v, value, tr))) {
      return pos;
    }
  } else if (type == T_PAREN) {
    // Its block frame leaves the value where the expression's goes.
    if (ZOT_LIKELY(!g_tracing)) eval_paren(v);
    else eval_block_in_full(&v, false);
    if (ZOT_UNLIKELY(runtime::pending())) return pos;
  } else if (type == T_SET_WORD) {
    pos = set_word_framed(code, pos, end, v, tr, t0);
    if (ZOT_UNLIKELY(runtime::pending())) return pos;
  } else if (type == T_PATH) {
    pos = eval_path(&v, code, pos, end, false, nullptr);
    if (ZOT_UNLIKELY(runtime::pending())) return pos;
  } else if (ZOT_UNLIKELY((kSeldom >> type) & 1)) {
    pos = eval_seldom(code, pos, end, v, tr, t0);
    if (ZOT_UNLIKELY(runtime::pending())) return pos;
  } else {
    stack::push(&v);
    if (ZOT_UNLIKELY(tr)) fire(kEvPush, code, i32(pos - 1), nullptr, &v);
  }
  // Infix: while the next value is a word whose value is an op!, the value
  // just computed becomes its left operand; at the end of the code there
  // is none to look for.
  if (!(flags & kExprNoInfix) && pos < end) {
    pos = infix_loop(code, pos, end, t0, tr);
    if (ZOT_UNLIKELY(runtime::pending())) return pos;
  }
  if (!(flags & kExprPush)) {
    const Cell r = *t0;
    stack::set_only_result(&r);
    // Asked again: the expression may have switched tracing.
    if (ZOT_UNLIKELY(traced(code))) fire(kEvExpr, code, i32(pos), nullptr, &r);
  }
  return pos;
}

Cell paren_value(const Cell* paren) {
  Cell* const top = stack::g_top;
  eval_paren(*paren);
  runtime::raise_pending();  // C++ callers see exits as throws
  const Cell r = *top;
  stack::g_top = top;
  return r;
}

Cell do_block(const Cell* block) {
  Cell* top = stack::g_top;
  eval_block(block, false);
  runtime::raise_pending();  // C++ callers see exits as throws
  Cell r = *stack::top_value();
  stack::g_top = top;
  return r;
}

}  // namespace zot::interp
