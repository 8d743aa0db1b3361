/*
 * Implements the object! datatype on top of contexts: an object cell names a context of words and
 * values, a class id, and an optional two-entry event series for its on-change* and
 * on-deep-change* handlers. make_with_class and copy_into build the context by cloning a
 * prototype's values, deep-copying series and remaking functions so their bodies bind to the new
 * context. They then run or merge the spec and set the class, and finish derives the event series
 * and records the object as its context's owner. Shape numbers let field_index record in a
 * FieldSite when a word's index can be trusted for later lookups. The other slot functions mold,
 * compare, select and set fields, firing on-change* through the callback service when the object
 * has event info.
 */
#include "datatypes/object.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/ownership.h"
#include "datatypes/pair.h"
#include "datatypes/registry.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/system.h"
#include "datatypes/words.h"
#include "runtime/collector.h"
#include "runtime/actions.h"
#include "runtime/cycles.h"
#include "runtime/errors.h"
#include "runtime/services.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"

namespace zot::object {


namespace {

// next_class_id pre-increments, so the first class it hands out is kFirstClassId.
u32 g_class_counter = kFirstClassId - 1;
// Sequence numbers for shapes handed out by shape_now.
u32 g_shape_counter = 0;
Cell g_answer;  // slot functions answering a value that lives nowhere else

// High half of an event entry meaning no handler of that kind.
constexpr u32 kNoHandler = 0xFFFFu;


ZOT_INLINE Node values_of(Node ctx) { return context::ctx_cell(ctx)->context_values(); }
ZOT_INLINE bool is_handler_word(u32 sym) {
  return words::spells(sym, w::on_change_star) || words::spells(sym, w::on_deep_change_star);
}
ZOT_INLINE bool is_number(u32 t) { return t == T_INTEGER || t == T_FLOAT || t == T_PERCENT; }


Cell none_cell() {
  Cell n;
  set_none(&n);
  return n;
}

// The index-th word of the context as a plain word! bound to it.
Cell bound_word(Node ctx, u32 index) {
  Cell w;
  // Context and index are stored in the word so reading it needs no lookup.
  make_cell(&w, T_WORD, ctx, context::word_at(ctx, index)->word_symbol(), index);
  return w;
}

Cell value_copy(Node ctx, u32 index) {
  const Cell* v = context::value_at(ctx, index);
  Cell c;
  if (v) c = *v;
  else set_unset(&c);
  // A missing slot, or a value of type T_NONE_ID, reads as unset.
  if (c.type() == T_NONE_ID) set_unset(&c);
  return c;
}

void store(Node ctx, u32 index, const Cell* value) {
  Cell v = *value;
  if (Cell* slot = context::value_at(ctx, index)) {
    // note_store sees the slot before the write; a word with no value slot stores nothing.
    context::note_store(ctx, slot);
    *slot = v;
  }
}

// A deep copy of a series value (any other value as it is).
Cell deep_copy(const Cell* value) {
  Cell v = *value;
  if (!is_any_series(v.type())) return v;
  // The copy action gets a scratch stack cell for its result, released when mark leaves scope, so
  // the answer is copied out first.
  stack::TopMark mark;
  Cell* tmp = stack::push(&datatype::g_none);
  Cell* r = actions::lookup<actions::kCopy>(v.type())(&v, tmp, nullptr, true, nullptr);
  return *r;
}

// A function! remade for another object: its body copied and bound to that
// object's context and to the new function's own context (copies, for the
// object's words).
Cell remake_function(const Cell* fn_in, Node obj_ctx, context::BodyCopies& copies) {
  Cell f = *fn_in;
  Cell body = *function::more_cell(&f, function::kMoreBody);
  // A body that is not a block raises.
  if (!body.is(T_BLOCK)) raise_error(Err::ScriptBadFuncDef, &f);
  stack::TopMark mark;
  Cell spec = function::spec_of(&f);
  // The copy's own context made first, so that one walk copies the body and
  // binds it to the object and to it; the copy is the new function's own:
  // not copied a second time.
  RootedNode own(context::make_function_like(&spec, f.function_context()));
  // The copy fills alike, which reaches body_copied only when its from_self is set.
  CopiedAlike alike;
  Cell b = *copies.copy(&body, own, f.function_context(), &alike);
  // The copy is pushed on the stack and bound to both the object and its own context; the new-line
  // mark is not carried over.
  const Node fn_ctx = function::push(&spec, &b, own, obj_ctx, f.flags() & ~kCellNewLine, true);
  // The parsed spec comes from the spec alone, which the two share: made
  // once, for every copy.
  const Cell parsed = function::parsed_spec(&f);  // may collect: the copy is held on the stack
  // The new function is read from the stack top, where function::push leaves it.
  Cell made = *stack::top_value();
  *function::more_cell(&made, function::kMoreParsed) = parsed;
  if (g_services.body_copied) {
    // (Both bodies re-read: parsing the spec may have collected.)
    g_services.body_copied(*function::more_cell(&f, function::kMoreBody),
                           *function::more_cell(&made, function::kMoreBody), f.function_context(), obj_ctx, fn_ctx,
                           alike.from_self ? &alike : nullptr);
  }
  return made;
}

// Series values deep-copied (any-block copies bound to the object), function
// values remade for it.
void renew_values(Node ctx, bool series_too, bool bind_blocks) {
  // Made at the first function met: the object's words in the binding table
  // once for all its methods.
  std::optional<context::BodyCopies> copies;
  u32 n = context::word_count(ctx);
  for (u32 i = 0; i < n; i++) {
    Cell v = value_copy(ctx, i);
    u32 t = v.type();
    // Functions are remade whatever series_too says, so each copy gets a body bound to its new
    // object.
    if (t == T_FUNCTION) {
      if (!copies) copies.emplace(ctx);
      Cell f = remake_function(&v, ctx, *copies);
      store(ctx, i, &f);
    } else if (series_too && is_any_series(t)) {
      Cell c = deep_copy(&v);
      // The original header is put back so the copy keeps its flags.
      c.header = v.header;
      if (bind_blocks && is_any_block(t)) context::bind(&c, ctx, true);
      store(ctx, i, &c);
    }
  }
}

// The event-index entry of one handler (0 on-change*, 1 on-deep-change*).
struct Handler {
  i32 index;   // -1: none
  i32 locals;
};

Handler handler_of(Node events, u32 which) {
  const Cell& e = mem::series_of(events)->cells()[which];
  // The pair's x packs the handler word's index in the high 16 bits, kNoHandler for none, and the
  // handler's local count in the low 16.
  const u32 entry = u32(pair::x_of(&e));
  u32 idx = entry >> 16;
  return {idx == kNoHandler ? -1 : i32(idx), i32(entry & 0xFFFF)};
}

// Calls a handler with the arguments in a function frame named by its word.
void call_handler(const Cell* fn_value, w::Id name, const Cell* args, u32 count) {
  if (!g_services.call_callback) service_missing();
  // The callback class tells the service which handler kind is being called.
  const u32 cls = name == w::on_change_star ? sys::kChangeCallback : sys::kDeepChangeCallback;
  g_services.call_callback(fn_value, words::word(name), args, count, cls);
}

// Derives the event info of a finished object, makes it the owner of its
// series when it has an on-deep-change* handler, and records it as the
// context's owner.
void finish(Cell* obj) {
  Node ctx = obj->object_context();
  // Events come from the final word list, so handlers added by the spec count.
  obj->set_object_events(make_event_info(ctx));
  *context::owner_cell(ctx) = *obj;
  if (has_deep_handler(obj)) {
    Cell o = *obj, none = none_cell();
    // With an on-deep-change* handler the object owns its own series, with none as the word.
    ownership::set_owner(&o, &o, &none);
  }
}

// Part budget bookkeeping: what was appended since `from` counts against part.
using string::Budget;

i32 mold_value(const Cell* v, Cell* out, const actions::MoldOptions& o, i32 part) {
  Cell c = *v;
  // Dispatches to the mold slot of the value's own type.
  return actions::lookup<actions::kMold>(c.type())(&c, out, o, part);
}

// A context takes the shape of one holding the same words (the one it
// was copied from).
void take_shape(Node ctx, u32 shape, Node like) {
#ifdef ZOT_CHECKS
  // Each word inside the shape's base must be the same symbol, in order, as in like.
  for (u32 i = 0; i < shape_base(shape); i++)
    ZOT_ASSERT(context::word_at(ctx, i)->word_symbol() == context::word_at(like, i)->word_symbol());
#else
  (void)like;
#endif
  // A context with values on the stack never takes a non-zero shape.
  ZOT_ASSERT(!shape || !context::on_stack(ctx));
  context::ctx_cell(ctx)->set_context_shape(shape);
}

// The shapes of the objects `make object!` made last from a spec block,
// with their words: an object made of a spec again (a maker function's)
// whose words are those takes that shape.
struct SpecShape {
  // Contexts with more words than this are never cached.
  static constexpr u32 kWords = 16;
  Node spec = 0;
  u32 shape = 0;
  u32 count = 0;
  u32 symbols[kWords] = {};
};
// 64 entries indexed by a hash of the spec's series node; a clash replaces the entry.
SpecShape g_spec_shapes[64];

void take_spec_shape(Node ctx, const Cell& spec) {
  const u32 count = context::word_count(ctx);
  if (count == 0 || count > SpecShape::kWords) return;
  const Node node = spec.series_node();
  // The product's top 6 bits pick the entry, an index from 0 to 63.
  SpecShape& e = g_spec_shapes[(node * 0x9E3779B1u) >> 26];
  const Cell* const words = context::word_at(ctx, 0);
  // Reuse needs the same spec node and word count, a shape covering exactly those words, and the
  // same symbols in order.
  bool same = e.spec == node && e.count == count && shape_base(e.shape) == count;
  for (u32 i = 0; same && i < count; i++) same = e.symbols[i] == words[i].word_symbol();
  if (same) {
    context::ctx_cell(ctx)->set_context_shape(e.shape);
    return;
  }
  // Without a shape, when the context is not an object on the heap or the numbers are used up,
  // nothing is recorded.
  const u32 shape = shape_now(ctx);
  if (!shape) return;
  e.spec = node;
  e.shape = shape;
  e.count = count;
  for (u32 i = 0; i < count; i++) e.symbols[i] = words[i].word_symbol();
}

}  // namespace

void body_of(const Cell* obj, Cell* out) {
  Cell o = *obj;
  Node ctx = o.object_context();
  u32 n = context::word_count(ctx);
  stack::TopMark mark;
  Cell* b = block::push_new(i32(n * 2));
  for (u32 i = 0; i < n; i++) {
    Cell w = bound_word(ctx, i);
    // Each pair starts with a set-word on a new line.
    w.header = T_SET_WORD | kCellNewLine;
    block::append_cell(b, &w);
    Cell v = value_copy(ctx, i);
    // Word and path values become lit-word and lit-path so evaluating the body gives them back as
    // values rather than looking them up.
    if (v.is(T_WORD)) set_type(&v, T_LIT_WORD);
    else if (v.is(T_PATH)) set_type(&v, T_LIT_PATH);
    block::append_cell(b, &v);
  }
  *out = *b;
}

u32 next_class_id() { return ++g_class_counter; }

// ---- reading

Cell* word_at(Node ctx, u32 index) { return context::word_at(ctx, index); }

const Cell* select_word(const Cell* obj, const Cell* word) {
  i32 i = context::find_word(obj->object_context(), word->word_symbol(), true);
  // A word the object lacks, or one with no value slot, selects none.
  if (i < 0) return &datatype::g_none;
  const Cell* v = context::value_at(obj->object_context(), u32(i));
  return v ? v : &datatype::g_none;
}

i32 find_word(const Cell* obj, const Cell* word) {
  return context::find_word(obj->object_context(), word->word_symbol(), true);
}

i32 field_index(const Cell* obj, const Cell* word, actions::FieldSite* site) {
  const u32 sym = word->word_symbol();
  if (site) {
    // A site that already answers for this object gives the index with no lookup.
    const i32 i = site_index(obj, sym, site);
    if (i >= 0) return i;
  }
  const i32 i = context::find_word(obj->object_context(), sym, true);
  // A found index is recorded for the next use of the site.
  if (site && i >= 0) remember_field(obj, sym, i, site);
  return i;
}

void remember_field(const Cell* obj, u32 symbol, i32 index, actions::FieldSite* site) {
  const Node ctx = obj->object_context();
  const u32 shape = shape_of(ctx);
  // An index is fixed only for an object-kind context with a shape, inside the shape's base words,
  // and never for self.
  const bool fixed = shape && context::kind_of(ctx) == context::kObject && u32(index) < shape_base(shape) &&
                     !words::spells(symbol, w::self);
  *site = {obj->object_class(), index, fixed ? shape : actions::FieldSite::kNoShape};
}

u32 shape_now(Node ctx) {
  // Only an object's context with its values on the heap: a read or set
  // proved by the shape goes to those values with no look at where they live.
  constexpr u32 kObjectOnHeap = u32(context::kObject) << context::kKindShift;
  // The kind bits and the stack-values bit must together say an object context with heap values,
  // else no shape.
  if ((context::ctx_cell(ctx)->header & (context::kKindMask | context::kStackValues)) != kObjectOnHeap) return 0;
  if (const u32 shape = shape_of(ctx)) return shape;
  // The last sequence number left is the one whose shape would be kNoShape.
  constexpr u32 kLastShape = (1u << (32 - kShapeBaseBits)) - 2;
  // Once the last sequence number is reached, further contexts get no shape.
  if (g_shape_counter == kLastShape) return 0;
  // The base is the word count, capped at the largest base the low kShapeBaseBits hold; the
  // sequence number fills the bits above it, so 3 words with sequence 7 give (7 << kShapeBaseBits)
  // | 3.
  const u32 base = std::min(context::word_count(ctx), shape_base(~0u));
  const u32 shape = (++g_shape_counter << kShapeBaseBits) | base;
  context::ctx_cell(ctx)->set_context_shape(shape);
  return shape;
}

u32 word_count(const Cell* obj) { return context::word_count(obj->object_context()); }

bool is_object_of(Node ctx, u32 index, u32 class_id) {
  const Cell* v = context::value_at(ctx, index);
  return v && v->is(T_OBJECT) && v->object_class() == class_id;
}

void clear_flag_bit30(mem::Series* buffer) {
  // Clears the new-line mark of every value cell in buffer.
  for (Cell* c = buffer->cells(); c < buffer->cells_tail(); c++) clear_new_line(c);
}

void clear_changed(Node ctx) {
  u32 n = context::word_count(ctx);
  // Clears each word's stored mark, which reflect's changed reads.
  for (u32 i = 0; i < n; i++) context::word_at(ctx, i)->header &= ~context::kWordStored;
}

// ---- making

Cell* make_at(Cell* cell, u32 slots) {
  Node ctx = context::create(slots, false, true, nullptr, context::kObject);
  make_cell(cell, T_OBJECT, ctx, 0, 0);
  *context::owner_cell(ctx) = *cell;
  return cell;
}

Cell* push(Node ctx, u32 class_id, Node events) {
  Cell o;
  make_cell(&o, T_OBJECT, ctx, class_id, events);
  *context::owner_cell(ctx) = o;
  return stack::push(&o);
}

Node make_event_series(Node change_spec, Node deep_spec, i32 change_index, i32 change_locals, i32 deep_index,
                       i32 deep_locals) {
  Node ev = mem::alloc_cells(2);
  mem::Series* s = mem::series_of(ev);
  // An index of -1 becomes kNoHandler, and locals keep only their low 16 bits.
  auto entry = [](i32 index, i32 locals) { return (u32(index < 0 ? kNoHandler : u32(index)) << 16) | (u32(locals) & 0xFFFF); };
  // Entry 0 is on-change* and entry 1 on-deep-change*; each pair also stores the handler's spec
  // node.
  make_cell(s->cells(), T_PAIR, 0, entry(change_index, change_locals), change_spec);
  make_cell(s->cells() + 1, T_PAIR, 0, entry(deep_index, deep_locals), deep_spec);
  // The series holds exactly the two entries.
  s->tail = s->head + 2 * sizeof(Cell);
  return ev;
}

namespace {
// The last shape found to hold no handler's word (~0: none; no shape is
// ~0). A context of that shape holding no word past the shape's holds the
// same words (a symbol's spelling in any case never changes): it has no
// handler either.
u32 g_plain_shape = ~0u;

// The context's words are all its shape's.
ZOT_INLINE bool whole_shape(Node ctx, u32 shape) { return context::word_count(ctx) == shape_base(shape); }
}  // namespace

Node make_event_info(Node ctx) {
  const u32 shape = shape_of(ctx);
  // A shape already found handler-free, with no word past it, has no handler either.
  if (shape == g_plain_shape && whole_shape(ctx, shape)) return 0;
  i32 ci = -1, di = -1;
  if (hashtable::record(context::table_of(ctx))->buckets == 0) {
    // A lookup in a word list with no buckets scans it: both handlers'
    // words sought in one pass, each the first of its spelling, as found.
    const u32 n = context::word_count(ctx);
    const u32 change = symbol::resolve(words::sym(w::on_change_star));
    const u32 deep = symbol::resolve(words::sym(w::on_deep_change_star));
    const Cell* const list = context::word_at(ctx, 0);
    for (u32 i = 0; i < n; i++) {
      const u32 s = symbol::resolve(list[i].word_symbol());
      // Only the first word of each spelling counts, and a word matches one handler at most.
      if (s == change && ci < 0) ci = i32(i);
      else if (s == deep && di < 0) di = i32(i);
    }
    if (ci < 0 && di < 0) {
      // Recorded only when every word lies within the shape, which keeps the fast path above
      // valid.
      if (n == shape_base(shape) && shape) g_plain_shape = shape;
      return 0;
    }
  } else {
    ci = context::find_word(ctx, words::sym(w::on_change_star), true);
    di = context::find_word(ctx, words::sym(w::on_deep_change_star), true);
  }
  if (ci < 0 && di < 0) return 0;
  Node specs[2] = {0, 0};
  i32 locals[2] = {0, 0};
  const i32 idx[2] = {ci, di};
  for (int k = 0; k < 2; k++) {
    if (idx[k] < 0) continue;
    Cell v = value_copy(ctx, u32(idx[k]));
    // A handler word holding anything but a function raises, naming the word and the value's
    // datatype.
    if (!v.is(T_FUNCTION)) {
      Cell w = bound_word(ctx, u32(idx[k]));
      Cell dt = datatype_cell(v.type());
      raise_error(Err::ScriptBadFieldSet, &w, &dt);
    }
    specs[k] = v.function_spec();
    Cell spec = function::spec_of(&v);
    // The local count comes from the handler's spec.
    locals[k] = function::count_locals(&spec, false);
  }
  return make_event_series(specs[0], specs[1], ci, locals[0], di, locals[1]);
}

bool has_deep_handler(const Cell* obj) {
  return obj->object_events() && handler_of(obj->object_events(), 1).index >= 0;
}

bool extend(Node target, Node source) {
  u32 before = context::word_count(target);
  u32 n = context::word_count(source);
  for (u32 i = 0; i < n; i++) {
    Cell w = *context::word_at(source, i);
    Cell v = value_copy(source, i);
    // put_value overwrites a word the target has or adds it.
    context::put_value(target, &w, &v);
  }
  // Series values are then deep-copied and functions remade for the target, without binding
  // blocks.
  renew_values(target, true, false);
  // True only when the source added words.
  return context::word_count(target) > before;
}

Cell* copy_into(const Cell* src_in, Cell* dst, bool deep, const Cell* types, bool fresh_events) {
  Rooted src = *src_in;
  // Rooted cells keep the source and types alive across the allocations below.
  Rooted kind;
  if (types) kind = *types;
  Rooted tmp = src;
  Node ctx = context::clone(&tmp, context::kObject);
  // The clone takes the source's shape, numbered now if it had none.
  take_shape(ctx, shape_now(src.object_context()), src.object_context());
  Node values = values_of(ctx);
  u32 n = context::word_count(src.object_context());
  // The values in one stretch; a shallow copy remakes only functions, so
  // with none among them it has nothing more to do.
  bool functions = false;
  if (n) {
    Cell* to = reinterpret_cast<Cell*>(mem::alloc_tail_bytes(values, n * u32(sizeof(Cell))));
    // (Read after the allocation, which may have moved them.)
    const Node from_ctx = src.object_context();
    // Values held on the stack are read one by one through value_copy; heap values are read
    // directly.
    const Cell* from = context::on_stack(from_ctx) ? nullptr : context::value_at(from_ctx, 0);
    for (u32 i = 0; i < n; i++) {
      to[i] = from ? from[i] : value_copy(from_ctx, i);
      // Values of type T_NONE_ID are stored as unset.
      if (to[i].type() == T_NONE_ID) set_unset(&to[i]);
      functions |= to[i].is(T_FUNCTION);
    }
  }
  // Header and class come from the source, and so do events unless fresh ones are to be derived.
  make_cell(dst, src.header, ctx, src.object_class(), fresh_events ? 0 : src.object_events());
  *context::owner_cell(ctx) = *dst;
  // A deep copy without types renews every series and function.
  if (deep && !types) {
    renew_values(ctx, true, false);
  } else {
    // Otherwise only functions are remade; with types, values of the listed types are copied in
    // place in the values block, deep ones under a cycle guard.
    if (functions) renew_values(ctx, false, false);
    if (types) {
      Cell vb;
      make_cell(&vb, T_BLOCK, 0, values_of(ctx), 0);
      if (deep) {
        // An object inside itself cannot be copied deeply by type.
        cycles::refuse_repeat(src.object_context());
        cycles::Guard guard(src.object_context());
        block::copy_types_in_place(&vb, 0, i32(n), 1, deep, &kind);
      } else {
        block::copy_types_in_place(&vb, 0, i32(n), 1, deep, &kind);
      }
    }
  }
  // Fresh events are derived from the copy's own words.
  if (fresh_events) finish(dst);
  return dst;
}

void set_many(const Cell* obj_in, const Cell* value_in, bool any, bool only, bool some) {
  Cell obj = *obj_in, value = *value_in;
  Node ctx = obj.object_context();
  u32 n = context::word_count(ctx);
  // A block spreads its items over the words in order; an object or error supplies same-named
  // words; anything else, or any value with only, goes to every word.
  bool by_block = !only && value.is(T_BLOCK);
  bool by_object = !only && (value.is(T_OBJECT) || value.is(T_ERROR));
  // The value for word i, or false when the word is to be left alone.
  auto value_for = [&](u32 i, Cell* out) -> bool {
    if (by_block) {
      u32 len = mem::series_of(value.series_node())->length();
      u32 at = u32(value.series_index()) + i;
      if (at < len) *out = mem::series_of(value.series_node())->cells()[at];
      else set_none(out);
      return true;
    }
    if (by_object) {
      // A word the source object lacks is left alone.
      i32 j = context::find_word(value.object_context(), context::word_at(ctx, i)->word_symbol(), true);
      if (j < 0) return false;
      *out = value_copy(value.object_context(), u32(j));
      return true;
    }
    *out = value;
    return true;
  };
  // Unless any or some, one unset from a block or object raises before anything is stored.
  if ((by_block || by_object) && !some && !any) {
    for (u32 i = 0; i < n; i++) {
      Cell v;
      if (value_for(i, &v) && v.is(T_UNSET)) {
        Cell w = bound_word(ctx, i);
        raise_error(Err::ScriptNeedValue, &w);
      }
    }
  }
  bool events = obj.object_events() != 0;
  for (u32 i = 0; i < n; i++) {
    Cell v;
    if (!value_for(i, &v)) continue;
    // With some, none values leave the word unchanged.
    if (some && v.is(T_NONE)) continue;
    Cell w = bound_word(ctx, i);
    if (!events) {
      store(ctx, i, &v);
      continue;
    }
    // With events, handler words keep their values, and each store fires on-change* with the old
    // and new values.
    if (is_handler_word(w.word_symbol())) continue;
    Cell old = value_copy(ctx, i);
    store(ctx, i, &v);
    Cell o = *context::owner_cell(ctx);
    fire_on_change(&o, &w, &old, &v);
  }
}

Cell* construct(const Cell* spec_in, const Cell* proto, bool only) {
  Cell spec = *spec_in;
  // The result slot is pushed first and filled in place.
  Cell* r = stack::push(&datatype::g_none);
  bool from_proto = proto && (proto->is(T_OBJECT));
  if (from_proto) {
    Cell p = *proto;
    // A shallow copy of the prototype keeps its events.
    copy_into(&p, r, false, nullptr, false);
  } else {
    make_at(r, 4);
  }
  Node ctx = r->object_context();
  u32 before = context::word_count(ctx);
  u32 len = mem::series_of(spec.series_node())->length();
  u32 i = std::min(u32(spec.series_index()), len);
  while (i < len) {
    u32 first = i;
    while (i < len && mem::series_of(spec.series_node())->cells()[i].is(T_SET_WORD)) i++;
    // A value with no set-word before it is skipped; [a: b: 1 c:] gives a and b the value 1 and c
    // none.
    if (i == first) {
      i++;  // a value with no set-word before it
      continue;
    }
    Cell v;
    if (i < len) v = mem::series_of(spec.series_node())->cells()[i];
    else set_none(&v);
    clear_new_line(&v);
    // Unless only, logic and none words become the values they name.
    if (!only && v.is(T_WORD)) {
      u32 s = v.word_symbol();
      if (words::spells(s, w::true_) || words::spells(s, w::yes) || words::spells(s, w::on)) set_logic(&v, true);
      else if (words::spells(s, w::false_) || words::spells(s, w::no) || words::spells(s, w::off)) set_logic(&v, false);
      else if (words::spells(s, w::none)) set_none(&v);
    }
    // Every set-word of the run gets the same value.
    for (u32 k = first; k < i; k++) {
      Cell w = mem::series_of(spec.series_node())->cells()[k];
      context::put_value(ctx, &w, &v);
    }
  }
  // A new class unless a prototype was extended by no new words.
  if (!from_proto || context::word_count(ctx) > before) r->set_object_class(next_class_id());
  *context::owner_cell(ctx) = *r;
  return r;
}

// ---- change events

void fire_on_change(Cell* obj, const Cell* word, const Cell* old_value, const Cell* new_value) {
  if (!obj->object_events()) return;
  Handler h = handler_of(obj->object_events(), 0);
  if (h.index < 0) return;
  Node ctx = obj->object_context();
  Cell f = value_copy(ctx, u32(h.index));
  if (!f.is(T_FUNCTION)) raise_error(Err::ScriptInvalidObjEvt, &f);
  Cell args[3] = {*word, *old_value, *new_value};
  // The word is rebound to this context when it names a word of it.
  if (args[0].word_context() != ctx || args[0].word_index() < 0) {
    i32 i = context::find_word(ctx, args[0].word_symbol(), true);
    if (i >= 0) args[0].set_word_binding(ctx, i);
  }
  // Passed as a plain word, whatever its kind, with no flags.
  args[0].header = T_WORD;
  call_handler(&f, w::on_change_star, args, 3);
}

void fire_on_change_args(Cell* obj, const Cell* word) {
  Cell o = *obj, w = *word;
  // Old and new values are the top two stack cells, old below new.
  Cell old = stack::g_top[-2], nv = stack::g_top[-1];
  fire_on_change(&o, &w, &old, &nv);
}

void fire_on_deep_change(const Cell* owner, const Cell* word, const Cell* target, const Cell* action,
                         const Cell* new_value, i32 index, i32 part) {
  Cell o = *owner;
  // The owner must have event info, else the event is invalid.
  if (!o.object_events()) raise_error(Err::ScriptInvalidObjEvt, &o);
  Handler h = handler_of(o.object_events(), 1);
  if (h.index < 0) return;
  Cell f = value_copy(o.object_context(), u32(h.index));
  // A handler slot that no longer holds a function is skipped.
  if (!f.is(T_FUNCTION)) return;
  Cell args[7];
  // Arguments: owner, word, target, action, new value or none, index and part.
  args[0] = o;
  args[1] = *word;
  args[2] = *target;
  args[3] = *action;
  if (new_value) args[4] = *new_value;
  else set_none(&args[4]);
  set_integer(&args[5], index);
  set_integer(&args[6], part);
  call_handler(&f, w::on_deep_change_star, args, 7);
}

// ---- text

i32 serialize(const Cell* obj_in, Cell* out, const actions::MoldOptions& o, i32 part, bool lines) {
  Cell obj = *obj_in;
  Node ctx = obj.object_context();
  u32 n = context::word_count(ctx);
  // An object with no words writes nothing.
  if (n == 0) return part;
  // Fields are indented on their own lines only when lines is asked for and neither flat nor only
  // is set.
  bool ind = lines && !o.flat && !o.only;
  const char* sep = o.flat ? " " : "\n";
  Budget b(out, &part);
  if (ind) b.text("\n");
  cycles::Guard guard(ctx);
  // Handler words are shown only with all.
  auto shown = [&](u32 i) { return o.all || !is_handler_word(context::word_at(ctx, i)->word_symbol()); };
  const actions::MoldOptions word_options{.flat = true};
  i32 last = -1;
  for (u32 i = 0; i < n; i++)
    if (shown(i)) last = i32(i);
  for (u32 i = 0; i < n; i++) {
    // Writing stops once the part budget runs out.
    if (part < 1) break;
    if (!shown(i)) continue;
    if (ind) b.indent(o.indent);
    Cell w = bound_word(ctx, i);
    part = mold_value(&w, out, word_options, part);
    // from moves past the molded text so the budget charges only the text added by b.
    b.from = string::total_length(out);
    b.text(": ");
    Cell v = value_copy(ctx, i);
    // A word value gets a quote so it reads back as a word, not as a lookup.
    if (v.is(T_WORD)) b.text("'");
    part = mold_value(&v, out, o.nested(o.indent), part);
    b.from = string::total_length(out);
    // A separator after each field but the last; with indentation the last gets one too, so the
    // closing bracket starts a line.
    if (i32(i) != last || ind) b.text(sep);
  }
  return part;
}

// ---- slot functions

Cell* make(Cell* proto, Cell* spec_in, int type) {
  (void)type;
  return make_with_class(proto, spec_in, 0);
}

Cell* make_with_class(Cell* proto, Cell* spec_in, u32 class_id) {
  Cell p = *proto, spec = *spec_in;
  Cell* r = stack::push(&datatype::g_none);
  bool from_proto = p.is(T_OBJECT);
  // A prototype is copied deeply, with its events.
  if (from_proto) copy_into(&p, r, true, nullptr, false);
  else make_at(r, 4);
  Node ctx = r->object_context();
  if (spec.is(T_OBJECT)) {
    bool added = extend(ctx, spec.object_context());
    // The given class wins; otherwise a new one unless merging a prototype added no words.
    r->set_object_class(class_id ? class_id : (added || !from_proto) ? next_class_id() : p.object_class());
  } else if (spec.is(T_BLOCK)) {
    // No change events while the spec builds the object.
    Cell quiet = *r;
    // The owner cell holds a copy with no events while the spec runs, so its stores fire no
    // handlers.
    quiet.set_object_events(0);
    *context::owner_cell(ctx) = quiet;
    const u32 words_before = context::word_count(ctx);
    bool added = context::collect_spec_words(ctx, &spec);
    // Only objects made without a prototype take a cached spec shape.
    if (!from_proto) take_spec_shape(ctx, spec);
    if (from_proto) {
      u32 n = context::word_count(ctx);
      for (u32 i = 0; i < n; i++) {
        Cell v = value_copy(ctx, i);
        // Block values taken from the prototype are rebound to the new context.
        if (is_any_block(v.type())) context::bind(&v, ctx, true);
      }
    }
    // The spec is bound to the context's words, with words_before telling which the spec added.
    context::bind_spec(&spec, ctx, words_before);
    if (!g_services.do_block) service_missing();
    g_services.do_block(&spec);
    // Stores made by the spec do not count as changes, and values lose their new-line marks.
    clear_changed(ctx);
    clear_flag_bit30(mem::series_of(values_of(ctx)));
    // The given class wins; otherwise the prototype's when the spec added no words, else a new
    // one.
    r->set_object_class(class_id ? class_id : (from_proto && !added) ? p.object_class() : next_class_id());
  } else {
    raise_error(Err::SyntaxMalconstruct, &spec);
  }
  // finish puts the events back into the owner cell, derived from the final words.
  finish(r);
  return r;
}

void reflect(Cell* value, u32 field_symbol) {
  Cell o = *value;
  Node ctx = o.object_context();
  u32 n = context::word_count(ctx);
  u32 f = symbol::resolve(field_symbol);
  // The field compares by symbol after symbol::resolve.
  auto is = [&](w::Id id) { return f == symbol::resolve(words::sym(id)); };
  stack::TopMark mark;
  Cell r;
  if (is(w::changed) || is(w::words)) {
    bool changed_only = is(w::changed);
    Cell* b = block::push_new(i32(n));
    for (u32 i = 0; i < n; i++) {
      // changed lists only words with the stored mark.
      if (changed_only && !(context::word_at(ctx, i)->header & context::kWordStored)) continue;
      Cell w = bound_word(ctx, i);
      block::append_cell(b, &w);
    }
    r = *b;
  } else if (is(w::class_)) {
    set_integer(&r, i32(o.object_class()));
  } else if (is(w::values)) {
    Cell* b = block::push_new(i32(n));
    for (u32 i = 0; i < n; i++) {
      Cell v = value_copy(ctx, i);
      block::append_cell(b, &v);
    }
    r = *b;
  } else if (is(w::body)) {
    body_of(&o, &r);
  } else if (is(w::owner)) {
    // owner answers whether the context's owner flag is set.
    set_logic(&r, (context::ctx_cell(ctx)->header & context::kOwnerFlag) != 0);
  } else if (is(w::events_q)) {
    set_logic(&r, o.object_events() != 0);
  } else {
    raise_error(Err::InternalNotDone);
  }
  *value = r;
}

i32 form(const Cell* value, Cell* out, const Cell* limit, i32 part) {
  Cell o = *value;
  // An object already being written shows as "...", costing 3 of the budget.
  if (cycles::find(o.object_context())) {
    string::append_c_text(out, "...");
    return part - 3;
  }
  return serialize(&o, out, {.limit = limit}, part, false);
}

i32 mold(const Cell* value, Cell* out, const actions::MoldOptions& opt, i32 part) {
  Cell o = *value;
  Budget b(out, &part);
  // An object already being written molds as make object! [...].
  if (cycles::find(o.object_context())) {
    b.text("make object! [...]");
    return part;
  }
  // only leaves out the make object! wrapper.
  if (!opt.only) b.text("make object! [");
  actions::MoldOptions body = opt;
  body.indent = opt.indent + 1;
  part = serialize(&o, out, body, part, true);
  b.from = string::total_length(out);
  if (!opt.only) {
    // The closing bracket goes on its own indented line only for a nested, non-flat, non-empty
    // object.
    if (!opt.flat && opt.indent >= 1 && context::word_count(o.object_context()) > 0) b.indent(opt.indent);
    b.text("]");
  }
  return part;
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, const actions::PathOptions& o) {
  Cell obj = *parent;
  Cell el = *element;
  Node ctx = obj.object_context();
  // Only plain words select fields.
  if (!is_plain_word(el.type())) raise_error(Err::ScriptInvalidPath, o.path, &el);
  // A word not bound into this context is looked up, and the path element itself is rebound so the
  // next evaluation skips the lookup.
  if (el.word_context() != ctx || el.word_index() < 0) {
    i32 i = field_index(&obj, &el, o.site);
    if (i >= 0) {
      el.set_word_binding(ctx, i);
      element->set_word_binding(ctx, i);
    } else {
      el.set_word_index(-1);
    }
  }
  bool found = el.word_context() == ctx && el.word_index() >= 0;
  auto missing = [&]() -> Cell* {
    // A missing last field read by get answers unset; otherwise it raises.
    if (o.get && o.last) return set_unset(&g_answer);
    raise_error(o.last ? Err::ScriptInvalidPath : Err::ScriptUnsetPath, o.path, &el);
  };
  if (value) {
    // Setting self or a word the object lacks raises, so paths never add words.
    if (words::spells(el.word_symbol(), w::self) || !found) raise_error(Err::ScriptInvalidPath, o.path, &el);
    Cell v = *value;
    Cell w = el;
    context::set_in(&w, &v, ctx, true);
    return value;
  }
  if (!found) return missing();
  Cell* slot = context::value_at(ctx, u32(el.word_index()));
  if (!slot || slot->is(T_UNSET) || slot->type() == T_NONE_ID) return missing();
  // The slot itself is answered, not a copy.
  return slot;
}

i32 compare(const Cell* a_in, const Cell* b_in, i32 op) {
  Cell a = *a_in, b = *b_in;
  // Only objects and errors compare with an object.
  if (!b.is(T_OBJECT) && !b.is(T_ERROR)) return actions::kNotComparable;
  const Node ca = a.object_context(), cb = b.object_context();
  // The same context is always equal.
  if (ca == cb) return 0;
  // Different contexts are never the same.
  if (op == actions::kSame) return -1;
  // An object already being compared equals another only when that one is too.
  if (cycles::find(ca)) return cycles::find(cb) ? 0 : -1;
  u32 na = context::word_count(ca), nb = context::word_count(cb);
  // More words orders after fewer.
  if (na != nb) return na > nb ? 1 : -1;
  cycles::Guard ga(ca);
  cycles::Guard gb(cb);
  for (u32 i = 0; i < na; i++) {
    u32 sa = symbol::resolve(context::word_at(ca, i)->word_symbol());
    u32 sb = symbol::resolve(context::word_at(cb, i)->word_symbol());
    // Words compare in order by resolved symbol first.
    if (sa != sb) return sa < sb ? -1 : 1;
    Cell va = value_copy(ca, i), vb = value_copy(cb, i);
    u32 ta = va.type(), tb = vb.type();
    // Differing types order by type number, except word kinds among themselves and numbers among
    // themselves.
    if (ta != tb && !(is_any_word(ta) && is_any_word(tb)) && !(is_number(ta) && is_number(tb)))
      return ta < tb ? -1 : 1;
    i32 r = actions::compare_direct(&va, &vb, op);
    if (r != 0) return r;
  }
  return 0;
}

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* kind) {
  // Objects take no part refinement.
  if (part) series::bad_refine("part", part);
  Cell v = *value;
  // A copy always derives fresh events.
  return copy_into(&v, result, deep, kind, true);
}

