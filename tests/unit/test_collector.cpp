#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/ownership.h"
#include "datatypes/words.h"
#include "interpreter/eval.h"
#include "runtime/collector.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "runtime/resources.h"
#include "runtime/symbol.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

using mem::Node;

struct CollectorTest : ::testing::Test {
  void SetUp() override {
    test::ensure_runtime();
    saved_move_ = mem::g_move_every_buffer;
  }
  void TearDown() override { mem::g_move_every_buffer = saved_move_; }

  // The value of the source, evaluated with the collector on.
  static Cell eval(const std::string& source) {
    test::CollectingOn on;
    Rooted code = test::load(source);
    return interp::do_block(&code);
  }
  static u32 nodes() { return mem::stats().nodes_used; }
  // Garbage below and between the live buffers, so that compaction moves them.
  static void churn() { eval("loop 10 [copy \"some text to drop\" copy [1 2 3] make object! [a: 1]]"); }

  // Built and dropped, every node the source's value took comes back; kept,
  // it survives collections that move it, whole.
  static void drops_and_keeps_whole(const std::string& source) {
    eval(source);  // the words and caches it makes stay: first use is not measured
    collector::collect();
    const u32 before = nodes();
    {
      Rooted dropped = eval(source);
      EXPECT_GT(nodes(), before);
    }
    collector::collect();
    EXPECT_EQ(nodes(), before) << "dropped, everything it took is free again";
    Rooted kept = eval(source);
    const std::string text = test::mold(kept, false, true);
    for (int round = 0; round < 3; round++) {
      churn();
      collector::collect();
      ASSERT_EQ(test::mold(kept, false, true), text) << "round " << round;
    }
  }

  bool saved_move_ = false;
};

// Each kind of value: built and dropped, every node it took comes back;
// kept, it survives collections that move it, whole.
TEST_F(CollectorTest, HolderTable) {
  const char* const kinds[] = {
      "copy \"some text\"",
      "copy/deep [1 [2 3] \"four\" #[a 5]]",
      "make object! [a: 1 b: copy \"two\" c: [3]]",
      "make map! [a 1 \"key\" [2 3]]",
      "func [x /y z] [x + 1]",
      "make error! \"boom\"",
      "make bitset! [#\"a\" - #\"z\"]",
      "make vector! [integer! 32 [1 2 3]]",
      "make hash! [a 1 b 2 c 3]",
      // An owner of series with a handler: the ownership table must not keep it.
      "make object! [b: [1 2] on-deep-change*: func [o w t a n i p] [] ]",
  };
  for (bool move_all : {false, true}) {
    mem::g_move_every_buffer = move_all;
    for (const char* source : kinds) {
      SCOPED_TRACE(source);
      drops_and_keeps_whole(source);
    }
  }
}

