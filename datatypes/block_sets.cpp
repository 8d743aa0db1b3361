// The set operations on blocks: unique, union, intersect, exclude and
// difference, over records of one cell or of the /skip size. Membership is
// decided by the first cell of each record: the result's record starts and
// the other block's are kept in value sets as they are known, so that each
// record costs one lookup of its first value's hash.
#include <algorithm>

#include "datatypes/block.h"
#include "datatypes/block_search.h"
#include "datatypes/registry.h"
#include "datatypes/series.h"
#include "runtime/actions.h"
#include "runtime/stack.h"
#include "runtime/errors.h"
#include "runtime/hashtable.h"

namespace zot::block {

namespace {

using series::buffer_of;
using series::index_of;

enum SetOp : int { kUnique = 8, kUnion = 9, kIntersect = 10, kExclude = 11, kDifference = 12 };

// A value's hash as the sets take it (blocks are not hashed).
ZOT_INLINE u32 hash_of(const Cell& c) { return is_any_block(c.type()) ? 0 : hashtable::hash_value(&c, false); }

// The records of a block from one position on, size cells apart, by their
// first values.
class Records {
 public:
  Records(mem::Node block, i32 from, i32 size, u32 expected)
      : block_(block), from_(from), size_(size), set_(block, expected) {}

  // Every record start of the block as it stands.
  void add_all() {
    const i32 n = i32(mem::series_of(block_)->length());
    for (i32 i = from_; i < n; i += size_) add(i, hash_at(i));
  }
  // The record starts among the cells from `at` on (just appended, the cell
  // at `at` with the hash given).
  void add_from(i32 at, u32 hash) {
    const i32 n = i32(mem::series_of(block_)->length());
    if (size_ == 1) {
      add(at, hash);
      for (i32 i = at + 1; i < n; i++) add(i, hash_at(i));
      return;
    }
    i32 i = at <= from_ ? from_ : at + (size_ - (at - from_) % size_) % size_;
    for (; i < n; i += size_) add(i, i == at ? hash : hash_at(i));
  }
  // Whether a record begins with a value equal to the key (hash: its
  // hash_value) under mode.
  bool has(const Cell& key, u32 hash, i32 mode) const {
    if (is_any_block(key.type())) {
      // Blocks are looked up one by one, as find/only does.
      for (i32 i = from_; i < i32(mem::series_of(block_)->length()); i += size_) {
        Cell c = mem::series_of(block_)->cells()[i];
        if (actions::compare(&c, &key, mode)) return true;
      }
      return false;
    }
    return set_.has(&key, hash, mode);
  }

 private:
  u32 hash_at(i32 i) const { return hash_of(mem::series_of(block_)->cells()[i]); }
  // Blocks are never looked for in the set.
  void add(i32 i, u32 hash) {
    if (!is_any_block(mem::series_of(block_)->cells()[i].type())) set_.add(u32(i), hash);
  }
  mem::Node block_;
  i32 from_;
  i32 size_;
  hashtable::ValueSet set_;
};

// The records of a set argument from its index, all in the set.
struct Other : Records {
  Other(const Cell* arg, i32 size)
      : Records(arg->series_node(), std::max(index_of(arg), 0), size, u32(std::max(length_at(arg), 1))) {
    add_all();
  }
};

}  // namespace

void set_operation(bool case_, const Cell* skip, int op) {
  i32 size = 1;
  if (skip) {
    if (!skip->is(T_INTEGER) || skip->int_value() < 1) series::bad_refine("skip", skip);
    size = skip->int_value();
  }
  Cell* first = stack::g_base;
  Cell* second = op == kUnique ? nullptr : stack::g_base + 1;
  if (second) series::clamp_index(second);
  series::clamp_index(first);
  bool hashed = first->is(T_HASH) || (second && second->is(T_HASH));
  i32 mode = case_ ? actions::kStrictEqual : actions::kEqual;

  stack::TopMark mark;
  i32 room = length_at(first) + (op == kUnion ? length_at(second) : 0);
  Cell* result = push_new(std::max(room, 1));
  const mem::Node out = result->series_node();
  Records kept(out, 0, size, u32(std::max(room, 1) / size + 1));

  // Appends the records of from whose first value passes the test against
  // other (when given) and is not in the result yet.
  auto walk = [&](const Cell* from, const Records* other, bool keep_if_found) {
    const mem::Node src = from->series_node();
    for (i32 i = std::max(index_of(from), 0);; i += size) {
      const i32 total = i32(mem::series_of(src)->length());
      if (i >= total) break;
      const Cell key = mem::series_of(src)->cells()[i];
      const u32 hash = hash_of(key);
      if (other && other->has(key, hash, mode) != keep_if_found) continue;
      if (kept.has(key, hash, mode)) continue;
      const i32 count = std::min(size, total - i);
      const i32 at = i32(mem::series_of(out)->length());
      Cell* to = reinterpret_cast<Cell*>(mem::alloc_tail_bytes(out, u32(count) * u32(sizeof(Cell))));
      std::copy_n(mem::series_of(src)->cells() + i, count, to);
      kept.add_from(at, hash);
    }
  };
  switch (op) {
    case kUnique:
      walk(first, nullptr, false);
      break;
    case kUnion:
      walk(first, nullptr, false);
      walk(second, nullptr, false);
      break;
    case kIntersect: {
      Other b(second, size);
      walk(first, &b, true);
      break;
    }
    case kExclude: {
      Other b(second, size);
      walk(first, &b, false);
      break;
    }
    case kDifference: {
      Other a(first, size);
      Other b(second, size);
      walk(first, &b, false);
      walk(second, &a, false);
      break;
    }
    default:
      raise_error(Err::InternalNotDone);
  }
  if (hashed) {
    set_type(result, T_HASH);
    series::hash_new_table(result);
  }
  *stack::g_base = *result;
  stack::g_top = stack::g_base + 1;
  mark.top = stack::g_top;
}

}  // namespace zot::block
