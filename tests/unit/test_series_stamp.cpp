// Series stamps: every writer of a block's cells moves the block's stamp on;
// reads (running it included) leave it; moving its buffer keeps it; a node
// used again never shows a stamp that its earlier series had.

#include <gtest/gtest.h>
#include <set>

#include <string>
#include <vector>

#include "boot/zotbin.h"
#include "datatypes/block.h"
#include "interpreter/eval.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/rooted.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

using mem::Node;

struct SeriesStampTest : ::testing::Test {
  void SetUp() override { test::ensure_runtime(); }
};

// The stamp of the series the source evaluates to.
mem::Stamp stamp_of(const std::string& target) {
  mem::Stamp stamp = 0;
  int code = test::error_code_of([&] {
    test::CollectingOn on;
    Rooted code = test::load(target);
    Cell v = interp::do_block(&code);
    EXPECT_TRUE(is_any_series(v.type())) << target;
    stamp = mem::series_of(v.series_node())->stamp;
  });
  EXPECT_EQ(code, -1) << target;
  return stamp;
}

struct Case {
  const char* setup;   // makes the block (or its holder) anew
  const char* action;  // the code under test
  const char* target;  // the series watched
};

constexpr const char* kB = "b: [3 1 2 x 4 \"s\" [n] 5]";

// What the action answers (an error fails the case: it must do its work).
void run_case(const Case& c, bool writes) {
  SCOPED_TRACE(std::string(c.setup) + " | " + c.action);
  ASSERT_EQ(test::run(c.setup).rfind("error", 0), std::string::npos);
  const mem::Stamp before = stamp_of(c.target);
  const std::string r = test::run(c.action);
  EXPECT_EQ(r.rfind("error", 0), std::string::npos) << r;
  const mem::Stamp after = stamp_of(c.target);
  if (writes)
    EXPECT_NE(after, before) << "a write left the stamp";
  else
    EXPECT_EQ(after, before) << "a read moved the stamp";
}

TEST_F(SeriesStampTest, EveryWriterMovesTheStamp) {
  const Case cases[] = {
      {kB, "append b 9", "b"},
      {kB, "append/only b [9]", "b"},
      {kB, "append/part b [9 8 7] 2", "b"},
      {kB, "insert b 0", "b"},
      {kB, "insert/dup at b 3 'y 2", "b"},
      {kB, "change b 7", "b"},
      {kB, "change/part b [a b] 2", "b"},
      {kB, "poke b 2 'z", "b"},
      {kB, "remove b", "b"},
      {kB, "remove/part at b 2 2", "b"},
      {kB, "clear at b 3", "b"},
      {kB, "take b", "b"},
      {kB, "take/last b", "b"},
      {kB, "take/part b 2", "b"},
      {kB, "reverse b", "b"},
      {"b: [3 1 2]", "sort b", "b"},
      {"b: [3 1 2]", "sort/compare b func [x y] [x > y]", "b"},
      {kB, "swap b next b", "b"},
      {kB, "swap [9] b", "b"},
      {kB, "random b", "b"},
      {"b: reduce [1 none 2 none]", "trim b", "b"},
      {kB, "move b tail b", "b"},
      {kB, "move [9] b", "b"},
      {kB, "move b [9]", "b"},  // the origin loses the value
      {kB, "put b 'x 6", "b"},
      {kB, "b/1: 10", "b"},
      {kB, "b/x: 6", "b"},
      {"b: [1x2 3]", "b/1/x: 5", "b"},  // a scalar set where the block holds it
      {"b: [1 [2 3]]", "b/2/1: 5", "second b"},
      {kB, "replace b 3 4", "b"},
      {kB, "alter b 'q", "b"},
      {"b: [x y]", "bind b make object! [x: 1]", "b"},
      {"b: [x: 1]", "make object! b", "b"},  // the spec is bound in place
      {kB, "new-line b true", "b"},
      {kB, "remove-each v b [integer? v]", "b"},
      {kB, "parse b [remove skip to end]", "b"},
      {kB, "reduce/into [1 + 1] b", "b"},
      {kB, "compose/into [(1 + 1)] b", "b"},
      {kB, "collect/into [keep 1] b", "b"},
      {kB, "load/into \"q r\" b", "b"},
      {kB, "transcode/into \"q r\" b", "b"},
      {"f: func [] [1] b: body-of :f", "append b 2", "b"},
      {"b: first [(1 + 2)]", "append b 3", "b"},
      {"b: 'x/y", "append b 'z", "b"},
      {"b: make hash! [a 1 c 2]", "put b 'a 5", "b"},
      {"b: make hash! [a 1 c 2]", "remove b", "b"},
  };
  for (const Case& c : cases) run_case(c, true);
}

