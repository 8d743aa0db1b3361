#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "runtime/collector.h"
#include "runtime/heap.h"
#include "runtime/rooted.h"
#include "runtime/services.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

using mem::Node;
using mem::Series;

struct MemoryTest : ::testing::Test {
  void SetUp() override { test::ensure_runtime(); }
};

// Appends `count` elements of `unit` bytes, each filled with its index, and
// checks every element after each growth.
TEST_F(MemoryTest, SeriesGrowAndKeepDataAtEveryWidth) {
  for (u32 unit : {1u, 2u, 4u, 8u, 16u}) {
    SCOPED_TRACE(unit);
    Node n = mem::alloc_units(0, unit);
    EXPECT_EQ(mem::series_of(n)->size, 16u);
    EXPECT_EQ(mem::series_of(n)->length(), 0u);
    for (u32 i = 0; i < 3000; i++) {
      u8* at = mem::alloc_tail_bytes(n, unit);
      std::memset(at, int(i & 0xFF), unit);
    }
    Series* s = mem::series_of(n);
    EXPECT_EQ(s->unit(), unit);
    ASSERT_EQ(s->length(), 3000u);
    EXPECT_EQ(s->node, n);
    for (u32 i = 0; i < 3000; i++) ASSERT_EQ(s->head_ptr()[i * unit + unit - 1], u8(i & 0xFF));
  }
}

TEST_F(MemoryTest, ZeroCountsGiveSixteenBytes) {
  EXPECT_EQ(mem::series_of(mem::alloc_bytes(0))->size, 16u);
  EXPECT_EQ(mem::series_of(mem::alloc_units(0, 2))->size, 16u);
  EXPECT_EQ(mem::series_of(mem::alloc_units(0, 4))->size, 16u);
  EXPECT_EQ(mem::series_of(mem::alloc_bytes(17))->size, 32u);
}

TEST_F(MemoryTest, BigBufferThreshold) {
  struct Case {
    u32 bytes;
    bool big;
  };
  const Case cases[] = {
      // Big when the data and the header fill a largest frame.
      {(2u << 20) - mem::kSeriesHeader, true},
      {(2u << 20) - mem::kSeriesHeader - 16, false},
      {(2u << 20) - mem::kSeriesHeader - 24, false},
      {3u << 20, true},
      {1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Series* s = mem::series_of(mem::alloc_bytes(c.bytes));
    EXPECT_EQ(mem::is_big(s), c.big);
    EXPECT_GE(s->size, c.bytes);
  }
}

TEST_F(MemoryTest, LaterSeriesFramesAreTwoMegabytes) {
  // Fill past the first frame: new frames are 2 MiB and the size stays there.
  // Each is one huge page: the buffer that opens it lies on a 2 MiB boundary.
  u32 frames = mem::stats().series_frames;
  for (int i = 0; i < 12; i++) {
    const u32 before = mem::stats().series_frames;
    const bool largest = mem::stats().next_frame_size == (2u << 20);
    const Series* s = mem::series_of(mem::alloc_bytes(700 * 1024));
    if (largest && mem::stats().series_frames > before) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s) % (2u << 20), 0u) << i;
    }
  }
  EXPECT_GT(mem::stats().series_frames, frames);
  EXPECT_EQ(mem::stats().next_frame_size, 2u << 20);
}

TEST_F(MemoryTest, ExpandCopiesAndRetiresOldBuffer) {
  Node n = mem::alloc_bytes(16);
  mem::alloc_bytes(16);  // above it: it cannot grow where it is
  Series* s = mem::series_of(n);
  for (u32 i = 0; i < 16; i++) s->data()[i] = u8(i + 1);
  s->tail = 16;
  Series* t = mem::expand_series(s, 64);
  EXPECT_NE(s, t);
  EXPECT_EQ(mem::series_of(n), t);
  EXPECT_EQ(t->size, 64u);
  EXPECT_EQ(t->length(), 16u);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(t->data()[i], u8(i + 1));
  Series* f = mem::expand_series_filled(t, 128, 0xEE);
  EXPECT_EQ(f->data()[15], 16);
  EXPECT_EQ(f->data()[64], 0xEE);
  EXPECT_EQ(f->data()[127], 0xEE);
}

