#include "interpreter/switch_cases.h"

#include <algorithm>
#include <bit>

#include "runtime/actions.h"

namespace zot::interp {

void CaseTable::build(mem::Node cases, u32 from) {
  const mem::Series* s = mem::series_of(cases);
  const Cell* cells = s->cells();
  const u32 length = s->length();
  node = cases;
  stamp = s->stamp;
  index = from;
  u32 count = 0;
  for (u32 i = from; i < length; i++) count += keyed(cells[i].type());
  const u32 size = std::bit_ceil(std::max(count * 2, 4u));
  slots_.assign(size, Slot{0, 0});
  mask_ = size - 1;
  shift_ = 64 - u32(std::countr_zero(size));
  // From the end, so that each case knows the next block after it; a
  // case met again earlier takes the slot, so the first of a value wins.
  // A case with no block after it selects nothing, as a later equal one.
  u32 body = ~0u;
  for (u32 i = length; i-- > from;) {
    if (cells[i].is(T_BLOCK)) {
      body = i;
      continue;
    }
    if (!keyed(cells[i].type()) || body == ~0u) continue;
    const u64 key = key_of(cells[i]);
    u32 at = slot_of(key);
    while (slots_[at].key && slots_[at].key != key) at = (at + 1) & mask_;
    slots_[at] = Slot{key, body};
  }
  dense_.clear();
  i64 low = INT64_MAX, high = INT64_MIN;
  u32 integers = 0;
  for (u32 i = from; i < length; i++) {
    if (!cells[i].is(T_INTEGER)) continue;
    low = std::min(low, i64(cells[i].int_value()));
    high = std::max(high, i64(cells[i].int_value()));
    integers++;
  }
  if (!integers || high - low >= kDenseMost || u64(high - low) >= 4ull * integers) return;
  low_ = low;
  dense_.assign(size_t(high - low + 1), i32(kSwitchNoMatch));
  Cell v;
  for (i64 k = low; k <= high; k++) {
    set_integer(&v, i32(k));
    dense_[size_t(k - low)] = i32(hashed(key_of(v)));
  }
}

namespace {

// The tables of the cases blocks switch met last, picked by the node. A
// block met once is searched (cases made afresh for one run pay no table),
// one met again gets its table.
struct Cached {
  mem::Node node = 0;
  mem::Stamp stamp = 0;
  u32 index = 0;
  bool built = false;
  CaseTable table;
};
constexpr u32 kTableBits = 6;
Cached g_tables[1u << kTableBits];

i64 cached_find(const Cell& value, const Cell& cases) {
  if (cases.series_index() < 0) return kSwitchSearch;
  const mem::Node node = cases.series_node();
  const mem::Stamp stamp = mem::series_of(node)->stamp;
  const u32 index = u32(cases.series_index());
  Cached& c = g_tables[(node * 0x9E3779B1u) >> (32 - kTableBits)];
  if (c.node != node || c.stamp != stamp || c.index != index) {
    c.node = node;
    c.stamp = stamp;
    c.index = index;
    c.built = false;
    return kSwitchSearch;
  }
  if (!c.built) {
    c.table.build(node, index);
    c.built = true;
  }
  return c.table.find(value);
}

}  // namespace

bool switch_body(const Cell& value, const Cell& cases, Cell* body, u32* at) {
  const i64 found = cached_find(value, cases);
  if (found == kSwitchNoMatch) return false;
  if (found >= 0) {
    *body = mem::series_of(cases.series_node())->cells()[found];
    if (at) *at = u32(found);
    return true;
  }
  const u32 len = mem::series_of(cases.series_node())->length();
  for (u32 i = u32(cases.series_index()); i < len; i++) {
    const Cell c = mem::series_of(cases.series_node())->cells()[i];
    if (c.type() != value.type() || !actions::compare(&c, &value, actions::kEqual)) continue;
    for (u32 j = i + 1; j < len; j++) {
      const Cell b = mem::series_of(cases.series_node())->cells()[j];
      if (b.is(T_BLOCK)) {
        *body = b;
        if (at) *at = j;
        return true;
      }
    }
    return false;
  }
  return false;
}

}  // namespace zot::interp