// A collection leaves no mark behind: what lived through one and was dropped
// since goes in the next (small and big buffers, and the buffers a block's
// cells named), and what is kept stays whole, whichever node frame its node
// lies in.
TEST_F(CollectorTest, WhatLivedThroughACollectionGoesInTheNextOnceDropped) {
  for (bool move_all : {false, true}) {
    SCOPED_TRACE(move_all ? "every buffer moved" : "compacted");
    mem::g_move_every_buffer = move_all;
    collector::collect();
    const u32 before = nodes();
    const u32 big_before = mem::stats().big_frames;
    // More values than a node frame holds: their nodes span frames and every
    // word of each frame's marks.
    const u32 count = mem::kNodesPerFrame * 5 / 2;
    RootedNode held(mem::alloc_cells(count + 2));
    for (u32 i = 0; i < count; i++) {
      const Node b = mem::alloc_bytes(16);
      std::memcpy(mem::series_of(b)->data(), &i, sizeof i);
      make_cell(mem::alloc_tail_cell(held), T_BINARY, 0, b, 0);
    }
    make_cell(mem::alloc_tail_cell(held), T_BINARY, 0, mem::alloc_heap_series(16, 1, 0), 0);
    make_cell(mem::alloc_tail_cell(held), T_BINARY, 0, mem::alloc_bytes(3u << 20), 0);
    collector::collect();
    collector::collect();
    EXPECT_EQ(nodes(), before + count + 3);
    EXPECT_EQ(mem::stats().big_frames, big_before + 1);
    // Every other one dropped: those go, the others stay whole.
    for (u32 i = 0; i < count; i += 2) set_none(mem::series_of(held)->cells() + i);
    collector::collect();
    EXPECT_EQ(nodes(), before + count - count / 2 + 3);
    for (u32 i = 1; i < count; i += 2) {
      const Cell* c = mem::series_of(held)->cells() + i;
      u32 v = 0;
      std::memcpy(&v, mem::series_of(c->w2)->data(), sizeof v);
      ASSERT_EQ(v, i);
    }
    // The big buffer and the block itself go too.
    set_none(mem::series_of(held)->cells() + count + 1);
    collector::collect();
    EXPECT_EQ(mem::stats().big_frames, big_before);
    held.node = 0;
    collector::collect();
    EXPECT_LE(nodes(), before + 1) << "at most the heap buffer's node, which its owner frees";
  }
}

TEST_F(CollectorTest, CompactionSlidesLiveBuffersDownAndFreesFrames) {
  mem::g_move_every_buffer = false;
  collector::collect();
  u64 used = mem::stats().series_bytes;
  std::vector<Node> dropped;
  RootedNode kept(mem::alloc_bytes(64));
  std::memcpy(mem::series_of(kept)->data(), "kept bytes", 11);
  // Several frames' worth of garbage below and above the kept buffer.
  for (int i = 0; i < 3000; i++) mem::alloc_bytes(2000);
  u32 frames = mem::stats().series_frames;
  EXPECT_GT(frames, 1u);
  collector::collect();
  EXPECT_LT(mem::stats().series_frames, frames);
  EXPECT_LE(mem::stats().series_bytes, used + 64 + mem::kSeriesHeader);
  EXPECT_STREQ(reinterpret_cast<const char*>(mem::series_of(kept)->data()), "kept bytes");
  EXPECT_EQ(mem::series_of(kept)->node, kept.node);
}

// A frame that is nearly all live keeps its buffers where they are, the few
// dead ones left as holes, round after round; its holes stay a small share
// of the frames, and every buffer keeps its node and its bytes.
TEST_F(CollectorTest, NearlyLiveFramesKeepTheirBuffersInPlace) {
  mem::g_move_every_buffer = false;
  collector::collect();
  constexpr u32 kCount = 12000;  // some 2.8 MB: whole frames of them
  constexpr u32 kBytes = 200;
  RootedNode held(mem::alloc_cells(kCount));
  auto fill = [&](u32 i) {
    const Node b = mem::alloc_bytes(kBytes);
    std::memset(mem::series_of(b)->data(), int(i & 0xFF), kBytes);
    std::memcpy(mem::series_of(b)->data(), &i, sizeof i);
    make_cell(mem::series_of(held)->cells() + i, T_BINARY, 0, b, 0);
  };
  for (u32 i = 0; i < kCount; i++) {
    mem::alloc_tail_cell(held);
    fill(i);
  }
  collector::collect();
  u32 still = 0;  // rounds in which no buffer that lived on moved
  for (u32 round = 0; round < 8; round++) {
    std::vector<const mem::Series*> before(kCount);
    for (u32 i = 0; i < kCount; i++) before[i] = mem::series_of(mem::series_of(held)->cells()[i].w2);
    // One buffer in fifty dies and another takes its place.
    for (u32 i = round; i < kCount; i += 50) fill(i);
    collector::collect();
    u32 stayed = 0;
    for (u32 i = 0; i < kCount; i++) {
      const mem::Series* s = mem::series_of(mem::series_of(held)->cells()[i].w2);
      ASSERT_EQ(s->node, mem::series_of(held)->cells()[i].w2);
      u32 v = 0;
      std::memcpy(&v, s->data(), sizeof v);
      ASSERT_EQ(v, i);
      ASSERT_EQ(s->data()[kBytes - 1], u8(i & 0xFF));
      if (i % 50 != round && s == before[i]) stayed++;
    }
    if (stayed == kCount - (kCount - round + 49) / 50) still++;
  }
  // Rounds that move nothing, until the holes are too many and one round
  // slides them away.
  EXPECT_GE(still, 4u);
  // The holes the rounds left cost at most a sixteenth of the frames they
  // are in, and a frame's room at its end.
  const u64 live = u64(kCount) * (kBytes + mem::kSeriesHeader + 8) + u64(kCount) * sizeof(Cell);
  const u64 before_drop = mem::stats().series_bytes;
  held.node = 0;
  collector::collect();
  const u64 dropped = before_drop - mem::stats().series_bytes;
  EXPECT_LE(dropped, live + live / 16 + mem::kLargestSeriesFrame);
}

