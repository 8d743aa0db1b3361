// The cases of `switch`, found by a table instead of a search. A table is
// made from a cases block as it is at one version (its node, stamp and
// index): the integers, chars and words (of each word type) among the
// cases, each keyed by its type and what equality compares (an integer's
// or char's value, a word's symbol in any case), to the position of the
// block after its first case. A case matches as switch compares (same
// type, equal), the first one of a value winning, so the table gives what
// the search gives. Values of other types (strings, floats, blocks...) are
// searched.
#pragma once

#include <vector>

#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/symbol.h"

namespace zot::interp {

// What the cases select for a value: kSwitchSearch when the table keys no
// value of its type (the caller searches), kSwitchNoMatch when no case
// matches or no block follows the one that does, else the position in the
// cases' series of the block to run.
constexpr i64 kSwitchSearch = -2;
constexpr i64 kSwitchNoMatch = -1;

class CaseTable {
 public:
  // The version it was made from: the caller checks the cases against it.
  mem::Node node = 0;
  mem::Stamp stamp = 0;
  u32 index = 0;

  // Made from the cases' series as it is now, from index on.
  void build(mem::Node cases, u32 from);

  bool made_from(const Cell& cases) const {
    return cases.series_node() == node && u32(cases.series_index()) == index &&
           mem::series_of(node)->stamp == stamp;
  }

  ZOT_INLINE i64 find(const Cell& value) const {
    // Integers of a short range, the commonest cases, by their place in it.
    if (value.type() == T_INTEGER && ZOT_LIKELY(!dense_.empty())) {
      const u64 k = u64(i64(value.int_value()) - low_);
      return k < dense_.size() ? dense_[k] : kSwitchNoMatch;
    }
    if (!keyed(value.type())) return kSwitchSearch;
    return hashed(key_of(value));
  }

 private:
  static constexpr u64 kKeyed = 1ull << T_INTEGER | 1ull << T_CHAR | 1ull << T_WORD | 1ull << T_SET_WORD |
                                1ull << T_LIT_WORD | 1ull << T_GET_WORD | 1ull << T_REFINEMENT | 1ull << T_ISSUE;
  static_assert(T_ISSUE < 64 && T_INTEGER < 64 && T_CHAR < 64);
  ZOT_INLINE static bool keyed(u32 type) { return type < 64 && ((kKeyed >> type) & 1); }
  // The type above, what equality compares below: never 0 (type 0 is no value).
  ZOT_INLINE static u64 key_of(const Cell& v) {
    const u32 type = v.type();
    const u32 what = type == T_INTEGER || type == T_CHAR ? u32(v.int_value()) : symbol::resolve(v.word_symbol());
    return u64(type) << 32 | what;
  }
  ZOT_INLINE u32 slot_of(u64 key) const { return u32((key * 0x9E3779B97F4A7C15ull) >> shift_); }
  // The body a key selects in the hashed slots, or kSwitchNoMatch.
  ZOT_INLINE i64 hashed(u64 key) const {
    for (u32 i = slot_of(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.key == key) return i64(s.body);
      if (!s.key) return kSwitchNoMatch;
    }
  }

  // Open addressing, at most half full: a key of 0 is an empty slot.
  struct Slot {
    u64 key;
    u32 body;
  };
  std::vector<Slot> slots_;
  u32 mask_ = 0, shift_ = 63;
  // When the integer cases span a range of at most kDenseMost values and
  // at most four times their count: the position of each value's block
  // from the lowest on (kSwitchNoMatch for a value no case has), so that
  // an integer is found with no hash.
  static constexpr i64 kDenseMost = 256;
  std::vector<i32> dense_;
  i64 low_ = 0;
};

// The block the cases select for the value, as switch selects it: the first
// block after the first case of the value's type equal to it (found by a
// table where one serves). False when no case matches, or no block follows.
// at (when given): the block's position in the cases' series.
bool switch_body(const Cell& value, const Cell& cases, Cell* body, u32* at = nullptr);

}  // namespace zot::interp