// A buffer that ends at the current frame's heap, its data from its start,
// grows where it is: the same header, node, stamp and data, no move counted,
// nothing allocated but the bytes it grew by. Any other moves, as does every
// buffer when growing in place is off (the stress build's default). What
// grew in place is swept and compacted as any buffer.
TEST_F(MemoryTest, GrowthAtTheFrameHeapStaysInPlace) {
  const bool saved = mem::g_grow_in_place;
  enum Above { kNothing, kBuffer, kFromMiddle };
  const struct {
    const char* what;
    Above above;
    u32 want;
    bool on;
    bool in_place;
  } cases[] = {
      {"last buffer, doubled", kNothing, 0, true, true},
      {"last buffer, to a size", kNothing, 1000, true, true},
      {"last buffer, to an odd size", kNothing, 1001, true, true},
      {"another buffer above", kBuffer, 0, true, false},
      {"head in the middle", kFromMiddle, 0, true, false},
      {"to a big buffer", kNothing, 2u << 20, true, false},
      {"growing in place off", kNothing, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mem::g_grow_in_place = c.on;
    RootedNode n(mem::alloc_series(64, 1, c.above == kFromMiddle ? -1 : 0));
    if (c.above == kBuffer) mem::alloc_bytes(16);
    Series* s = mem::series_of(n);
    std::memcpy(s->head_ptr(), "abcdefghijklmnopqrstuvwxyz", 26);
    s->tail = s->head + 26;
    const mem::Stamp stamp = s->stamp;
    const u32 moves = mem::g_moves;
    const u64 allocated = mem::allocated_bytes();
    Series* t = mem::expand_series(s, c.want);
    EXPECT_EQ(t == s, c.in_place);
    EXPECT_EQ(mem::series_of(n), t);
    EXPECT_EQ(t->node, Node(n));
    EXPECT_EQ(t->stamp, stamp);
    if (c.want < mem::kFirstSeriesFrame) EXPECT_EQ(t->size, c.want ? align_up(c.want, 16u) : 128u);
    else EXPECT_GE(t->size, c.want);
    EXPECT_EQ(t->head, 0u);
    EXPECT_EQ(t->flags & mem::kMiddleHead, 0u);
    ASSERT_EQ(t->length(), 26u);
    EXPECT_EQ(std::memcmp(t->head_ptr(), "abcdefghijklmnopqrstuvwxyz", 26), 0);
    if (c.in_place) {
      EXPECT_EQ(mem::g_moves, moves);
      EXPECT_EQ(mem::allocated_bytes() - allocated, u64(t->size - 64));
    } else {
      EXPECT_NE(mem::g_moves, moves);
    }
    // Filled past the old size, then swept and compacted with a dead buffer
    // below it: the data it grew into stays with it.
    std::memset(t->head_ptr() + 26, 'z', t->size - 26);
    t->tail = t->size;
    collector::collect();
    t = mem::series_of(n);
    EXPECT_EQ(std::memcmp(t->head_ptr(), "abcdefghijklmnopqrstuvwxyz", 26), 0);
    for (u32 i = 26; i < t->size; i++) ASSERT_EQ(t->head_ptr()[i], 'z') << i;
    // Appends go on from there, in place or not.
    for (u32 i = 0; i < 300; i++) *mem::alloc_tail_bytes(n, 1) = u8(i);
    t = mem::series_of(n);
    EXPECT_EQ(t->head_ptr()[25], 'z');
    for (u32 i = 0; i < 300; i++) ASSERT_EQ((t->tail_ptr() - 300)[i], u8(i)) << i;
  }
  mem::g_grow_in_place = saved;
}

// Placement flags belong to one buffer; a reallocation keeps the series'
// ownership (its node and owner stay), a copy is a new, unowned series.
TEST_F(MemoryTest, ReallocAndCopyFlags) {
  Node n = mem::alloc_heap_series(4, 1, 0);
  mem::set_series_flags(n, mem::kOwned | mem::kMiddleHead | 0x40);
  Series* s = mem::series_of(n);
  std::memcpy(s->data(), "abcd", 4);
  s->tail = 4;
  Node c = mem::copy_series(s);
  Series* cs = mem::series_of(c);
  EXPECT_EQ(cs->flags & (mem::kOwned | mem::kMiddleHead | mem::kHeapBuffer), 0u);
  EXPECT_EQ(cs->flags & 0x40, 0x40u);
  EXPECT_EQ(std::memcmp(cs->head_ptr(), "abcd", 4), 0);
  EXPECT_EQ(cs->length(), 4u);

  std::size_t blocks = runtime::heap_block_count();
  Series* r = mem::expand_series(mem::series_of(n), 64);
  EXPECT_EQ(r->flags & (mem::kMiddleHead | mem::kHeapBuffer | mem::kBig), 0u);
  EXPECT_EQ(r->flags & (mem::kOwned | 0x40), mem::kOwned | 0x40);
  EXPECT_EQ(std::memcmp(r->head_ptr(), "abcd", 4), 0);
  // The heap buffer it left went back to the heap.
  EXPECT_EQ(runtime::heap_block_count(), blocks - 1);
}

TEST_F(MemoryTest, FreedNodeIsReusedFirst) {
  bool saved = mem::g_retire_nodes;
  mem::g_retire_nodes = false;
  Node a = mem::alloc_bytes(8);
  Node b = mem::take_node();
  EXPECT_NE(a, b);
  EXPECT_NE(a, 0u);
  mem::free_node(b);
  EXPECT_FALSE(mem::node_in_use(b));
  Node c = mem::take_node();
  EXPECT_EQ(c, b);
  EXPECT_TRUE(mem::node_in_use(c));
  mem::free_node(c);
  mem::g_retire_nodes = saved;
}

TEST_F(MemoryTest, NodesSpillIntoNewFrames) {
  u32 frames = mem::stats().node_frames;
  std::vector<Node> nodes;
  for (u32 i = 0; i < mem::kNodesPerFrame * frames + 10; i++) nodes.push_back(mem::take_node());
  EXPECT_GT(mem::stats().node_frames, frames);
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(std::adjacent_find(nodes.begin(), nodes.end()), nodes.end());
  for (Node n : nodes) mem::free_node(n);
  // The first sweep keeps frames for as many nodes as it freed; one that
  // frees nothing lets them go down to the few, whatever ran before.
  mem::sweep_node_frames();
  mem::sweep_node_frames();
  EXPECT_LE(mem::stats().node_frames, frames + mem::kSpareNodeFrames);
  Node again = mem::take_node();
  EXPECT_TRUE(mem::node_in_use(again));
  mem::free_node(again);
}

// A sweep keeps as many emptied frames as the nodes it freed fill (the
// nodes to come, as many again), at least a few, and gives the rest back to
// the OS; the kept ones are taken before any new frame, and a sweep that
// freed nothing lets them go down to the few.
TEST_F(MemoryTest, SweepKeepsNodeFramesForAsManyNodesAsItFreed) {
  // (Where freed nodes are never handed out again, emptied frames all go.)
  const bool saved = mem::g_retire_nodes;
  mem::g_retire_nodes = false;
  mem::sweep_node_frames();
  mem::sweep_node_frames();
  const u32 frames = mem::stats().node_frames;
  std::vector<Node> nodes;
  auto take = [&](u32 count) {
    for (u32 i = 0; i < count; i++) nodes.push_back(mem::take_node());
  };
  auto free_all = [&] {
    for (Node n : nodes) mem::free_node(n);
    nodes.clear();
  };
  const u32 count = mem::kNodesPerFrame * (mem::kSpareNodeFrames + 4);
  take(count);
  EXPECT_GE(mem::stats().node_frames, mem::kSpareNodeFrames + 4);
  free_all();
  mem::sweep_node_frames();
  const u32 kept = mem::stats().node_frames;
  EXPECT_GE(kept, mem::kSpareNodeFrames + 4);
  const u64 takes = mem::stats().os_takes;
  take(count);
  EXPECT_EQ(mem::stats().node_frames, kept);
  EXPECT_EQ(mem::stats().os_takes, takes);
  free_all();
  mem::sweep_node_frames();
  mem::sweep_node_frames();
  EXPECT_LE(mem::stats().node_frames, frames + mem::kSpareNodeFrames);
  EXPECT_GE(mem::stats().node_frames, mem::kSpareNodeFrames);
  mem::g_retire_nodes = saved;
}

// Nodes of many frames, with dead ones among them: each still names its
// buffer after collections that move the buffers, and after the frames the
// collections emptied went back to the OS and new ones were taken.
TEST_F(MemoryTest, NodeLookupsAcrossFramesAndCollections) {
  collector::collect();
  const u32 frames = mem::stats().node_frames;
  constexpr u32 kCount = mem::kNodesPerFrame * 2 + 100;
  auto fill = [](Node holder, u32 count) {
    for (u32 i = 0; i < count; i++) {
      mem::alloc_tail_cell(holder);
      mem::alloc_bytes(8);  // dead at the next collection
      Node b = mem::alloc_bytes(8);
      std::memcpy(mem::series_of(b)->data(), &i, 4);
      mem::series_of(b)->tail = 4;
      make_cell(&mem::series_of(holder)->cells()[i], T_BINARY, 0, b, 0);
    }
  };
  auto check = [](Node holder, u32 count) {
    ASSERT_EQ(mem::series_of(holder)->length(), count);
    for (u32 i = 0; i < count; i++) {
      const Node b = mem::series_of(holder)->cells()[i].series_node();
      ASSERT_TRUE(mem::node_in_use(b)) << i;
      const Series* s = mem::series_of(b);
      ASSERT_EQ(s->node, b) << i;
      u32 v;
      std::memcpy(&v, s->data(), 4);
      ASSERT_EQ(v, i);
    }
  };
  {
    RootedNode holder(mem::alloc_cells(1));
    fill(holder, kCount);
    std::vector<u32> ids;
    for (u32 i = 0; i < kCount; i++) ids.push_back(mem::series_of(holder)->cells()[i].series_node() >> mem::kNodeSlotBits);
    std::sort(ids.begin(), ids.end());
    EXPECT_GE(std::unique(ids.begin(), ids.end()) - ids.begin(), 3);
    check(holder, kCount);
    for (bool move_all : {false, true}) {
      const bool saved = mem::g_move_every_buffer;
      mem::g_move_every_buffer = move_all;
      collector::collect();
      mem::g_move_every_buffer = saved;
      check(holder, kCount);
    }
  }
  collector::collect();
  EXPECT_LE(mem::stats().node_frames, frames + mem::kSpareNodeFrames + 1);
  RootedNode again(mem::alloc_cells(1));
  fill(again, kCount);
  collector::collect();
  check(again, kCount);
}

// The sweep's tests: nodes given back to their frames (not retired), no
// buffer moved, and no collection but those a test asks for, so the dead
// stay dead until then; the settings put back, and a collection, when the
// test ends, whichever way it ends.
struct SweepOnlyWhenAsked {
  bool retire = mem::g_retire_nodes;
  bool move = mem::g_move_every_buffer;
  bool enabled = collector::g_enabled;
  SweepOnlyWhenAsked() {
    mem::g_retire_nodes = false;
    mem::g_move_every_buffer = false;
    collector::collect();
    collector::g_enabled = false;
  }
  ~SweepOnlyWhenAsked() {
    collector::g_enabled = enabled;
    mem::g_move_every_buffer = move;
    mem::g_retire_nodes = retire;
    collector::collect();
  }
};

// A collection puts the node of every dead series back on the free list of
// its own frame, over several frames: the live series keep their nodes, the
// nodes in use drop by the dead ones, new series take freed nodes before any
// new frame, and a node taken again comes with a stamp above its dead
// series' one.
TEST_F(MemoryTest, SweepGivesDeadNodesBackToTheirFrames) {
  const SweepOnlyWhenAsked settings;
  constexpr u32 kCount = mem::kNodesPerFrame * 2 + 100;
  std::unordered_map<Node, mem::Stamp> dead;
  {
    RootedNode holder(mem::alloc_cells(kCount));
    for (u32 i = 0; i < kCount; i++) {
      const Node d = mem::alloc_bytes(8);
      // As if written many times: a stamp above every new buffer's.
      mem::series_of(d)->stamp += 4 * kCount;
      dead[d] = mem::series_of(d)->stamp;
      const Node b = mem::alloc_bytes(8);
      make_cell(mem::alloc_tail_cell(holder), T_BINARY, 0, b, 0);
    }
    const u32 used = mem::stats().nodes_used;
    collector::collect();
    EXPECT_EQ(mem::stats().nodes_used, used - kCount);
    for (const auto& entry : dead) ASSERT_FALSE(mem::node_in_use(entry.first)) << entry.first;
    for (u32 i = 0; i < kCount; i++) {
      const Node b = mem::series_of(holder)->cells()[i].series_node();
      ASSERT_TRUE(mem::node_in_use(b)) << i;
      ASSERT_EQ(mem::series_of(b)->node, b) << i;
    }
    const u32 frames = mem::stats().node_frames;
    u32 again = 0;
    for (u32 i = 0; i < kCount; i++) {
      const Node n = mem::alloc_bytes(8);
      auto it = dead.find(n);
      if (it == dead.end()) continue;
      again++;
      ASSERT_GT(mem::series_of(n)->stamp, it->second) << n;
    }
    EXPECT_EQ(mem::stats().node_frames, frames);
    EXPECT_GT(again, 0u);
  }
}

// A collection after a test made the dead series (keys of dead) and kept
// those whose nodes the cells of holder name: the nodes in use drop by the
// dead ones, none of which is in use after it, and every kept series still
// has its node, which names it.
template <class DeadNodes>
void collect_and_check_dead(Node holder, const DeadNodes& dead) {
  const u32 used = mem::stats().nodes_used;
  collector::collect();
  EXPECT_EQ(mem::stats().nodes_used, used - u32(dead.size()));
  for (const auto& entry : dead) ASSERT_FALSE(mem::node_in_use(entry.first)) << entry.first;
  for (u32 i = 0; i < mem::series_of(holder)->length(); i++) {
    const Node b = mem::series_of(holder)->cells()[i].series_node();
    ASSERT_TRUE(mem::node_in_use(b)) << i;
    ASSERT_EQ(mem::series_of(b)->node, b) << i;
  }
}

// Long runs of dead buffers whose nodes come from several node frames, one
// after another: each frame gets back its own dead nodes on its free list,
// the count of nodes in use drops by them, the live keep theirs, and the
// nodes taken next are the dead ones, each once, before any new frame.
TEST_F(MemoryTest, SweepOfDeadRunsAcrossNodeFrames) {
  const SweepOnlyWhenAsked settings;
  constexpr u32 kCount = mem::kNodesPerFrame * 3 + 100;
  // Every 5000th buffer lives: runs of 4999 dead ones, most crossing from
  // one node frame to the next.
  constexpr u32 kEvery = 5000;
  std::unordered_map<Node, bool> dead;
  {
    RootedNode holder(mem::alloc_cells(kCount / kEvery + 1));
    for (u32 i = 0; i < kCount; i++) {
      const Node n = mem::alloc_bytes(8);
      if (i % kEvery == 0) make_cell(mem::alloc_tail_cell(holder), T_BINARY, 0, n, 0);
      else dead[n] = true;
    }
    std::unordered_map<u32, u32> dead_by_frame;
    for (const auto& entry : dead) dead_by_frame[entry.first >> mem::kNodeSlotBits]++;
    EXPECT_GE(dead_by_frame.size(), 3u);
    collect_and_check_dead(holder, dead);
    if (HasFatalFailure()) return;
    // The free lists hold each dead node once.
    const u32 frames = mem::stats().node_frames;
    std::unordered_map<Node, bool> taken;
    for (u32 i = 0; i < dead.size(); i++) {
      const Node n = mem::take_node();
      ASSERT_TRUE(taken.emplace(n, true).second) << n;
    }
    u32 again = 0;
    for (const auto& entry : taken) again += dead.count(entry.first) ? 1 : 0;
    EXPECT_EQ(mem::stats().node_frames, frames);
    EXPECT_EQ(again, dead.size());
    for (const auto& entry : taken) mem::free_node(entry.first);
  }
}

// Runs of dead buffers with the old buffers that growing series left among
// them (no node, not in use), the grown buffers themselves dead or live in
// turn, over several node frames: every dead node goes back once, the
// grown series that live keep their nodes and data, and an old buffer
// gives back nothing.
TEST_F(MemoryTest, SweepOfDeadRunsWithTheOldBuffersOfGrownSeries) {
  const SweepOnlyWhenAsked settings;
  constexpr u32 kCount = mem::kNodesPerFrame + 500;
  std::unordered_map<Node, bool> dead;
  {
    RootedNode holder(mem::alloc_cells(kCount / 3 + 1));
    for (u32 i = 0; i < kCount; i++) {
      dead[mem::alloc_bytes(8)] = true;
      const Node g = mem::alloc_bytes(16);
      Series* s = mem::series_of(g);
      s->data()[0] = u8(i);
      s->tail = 1;
      mem::expand_series(s, 64 + 16 * (i % 4));
      if (i % 3 == 0) make_cell(mem::alloc_tail_cell(holder), T_BINARY, 0, g, 0);
      else dead[g] = true;
    }
    collect_and_check_dead(holder, dead);
    if (HasFatalFailure()) return;
    for (u32 i = 0; i < mem::series_of(holder)->length(); i++) {
      const Series* s = mem::series_of(mem::series_of(holder)->cells()[i].series_node());
      ASSERT_EQ(s->size, 64u + 16 * ((3 * i) % 4)) << i;
      ASSERT_EQ(s->length(), 1u) << i;
      ASSERT_EQ(s->data()[0], u8(3 * i)) << i;
    }
    // Every free node of the frames, taken: each once, the dead among them.
    const u32 frames = mem::stats().node_frames;
    const u32 free = frames * mem::kNodesPerFrame - mem::stats().nodes_used;
    std::unordered_map<Node, bool> taken;
    u32 again = 0;
    for (u32 i = 0; i < free; i++) {
      const Node n = mem::take_node();
      ASSERT_TRUE(taken.emplace(n, true).second) << n;
      again += dead.count(n) ? 1 : 0;
    }
    EXPECT_EQ(mem::stats().node_frames, frames);
    EXPECT_EQ(again, dead.size());
    for (const auto& entry : taken) mem::free_node(entry.first);
  }
}

// The nodes in use, as stats and frame_usage count them, follow every way
// nodes are taken and given back: taken one by one and by new series from
// the current frame, spilling into new frames, freed (onto the current
// frame too, while it is current), taken back by a collection, and after
// a sweep of the node frames picked another current frame.
TEST_F(MemoryTest, NodesInUseCountedAsNodesComeAndGo) {
  const SweepOnlyWhenAsked settings;
  struct Step {
    const char* what;
    u32 take;     // nodes taken alone (held)
    u32 series;   // series made and dropped
    u32 free;     // held nodes freed, the last taken first
    bool collect;
    bool sweep_frames;
  };
  constexpr u32 kFrame = mem::kNodesPerFrame;
  const Step steps[] = {
      {"taken from the current frame", 100, 0, 0, false, false},
      {"series made", 0, 200, 0, false, false},
      {"freed onto the current frame", 0, 0, 50, false, false},
      {"taken again where they were freed", 30, 10, 0, false, false},
      {"the dead series taken back", 0, 0, 0, true, false},
      {"spilling into new frames", 2 * kFrame + 7, 300, 0, false, false},
      {"freed across frames", 0, 0, kFrame + 40, false, false},
      {"dead series of several frames taken back", 0, kFrame, 0, true, false},
      {"the node frames swept", 0, 0, 0, false, true},
      {"taken after the sweep", 500, 500, 0, false, false},
      {"everything given back", 0, 0, ~0u, true, true},
  };
  const u32 start = mem::stats().nodes_used;
  std::vector<Node> held;
  u32 dead = 0;  // series made since the last collection
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (u32 i = 0; i < step.take; i++) held.push_back(mem::take_node());
    for (u32 i = 0; i < step.series; i++) mem::alloc_bytes(8);
    dead += step.series;
    for (u32 i = 0; i < step.free && !held.empty(); i++) {
      mem::free_node(held.back());
      held.pop_back();
    }
    if (step.collect) {
      collector::collect();
      dead = 0;
    }
    if (step.sweep_frames) mem::sweep_node_frames();
    const u32 expected = start + u32(held.size()) + dead;
    const mem::Stats stats = mem::stats();
    EXPECT_EQ(stats.nodes_used, expected);
    std::vector<mem::FrameUse> nodes, series;
    std::vector<u64> big;
    mem::frame_usage(nodes, series, big);
    u64 used = 0;
    for (const mem::FrameUse& f : nodes) {
      EXPECT_EQ(f.free + f.used, f.total);
      used += f.used;
    }
    EXPECT_EQ(nodes.size(), stats.node_frames);
    EXPECT_EQ(used, expected);
    for (Node n : held) ASSERT_TRUE(mem::node_in_use(n)) << n;
  }
  EXPECT_TRUE(held.empty());
}