// Runs of dead buffers that reach the end of a frame, with the least room an
// allocation leaves past its buffers (less than a header) and more: each
// sweep frees every dead node, and the live buffers keep their nodes and
// their bytes.
TEST_F(CollectorTest, DeadRunsEndAtTheFramesEndWhateverRoomIsLeft) {
  mem::g_move_every_buffer = false;
  constexpr u32 kBytes = 2000;
  for (const u32 room : {16u, 32u, 48u, 4096u}) {
    SCOPED_TRACE(room);
    collector::collect();
    const u32 nodes_before = nodes();
    RootedNode held(mem::alloc_cells(64));
    // A buffer at the start of a fresh frame: the frame's end is known.
    const u32 frames = mem::stats().series_frames;
    Node first = 0;
    do first = mem::alloc_bytes(kBytes);
    while (mem::stats().series_frames == frames);
    u8* const end = reinterpret_cast<u8*>(mem::series_of(first)) + mem::kLargestSeriesFrame;
    auto end_of = [](Node n) { return mem::series_of(n)->data() + mem::series_of(n)->size; };
    std::vector<Node> kept;
    auto keep = [&](Node n) {
      std::memset(mem::series_of(n)->data(), int(kept.size() + 1), mem::series_of(n)->size);
      mem::alloc_tail_cell(held);
      make_cell(mem::series_of(held)->cells() + kept.size(), T_BINARY, 0, n, 0);
      kept.push_back(n);
    };
    keep(first);
    // Dead buffers with a live one now and then, up to the end less room.
    Node last = first;
    for (u32 i = 1; u32(end - end_of(last)) > room + 2 * (kBytes + mem::kSeriesHeader); i++) {
      last = mem::alloc_bytes(kBytes);
      if (i % 7 == 0) keep(last);
    }
    last = mem::alloc_bytes(u32(end - end_of(last)) - room - mem::kSeriesHeader);
    ASSERT_EQ(end_of(last), end - room);
    collector::collect();
    EXPECT_EQ(nodes(), nodes_before + 1 + kept.size());
    for (std::size_t k = 0; k < kept.size(); k++) {
      const mem::Series* s = mem::series_of(kept[k]);
      ASSERT_EQ(s->node, kept[k]);
      ASSERT_EQ(s->data()[0], u8(k + 1));
      ASSERT_EQ(s->data()[s->size - 1], u8(k + 1));
    }
  }
}