TEST_F(SeriesStampTest, ReadsLeaveTheStamp) {
  const Case cases[] = {
      {kB, "pick b 1", "b"},
      {kB, "first b", "b"},
      {kB, "find b 2", "b"},
      {kB, "select b 'x", "b"},
      {kB, "copy b", "b"},
      {kB, "copy/deep b", "b"},
      {kB, "mold b", "b"},
      {kB, "form b", "b"},
      {kB, "length? b", "b"},
      {kB, "index? next b", "b"},
      {kB, "b/1", "b"},
      {kB, "b/x", "b"},
      {kB, "foreach v b [v]", "b"},
      {kB, "parse b [some skip]", "b"},
      {kB, "equal? b copy b", "b"},
      {"b: [1x2 3]", "b/1/x", "b"},
      {"b: [1 + 2]", "do b", "b"},
      // A set-word caches its index in the code: no new version for that.
      {"b: [sx: 1 + 2 sy: sx * 2]", "do b do b", "b"},
      {"b: [o/a: 1 + o/a]", "o: make object! [a: 1] do b do b", "b"},
      {"b: [i: 0 loop 3 [i: i + 1]]", "do b", "b"},
      {"f: func [a] [a + 1] b: body-of :f", "f 1 f 2", "b"},
  };
  for (const Case& c : cases) run_case(c, false);
}

// zotbin::decode appends to a block it is given in place.
TEST_F(SeriesStampTest, DecodingIntoABlockMovesItsStamp) {
  Rooted value;
  set_integer(&value.cell, 42);  // a scalar record: written straight at the tail
  Rooted bin;
  ASSERT_EQ(test::error_code_of([&] { zotbin::encode(&value.cell, true, &bin.cell); }), -1);
  const mem::Series* s = mem::series_of(bin.cell.series_node());
  std::vector<u8> bytes(s->head_ptr(), s->head_ptr() + s->length());
  Rooted target;
  block::make_at(&target.cell, 4);
  const mem::Stamp before = mem::series_of(target.cell.series_node())->stamp;
  ASSERT_EQ(test::error_code_of([&] { zotbin::decode(bytes.data(), bytes.size(), &target.cell); }), -1);
  EXPECT_EQ(mem::series_of(target.cell.series_node())->length(), 1u);
  EXPECT_NE(mem::series_of(target.cell.series_node())->stamp, before);
}

// Growing a buffer and compacting frames move the data, not its version.
TEST_F(SeriesStampTest, MovesKeepTheStamp) {
  const bool saved = mem::g_move_every_buffer;
  RootedNode n(mem::alloc_cells(1));
  auto stamp = [&] { return mem::series_of(n)->stamp; };
  const mem::Stamp s = stamp();
  mem::expand_series(mem::series_of(n), 4096);
  EXPECT_EQ(stamp(), s) << "grown";
  mem::expand_series(mem::series_of(n), 3u << 20);
  EXPECT_EQ(stamp(), s) << "grown into a big buffer";
  mem::expand_series(mem::series_of(n), 6u << 20);
  EXPECT_EQ(stamp(), s) << "a big buffer grown in place";
  RootedNode small(mem::alloc_bytes(64));
  const mem::Stamp t = mem::series_of(small)->stamp;
  for (bool move_all : {false, true}) {
    mem::g_move_every_buffer = move_all;
    for (int i = 0; i < 100; i++) mem::alloc_bytes(2000);  // garbage below it
    collector::collect();
    EXPECT_EQ(mem::series_of(small)->stamp, t) << "compacted, move_all " << move_all;
    EXPECT_EQ(stamp(), s) << "collected, move_all " << move_all;
  }
  mem::g_move_every_buffer = saved;
  mem::alloc_tail_cell(n);
  EXPECT_NE(stamp(), s) << "a write";
}

// A series written far more often than series are made dies; its node, used
// again, must not come back at a stamp the dead series had (that pair could
// name a compiled form of the old contents), nor marked as the dead one was
// for the checks of compiled code.
TEST_F(SeriesStampTest, NodeUsedAgainShowsNoEarlierStamp) {
  const bool saved = mem::g_retire_nodes;
  mem::g_retire_nodes = false;
  collector::collect();
  const Node n = mem::alloc_cells(4);
  mem::guard_stamp(n);
  for (int i = 0; i < 100000; i++) mem::touch(n);
  const mem::Stamp old = mem::series_of(n)->stamp;
  collector::collect();  // nothing holds n
  ASSERT_FALSE(mem::node_in_use(n));
  bool reused = false;
  for (int i = 0; i < 200000 && !reused; i++) {
    const Node m = mem::alloc_cells(1);
    ASSERT_GT(mem::series_of(m)->stamp, old) << "allocation " << i;
    reused = m == n;
    if (reused) {
      EXPECT_FALSE(mem::series_of(m)->flags & mem::kGuarded) << "the new series took the old one's mark";
    }
  }
  EXPECT_TRUE(reused) << "the node came back";
  mem::g_retire_nodes = saved;
  collector::collect();
}