// The forms records of series: the forget_forms observer sees those of the
// test (from kOwnForms on); the others go on to the evaluator's.
constexpr u32 kOwnForms = 0xF0000000u;
std::vector<u32> g_forgotten;
void (*g_forget_next)(u32) = nullptr;
void record_forgotten(u32 record) {
  if (record >= kOwnForms) g_forgotten.push_back(record);
  else if (g_forget_next) g_forget_next(record);
}

// Records the forms the sweep lets go while it lives.
struct FormsObserver {
  FormsObserver() {
    g_forget_next = g_services.forget_forms;
    g_services.forget_forms = record_forgotten;
  }
  ~FormsObserver() { g_services.forget_forms = g_forget_next; }
};

// A collection lets go the forms of every dead series, once each, and no
// other: not those of live series, nor of the old buffers growing series
// left (no node; their forms went with the series), nor of series that had
// none; small and big buffers, swept in place or every buffer moved, their
// nodes given back or retired.
TEST_F(MemoryTest, SweepLetsGoTheFormsOfDeadSeriesOnly) {
  struct Case {
    const char* what;
    bool move;
    bool retire;
  };
  const Case cases[] = {
      {"swept in place", false, false},
      {"every buffer moved", true, false},
      {"nodes retired", false, true},
      {"moved, nodes retired", true, true},
  };
  const SweepOnlyWhenAsked settings;
  const FormsObserver observer;
  u32 next = kOwnForms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mem::g_move_every_buffer = c.move;
    mem::g_retire_nodes = c.retire;
    std::vector<u32> expected;
    RootedNode holder(mem::alloc_cells(64));
    auto keep = [&](Node n) { make_cell(mem::alloc_tail_cell(holder), T_BINARY, 0, n, 0); };
    for (u32 i = 0; i < 60; i++) {
      const Node n = mem::alloc_bytes(8);
      const bool with_forms = i % 3 != 0;
      if (with_forms) mem::series_of(n)->forms = next++;
      // Grown: the old buffer keeps the forms field, with no node.
      if (i % 5 == 2) mem::expand_series(mem::series_of(n), 64);
      if (i % 4 == 1) keep(n);
      else if (with_forms) expected.push_back(mem::series_of(n)->forms);
    }
    for (bool lives : {false, true}) {
      const Node n = mem::alloc_bytes(mem::kLargestSeriesFrame);
      EXPECT_TRUE(mem::is_big(mem::series_of(n)));
      mem::series_of(n)->forms = next++;
      if (lives) keep(n);
      else expected.push_back(mem::series_of(n)->forms);
    }
    g_forgotten.clear();
    collector::collect();
    std::sort(g_forgotten.begin(), g_forgotten.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(g_forgotten, expected);
    // The live ones die unseen by the evaluator, which never made their forms.
    for (u32 i = 0; i < mem::series_of(holder)->length(); i++)
      mem::series_of(mem::series_of(holder)->cells()[i].series_node())->forms = 0;
  }
  collector::collect();
}