// The frames a compaction empties stay for the allocation that follows, as
// many as the pace of collections lets it make (the last one in part), and go
// back to the OS before any refusal of the OS (or of the memory limit) counts.
TEST_F(CollectorTest, EmptiedFramesAreKeptForReuseWithinThePace) {
  // Live bytes well above a frame's size set the pace, and a packing
  // collection leaves room only at the end: room that earlier tests left in
  // the frames could otherwise take the whole cycle, and no spare be kept.
  RootedNode ballast[4] = {RootedNode(mem::alloc_bytes(1u << 20)), RootedNode(mem::alloc_bytes(1u << 20)),
                           RootedNode(mem::alloc_bytes(1u << 20)), RootedNode(mem::alloc_bytes(1u << 20))};
  mem::g_move_every_buffer = true;
  collector::collect();
  mem::g_move_every_buffer = false;
  for (int i = 0; i < 8000; i++) mem::alloc_bytes(2000);  // about 16 MB of garbage
  collector::collect();
  const u64 spare = mem::spare_frame_bytes();
  const u64 live = mem::stats().series_bytes;
  EXPECT_GT(spare, 0u);
  EXPECT_LT(spare, collector::pace() + mem::kLargestSeriesFrame);
  EXPECT_LT(collector::pace(), 3 * std::max<u64>(live, u64(1) << 20) + mem::kLargestSeriesFrame);

  // New frames come from the spares: no frame is taken from the OS (only,
  // where freed nodes are never reused, room for nodes).
  const u64 os = mem::stats().os_bytes;
  const u32 frames = mem::stats().series_frames;
  for (int i = 0; i < 5000 && mem::spare_frame_bytes() == spare; i++) mem::alloc_bytes(2000);
  EXPECT_LT(mem::spare_frame_bytes(), spare);
  EXPECT_GT(mem::stats().series_frames, frames);
  EXPECT_LT(mem::stats().os_bytes, os + (u64(1) << 20));

  // Under a memory limit, a big buffer that fits only once the spares are
  // gone is still given; one that does not fit even then is refused.
  collector::collect();
  const u64 freed = mem::spare_frame_bytes();
  ASSERT_GT(freed, 0u);
  // A megabyte of slack for a node frame the buffer's node may need.
  mem::g_os_limit = mem::stats().os_bytes + (u64(3) << 20);
  const int code = test::error_code_of([&] {
    RootedNode big(mem::alloc_bytes(u32(freed + (u64(1) << 20))));
    EXPECT_TRUE(mem::is_big(mem::series_of(big)));
  });
  EXPECT_EQ(mem::spare_frame_bytes(), 0u);
  const int refused = test::error_code_of([] { mem::alloc_bytes(u32(64) << 20); });
  mem::g_os_limit = 0;
  EXPECT_EQ(code, -1);
  EXPECT_EQ(refused, error_code(Err::InternalNoMemory));
  collector::collect();
}

#ifndef ZOT_GC_STRESS
// Cycles of garbage at a steady state take their frames from what the
// collections before them freed, never from the OS: a collection keeps as
// many emptied frames as the next cycle fills beyond the room left in the
// others (the last one in part), and the frames it compacted with a little
// room left do not make a cycle take a new frame while another has room.
TEST_F(CollectorTest, SteadyCyclesOfGarbageTakeNoFramesFromTheOS) {
  mem::g_move_every_buffer = false;
  // The pace is more than whole frames and the room left in the frames hold.
  auto short_of_whole_frames = [] {
    std::vector<mem::FrameUse> nodes, series;
    std::vector<u64> big;
    mem::frame_usage(nodes, series, big);
    u64 live = 0, room = 0;
    for (const mem::FrameUse& f : series) {
      live += f.used;
      if (f.free >= mem::kFrameWorthSearching) room += f.free;
    }
    const u64 pace = std::max<u64>(live, u64(1) << 20);
    return room + pace / mem::kLargestSeriesFrame * mem::kLargestSeriesFrame < pace;
  };
  // Long-lived buffers made among short-lived ones, as a program that keeps
  // one tree and builds and drops others does: made in one stretch, or in
  // stretches with collections between them until the pace is short of
  // whole frames.
  for (const bool stretches : {false, true}) {
    SCOPED_TRACE(stretches ? "in stretches" : "in one stretch");
    collector::collect();
    RootedNode kept(mem::alloc_cells(1));
    for (int stretch = 0; stretch < 200; stretch++) {
      if (stretch) {
        collector::collect();
        if (!stretches || short_of_whole_frames()) break;
      }
      for (u32 i = 0; i < (stretches ? 2000u : 30000u); i++) {
        const Node b = mem::alloc_bytes(40);
        for (int g = 0; g < 3; g++) mem::alloc_bytes(16);
        make_cell(mem::alloc_tail_cell(kept), T_BINARY, 0, b, 0);
      }
    }
    if (stretches) {
      ASSERT_TRUE(short_of_whole_frames());
    }
    const u32 length = mem::series_of(kept)->length();
    collector::g_enabled = true;
    auto cycles = [](u32 n) {
      for (const u32 end = collector::count() + n; collector::count() < end;) mem::alloc_bytes(16);
    };
    // The pace stands once the library has settled (the seventh collection
    // after the boot) and the last two live heaps, which it goes by, are alike.
    cycles(8);
    const u64 takes = mem::stats().os_takes;
    cycles(12);
    collector::g_enabled = false;
    EXPECT_EQ(mem::stats().os_takes, takes);
    EXPECT_EQ(mem::series_of(kept)->length(), length);
  }
}
#endif

