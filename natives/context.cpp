// Natives over words, contexts and blocks: bind, in, context?, unset,
// construct, extend, new-line and new-line?.
#include <algorithm>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/map.h"
#include "datatypes/object.h"
#include "datatypes/registry.h"
#include "datatypes/series.h"
#include "datatypes/simple.h"
#include "natives/registry.h"
#include "natives/support.h"
#include "runtime/errors.h"
#include "runtime/stack.h"

namespace zot::natives {

namespace {

// A negative refinement index means the refinement was not given, and the result is null.
// Otherwise the index is an offset from the frame base.
ZOT_INLINE Cell* ref_arg(const i32* refs, int i) { return refs[i] < 0 ? nullptr : stack::g_base + refs[i]; }

// The value is written over the first argument, so callers copy any argument they still need
// before calling this.
ZOT_INLINE void only_result(const Cell& v) {
  *base() = v;
  stack::g_top = base() + 1;
}

// The context of a word (where it is bound), a function! or an object!.
mem::Node context_of(const Cell* v, const char* param) {
  u32 t = v->type();
  // An unbound word raises not-defined rather than returning a null context.
  if (is_bindable_word(t)) {
    if (!v->word_context()) raise_error(Err::ScriptNotDefined, v);
    return v->word_context();
  }
  if (t == T_FUNCTION || t == T_ROUTINE) return v->function_context();
  if (is_any_object(t)) return v->object_context();
  // Any other type raises here through expect_arg, naming param as the offending argument.
  expect_arg(v, param);
}

// bind [word context /copy]
void n_bind(const i32* refs) {
  // Both arguments are copied because the result overwrites the base cell.
  Cell target = base()[0], where = base()[1];
  mem::Node ctx = context_of(&where, "context");
  if (is_bindable_word(target.type())) {
    context::bind_word(ctx, &target);
    return only_result(target);
  }
  if (!is_any_block(target.type())) expect_arg(&target, "word");
  // Only object!, error! and port! targets pass true for the self flag; words and functions pass
  // false.
  bool self = where.is(T_OBJECT) || where.is(T_ERROR) || where.is(T_PORT);
  // With /copy, a deep clone is bound, so the original block keeps its bindings.
  if (refs[0] >= 0) {
    Cell* copy = block::clone(&target, true, true);
    context::bind(copy, ctx, self);
    return only_result(*copy);
  }
  context::bind(&target, ctx, self);
  only_result(target);
}

// in [object word]
void n_in(const i32*) {
  Cell where = base()[0], word = base()[1];
  mem::Node ctx = context_of(&where, "object");
  // A refinement is looked up under the same name, as a word.
  if (word.is(T_REFINEMENT)) set_type(&word, T_WORD);
  // A negative index means the name is not in the context, and the result becomes none.
  if (context::bind_word(ctx, &word) < 0) set_none(&word);
  only_result(word);
}

// context? [word]: the value that owns the word's context.
void n_context_q(const i32*) {
  Cell word = base()[0];
  if (!word.word_context()) raise_error(Err::ScriptNotDefined, &word);
  only_result(*context::owner_cell(word.word_context()));
}

// unset [word]: the word, or every word! of a block, loses its value.
void n_unset(const i32*) {
  Cell target = base()[0];
  Cell none;
  set_unset(&none);
  if (target.is(T_BLOCK)) {
    // A negative index starts at the head. Only word! cells are unset; set-words and other kinds
    // are skipped.
    for (i32 i = std::max(series::index_of(&target), 0); i < series::total_length(&target); i++) {
      Cell w = *block::cell_at(&target, i);
      if (w.is(T_WORD)) context::set(&w, &none);
    }
  } else {
    context::set(&target, &none);
  }
  set_unset(base());
  stack::g_top = base() + 1;
}

// construct [block /with object /only]
void n_construct(const i32* refs) {
  Cell spec = base()[0];
  Cell* proto = ref_arg(refs, 0);
  Cell* r = object::construct(&spec, proto, refs[1] >= 0);
  only_result(*r);
}

// extend [obj spec /case]
void n_extend(const i32* refs) {
  Cell* target = base();
  // Only non-object targets go on to map::extend; an object! raises not-done.
  if (target->is(T_OBJECT)) raise_error(Err::InternalNotDone);
  Cell pairs = base()[1];
  map::extend(target, &pairs, refs[0] >= 0);
  stack::g_top = base() + 1;
}

// new-line [position value /all /skip size]
void n_new_line(const i32* refs) {
  Cell pos = base()[0];
  bool on = !logic::is_false(base() + 1);
  // A value of 0 marks just the position. /all gives 1, and /skip replaces it with its size. For
  // example, /skip 2 with on from index 0 flags indices 0, 2 and 4 and clears 1 and 3.
  i32 every = 0;
  if (refs[0] >= 0) every = 1;
  if (Cell* size = ref_arg(refs, 1)) {
    every = size->int_value();
    if (every <= 0) raise_error(Err::ScriptOutOfRange, size);
  }
  i32 from = std::max(series::index_of(&pos), 0);
  i32 total = series::total_length(&pos);
  mem::touch(pos.series_node());
  auto mark = [&](i32 i, bool flag) {
    Cell* c = block::cell_at(&pos, i);
    c->header = flag ? c->header | kCellNewLine : c->header & ~kCellNewLine;
  };
  if (!every) {
    // Without /all or /skip, a position at the tail changes nothing.
    if (from < total) mark(from, on);
  } else {
    for (i32 i = from; i < total; i++) mark(i, (i - from) % every == 0 ? on : !on);
  }
  stack::g_top = base() + 1;
}

// new-line? [position]
void n_new_line_q(const i32*) {
  Cell pos = base()[0];
  i32 at = series::index_of(&pos);
  // An index outside the series gives false instead of reading a cell.
  bool flag = at >= 0 && at < series::total_length(&pos) && (block::cell_at(&pos, at)->header & kCellNewLine);
  set_logic(base(), flag);
  stack::g_top = base() + 1;
}

}  // namespace

void register_context() {
  define_native(kBind, n_bind);
  define_native(kIn, n_in);
  define_native(kConstruct, n_construct);
  define_native(kExtend, n_extend);
  define_native(kUnset, n_unset);
  define_native(kNewLine, n_new_line);
  define_native(kNewLineQ, n_new_line_q);
  define_native(kContextQ, n_context_q);
}

}  // namespace zot::natives
