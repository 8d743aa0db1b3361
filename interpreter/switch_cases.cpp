#include "interpreter/switch_cases.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "runtime/actions.h"
#include "runtime/memory.h"
#include "runtime/symbol.h"

namespace zot::interp {

namespace {

constexpr u32 kNone = ~0u;

// One cases block's table. Its key is the block's node, stamp and index: a
// write to the block moves its stamp, and a node used again never shows a
// stamp its earlier series had, so a table never outlives its cases.
struct Table {
  mem::Node node = 0;
  mem::Stamp stamp = 0;
  u32 index = 0;
  bool built = false;  // a block met once is searched: one met again gets its table
  // Integers: a dense table from min when they lie close, else sorted pairs.
  i32 min = 0;
  std::vector<u32> dense;
  std::vector<std::pair<i32, u32>> ints;
  // Words by their symbol in any case, sorted.
  std::vector<std::pair<u32, u32>> words;
};

constexpr u32 kTableBits = 6;
Table g_tables[1u << kTableBits];

template <typename K>
u32 sorted_find(const std::vector<std::pair<K, u32>>& v, K key) {
  const auto it = std::lower_bound(v.begin(), v.end(), key, [](const auto& e, K k) { return e.first < k; });
  return it != v.end() && it->first == key ? it->second : kNone;
}

// Each integer and word among the cases, its first position kept.
void build(Table& t, const Cell* cells, u32 from, u32 length) {
  t.dense.clear();
  t.ints.clear();
  t.words.clear();
  for (u32 i = from; i < length; i++) {
    if (cells[i].is(T_INTEGER)) t.ints.emplace_back(cells[i].int_value(), i);
    else if (cells[i].is(T_WORD)) t.words.emplace_back(symbol::resolve(cells[i].word_symbol()), i);
  }
  // Stable: of equal keys the first position stays first, and is kept.
  const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  const auto same_key = [](const auto& a, const auto& b) { return a.first == b.first; };
  std::stable_sort(t.ints.begin(), t.ints.end(), by_key);
  t.ints.erase(std::unique(t.ints.begin(), t.ints.end(), same_key), t.ints.end());
  std::stable_sort(t.words.begin(), t.words.end(), by_key);
  t.words.erase(std::unique(t.words.begin(), t.words.end(), same_key), t.words.end());
  if (!t.ints.empty()) {
    const i64 span = i64(t.ints.back().first) - t.ints.front().first + 1;
    if (span <= i64(t.ints.size()) * 2 + 16) {
      t.min = t.ints.front().first;
      t.dense.assign(size_t(span), kNone);
      for (const auto& [key, at] : t.ints) t.dense[size_t(i64(key) - t.min)] = at;
    }
  }
  t.built = true;
}

}  // namespace

i64 switch_case(const Cell& value, const Cell& cases) {
  const u32 type = value.type();
  if (type != T_INTEGER && type != T_WORD) return kSwitchSearch;
  if (cases.series_index() < 0) return kSwitchSearch;
  const mem::Node node = cases.series_node();
  const mem::Series* s = mem::series_of(node);
  const u32 index = u32(cases.series_index());
  Table& t = g_tables[(node * 0x9E3779B1u) >> (32 - kTableBits)];
  if (t.node != node || t.stamp != s->stamp || t.index != index) {
    t.node = node;
    t.stamp = s->stamp;
    t.index = index;
    t.built = false;
    return kSwitchSearch;
  }
  if (!t.built) build(t, s->cells(), index, s->length());
  u32 at;
  if (type == T_INTEGER) {
    const i32 v = value.int_value();
    if (!t.dense.empty()) {
      const i64 k = i64(v) - t.min;
      at = k >= 0 && k < i64(t.dense.size()) ? t.dense[size_t(k)] : kNone;
    } else {
      at = sorted_find(t.ints, v);
    }
  } else {
    at = sorted_find(t.words, symbol::resolve(value.word_symbol()));
  }
  return at == kNone ? kSwitchNoMatch : i64(at);
}

bool switch_body(const Cell& value, const Cell& cases, Cell* body, u32* at) {
  const u32 len = mem::series_of(cases.series_node())->length();
  const i64 found = switch_case(value, cases);
  if (found == kSwitchNoMatch) return false;
  for (u32 i = found >= 0 ? u32(found) : u32(cases.series_index()); i < len; i++) {
    const Cell c = mem::series_of(cases.series_node())->cells()[i];
    // The table's case is equal to the value: no comparison.
    if (i != found && (c.type() != value.type() || !actions::compare(&c, &value, actions::kEqual))) continue;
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