// reduce makes its block once, of the room its values take (not the cells of
// its code), with a stamp of its own; grown afterwards, it keeps them, and a
// collection that moves it keeps them too.
TEST_F(CollectorTest, ReducedBlockIsSizedOnceThenGrows) {
  const mem::Stamp stamp = mem::g_stamp;
  Rooted r = eval("reduce [1 + 2 \"x\" 3 * 4 length? [a b c d e]]");
  ASSERT_TRUE(r.is(T_BLOCK));
  const mem::Series* s = mem::series_of(r.series_node());
  EXPECT_EQ(s->size, 4 * sizeof(Cell));
  EXPECT_EQ(s->length(), 4u);
  EXPECT_GE(s->stamp, stamp) << "a new buffer takes a fresh stamp";
  Cell six;
  set_integer(&six, 6);
  block::append_cell(&r, &six);
  EXPECT_GT(mem::series_of(r.series_node())->size, 4 * sizeof(Cell));
  churn();
  collector::collect();
  EXPECT_EQ(test::mold(r), "[3 \"x\" 12 5 6]");
}

TEST_F(CollectorTest, DisabledAllocationDoesNotCollectButRecycleDoes) {
  collector::g_enabled = false;
  u32 count = collector::count();
  for (int i = 0; i < 20000; i++) mem::alloc_bytes(1000);  // 20 MB of garbage
  EXPECT_EQ(collector::count(), count);
  Rooted code = test::load("recycle");
  Rooted in_use = interp::do_block(&code);
  EXPECT_EQ(collector::count(), count + 1);
  EXPECT_TRUE(in_use.is(T_INTEGER));
  EXPECT_LT(u64(in_use.int_value()), 20000000u);

  collector::g_enabled = true;
  // Until the heap's free frames are used up, however many the recycle left.
  for (int i = 0; i < 60000 && collector::count() <= count + 1; i++) mem::alloc_bytes(1000);
  collector::g_enabled = false;
  EXPECT_GT(collector::count(), count + 1);
}

#ifndef ZOT_GC_STRESS
TEST_F(CollectorTest, TheBootStartsNoCollectionAndCountsWhatItMadeAsLive) {
  collector::collect();
  collector::g_enabled = true;
  const u32 count = collector::count();
  collector::begin_boot();
  for (int i = 0; i < 4000; i++) mem::alloc_bytes(1000);  // 4 MB
  EXPECT_EQ(collector::count(), count);
  collector::end_boot();
  // As much again before the first collection: a megabyte more starts none.
  for (int i = 0; i < 1000; i++) mem::alloc_bytes(1000);
  EXPECT_EQ(collector::count(), count);
  for (int i = 0; i < 60000 && collector::count() == count; i++) mem::alloc_bytes(1000);
  EXPECT_GT(collector::count(), count);
  collector::g_enabled = false;
}
#endif

