// Bodies of one text compiled again and again (a function made in a loop
// from one literal body): from the third on, the form is a copy of the
// one kept, which must be the form a compile of that block makes, its
// block, stamp and checks its own; a word that holds something else now
// compiles anew.

#include <gtest/gtest.h>

#include <string>

#include "interpreter/compiled_form.h"
#include "runtime/rooted.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

namespace cf = interp::compiled;

struct CompiledKeptBodiesTest : ::testing::Test {
  void SetUp() override {
    test::ensure_runtime();
    // Bodies are kept once a program has compiled a few hundred blocks.
    Rooted warm = test::load("1 + 2");
    for (int i = 0; i < 600; i++) cf::free_form(cf::compile(warm, 0));
  }
};

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// Form f's dump as the form of block `to` would read (its block's node and
// stamp in place of those of block `from`).
std::string dump_as(const cf::Form& f, const Cell& from, const Cell& to) {
  std::string d = cf::dump(f);
  const u32 fn = from.series_node(), tn = to.series_node();
  replace_all(d, "gStamp a " + std::to_string(fn) + " b " + std::to_string(cf::stamp_of(fn)),
              "gStamp a " + std::to_string(tn) + " b " + std::to_string(cf::stamp_of(tn)));
  replace_all(d, "block 0: node " + std::to_string(fn) + " ", "block 0: node " + std::to_string(tn) + " ");
  return d;
}

TEST_F(CompiledKeptBodiesTest, ACopyIsTheFormItsBlockCompilesTo) {
  test::run("kx: 5 ky: 2.5");
  const char* const codes[] = {
      "kx + 1", "1 + kx * 2", "kx", "kx - 1 kx * ky", "kx < 3", "ky * 2 + kx - 1", "#\"a\" kx + 0",
  };
  for (const char* code : codes) {
    Rooted a = test::load(code), b = test::load(code);
    cf::Form* fa = cf::compile(a, 0);
    cf::Form* fb = cf::compile(b, 0);
    ASSERT_NE(fa, nullptr) << code;
    ASSERT_NE(fb, nullptr) << code;
    EXPECT_EQ(dump_as(*fa, a, b), cf::dump(*fb)) << code;
    for (int round = 0; round < 3; round++) {
      Rooted c = test::load(code);
      cf::Form* fc = cf::compile(c, 0);
      ASSERT_NE(fc, nullptr) << code;
      EXPECT_EQ(dump_as(*fb, b, c), cf::dump(*fc)) << code << ", copy " << round;
      EXPECT_EQ(fc->blocks[0].node, c.series_node()) << code;
      EXPECT_EQ(fc->blocks[0].stamp, cf::stamp_of(c.series_node())) << code;
      EXPECT_EQ(fc->block_bits, cf::block_bit(c.series_node())) << code;
      EXPECT_EQ(fc->blocks[0].cell.series_node(), c.series_node()) << code;
      cf::free_form(fc);
    }
    cf::free_form(fa);
    cf::free_form(fb);
  }
}

// The same text whose word holds a function now is read as a call of it,
// not as the kept form's read of a value.
TEST_F(CompiledKeptBodiesTest, AWordHoldingOtherwiseNowCompilesAnew) {
  test::run("kz: 7");
  const char* const code = "kz + 1";
  cf::Form* forms[3];
  for (cf::Form*& f : forms) {
    Rooted b = test::load(code);
    f = cf::compile(b, 0);
    ASSERT_NE(f, nullptr);
  }
  const auto reads_kz = [](const cf::Form& f) {
    for (const cf::Node& n : f.nodes)
      if (n.op == cf::kGlobal && is_any_word(n.cell.type())) return true;
    return false;
  };
  EXPECT_TRUE(reads_kz(*forms[2]));
  test::run("kz: func [] [40]");
  Rooted now = test::load(code);
  cf::Form* anew = cf::compile(now, 0);
  ASSERT_NE(anew, nullptr);
  EXPECT_FALSE(reads_kz(*anew));
  for (cf::Form* f : forms) cf::free_form(f);
  cf::free_form(anew);
  EXPECT_EQ(test::run("kz: 7 f: func [] [kz + 1] repeat i 5 [f] kz: func [] [40] g: func [] [kz + 1] repeat i 5 [g] g"),
            "41");
}

}  // namespace
}  // namespace zot