Cell* put(Cell* obj, Cell* key, Cell* value, bool case_) {
  if (!key->is(T_WORD)) {
    raise_with_type(Err::ScriptInvalidKeyType, key->type());
  }
  Cell o = *obj, k = *key;
  actions::PathOptions step;
  step.case_ = case_;
  // Goes through the path setter, so an unknown word raises rather than being added.
  eval_path(&o, &k, value, step);
  return value;
}

Cell* select(Cell* obj, Cell* key, const actions::FindOptions&) {
  if (!is_plain_word(key->type())) {
    raise_with_type(Err::ScriptInvalidType, key->type());
  }
  g_answer = *select_word(obj, key);
  // T_NONE_ID reads as unset.
  if (g_answer.type() == T_NONE_ID) set_unset(&g_answer);
  return &g_answer;
}

Cell* modify(Cell* target, Cell* field, Cell* value, bool case_) {
  (void)case_;
  Cell o = *target, v = *value;
  if (!field->is(T_WORD) && !field->is(T_LIT_WORD)) raise_error(Err::InternalNotDone);
  auto is = [&](w::Id id) { return words::spells(field->word_symbol(), id); };
  if (is(w::changed)) {
    // Clearing changed marks takes none and no other value.
    if (!v.is(T_NONE)) raise_error(Err::ScriptInvalidArg, &v);
    clear_changed(o.object_context());
  } else if (is(w::owner)) {
    Cell none = none_cell();
    // owner makes the object the owner of its own series.
    ownership::set_owner(&o, &o, &none);
  } else if (is(w::owned)) {
    if (v.is(T_NONE)) {
      // owned none unbinds the object from its owner.
      ownership::unbind(&o);
    } else if (v.is(T_BLOCK)) {
      u32 len = mem::series_of(v.series_node())->length();
      const u32 at = u32(v.series_index());
      // owned needs a block with an owner object followed by a word.
      if (at + 1 >= len) raise_error(Err::ScriptInvalidArg, &v);
      Cell owner = mem::series_of(v.series_node())->cells()[at];
      Cell word = mem::series_of(v.series_node())->cells()[at + 1];
      if (!owner.is(T_OBJECT)) raise_error(Err::ScriptInvalidArg, &v);
      ownership::set_owner(&o, &owner, &word);
    } else {
      raise_error(Err::ScriptInvalidArg, &v);
    }
  } else {
    raise_error(Err::InternalNotDone);
  }
  return value;
}

void register_type() {
  // g_answer is a collector root, so a value answered through it stays alive.
  collector::add_root_cells(&g_answer, 1);
  actions::SlotTable s;
  s.set<actions::kMake>(&make);
  s.set<actions::kReflect>(&reflect);
  s.set<actions::kForm>(&form);
  s.set<actions::kMold>(&mold);
  s.set<actions::kEvalPath>(&eval_path);
  s.set<actions::kCompare>(&compare);
  s.set<actions::kCopy>(&copy);
  s.set<actions::kPut>(&put);
  s.set<actions::kSelect>(&select);
  s.set<actions::kModify>(&modify);
  datatype::register_type(T_OBJECT, 0, "object!", s);
}


}  // namespace zot::object