// Library code that a collection soon after the boot settles is marked with
// its cells not read again: what they name lives on, however many
// collections move the buffers, and a change of its cells (each writer
// touches the series) is seen, so that the values put into it live while it
// holds them.
TEST_F(CollectorTest, SettledLibraryCodeKeepsWhatItNamesAndSeesItsChanges) {
  Rooted loaded = test::load("[nested [1 [2]] \"text\" #{0102} <tag> x/y (3) %file.txt]");
  Rooted lib = *block::cell_at(&loaded, 0);
  block::mark_library(&lib);
  collector::begin_boot();
  collector::end_boot();
  for (int i = 0; i < 10; i++) collector::collect();  // one of them settles it
  auto lives_on = [&](const std::string& text) {
    for (int round = 0; round < 3; round++) {
      churn();
      collector::collect();
      ASSERT_EQ(test::mold(lib, false, true), text) << "round " << round;
    }
  };
  lives_on(test::mold(lib, false, true));

  // A value put at its tail (its buffer grows) and one written in place
  // into a nested block, with the touch of its writer.
  {
    Rooted tail = eval("copy/deep [4 [5] \"six\"]");
    block::append_cell(&lib, &tail);
    Rooted nested = *block::cell_at(&lib, 1);
    Rooted text = eval("copy \"seven\"");
    const Cell& value = text;
    *block::cell_at(&nested, 0) = value;
    mem::touch(nested.series_node());
  }
  const std::string changed = test::mold(lib, false, true);
  EXPECT_NE(changed.find("[\"seven\" [2]]"), std::string::npos) << changed;
  EXPECT_NE(changed.find("[4 [5] \"six\"]"), std::string::npos) << changed;
  lives_on(changed);
}

TEST_F(CollectorTest, RecycleSwitchesTheCollector) {
  const struct {
    const char* source;
    bool enabled;
  } cases[] = {{"recycle/off", false}, {"recycle/on", true}, {"recycle/on/off", true}, {"recycle/off/on", true}};
  for (const auto& c : cases) {
    collector::g_enabled = !c.enabled;
    Rooted code = test::load(c.source);
    Rooted r = interp::do_block(&code);
    EXPECT_EQ(collector::g_enabled, c.enabled) << c.source;
    EXPECT_TRUE(r.is(T_UNSET)) << c.source;
  }
  collector::g_enabled = false;
}

// A `self` word alone keeps its object's context and what the context holds.
TEST_F(CollectorTest, SelfWordKeepsItsContext) {
  Rooted self_word;
  {
    Rooted obj = eval("make object! [t: copy \"only through self\"]");
    make_cell(&self_word, T_WORD, obj.w1, words::sym(w::self), u32(-1));
  }
  for (int i = 0; i < 3; i++) {
    churn();
    collector::collect();
  }
  Rooted obj = *context::get(&self_word);
  ASSERT_TRUE(obj.is(T_OBJECT));
  EXPECT_EQ(test::mold(obj), "make object! [\n    t: \"only through self\"\n]");
}

// Words alone keep their contexts, in every collection, however many
// contexts the words of one block name and in whatever order.
TEST_F(CollectorTest, WordsKeepTheirContextsInEveryCollection) {
  Rooted words = eval(
      "b: copy [] repeat i 200 [append b in make object! [v: i * 10] 'v] "
      "repeat i 200 [append b pick b 201 - i] also b b: none");
  ASSERT_TRUE(words.is(T_BLOCK));
  ASSERT_EQ(mem::series_of(words.series_node())->length(), 400u);
  for (bool move_all : {false, true}) {
    mem::g_move_every_buffer = move_all;
    for (int round = 0; round < 3; round++) {
      churn();
      collector::collect();
    }
    for (i32 i = 0; i < 400; i++) {
      const Cell* value = context::get(block::cell_at(&words, i));
      ASSERT_TRUE(value->is(T_INTEGER)) << i;
      EXPECT_EQ(value->int_value(), (i < 200 ? i + 1 : 400 - i) * 10) << i;
    }
  }
}

