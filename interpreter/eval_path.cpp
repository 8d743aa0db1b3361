// Path evaluation: a path, get-path or set-path walked element by element
// through the eval-path action of each value met; a function met on the way
// is called with the rest of the path as its refinements.
#include "datatypes/context.h"
#include "datatypes/object.h"
#include "datatypes/scalar.h"
#include "datatypes/words.h"
#include "interpreter/call.h"
#include "interpreter/call_path.h"
#include "interpreter/eval.h"
#include "interpreter/eval_fast.h"
#include "runtime/actions.h"
#include "runtime/errors.h"
#include "runtime/rooted.h"
#include "runtime/stack.h"

namespace zot::interp {

namespace {

// Where the object steps of paths remember their fields: a site per path
// element, picked by the element's series and position. A site holds a
// class id and an index, which the step checks against the object it
// meets, so a site two elements share, or one left by a path since changed
// or collected (or by a node renumbered), costs a lookup, never a wrong field.
constexpr u32 kSiteBits = 10;
actions::FieldSite g_sites[1u << kSiteBits];

ZOT_INLINE actions::FieldSite* site_of(u32 series, u32 position) {
  return &g_sites[(series * 0x9E3779B1u + position * 0x85EBCA6Bu) >> (32 - kSiteBits)];
}

ZOT_NOINLINE u32 walk_path(const Cell* path_in, const Cell* code, u32 pos, u32 end, bool get, const Cell* set_value,
                           bool case_) {
  Cell path = *path_in;
  const u32 at = u32(path.series_index());
  mem::Series* ps = mem::series_of(path.series_node());
  u32 plen = ps->length();
  if (at >= plen) raise_error(Err::ScriptEmptyPath, &path);
  Cell head = ps->cells()[at];
  if (!head.is(T_WORD)) raise_error(Err::ScriptWordFirst, &path);
  // A set-path's last paren runs before the walk: cur and the holder below
  // point into contexts and series, and Zot code run after they are taken
  // could move or replace what they point at. (Its value stays on the stack.)
  u32 count = plen - at;
  const bool last_paren = set_value && count > 1 && ps->cells()[at + count - 1].is(T_PAREN);
  if (last_paren) {
    Cell el = ps->cells()[at + count - 1];
    Cell* slot = stack::push(&el);
    Cell* top = stack::g_top;
    stack::push_interpreted_native_frame(body_word());
    eval_block(&el, true);
    if (ZOT_UNLIKELY(runtime::pending())) return pos;
    *slot = *stack::g_base;
    stack::drop_frame();
    stack::g_top = top;
  }
  Cell* t0 = stack::g_top;
  // cur points at the cell that holds the current value, so a set-path can
  // change a scalar (a pair's x, a date's month...) where it is stored.
  Cell* cur = bound_value(&head);
  if (!cur) cur = context::get(&head);
  Cell value = *cur;
  if (value.is(T_UNSET)) raise_error(Err::ScriptUnsetPath, &path, &head);
  if (is_callable(value.type())) {
    if (set_value) raise_error(Err::ScriptInvalidPathSet, &path);
    if (get) raise_error(Err::ScriptInvalidPathGet, &path);
    return callpath::call_from_code(value, {code, pos, end, &head, &path, 1});
  }
  Cell holder = value;    // the value holding the current one
  Cell holder_el = head;  // the element that reached the current value
  Cell* holder_ptr = nullptr;
  // A value made along the way (a paren's result, a step's new value such as
  // a joined file!) is held where the collector sees it while the next step
  // allocates.
  Rooted held_value(value), held_el;
  actions::PathOptions step{.path = &path, .case_ = case_, .get = get};
  for (u32 i = 1; i < count; i++) {
    // Paren elements run Zot code, which may shorten the path itself.
    if (at + i >= mem::series_of(path.series_node())->length()) raise_error(Err::ScriptInvalidPath, &path, &holder_el);
    Cell el = mem::series_of(path.series_node())->cells()[at + i];
    if (last_paren && i + 1 == count) {
      el = t0[-1];
    } else if (el.is(T_GET_WORD)) {
      el = *context::get(&el);
    } else if (el.is(T_PAREN)) {
      stack::push_interpreted_native_frame(body_word());
      eval_block(&el, true);
      if (ZOT_UNLIKELY(runtime::pending())) return pos;
      el = *stack::g_base;
      stack::drop_frame();
      stack::g_top = t0;
    }
    if (el.is(T_UNSET)) raise_error(Err::ScriptInvalidPath, &path, &el);
    held_el = el;
    bool last = i + 1 == count;
    Cell to_set;
    Cell* setp = nullptr;
    Cell parent = value;
    Cell* parent_ptr = &parent;
    if (last && set_value) {
      to_set = *set_value;
      setp = &to_set;
      parent_ptr = cur;
      // A holder that wants to hear of the change: a series, or an object
      // with handlers reached through a word.
      if (i >= 2 && holder_ptr) {
        u32 ht = holder.type();
        bool series = is_any_block(ht);
        bool object = ht == T_OBJECT && holder.object_events() && holder_el.is(T_WORD);
        if (series || object) scalar::g_holder = {holder_ptr, object ? &holder_el : nullptr};
        // The step writes a scalar where the block holds it: one of its cells.
        if (series) mem::touch(holder.series_node());
      }
    }
    auto slot = actions::get<actions::kEvalPath>(value.type());
    if (!slot) {
      scalar::g_holder = {};
      Cell dt = datatype_cell(value.type());
      raise_error(Err::ScriptBadPathType2, &el, &dt);
    }
    Cell* r;
    step.last = last;
    step.site = site_of(path.series_node(), at + i);
    try {
      r = slot(parent_ptr, &el, setp, step);
    } catch (...) {
      scalar::g_holder = {};
      throw;
    }
    scalar::g_holder = {};
    holder = value;
    holder_ptr = cur;
    holder_el = el;
    cur = r;
    value = *r;
    held_value = value;
    stack::g_top = t0;
    if (!get && !set_value && is_callable(value.type())) {
      return call_value(&value, {code, pos, end, &el, &path, i + 1});
    }
  }
  stack::g_top = last_paren ? t0 - 1 : t0;
  stack::push(&value);
  return pos;
}

// How walk_fields ended.
enum class Fields { kOther, kDone, kCall };

// A path through the fields of one object after another: each element a
// word, each value but the last an object, the field found at the element's
// site, or else looked up and remembered there. kDone: the value of the last
// field is pushed, or for a set-path the value set there (as the object's
// step sets it: its change handler hears of it). kCall: a plain path reached
// a callable, to be called with the rest of the path as its refinements (the
// function in *fn, its word, bound as the object's step binds it, in *name,
// and the position after it in *next). kOther when the walk is not of that
// kind (another element or value; a field missing or unset; a set whose
// holder has change handlers, which hears of it through walk_path): nothing
// has had an effect then, and walk_path starts over. The path's cells are
// read in place: nothing allocates before the set.
ZOT_INLINE Fields walk_fields(const Cell& path, const CodeView& pv, u32 at, const Cell* cur, bool get,
                              const Cell* set_value, Cell* fn, Cell* name, u32* next) {
  if (at + 1 >= pv.length) return Fields::kOther;
  u32 holder_events = 0;  // of the object holding the current one
  for (u32 i = at + 1;; i++) {
    const Cell& el = pv.cells[i];
    if (!cur->is(T_OBJECT) || !el.is(T_WORD)) return Fields::kOther;
    const Cell obj = *cur;
    const mem::Node ctx = obj.object_context();
    i32 index = el.word_context() == ctx ? el.word_index() : -1;
    if (index < 0) {
      actions::FieldSite* site = site_of(path.series_node(), i);
      index = object::site_index(&obj, el.word_symbol(), site);
      if (index < 0) index = object::field_index(&obj, &el, site);
      if (index < 0) return Fields::kOther;
    }
    const bool last = i + 1 == pv.length;
    if (last && set_value) {
      if (holder_events || words::spells(el.word_symbol(), w::self)) return Fields::kOther;
      Cell word = el;
      word.set_word_binding(ctx, index);
      const Cell value = *set_value;
      Cell* t0 = stack::g_top;
      context::set_in(&word, &value, ctx, true);
      stack::g_top = t0;
      stack::push(&value);
      return Fields::kDone;
    }
    cur = context::value_at(ctx, u32(index));
    if (!cur || cur->is(T_UNSET) || cur->type() == T_NONE_ID) return Fields::kOther;
    if (!get && !set_value && is_callable(cur->type())) {
      *fn = *cur;
      *name = el;
      name->set_word_binding(ctx, index);
      *next = i - at + 1;
      return Fields::kCall;
    }
    if (last) {
      const Cell value = *cur;
      stack::push(&value);
      return Fields::kDone;
    }
    holder_events = obj.object_events();
  }
}

// Calls the callable a path reached through object fields, with the rest
// of the path as its refinements; the function and its word are held while
// it runs, as walk_path holds them (the field may change meanwhile).
ZOT_NOINLINE u32 call_field(const Cell fn, const Cell name, const Cell* code, u32 pos, u32 end, const Cell* path,
                            u32 next) {
  Rooted held_fn(fn), held_name(name);
  // A callable at the path's end has no refinements: the call by its word.
  const bool refined = u32(path->series_index()) + next < view_of(path->series_node()).length;
  return call_value(&held_fn, {code, pos, end, &held_name, refined ? path : nullptr, refined ? next : 0});
}

}  // namespace

u32 eval_path(const Cell* path_cell, const Cell* code, u32 pos, u32 end, bool get, const Cell* set_value,
              bool case_) {
  // The common paths go without the general walk: a callable and its
  // refinements (`f/scale a 3`, `append/only`), called at once, and fields
  // of objects. The path is held while they run: the code it stands in may
  // lose it meanwhile (its refinements are read after the arguments).
  const Rooted held_path(*path_cell);
  const Cell* const path_in = &held_path;
  const CodeView pv = view_of(path_in->series_node());
  const u32 at = u32(path_in->series_index());
  if (ZOT_LIKELY(!g_walk) && at < pv.length && pv.cells[at].is(T_WORD)) {
    const Cell head = pv.cells[at];
    if (const Cell* value = bound_value(&head)) {
      if (!get && !set_value && is_callable(value->type())) {
        const Cell fn = *value;
        return callpath::call_from_code(fn, {code, pos, end, &head, path_in, 1});
      }
      if (value->is(T_OBJECT)) {
        Cell fn, name;
        u32 next;
        switch (walk_fields(*path_in, pv, at, value, get, set_value, &fn, &name, &next)) {
          case Fields::kDone: return pos;
          case Fields::kCall: return call_field(fn, name, code, pos, end, path_in, next);
          case Fields::kOther: break;
        }
      }
    }
  }
  return walk_path(path_in, code, pos, end, get, set_value, case_);
}

}  // namespace zot::interp