// Each place a dead buffer can take in a run of dead ones (first, after a
// live one, after an old buffer of a grown series, in the middle, last
// before a live one or the frame's end): the one with forms has them let go,
// and the one written most (its stamp above all others) puts the stamp of
// every new buffer above its own.
TEST_F(MemoryTest, SweepReadsFormsAndStampsAtEveryPlaceOfARun) {
  const SweepOnlyWhenAsked settings;
  const FormsObserver observer;
  // The run's buffers: 'd' dead, 'L' live, 'g' an old buffer left by a
  // series that grew (with no node; the series' new buffer, dead, right
  // after it), '*' the dead buffer under test.
  const char* const runs[] = {"*ddL", "L*dd", "g*dL", "dd*L", "dd*", "*", "L*L", "g*", "*g", "dg*gd"};
  u32 next = kOwnForms;
  for (const char* run : runs) {
    SCOPED_TRACE(run);
    collector::collect();
    RootedNode holder(mem::alloc_cells(8));
    Node target = 0;
    for (const char* k = run; *k; k++) {
      const Node n = mem::alloc_bytes(8);
      if (*k == 'L') make_cell(mem::alloc_tail_cell(holder), T_BINARY, 0, n, 0);
      if (*k == 'g') {
        // Moved, not grown where it ends: its old buffer stays behind.
        const bool in_place = mem::g_grow_in_place;
        mem::g_grow_in_place = false;
        mem::expand_series(mem::series_of(n), 256);
        mem::g_grow_in_place = in_place;
      }
      if (*k == '*') target = n;
    }
    Series* s = mem::series_of(target);
    s->forms = next;
    s->stamp += 1000000;
    const mem::Stamp high = s->stamp;
    g_forgotten.clear();
    collector::collect();
    EXPECT_EQ(g_forgotten, std::vector<u32>{next});
    EXPECT_GT(mem::g_stamp, high);
    EXPECT_FALSE(mem::node_in_use(target));
    next++;
  }
}