// Each kind of cell the marking walks in a block (paths, parens, strings,
// words of each kind bound to an object, nested blocks) keeps what it names
// through collections that move every buffer or slide them.
TEST_F(CollectorTest, EveryKindOfCellInABlockKeepsWhatItNames) {
  Rooted kept = eval(
      "o: make object! [v: copy \"in o\"] "
      "b: reduce [to paren! [1 \"p\"] to path! [a b] to lit-path! [c d] to set-path! [e f] "
      "to get-path! [g h] copy \"text\" copy [[\"nested\"]] in o 'v to set-word! in o 'v "
      "to get-word! in o 'v to lit-word! in o 'v] "
      "o: none also b b: none");
  ASSERT_TRUE(kept.is(T_BLOCK));
  const std::string before = test::mold(kept);
  for (bool move_all : {false, true}) {
    mem::g_move_every_buffer = move_all;
    for (int round = 0; round < 3; round++) {
      churn();
      collector::collect();
    }
    EXPECT_EQ(test::mold(kept), before);
    for (i32 i = 7; i < 11; i++) {
      const Cell* value = context::get(block::cell_at(&kept, i));
      ASSERT_TRUE(value->is(T_STRING)) << i;
      EXPECT_EQ(test::mold(*value), "\"in o\"") << i;
    }
  }
}

// Inside a block, each kind of cell that names series keeps them alive
// (the mark loop sorts cells by their type), and a block of cells that name
// nothing keeps only itself: dropped, every node comes back.
TEST_F(CollectorTest, CellsInsideABlockKeepWhatTheyNameByKind) {
  const char* const kinds[] = {
      "copy %some/file.txt",
      "copy http://example.org/x",
      "copy <tag attr=\"1\">",
      "copy someone@example.org",
      "to issue! copy \"abc\"",
      "to refinement! 'ref",
      "copy #{0102030405}",
      "make bitset! [#\"a\" - #\"f\"]",
      "make vector! [integer! 32 [4 5 6]]",
      "make map! [k [1 2] \"s\" \"t\"]",
      "make hash! [a 1 b [2]]",
      "func [x] [x * 2]",
      "make object! [a: copy \"in object\"]",
      "make error! \"inside\"",
      "1.5",
      "#\"c\"",
  };
  for (bool move_all : {false, true}) {
    mem::g_move_every_buffer = move_all;
    for (const char* kind : kinds) {
      SCOPED_TRACE(kind);
      drops_and_keeps_whole(std::string("reduce [1 ") + kind + " none [" + kind + "]]");
    }
  }
}

// A series whose owner is reachable only through the ownership table: while
// the series lives the owner lives and still hears; once both are dropped
// the table lets them go.
TEST_F(CollectorTest, OwnershipTableIsWeak) {
  EXPECT_EQ(test::run("heard: copy [] o: make object! [b: copy [1] on-deep-change*: func [o w t a n i p] ["
                      "append heard a]] s: o/b o: none recycle append s 2 recycle append s 3 heard"),
            "[append appended append appended]");
  collector::collect();
  i32 entries = hashtable::record(ownership::g_table)->size;
  u32 before = nodes();
  test::run("s: none");
  collector::collect();
  EXPECT_LT(hashtable::record(ownership::g_table)->size, entries);
  EXPECT_LT(nodes(), before);
}

TEST_F(CollectorTest, StackCellsAndRootedHoldersAreRoots) {
  Rooted held = eval("copy \"rooted\"");
  Cell* slot = stack::push(&held);
  Cell on_stack = *slot;
  held = eval("copy \"second\"");
  churn();
  collector::collect();
  EXPECT_EQ(test::mold(*slot), "\"rooted\"");
  EXPECT_EQ(test::mold(held), "\"second\"");
  EXPECT_EQ(slot->w2, on_stack.w2);
  stack::pop(1);
}

