/*
 * Implements the block! datatype: helpers that walk, build and edit a block's cell buffer, plus
 * the slot functions registered for block! and paren!. The modifying actions (append, change, put,
 * swap, take, trim) share one order of steps: plan the sizes, call series::ownership_check, plan
 * again when it returns true, edit the buffer, then call series::ownership_done. A spliced value
 * whose cells live in the block being edited is first copied to a work block on the argument stack
 * by stage_if_same, so moving cells cannot corrupt it. Mold, form, compare and deep copy register
 * the block with cycles::Guard and check cycles::find, so a block that contains itself ends the
 * walk. Buffer pointers are read again after any allocation, because the buffer may move.
 */
#include "datatypes/block.h"

#include "datatypes/block_search.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "datatypes/map.h"
#include "datatypes/object.h"
#include "datatypes/registry.h"
#include "datatypes/string.h"
#include "datatypes/vector.h"
#include "datatypes/words.h"
#include "runtime/cycles.h"
#include "runtime/errors.h"
#include "runtime/helpers.h"
#include "runtime/services.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"

namespace zot::block {

using mem::Series;
using series::buffer_of;
using series::Change;
using series::index_of;

namespace {

// Upper bound on a block's length in cells (2^27 = 134,217,728); append and change raise no-memory
// when a result would reach it.
constexpr u64 kMaxCells = u64(1) << 27;


// Counts every cell from head to tail, whatever the index.
ZOT_INLINE i32 total(const Cell* b) { return i32(buffer_of(b)->length()); }

// The index, clamped to the tail (and written back when it lay past it).
ZOT_NORETURN void no_memory() { raise_error(Err::InternalNoMemory); }

// Makes sure the buffer holds `cells` cells from its head; grows to exactly
// `capacity` cells when it does not.
Series* ensure_room(Cell* b, u64 cells, u64 capacity) {
  Series* s = buffer_of(b);
  // Compares the head's byte offset plus the bytes needed with the allocated size. For example,
  // with room for 8 cells, asking for 8 returns at once and asking for 9 grows the buffer to
  // `capacity`.
  if (u64(s->head) + cells * sizeof(Cell) <= s->size) return s;
  u64 bytes = capacity * sizeof(Cell);
  // Checked in 64 bits before narrowing to u32, so a huge capacity raises rather than wrapping
  // around.
  if (bytes > mem::kMaxSeriesBytes) no_memory();
  // The buffer may move, so callers must use the returned series.
  return mem::expand_series(s, u32(bytes));
}

// A series value whose cells come from the block being changed is copied to
// a work block first (kept on the argument stack), so opening the gap cannot
// shift or overwrite them. count cells from the value's index.
void stage_if_same(Cell* value, const Cell* target, i32 count) {
  // Only a value on the same node as the target needs staging; any other value is left as it is.
  if (value->series_node() != target->series_node()) return;
  // The work block stays on the stack, so every caller holds a stack::TopMark that drops it
  // afterwards.
  Cell* work = stack::push(&datatype::g_none);
  make_at(work, count);
  Series* w = buffer_of(work);
  // The caller passes a count no larger than the value's cells from its index (length_at or a
  // clamped part).
  std::memcpy(w->cells(), buffer_of(value)->cells() + index_of(value), std::size_t(count) * sizeof(Cell));
  w->tail = w->head + u32(count) * sizeof(Cell);
  // The value (always a caller's local copy) now points at the staged cells from index 0.
  value->set_series_node(work->series_node());
  value->set_series_index(0);
}

void put_char(Cell* out, u32 cp) { string::append_char(string::buffer_of(out), cp); }

void put_indent(Cell* out, i32 level) {
  // Four spaces per level, matching the 4 * indent deducted from the budget in mold_each.
  for (i32 i = 0; i < level; i++) string::append_c_text(out, "    ");
}

// These three types are ordered against one another in compare even though their type ids differ.
bool is_number(u32 t) { return t == T_INTEGER || t == T_FLOAT || t == T_PERCENT; }

Cell* find_in(Cell* series, Cell* key, bool case_) {
  // Dispatches the series type's own find, so a hash! uses its own lookup.
  auto find = actions::lookup<actions::kFind>(series->type());
  actions::FindOptions o;
  o.case_ = case_;
  return find(series, key, o);
}

bool found_in(const Cell* found, const Cell* series) {
  // A hit comes back as a cell of the series' type on the same node; anything else counts as not
  // found.
  return found->type() == series->type() && found->series_node() == series->series_node();
}

// Deep copies of the series cells of a block (objects stay shared).
void deep_copy_cells(Cell* block) {
  i32 n = total(block);
  for (i32 i = 0; i < n; i++) {
    // The element is copied out because the copy allocates and may move this buffer.
    Cell elem = *cell_at(block, i);
    if (!is_any_series(elem.type())) continue;
    stack::TopMark mark;
    // The TopMark pops this scratch cell at the end of each iteration.
    Cell* tmp = stack::push(&datatype::g_none);
    Cell* r = actions::lookup<actions::kCopy>(elem.type())(&elem, tmp, nullptr, true, nullptr);
    *cell_at(block, i) = *r;
    // Writes made through cell_at must touch the series themselves.
    mem::touch(buffer_of(block));
  }
}

// The cycle text when the block is already being molded or formed.
bool cycle_detected(const Cell* b, Cell* out, i32* part, const char* marker) {
  // True when the node is already being walked. The marker is then written and its length charged
  // to the budget; "[...]" costs 5.
  if (!cycles::find(b->series_node())) return false;
  string::append_c_text(out, marker);
  *part -= i32(std::strlen(marker));
  return true;
}

}  // namespace

Cell* select_word(Cell* b, const Cell* word, bool case_) {
  // A miss returns this one static cell, so the lookup allocates nothing; every miss hands back
  // the same cell.
  static Cell none_answer;
  u32 sym = word->word_symbol();
  // Without case_, both sides go through symbol::resolve before comparing.
  u32 want = case_ ? sym : symbol::resolve(sym);
  i32 n = total(b);
  // A negative index searches from the head.
  for (i32 i = std::max(index_of(b), 0); i < n; i++) {
    const Cell* c = cell_at(b, i);
    u32 t = c->type();
    // The scan steps one cell at a time, so a word in a value position can match too: in [a b c],
    // selecting b gives c.
    if (t != T_WORD && t != T_SET_WORD && t != T_GET_WORD && t != T_LIT_WORD) continue;
    if ((case_ ? c->word_symbol() : symbol::resolve(c->word_symbol())) != want) continue;
    // A matching word in the last cell yields none.
    if (i + 1 >= n) break;
    return cell_at(b, i + 1);
  }
  return set_none(&none_answer);
}

// ---- walking

Cell* index_cell(Cell* b) { return buffer_of(b)->cells() + clamp_index(b); }
// Only an index exactly equal to the length counts; an index past the tail gives false.
bool index_at_tail(const Cell* b) { return index_of(b) == total(b); }

// n must not exceed the current length; the index is left unchanged.
void truncate_at(Cell* b, i32 n) {
  Series* s = buffer_of(b);
  s->tail = s->head + u32(n) * sizeof(Cell);
  mem::touch(s);
}

void drop_last(Cell* b) {
  i32 t = total(b);
  if (t == 0) return;
  truncate_at(b, t - 1);
  // Pulls an index that now lies past the tail back to it: length 5 with index 5 becomes length 4
  // with index 4.
  if (index_of(b) > t - 1) b->set_series_index(t - 1);
}

// ---- building

Cell* append_cell(const Cell* b, const Cell* value) {
  // The value is copied first, because allocating the tail cell may move the buffer it points
  // into.
  Cell v = *value;
  Cell* c = mem::alloc_tail_cell(b->series_node());
  *c = v;
  return c;
}

Cell* append_values(Cell* target, const Cell* source) {
  // Copies from the source's index to its tail; an empty source returns without allocating.
  i32 n = length_at(source);
  if (n == 0) return target;
  mem::Node src = source->series_node();
  i32 from = index_of(source);
  // Only the source node is kept across this allocation, never a pointer into it.
  u8* dst = mem::alloc_tail_bytes(target->series_node(), u32(n) * sizeof(Cell));
  // Re-derived: the tail allocation may have moved the source buffer.
  std::memcpy(dst, mem::series_of(src)->cells() + from, std::size_t(n) * sizeof(Cell));
  return target;
}

Cell* insert_value(Cell* b, const Cell* value, bool advance, bool at_head) {
  Cell v = *value;
  i32 t = total(b);
  // at_head inserts at 0 whatever the index; otherwise at the index clamped to the tail.
  i32 at = at_head ? 0 : clamp_index(b);
  // A full buffer of t cells grows to 2 * (t + 1): 4 full cells grow to room for 10.
  Series* s = ensure_room(b, u64(t) + 1, (u64(t) + 1) * 2);
  Cell* base = s->cells();
  // Shifts the cells from `at` to the tail up by one cell.
  std::memmove(base + at + 1, base + at, std::size_t(t - at) * sizeof(Cell));
  base[at] = v;
  s->tail += sizeof(Cell);
  mem::touch(s);
  // A hash! table is told about the new cell at its position.
  if (b->is(T_HASH)) series::hash_inserted(b, at, 1);
  // insert_values relies on this advance to keep the source order.
  if (advance) b->set_series_index(at + 1);
  return b;
}

void insert_values(Cell* target, const Cell* source) {
  // The mark drops the staging block on return.
  stack::TopMark mark;
  Cell src = *source;
  i32 n = length_at(&src);
  if (n == 0) return;
  stage_if_same(&src, target, n);
  // After staging, src points at index 0 of the work block; the index is read again on each call.
  for (i32 k = 0; k < n; k++) insert_value(target, cell_at(&src, index_of(&src) + k), true, false);
}

Cell* make_at(Cell* cell, i32 capacity) {
  // Keeps the flag bits above the type byte, such as the new-line flag.
  u32 flags = cell->header & ~kCellTypeMask;
  set_unset(cell);
  // Room for at least one cell, so a later append can double it.
  mem::Node n = mem::alloc_cells(u32(capacity < 1 ? 1 : capacity));
  return make_cell(cell, flags | T_BLOCK, 0, n, 0);
}

Cell* make_at_fixed(Cell* cell, i32 capacity, int mode) {
  u32 flags = cell->header & ~kCellTypeMask;
  set_unset(cell);
  u32 n = u32(capacity < 1 ? 1 : capacity);
  // Any mode other than 1 takes the unset! collector path.
  mem::Node node = mode == 1 ? mem::alloc_heap_series(n, sizeof(Cell), 0) : mem::alloc_unset_cells(n);
  return make_cell(cell, flags | T_BLOCK, 0, node, 0);
}

namespace {
Cell* make_in_impl(const Cell* parent, i32 capacity, bool fixed) {
  mem::Node p = parent->series_node();
  mem::alloc_tail_cell(p);  // the new cell, unset! until its buffer exists
  // The slot is kept as an index, because making the block below may move the parent's buffer.
  i32 at = i32(mem::series_of(p)->length()) - 1;
  Cell made;
  set_unset(&made);
  if (fixed)
    make_at_fixed(&made, capacity, 1);
  else
    make_at(&made, capacity);
  // The parent's buffer is read again after the allocation.
  Cell* c = mem::series_of(p)->cells() + at;
  *c = made;
  return c;
}
}  // namespace

Cell* make_in(const Cell* parent, i32 capacity) { return make_in_impl(parent, capacity, false); }

Cell* push(const Cell* b) { return stack::push(b); }

Cell* push_new(i32 capacity) {
  // The block is made in place over a pushed none, so it lives on the argument stack.
  Cell* c = stack::push(&datatype::g_none);
  return make_at(c, capacity);
}

void mark_library(const Cell* b) {
  mem::Series* s = mem::series_of(b->series_node());
  // Checking the flag first stops the recursion at shared or self-containing blocks, so each is
  // marked once.
  if (s->flags & mem::kLibrary) return;
  s->flags |= mem::kLibrary;
  mem::touch(s);  // it evaluates otherwise now
  for (u32 i = 0; i < s->length(); i++) {
    // Each cell is copied out before the recursive call.
    Cell c = mem::series_of(b->series_node())->cells()[i];
    // is_any_block covers blocks, parens and paths.
    if (is_any_block(c.type())) mark_library(&c);
  }
}

Cell* clone(const Cell* b, bool deep, bool paths_too) {
  Cell src = *b;
  i32 n = length_at(&src);
  // push_new allocates room for exactly the n cells copied below.
  Cell* r = push_new(n);
  // The result keeps the source's type, not always block!.
  set_type(r, src.type());
  Series* d = buffer_of(r);
  // A negative index copies from the head.
  std::memcpy(d->cells(), buffer_of(&src)->cells() + std::max(index_of(&src), 0), std::size_t(n) * sizeof(Cell));
  d->tail = d->head + u32(n) * sizeof(Cell);
  if (!deep) return r;
  for (i32 i = 0; i < n; i++) {
    // The element is copied out because the nested clone allocates.
    Cell elem = *cell_at(r, i);
    u32 t = elem.type();
    bool nested = t == T_BLOCK || (paths_too && (t == T_PAREN || is_any_path(t)));
    if (!nested) continue;
    stack::TopMark mark;
    // The nested clone copies from the element's own index, so its result has index 0.
    Cell* c = clone(&elem, true, paths_too);
    // Takes the element's whole header, so flags such as new-line survive alongside the type.
    c->header = elem.header;  // the nested value's type and flags
    *cell_at(r, i) = *c;
  }
  return r;
}

void copy_types_in_place(Cell* block, i32 first, i32 end, i32 step, bool deep, const Cell* kind) {
  for (i32 i = first; i < end; i += step) {
    Cell elem = *cell_at(block, i);
    u32 t = elem.type();
    // kind is either a datatype (exact id match) or a typeset (membership).
    bool wanted = kind->is(T_DATATYPE) ? kind->datatype_id() == t : runtime::typeset_has(kind, t);
    bool copyable = is_any_series(t) || t == T_MAP || t == T_BITSET || t == T_OBJECT || t == T_ERROR;
    if (!wanted || !copyable) continue;
    stack::TopMark mark;
    Cell k = *kind;
    Cell* tmp = stack::push(&datatype::g_none);
    auto copy_fn = actions::lookup<actions::kCopy>(t);
    // When deep, kind is passed on, so the nested copy is limited to the same types.
    Cell* r = copy_fn(&elem, tmp, nullptr, deep, deep ? &k : nullptr);
    *cell_at(block, i) = *r;
    mem::touch(buffer_of(block));
  }
}

bool remove_key(Cell* b, const Cell* key, bool from_head) {
  Cell k = *key;
  i32 n = total(b);
  for (i32 i = from_head ? 0 : std::max(index_of(b), 0); i < n; i++) {
    Cell c = *cell_at(b, i);
    // compare_direct returns 0 on equality under find rules; the first equal cell is removed.
    if (actions::compare_direct(&k, &c, actions::kFindEqual) != 0) continue;
    Cell* base = buffer_of(b)->cells();
    std::memmove(base + i, base + i + 1, std::size_t(n - i - 1) * sizeof(Cell));
    truncate_at(b, n - 1);
    // The block's index is not moved. With index 3, removing the cell at 1 returns true.
    return i <= index_of(b);
  }
  return false;
}

// ---- text

i32 form(const Cell* value, Cell* out, const Cell* limit, i32 part) {
  Cell b = *value;
  // A block already being formed writes "..." and charges 3 to the budget.
  if (cycle_detected(&b, out, &part, "...")) return part;
  cycles::Guard guard(b.series_node());
  i32 first = std::max(index_of(&b), 0);
  // total is read on every pass, because forming an element may run code.
  for (i32 i = first; i < total(&b); i++) {
    // The budget only stops the walk when a limit is given.
    if (limit && part < 1) break;
    if (i > first) {
      Series* o = string::buffer_of(out);
      u32 last = 0;
      if (o->tail > o->head) last = string::get_char(o->tail_ptr() - o->unit(), o->unit());
      // No space is added after a newline, carriage return or tab already at the end of the
      // output.
      if (last != '\n' && last != '\r' && last != '\t') {
        put_char(out, ' ');
        part--;
      }
    }
    Cell elem = *cell_at(&b, i);
    part = actions::lookup<actions::kForm>(elem.type())(&elem, out, limit, part);
  }
  return part;
}

i32 mold_each(const Cell* value, Cell* out, const actions::MoldOptions& o, i32 part) {
  Cell b = *value;
  cycles::Guard guard(b.series_node());
  bool owe_break = false;
  i32 indent = o.indent;
  i32 first = std::max(index_of(&b), 0);
  for (i32 i = first; i < total(&b); i++) {
    if (o.limit && part < 1) break;
    Cell elem = *cell_at(&b, i);
    // With flat set, new-line flags are ignored and plain spaces separate the values.
    if (!o.flat && (elem.header & kCellNewLine)) {
      // A new-line flag on the first element indents the contents and owes a closing break, so the
      // closing bracket lands on its own line at the outer indent.
      if (i == first && !o.only) {
        indent++;
        owe_break = true;
      }
      // With only, the first element gets indentation but no leading newline.
      if (!(i == first && o.only)) {
        put_char(out, '\n');
        part--;
      }
      put_indent(out, indent);
      part -= 4 * indent;
    } else if (i > first) {
      put_char(out, ' ');
      part--;
    }
    // Nested values are molded at the current indent.
    part = actions::lookup<actions::kMold>(elem.type())(&elem, out, o.nested(indent), part);
  }
  if (owe_break) {
    indent--;
    put_char(out, '\n');
    put_indent(out, indent);
    // The budget pays for the newline plus four characters per indent level.
    part -= 1 + 4 * indent;
  }
  return part;
}

namespace {
i32 mold_between(const Cell* value, Cell* out, const actions::MoldOptions& o, i32 part, char open, char close,
                 const char* marker) {
  Cell b = *value;
  if (cycle_detected(&b, out, &part, marker)) return part;
  // only leaves out the brackets but still molds the contents.
  if (!o.only) {
    put_char(out, u32(open));
    part--;
  }
  part = mold_each(&b, out, o, part);
  if (!o.only) {
    put_char(out, u32(close));
    part--;
  }
  return part;
}
}  // namespace

i32 mold(const Cell* value, Cell* out, const actions::MoldOptions& o, i32 part) {
  return mold_between(value, out, o, part, '[', ']', "[...]");
}

i32 paren_mold(const Cell* value, Cell* out, const actions::MoldOptions& o, i32 part) {
  // A paren that contains itself gets its cycle text like a block does.
  return mold_between(value, out, o, part, '(', ')', "(...)");
}

// ---- make and to

namespace {
// The body of an object!, map! or vector! as a new block! into out.
void body_of(const Cell* value, Cell* out) {
  switch (value->type()) {
    // A map's body comes from its reflector with the body word.
    case T_MAP: return map::reflect_into(value, words::sym(w::body), out);
    case T_VECTOR: return vector::to_block(value, out);
    default: return object::body_of(value, out);
  }
}
}  // namespace

Cell* make(Cell* proto, Cell* spec, int type) {
  (void)proto;
  u32 t = spec->type();
  if (t == T_INTEGER || t == T_FLOAT) {
    // A number gives the capacity; anything below 1 becomes 1.
    i32 n = runtime::float_to_int(spec);
    return set_type(push_new(n < 1 ? 1 : n), u8(type));
  }
  // Any block is cloned shallowly from its index, then retyped.
  if (is_any_block(t)) return set_type(clone(spec, false, false), u8(type));
  if (t == T_OBJECT || t == T_MAP || t == T_VECTOR) {
    Cell* r = stack::push(&datatype::g_none);
    body_of(spec, r);
    return set_type(r, u8(type));
  }
  Cell dt;
  set_datatype(&dt, u32(type));
  // raise_error does not return, so nothing follows.
  raise_error(Err::ScriptBadMakeArg, &dt, spec);
}

Cell* to(Cell* proto, Cell* spec, int type) {
  (void)proto;
  u32 t = spec->type();
  Cell* r;
  if (t == T_OBJECT || t == T_MAP || t == T_VECTOR) {
    r = stack::push(&datatype::g_none);
    body_of(spec, r);
  } else if (t == T_STRING) {
    // Converting a string needs the scanner service; without one, service_missing is raised.
    if (!g_services.scan_text) service_missing();
    r = stack::push(&datatype::g_none);
    g_services.scan_text(spec, r);
  } else if (t == T_TYPESET) {
    Cell ts = *spec;
    r = push_new(8);
    // Datatype ids 1 through kTypeCount that are in the typeset are appended in id order.
    for (u32 id = 1; id <= u32(kTypeCount); id++) {
      if (!runtime::typeset_has(&ts, id)) continue;
      Cell dt;
      set_datatype(&dt, id);
      append_cell(r, &dt);
    }
  } else if (is_any_block(t)) {
    r = clone(spec, false, false);
  } else {
    Cell v = *spec;
    // Any other value becomes a one-cell block holding it.
    r = push_new(1);
    append_cell(r, &v);
  }
  return set_type(r, u8(type));
}

// ---- paths

Cell* eval_path(Cell* parent, Cell* element, Cell* value, const actions::PathOptions& o) {
  if (element->is(T_INTEGER)) {
    // An integer step picks from, or pokes into, the parent.
    if (value) return series::poke(parent, element->int_value(), value, element);
    return series::pick(parent, element->int_value(), element);
  }
  if (!value) {
    // Reading by word on a non-hash block goes through select_word; any other step uses the type's
    // select with only set.
    if (element->is(T_WORD) && !parent->is(T_HASH)) return select_word(parent, element, o.case_);
    auto select = actions::lookup<actions::kSelect>(parent->type());
    actions::FindOptions search;
    search.only = true, search.case_ = o.case_;
    return select(parent, element, search);
  }
  // Setting finds the key, then pokes position 2 from it, the cell after the key: in [a 1 b 2],
  // setting b writes at index 3.
  Cell* found = find_in(parent, element, o.case_);
  // A key that is not there cannot be set and raises.
  if (!found_in(found, parent)) raise_error(Err::ScriptBadPathSet, o.path, element);
  Cell at = *found;
  return series::poke(&at, 2, value, nullptr);
}

// ---- compare

i32 compare(const Cell* a, const Cell* b, i32 op) {
  u32 ta = a->type(), tb = b->type();
  if (ta != tb) {
    bool paths = (ta == T_PATH || ta == T_LIT_PATH) && (tb == T_PATH || tb == T_LIT_PATH);
    // Mixed types are comparable only for path and lit-path under the two form-equality ops.
    if (!paths || (op != actions::kEqualForm1 && op != actions::kEqualForm2)) return actions::kNotComparable;
  }
  // The same node at the same index is equal without looking at the cells.
  if (a->series_node() == b->series_node() && a->series_index() == b->series_index()) return 0;
  // kSame accepts only identity.
  if (op == actions::kSame) return -1;
  // When a is already being compared, the pair counts as equal only if b is too; this ends the
  // recursion.
  if (cycles::find(a->series_node())) return cycles::find(b->series_node()) ? 0 : -1;
  i32 la = length_at(a), lb = length_at(b);
  // A length difference settles the equality ops at once (1, not equal); the ordering ops go on to
  // the cells.
  if (la != lb) {
    switch (op) {
      case actions::kEqual: case actions::kNotEqual: case actions::kStrictEqual:
      case actions::kEqualForm1: case actions::kEqualForm2: case actions::kFindEqual:
        return 1;
      default:
        break;
    }
  }
  if (la == 0 && lb == 0) return 0;
  Cell x = *a, y = *b;
  cycles::Guard ga(x.series_node());
  cycles::Guard gb(y.series_node());
  i32 n = std::min(la, lb);
  i32 ia = std::max(index_of(&x), 0), ib = std::max(index_of(&y), 0);
  for (i32 k = 0; k < n; k++) {
    Cell ca = *cell_at(&x, ia + k), cb = *cell_at(&y, ib + k);
    u32 ea = ca.type(), eb = cb.type();
    // Elements whose kinds differ outside the word family and the numbers are ordered by type id.
    if (ea != eb && !(is_any_word(ea) && is_any_word(eb)) && !(is_number(ea) && is_number(eb)))
      return ea < eb ? -1 : 1;
    i32 r = actions::compare_direct(&ca, &cb, op);
    if (r != 0) return r;
  }
  if (la == lb) return 0;
  // When the common prefix is equal, the shorter block sorts first.
  return la < lb ? -1 : 1;
}

// ---- modifying actions

void append(Cell* series, Cell* value, const actions::InsertOptions& o) {
  // One value onto the tail of a block nobody hears change of, with room
  // for it: the steps of the road below, whole in line.
  if (o.append && o.dup == 1 && o.part != 0 && (o.only || !is_any_block(value->type())) && !series->is(T_HASH) &&
      series::change_unheard(series)) {
    Series* s = buffer_of(series);
    // The fast path needs spare room already allocated and a length still under kMaxCells.
    if (u64(s->tail) + sizeof(Cell) <= s->size && (s->tail - s->head) / sizeof(Cell) + 1 < kMaxCells) {
      mem::touch_unguarded(s);
      *s->cells_tail() = *value;
      s->tail += sizeof(Cell);
      // Append leaves the index at the head, as the general path does.
      series->set_series_index(0);
      return;
    }
  }
  Cell v = *value;
  // A block value is spliced cell by cell unless only is set.
  bool splice = !o.only && is_any_block(v.type());
  if (o.dup < 1) return;
  // The plan: part cells of the value, dup times, at `at` of a block of t cells.
  i32 t = 0, idx = 0, part = 0;
  u64 cells = 0;
  auto plan = [&] {
    i32 count = splice ? length_at(&v) : 1;
    // A negative part, or one past the count, takes the whole value: 5 cells with part 3 and dup 2
    // give 6 cells.
    part = o.part < 0 || o.part > count ? count : o.part;
    t = total(series);
    idx = clamp_index(series);
    cells = u64(part) * u64(o.dup);
    // Both products are checked in 64 bits before any narrowing.
    if (cells > u64(INT32_MAX) || u64(t) + cells >= kMaxCells) no_memory();
  };
  plan();
  // Nothing to add returns before the owner is told.
  if (cells == 0) return;
  Change before = o.append ? Change::kAppend : Change::kInsert;
  i32 where = o.append ? t : idx;
  bool owned = series::ownership_check(series, before, value, where, i32(cells));
  // When the owner was told, its handler may have changed the block, so the sizes are planned
  // again.
  if (owned) plan();
  i32 at = o.append ? t : idx;
  u64 new_len = u64(t) + cells;
  auto place = [&] {
    // Growth doubles the new length when dup is under 5 and is exact otherwise.
    Series* s = ensure_room(series, new_len, o.dup < 5 ? new_len * 2 : new_len);
    Cell* base = s->cells();
    // Cells from `at` to the old tail move up to make the gap.
    if (at < t) std::memmove(base + at + cells, base + at, std::size_t(t - at) * sizeof(Cell));
    s->tail += u32(cells) * sizeof(Cell);
    Cell* dst = base + at;
    if (splice)
      std::memcpy(dst, buffer_of(&v)->cells() + index_of(&v), std::size_t(part) * sizeof(Cell));
    else
      *dst = v;
    // The first part cells are copied dup times across the gap.
    if (o.dup > 1) mem::copy_repeat(reinterpret_cast<u8*>(dst), u32(part) * sizeof(Cell), u32(o.dup));
    if (series->is(T_HASH)) series::hash_inserted(series, at, i32(cells));
  };
  if (splice) {
    // Only a spliced value may be staged on the stack.
    stack::TopMark mark;
    stage_if_same(&v, series, part);
    place();
  } else {
    place();
  }
  if (owned)
    series::ownership_done(series, o.append ? Change::kAppended : Change::kInserted, value, at, i32(cells));
  // Insert leaves the index past the new cells: inserting 3 at index 2 gives index 5.
  series->set_series_index(o.append ? 0 : i32(std::min<u64>(u64(idx) + cells, new_len)));
}

void change(Cell* series, Cell* value, const actions::InsertOptions& o) {
  Cell v = *value;
  if (o.dup < 1) return;
  bool splice = !o.only && is_any_block(v.type());
  // The plan: count cells of the value, dup times, over `replaced` cells from idx.
  i32 t = 0, idx = 0, count = 0, replaced = 0;
  u64 inserted = 0, new_len = 0;
  auto plan = [&] {
    t = total(series);
    idx = clamp_index(series);
    i32 avail = t - idx;
    count = splice ? length_at(&v) : 1;
    inserted = u64(count) * u64(o.dup);
    // An explicit part is capped at the cells after the index; otherwise as many cells are
    // replaced as are inserted. With length 10, index 8 and 3 inserted, 2 are replaced and the new
    // length is 11.
    replaced = o.part >= 0 ? std::min(o.part, avail) : i32(std::min<u64>(inserted, u64(avail)));
    if (inserted > u64(INT32_MAX)) no_memory();
    new_len = u64(t) + inserted - u64(replaced);
    if (new_len >= kMaxCells) no_memory();
  };
  plan();
  bool owned = series::ownership_check(series, Change::kChange, value, idx, replaced);
  if (owned) plan();
  stack::TopMark mark;
  if (splice) stage_if_same(&v, series, count);
  // The buffer grows to the exact new length, with no spare room.
  Series* s = ensure_room(series, new_len, new_len);
  Cell* base = s->cells();
  if (inserted != u64(replaced))
    std::memmove(base + idx + inserted, base + idx + replaced, std::size_t(t - idx - replaced) * sizeof(Cell));
  s->tail = s->head + u32(new_len) * sizeof(Cell);
  // An empty splice writes nothing, so the change only removes cells.
  if (count > 0) {
    Cell* dst = base + idx;
    if (splice)
      std::memcpy(dst, buffer_of(&v)->cells() + index_of(&v), std::size_t(count) * sizeof(Cell));
    else
      *dst = v;
    if (o.dup > 1) mem::copy_repeat(reinterpret_cast<u8*>(dst), u32(count) * sizeof(Cell), u32(o.dup));
  }
  // The whole hash table is rebuilt, because positions after idx have shifted.
  if (series->is(T_HASH)) series::hash_rebuild(series);
  series::ownership_done(series, Change::kChanged, nullptr, idx, i32(inserted));
  // The index ends past the inserted cells, capped at the new length.
  series->set_series_index(i32(std::min<u64>(u64(idx) + inserted, new_len)));
}

Cell* put(Cell* series, Cell* key, Cell* value, bool case_) {
  Cell k = *key, v = *value;
  // The position of the key's value, or -1 when the key is not there.
  auto value_at = [&] {
    Cell* found = find_in(series, &k, case_);
    // The value sits in the cell after the key.
    return found_in(found, series) ? index_of(found) + 1 : -1;
  };
  i32 at = value_at();
  // An absent key is reported to the owner at the end of the block.
  i32 where = at < 0 ? length_at(series) : at;
  bool owned = series::ownership_check(series, Change::kPut, value, where, 1);
  // The key is searched again, because the handler may have moved it.
  if (owned) at = value_at();
  if (at < 0) {
    i32 t = total(series);
    append_cell(series, &k);
    append_cell(series, &v);
    if (series->is(T_HASH)) series::hash_inserted(series, t, 2);
  } else if (at >= total(series)) {
    append_cell(series, &v);
    if (series->is(T_HASH)) series::hash_inserted(series, at, 1);
  } else {
    Cell old = *cell_at(series, at);
    // The cell is written only when the value differs under find equality.
    if (actions::compare_direct(&old, &v, actions::kFindEqual) != 0) {
      *cell_at(series, at) = v;
      if (series->is(T_HASH)) series::hash_replaced(series, at);
    }
  }
  // The owner hears the past-tense word for an added pair too.
  series::ownership_done(series, Change::kPutEd, value, where, 1);
  return value;
}

void swap(Cell* a, Cell* b) {
  if (!is_any_block(b->type())) raise_error(Err::ScriptInvalidArg, b);
  // When either index is at the tail, nothing is swapped and no owner is told.
  if (series::index_at_tail(a) || series::index_at_tail(b)) return;
  i32 ia = index_of(a), ib = index_of(b);
  bool oa = series::ownership_check(a, Change::kSwap, nullptr, ia, 1);
  bool ob = series::ownership_check(b, Change::kSwap, nullptr, ib, 1);
  // Either handler may have shortened either block.
  bool both = !series::index_at_tail(a) && !series::index_at_tail(b);
  if (both) {
    std::swap(*cell_at(a, ia), *cell_at(b, ib));
    if (a->is(T_HASH)) series::hash_replaced(a, ia);
    if (b->is(T_HASH)) series::hash_replaced(b, ib);
  }
  if (oa) series::ownership_done(a, Change::kSwaped, nullptr, ia, 1);
  if (ob) series::ownership_done(b, Change::kSwaped, nullptr, ib, 1);
}

Cell* take(Cell* series, Cell* part, bool deep, bool last) {
  if (!part && !deep && !series->is(T_HASH)) {
    // One cell (a stack's pop, a queue's next): taken out where it lies,
    // with no block made to carry it.
    auto plan = [&] { return last ? total(series) - 1 : std::max(index_of(series), 0); };
    if (series::clamped_length_at(series) < 1) return stack::push(&datatype::g_none);
    const bool owned = series::ownership_check(series, Change::kTake, nullptr, index_of(series), 1);
    if (owned && series::clamped_length_at(series) < 1) {
      // The handler left nothing to take.
      series::ownership_done(series, Change::kTaken, nullptr, index_of(series), 0);
      return stack::push(&datatype::g_none);
    }
    const i32 at = plan();
    Series* b = buffer_of(series);
    // The cell is copied to the stack before the buffer changes.
    Cell* r = stack::push(b->cells() + at);
    // The buffer is read again after the push.
    b = buffer_of(series);
    Cell* from = b->cells() + at;
    // The cells after the taken one move down one cell to close the gap.
    std::memmove(from, from + 1, std::size_t(total(series) - at - 1) * sizeof(Cell));
    b->tail -= u32(sizeof(Cell));
    series::ownership_done(series, Change::kTaken, nullptr, index_of(series), 0);
    return r;
  }
  // Any other case goes to the generic series take, which returns a block.
  Cell* r = series::take(series, part, deep, last);
  if (r->is(T_NONE)) return r;
  if (deep) deep_copy_cells(r);
  // Without part, a one-cell result is unwrapped to that cell.
  if (!part && total(r) == 1) *r = *cell_at(r, 0);
  return r;
}

// Takes out the none values from the index on, whatever the refinements.
void trim(Cell* series, const actions::TrimOptions&) {
  i32 idx = clamp_index(series);
  bool owned = series::ownership_check(series, Change::kTrim, nullptr, idx, 0);
  // The start is clamped again, because the handler may have shortened the block.
  if (owned) idx = clamp_index(series);
  Series* s = buffer_of(series);
  Cell* base = s->cells();
  i32 t = i32(s->length());
  i32 w = idx;
  // Compacts in place with a separate write position, keeping order: [1 none 2] from the head
  // becomes [1 2].
  for (i32 r = idx; r < t; r++)
    if (!base[r].is(T_NONE)) base[w++] = base[r];
  s->tail = s->head + u32(w) * sizeof(Cell);
  if (series->is(T_HASH)) series::hash_rebuild(series);
  if (owned) series::ownership_done(series, Change::kTrimmed, nullptr, idx, 0);
}

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* kind) {
  // A shallow copy comes first; deep and kind then work on the result.
  series::copy_cells(value, result, part);
  if (!deep && !kind) return result;
  // A deep or typed copy of a hash! comes back as a block!.
  if (value->is(T_HASH)) set_type(result, T_BLOCK);
  mem::Node node = value->series_node();
  // A deep copy of a node that is already being copied is refused before any work.
  if (deep) cycles::refuse_repeat(node);
  if (!deep) {
    copy_types_in_place(result, 0, total(result), 1, false, kind);
    return result;
  }
  // The guard covers the nested copies, so a self-containing block is caught.
  cycles::Guard guard(node);
  if (kind)
    copy_types_in_place(result, 0, total(result), 1, true, kind);
  else
    deep_copy_cells(result);
  return result;
}