// The bytes allocated since the collector last asked: every buffer with its
// header, whether the current frame had room for it, a new frame was taken,
// or the buffer is big; a collection in between does not count twice.
TEST_F(MemoryTest, AllocatedBytesCountEveryBufferOnce) {
  const bool enabled = collector::g_enabled;
  collector::g_enabled = false;
  const struct {
    u32 count;
    u32 buffers;
    u32 unit;
  } cases[] = {{0, 1, 1}, {40, 100, 1}, {3, 1000, 16}, {100000, 30, 1}, {3u << 20, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    mem::take_allocated_bytes();
    EXPECT_EQ(mem::allocated_bytes(), 0u);
    u64 expected = 0;
    for (u32 i = 0; i < c.buffers; i++) {
      mem::alloc_units(c.count, c.unit);
      // What was asked for, rounded to 16 bytes (a big buffer may get more).
      expected += std::max<u64>(align_up(u64(c.count) * c.unit, 16), 16) + mem::kSeriesHeader;
    }
    EXPECT_EQ(mem::allocated_bytes(), expected);
    EXPECT_EQ(mem::take_allocated_bytes(), expected);
    EXPECT_EQ(mem::allocated_bytes(), 0u);
  }
  // A collection takes what was counted: what comes after counts anew.
  mem::alloc_bytes(100);
  collector::collect();
  EXPECT_EQ(mem::allocated_bytes(), 0u);
  const Node n = mem::alloc_bytes(100);
  EXPECT_EQ(mem::take_allocated_bytes(), mem::series_of(n)->size + mem::kSeriesHeader);
  collector::g_enabled = enabled;
}

TEST_F(MemoryTest, CopyRepeatFillsEveryUnit) {
  for (u32 count : {1u, 2u, 3u, 7u, 64u, 65u}) {
    std::vector<u8> buf(count * 3, 0);
    buf[0] = 'a';
    buf[1] = 'b';
    buf[2] = 'c';
    mem::copy_repeat(buf.data(), 3, count);
    for (u32 i = 0; i < count * 3; i++) ASSERT_EQ(buf[i], "abc"[i % 3]) << count;
  }
}

TEST_F(MemoryTest, TailCellsDouble) {
  Node n = mem::alloc_cells(1);
  for (int i = 0; i < 100; i++) set_integer(mem::alloc_tail_cell(n), i);
  Series* s = mem::series_of(n);
  EXPECT_EQ(s->length(), 100u);
  EXPECT_EQ(s->size, 128u * sizeof(Cell));
  for (int i = 0; i < 100; i++) EXPECT_EQ(s->cells()[i].int_value(), i);
}

// A collection inside the allocation of a reallocation may move the buffer
// being expanded; its current contents must still be copied.
TEST_F(MemoryTest, ExpandCopiesFromWhereCollectionMovedTheBuffer) {
  collector::collect();
  mem::alloc_bytes(200);  // dead at the next collection: the buffer above it slides down
  RootedNode n(mem::alloc_bytes(32));
  Series* s = mem::series_of(n);
  std::memcpy(s->data(), "moving data, still here", 24);
  s->tail = 24;
  u32 before = collector::count();
  collector::g_enabled = true;
  // Large enough to need a collection in any build, past any pace.
  Series* t = mem::expand_series(s, 32u << 20);
  collector::g_enabled = false;
  EXPECT_GT(collector::count(), before);
  EXPECT_EQ(mem::series_of(n), t);
  EXPECT_EQ(std::memcmp(t->head_ptr(), "moving data, still here", 24), 0);
  EXPECT_EQ(t->length(), 24u);
}

// A big buffer grows and shrinks where its pages are: its data from the head
// ends up at the start of the new buffer, whatever the collector did
// meanwhile, and the OS memory follows the buffer's size.
TEST_F(MemoryTest, BigBuffersResizeKeepingTheirData) {
  collector::collect();
  const u64 os_before = mem::stats().os_bytes;
  const u32 big_before = mem::stats().big_frames;
  {
    RootedNode n(mem::alloc_series(3u << 20, 1, -1));  // head in the middle
    Series* s = mem::series_of(n);
    ASSERT_TRUE(mem::is_big(s));
    ASSERT_GT(s->head, 0u);
    for (u32 i = 0; i < 100000; i++) s->head_ptr()[i] = u8(i * 7);
    s->tail = s->head + 100000;
    auto check = [&](Series* t, u32 length) {
      EXPECT_EQ(mem::series_of(n), t);
      EXPECT_EQ(t->node, Node(n));
      EXPECT_EQ(t->head, 0u);
      EXPECT_EQ(t->size % 16, 0u);
      EXPECT_EQ(t->flags & mem::kMiddleHead, 0u);
      ASSERT_EQ(t->length(), length);
      for (u32 i = 0; i < length; i++) ASSERT_EQ(t->head_ptr()[i], u8(i * 7)) << i;
    };
    collector::g_enabled = true;
    Series* t = mem::expand_series(s, 9u << 20);
    collector::g_enabled = false;
    EXPECT_NE(t, s);
    EXPECT_TRUE(mem::is_big(t));
    EXPECT_GE(t->size, 9u << 20);
    check(t, 100000);
    EXPECT_EQ(mem::stats().big_frames, big_before + 1);

    const u32 grown = t->size;
    Series* f = mem::expand_series_filled(t, 20u << 20, 0xEE);
    check(f, 100000);
    EXPECT_EQ(f->data()[grown], 0xEE);
    EXPECT_EQ(f->data()[f->size - 1], 0xEE);

    // Smaller, still big: the tail stops at the new size.
    f->tail = f->size;
    Series* g = mem::expand_series(f, 5u << 20);
    EXPECT_GE(g->size, 5u << 20);
    EXPECT_LT(g->size, 8u << 20);
    EXPECT_EQ(g->tail, g->size);
    for (u32 i = 0; i < 100000; i++) ASSERT_EQ(g->head_ptr()[i], u8(i * 7)) << i;

    // Small again: an ordinary buffer of a series frame.
    Series* h = mem::expand_series(g, 1000);
    EXPECT_FALSE(mem::is_big(h));
    for (u32 i = 0; i < 1000; i++) ASSERT_EQ(h->head_ptr()[i], u8(i * 7)) << i;
  }
  collector::collect();
  EXPECT_EQ(mem::stats().big_frames, big_before);
  EXPECT_LE(mem::stats().os_bytes, os_before + (2u << 20));
}

TEST(Heap, TracksBlocksAndIgnoresStrangers) {
  std::size_t before = runtime::heap_block_count();
  void* a = runtime::allocate(10);
  void* b = runtime::allocate_zeroed(20);
  EXPECT_EQ(static_cast<u8*>(b)[19], 0);
  EXPECT_EQ(runtime::heap_block_count(), before + 2);
  int local;
  runtime::free(&local);  // not ours: ignored
  EXPECT_EQ(runtime::heap_block_count(), before + 2);
  a = runtime::resize(a, 4000);
  EXPECT_TRUE(runtime::heap_owns(a));
  EXPECT_EQ(runtime::resize(a, 0), nullptr);
  runtime::free(b);
  EXPECT_EQ(runtime::heap_block_count(), before);
}

}  // namespace
}  // namespace zot
