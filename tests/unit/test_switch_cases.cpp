// The table of switch's cases answers every value as a search of the cases
// from their start does: the first case of the value's type equal to it,
// then the first block after that case.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/switch_cases.h"
#include "runtime/actions.h"
#include "runtime/memory.h"
#include "runtime/rooted.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

struct SwitchCasesTest : ::testing::Test {
  void SetUp() override { test::ensure_runtime(); }
};

const Cell* cells_of(const Cell& b) { return mem::series_of(b.series_node())->cells() + b.series_index(); }
u32 length_of(const Cell& b) { return mem::series_of(b.series_node())->length() - u32(b.series_index()); }

// The search: the position of the block switch runs for the value, or -1.
i64 searched(const Cell& value, const Cell& cases) {
  const Cell* c = mem::series_of(cases.series_node())->cells();
  const u32 len = mem::series_of(cases.series_node())->length();
  for (u32 i = u32(cases.series_index()); i < len; i++) {
    if (c[i].type() != value.type() || !actions::compare(&c[i], &value, actions::kEqual)) continue;
    for (u32 j = i + 1; j < len; j++)
      if (c[j].is(T_BLOCK)) return j;
    return -1;
  }
  return -1;
}

TEST_F(SwitchCasesTest, TableAnswersAsTheSearch) {
  // Cases of each kind the table keys and of some it does not, repeated
  // in other spellings, with cases that share a block, cases with no block
  // after them, and numbers far apart (so that slots collide).
  const Cell all = test::load(
      "[1 [a] -1 [b] 2 3 [c] 1 [d] 2147483647 [e] -2147483648 [f] 65 [g] 1024 4096 65536 [h]"
      " #\"A\" [i] #\"a\" [j] #\"A\" [k] alpha [l] ALPHA [m] Alpha: [n] 'alpha [o] :alpha [p] /alpha [q]"
      " #alpha [r] beta gamma [s] \"text\" [t] 1.0 [u] [1] [v] delta 7 #\"z\" epsilon:]"
      " [1 -1 2 3 4 0 2147483647 -2147483648 65 1024 4096 65536 8 #\"A\" #\"a\" #\"B\" #\"z\" alpha ALPHA"
      " alpha: 'Alpha :ALPHA /alpha #ALPHA beta GAMMA delta epsilon epsilon: zeta \"text\" 1.0 [1] none]");
  const Cell whole = cells_of(all)[0];
  const Cell probes = cells_of(all)[1];
  for (u32 from = 0; from < length_of(whole); from += 5) {
    Cell cases = whole;
    cases.set_series_index(cases.series_index() + i32(from));
    interp::CaseTable table;
    table.build(cases.series_node(), u32(cases.series_index()));
    for (u32 p = 0; p < length_of(probes); p++) {
      const Cell& v = cells_of(probes)[p];
      const i64 found = table.find(v);
      const u32 t = v.type();
      const bool keyed = t == T_INTEGER || t == T_CHAR || is_any_word(t);
      SCOPED_TRACE("from " + std::to_string(from) + ": " + test::mold(v));
      if (!keyed) {
        EXPECT_EQ(found, interp::kSwitchSearch);
        continue;
      }
      EXPECT_EQ(found, searched(v, cases) < 0 ? interp::kSwitchNoMatch : searched(v, cases));
      Cell body;
      u32 at = 0;
      const bool hit = interp::switch_body(v, cases, &body, &at);
      EXPECT_EQ(hit ? i64(at) : -1, searched(v, cases));
    }
  }
}

TEST_F(SwitchCasesTest, CloseIntegersAnswerAsTheSearch) {
  // Integer cases close together (found by their place in their range),
  // with a repeated case, cases sharing a block, a gap, a case with no
  // block after it, and cases of other types among them; probed below,
  // inside and above their range and with other types of equal value.
  const char* const tables[] = {
      "[3 [a] 1 2 [b] 3 [c] -2 [d] 6]",
      "[0 [a] 1 [b] 2 [c] 3 [d] 4 [e] 5 [f] 6 [g] 7 [h]]",
      "[10 [a] #\"^K\" [b] 12 x [c] 11 1.0 [d] 14 [e]]",
      "[-2147483648 [a] -2147483647 [b] -2147483646]",
      "[2147483645 [a] 2147483647 [b]]",
  };
  // (Held for the collector: molding a probe may collect.)
  Rooted loaded = test::load(
      "[-2147483648 -2147483647 -2147483646 -3 -2 -1 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"
      " 2147483645 2147483646 2147483647 #\"^K\" x]");
  const Cell probes = cells_of(loaded)[0];
  for (const char* text : tables) {
    Rooted held = test::load(text);
    const Cell cases = cells_of(held)[0];
    interp::CaseTable table;
    table.build(cases.series_node(), u32(cases.series_index()));
    for (u32 p = 0; p < length_of(probes); p++) {
      const Cell v = cells_of(probes)[p];
      SCOPED_TRACE(std::string(text) + ": " + test::mold(v));
      const i64 s = searched(v, cases);
      EXPECT_EQ(table.find(v), s < 0 ? interp::kSwitchNoMatch : s);
    }
  }
}

}  // namespace
}  // namespace zot