// ---- registration

void register_type() {
  using namespace actions;
  actions::SlotTable slots;
  // These actions come from series! unchanged.
  for (Slot s : {kRandom, kReflect, kAt, kBack, kClear, kHead, kHeadQ, kIndexQ, kLengthQ, kMove, kNext, kPick,
                 kPoke, kRemove, kReverse, kSkip, kTail, kTailQ, kModify})
    slots.inherit(s);
  slots.set<kMake>(&make);
  slots.set<kTo>(&to);
  slots.set<kForm>(&form);
  slots.set<kMold>(&mold);
  slots.set<kEvalPath>(&eval_path);
  slots.set<kCompare>(&compare);
  slots.set<kAppend>(&append);
  // Insert shares append; the two differ only by o.append.
  slots.set<kInsert>(&append);
  slots.set<kChange>(&change);
  slots.set<kCopy>(&copy);
  slots.set<kPut>(&put);
  slots.set<kSwap>(&swap);
  slots.set<kTake>(&take);
  slots.set<kTrim>(&trim);
  slots.set<kFind>(&find);
  slots.set<kSelect>(&select);
  slots.set<kSort>(&sort);
  datatype::register_type(T_BLOCK, T_SERIES, "block!", slots);
}

void register_paren() {
  using namespace actions;
  actions::SlotTable slots;
  // paren! takes every block! slot, then sets its own mold and clears trim.
  slots.inherit_all();
  slots.set<kMold>(&paren_mold);
  slots.clear(kTrim);
  datatype::register_type(T_PAREN, T_BLOCK, "paren!", slots);
}

}  // namespace zot::block