// The same among many dead buffers side by side, the written one first,
// inside or last of them, whether the collection slides the frames or moves
// every buffer: no node of them comes back at a stamp any of them had.
TEST_F(SeriesStampTest, NodesOfADeadStretchUsedAgainShowNoEarlierStamp) {
  const bool saved_retire = mem::g_retire_nodes;
  const bool saved_move = mem::g_move_every_buffer;
  mem::g_retire_nodes = false;
  for (bool move_all : {false, true}) {
    for (int written : {0, 3, 6}) {
      mem::g_move_every_buffer = move_all;
      collector::collect();
      std::vector<Node> dead;
      for (int i = 0; i < 7; i++) dead.push_back(mem::alloc_cells(2));
      for (int i = 0; i < 50000; i++) mem::touch(dead[written]);
      const mem::Stamp old = mem::series_of(dead[written])->stamp;
      collector::collect();  // nothing holds them
      for (Node n : dead) ASSERT_FALSE(mem::node_in_use(n)) << "move_all " << move_all << ", written " << written;
      std::set<Node> back;
      for (int i = 0; i < 200000 && back.size() < dead.size(); i++) {
        const Node m = mem::alloc_cells(1);
        ASSERT_GT(mem::series_of(m)->stamp, old) << "move_all " << move_all << ", written " << written;
        for (Node n : dead)
          if (m == n) back.insert(m);
      }
      EXPECT_EQ(back.size(), dead.size()) << "move_all " << move_all << ", written " << written;
    }
  }
  mem::g_move_every_buffer = saved_move;
  mem::g_retire_nodes = saved_retire;
  collector::collect();
}

// The checks of compiled code rely on the stamps of the blocks it was made
// from, which are marked so: a change of such a stamp, and a collection,
// start a new code epoch; a write of any other series does not, a move
// keeps the mark, a copy does not take it.
TEST_F(SeriesStampTest, ChangesOfGuardedStampsStartANewCodeEpoch) {
  RootedNode n(mem::alloc_cells(4));
  RootedNode other(mem::alloc_cells(4));
  mem::guard_stamp(n);
  mem::Epoch epoch = mem::g_code_epoch;
  const auto moved = [&](const char* what) {
    const bool changed = mem::g_code_epoch != epoch;
    epoch = mem::g_code_epoch;
    return ::testing::AssertionResult(changed) << what;
  };
  mem::touch(other);
  mem::alloc_tail_cell(other);
  EXPECT_FALSE(moved("another series written"));
  mem::touch(n);
  EXPECT_TRUE(moved("touched"));
  mem::alloc_tail_cell(n);
  EXPECT_TRUE(moved("a cell appended"));
  mem::set_stamp(mem::series_of(n), mem::series_of(n)->stamp + 5);
  EXPECT_TRUE(moved("a stamp set"));
  mem::expand_series(mem::series_of(n), 4096);
  EXPECT_FALSE(moved("grown"));
  mem::touch(n);
  EXPECT_TRUE(moved("touched once grown"));
  RootedNode copy(mem::copy_series(mem::series_of(n)));
  EXPECT_FALSE(mem::series_of(copy)->flags & mem::kGuarded);
  mem::touch(copy);
  EXPECT_FALSE(moved("a copy written"));
  for (bool move_all : {false, true}) {
    const bool saved = mem::g_move_every_buffer;
    mem::g_move_every_buffer = move_all;
    for (int i = 0; i < 100; i++) mem::alloc_bytes(2000);  // garbage below it
    collector::collect();
    mem::g_move_every_buffer = saved;
    EXPECT_TRUE(moved("collected"));
    EXPECT_TRUE(mem::series_of(n)->flags & mem::kGuarded) << "kept by the collection, move_all " << move_all;
    mem::touch(n);
    EXPECT_TRUE(moved("touched once collected"));
  }
}

// Code compiled with a check of a paren's stamp marks the paren's series.
TEST_F(SeriesStampTest, CompiledCodeMarksTheBlocksItsChecksRelyOn) {
  ASSERT_EQ(test::run("n: 2 guarded-code: [n + (n * 3)] loop 20 [do guarded-code]"), "8");
  u32 flags = 0;
  EXPECT_EQ(test::error_code_of([&] {
              Rooted code = test::load("third guarded-code");
              const Cell v = interp::do_block(&code);
              ASSERT_TRUE(v.is(T_PAREN));
              flags = mem::series_of(v.series_node())->flags;
            }),
            -1);
  EXPECT_TRUE(flags & mem::kGuarded);
}

}  // namespace
}  // namespace zot