// ---- resource registry

u32 g_released[8];
u32 g_release_count = 0;
void release_owner(u32 owner) {
  if (g_release_count < 8) g_released[g_release_count] = owner;
  g_release_count++;
}

TEST_F(CollectorTest, ResourcesOfDeadValuesAreReleased) {
  resources::init();
  u32 kind = resources::register_kind(symbol::make("test-kind"), release_owner);
  g_release_count = 0;
  i32 kept = resources::add(0xAAAA, kind);
  i32 dropped = resources::add(0xBBBB, kind);
  (void)dropped;
  Rooted handle;
  make_cell(&handle, T_HANDLE, 1, 42, u32(kept));
  collector::collect();
  ASSERT_EQ(g_release_count, 1u);
  EXPECT_EQ(g_released[0], 0xBBBBu);
  EXPECT_EQ(resources::used_count(), 1u);
  // A changed owner releases the old one; removing may release too.
  resources::set_owner(kept, 0xCCCC);
  EXPECT_EQ(g_released[1], 0xAAAAu);
  resources::remove(kept, true);
  EXPECT_EQ(g_released[2], 0xCCCCu);
  EXPECT_EQ(resources::used_count(), 0u);
  resources::init();
}

TEST_F(CollectorTest, RegistrationPastTheTableGrowsIt) {
  resources::init();
  EXPECT_EQ(resources::capacity(), 1000u);
  std::vector<i32> taken;
  for (int i = 0; i < 999; i++) taken.push_back(resources::add(u32(i), 0));
  EXPECT_EQ(resources::capacity(), 1000u);
  taken.push_back(resources::add(999, 0));
  EXPECT_EQ(resources::capacity(), 2000u);
  for (int i = 0; i < 1500; i++) taken.push_back(resources::add(u32(1000 + i), 0));
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end()) << "every record is taken once";
  EXPECT_EQ(resources::used_count(), 2500u);
  // Nothing marks them: a collection frees them all.
  collector::collect();
  EXPECT_EQ(resources::used_count(), 0u);
  resources::init();
}

TEST_F(CollectorTest, TablesPastTheirEndRefuseWithAnError) {
  resources::init();
  for (u32 i = 0; i < resources::kMaxKinds; i++) resources::register_kind(0, nullptr);
  EXPECT_EQ(test::error_code_of([] { resources::register_kind(0, nullptr); }), error_code(Err::InternalLimitHit));
  resources::init();

  static u32 calls = 0;
  static void (*const callbacks[])() = {
#define ZOT_CB(n) [] { calls++; },
#define ZOT_CB10(n) ZOT_CB(n) ZOT_CB(n) ZOT_CB(n) ZOT_CB(n) ZOT_CB(n) ZOT_CB(n) ZOT_CB(n) ZOT_CB(n) ZOT_CB(n) ZOT_CB(n)
      ZOT_CB10(0) ZOT_CB10(1) ZOT_CB10(2) ZOT_CB10(3) ZOT_CB10(4) ZOT_CB10(5) ZOT_CB10(6) ZOT_CB10(7)
          ZOT_CB10(8) ZOT_CB10(9) ZOT_CB10(10)
#undef ZOT_CB10
#undef ZOT_CB
  };
  int added = 0, refused = 0;
  for (auto cb : callbacks) {
    if (test::error_code_of([&] { collector::add_root_callback(cb); }) < 0) added++;
    else refused++;
  }
  EXPECT_GT(added, 0);
  EXPECT_GT(refused, 0);
  calls = 0;
  collector::collect();
  EXPECT_EQ(calls, u32(added));
  for (auto cb : callbacks) collector::remove_root_callback(cb);
  calls = 0;
  collector::collect();
  EXPECT_EQ(calls, 0u);
}

}  // namespace
}  // namespace zot
