#include "runtime/collector.h"

#if defined(ZOT_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/cycles.h"
#include "runtime/errors.h"
#include "runtime/fatal.h"
#include "runtime/hashtable.h"
#include "runtime/heap.h"
#include "runtime/resources.h"
#include "runtime/root.h"
#include "runtime/rooted.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"

namespace zot::collector {

u32 g_count = 0;

bool g_enabled = false;
bool g_booting = false;

namespace {

using mem::Node;
using mem::Series;

constexpr u32 kMaxCallbacks = 100;
constexpr u32 kMaxRootCells = 100;
constexpr u32 kMaxWeakTables = 8;
// The allocator collects once this much was allocated since the last
// collection, or as much as was live after it, whichever is more: the work
// of marking stays proportional to the allocation that pays for it.
constexpr u64 kMinPace = 1u << 20;
// It asks only when a frame is full, so the pace is met at the first frame
// end past it, and a live heap a few bytes smaller can put that end a whole
// frame sooner: a step at every MiB of live heap. Half a frame more moves the
// steps half a MiB down, to whole MiB, away from the live heap of the booted
// library, which every program has, so that it does not sit on one.
constexpr u64 kPaceSlack = mem::kLargestSeriesFrame / 2;

bool g_active = false;
u64 g_live = 0;
u64 g_allocated = 0;  // bytes allocated since the last collection
u64 g_newly_marked = 0;  // buffers marked in this collection
bool g_boot_pause = false;  // between begin_boot and end_boot

// Set when the last collection found the live heap grown by little of what
// was allocated since the one before: the program makes short-lived series,
// so each collection marks much the same live heap again for little gain.
bool g_settled = false;

// A settled program's pace grows by its live heap (in whole MiB, as the
// slack keeps the steps, and at most kSettledMore), so that it collects
// less often: each collection marks that same live heap (the booted
// library's above all) again, and the frames this adds are at most as much
// as the process holds already.
constexpr u64 kSettledMore = 8u << 20;
// Once it has collected often enough for the library to settle, by twice
// what stayed live over its last two collections (at most kOftenMore): a
// program that runs that long marks that heap many times over, where a
// short one would pay for frames more than for the few collections they
// save it; a heap live only at the last collection (a big value made and
// soon dropped) would add frames for marking that is not repeated.
constexpr u64 kOftenMore = 10u << 20;
u64 g_kept = 0;  // the lesser of the last two collections' live heaps
#ifdef ZOT_GC_STRESS
// The stress build's schedule: a collection at every allocation, or after
// gaps drawn between 1 and 2N-1 allocations (N on average) with
// ZOT_GC_STRESS_EVERY=N. The gaps are random, so that each allocation of a
// loop gets its turn (a fixed period can land on the same one every time),
// and drawn from ZOT_GC_STRESS_SEED, so that a run can be repeated exactly.
// While the library boots, N is 1000 (ZOT_GC_STRESS_BOOT_EVERY): the same
// start-up runs before every test, and at every allocation it cost each test
// minutes; a seed of its own for each test moves where its boot collects.
u32 g_stress_every = 1;
u32 g_stress_boot_every = 1000;
u64 g_stress_seed = 0;
u64 g_stress_state = 0;
u32 g_stress_left = 1;  // allocations until the next collection

// splitmix64: one multiply-xorshift step per draw.
u64 next_random() {
  u64 z = (g_stress_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

u32 next_stress_gap() {
  u32 every = g_booting ? g_stress_boot_every : g_stress_every;
  return every <= 1 ? 1 : 1 + u32(next_random() % (2 * u64(every) - 1));
}

// A number of allocations from the environment (at least 1), or fallback.
u32 env_number(const char* name, u32 fallback) {
  std::string text;
  if (!platform::get_env(name, &text)) return fallback;
  long long n = std::strtoll(text.c_str(), nullptr, 10);
  return n > 1 ? u32(n < 0x7FFFFFFF ? n : 0x7FFFFFFF) : 1;
}
#endif

void (*g_callbacks[kMaxCallbacks])();
u32 g_callback_count = 0;

struct RootCells {
  Cell* cells;
  u32 count;
};
RootCells g_root_cells[kMaxRootCells];
u32 g_root_cell_count = 0;

const Node* g_weak[kMaxWeakTables];
u32 g_weak_count = 0;

// The mark stack: series of cells whose cells are still to be marked. An
// explicit stack keeps deep nesting off the machine stack.
Node* g_pending = nullptr;
u32 g_pending_count = 0;
u32 g_pending_capacity = 0;

// Contexts that words named lately in this collection, by their node's low
// bits.
constexpr u32 kSeenContexts = 64;
Node g_seen_contexts[kSeenContexts];

// At the start of each collection: what the one before saw is not marked yet.
void forget_seen_contexts() {
  for (Node& seen : g_seen_contexts) seen = 0;
}

// Heap buffers met while marking: they are never swept, so their marks are
// cleared at the end.
Series** g_heap_marked = nullptr;
u32 g_heap_marked_count = 0;
u32 g_heap_marked_capacity = 0;

template <class T>
void push_grow(T*& items, u32& count, u32& capacity, T item) {
  if (count == capacity) {
    capacity = capacity ? capacity * 2 : 1024;
    items = static_cast<T*>(runtime::resize(items, sizeof(T) * capacity));
  }
  items[count++] = item;
}

ZOT_NORETURN void limit_hit(u32 limit) {
  Cell arg;
  set_integer(&arg, i32(limit));
  raise_error(Err::InternalLimitHit, &arg);
}

#ifdef ZOT_GC_STRESS
// A live value names a node that is free: memory is already corrupt.
ZOT_NORETURN void dangling(Node n) {
  char buf[96];
  int len = std::snprintf(buf, sizeof buf, "\n*** collector: a live value names the free node %08X\n", n);
  platform::write_all(2, buf, std::size_t(len));
  mem::print_stack_trace();
  print_stress_schedule();
  runtime::quit(runtime::kFatalAssertion, ZOT_CALLER_ADDRESS());
}
#endif

// Sets the mark bit of n's buffer (nodes: the node table, which never
// moves); true when it was clear. Not counted in g_newly_marked: see drain.
ZOT_INLINE bool set_mark_in(const std::uintptr_t* nodes, Node n) {
#ifdef ZOT_GC_STRESS
  if (!mem::node_in_use(n)) dangling(n);
#endif
  Series* s = reinterpret_cast<Series*>(nodes[n]);
  const u32 flags = s->flags;
  // One test for the common case: a frame buffer not yet marked.
  if (ZOT_UNLIKELY(flags & (mem::kMark | mem::kHeapBuffer))) {
    if (flags & mem::kMark) return false;
    push_grow(g_heap_marked, g_heap_marked_count, g_heap_marked_capacity, s);
  }
  s->flags = flags | mem::kMark;
  return true;
}

// Sets the mark bit, counting it; true when it was clear.
ZOT_INLINE bool set_mark(Node n) {
  if (!set_mark_in(mem::g_nodes, n)) return false;
  g_newly_marked++;
  return true;
}

ZOT_INLINE void mark_cells_of(Node n) {
  if (n && set_mark(n)) push_grow(g_pending, g_pending_count, g_pending_capacity, n);
}

ZOT_INLINE void mark_plain(Node n) {
  if (n) set_mark(n);
}

void mark_event_series(Node ev) {
  // An object's events: a pair per handler, word 3 the handler's spec.
  if (!ev || !set_mark(ev)) return;
  Series* s = mem::series_of(ev);
  for (const Cell* c = s->cells(); c < s->cells_tail(); c++)
    if (c->is(T_PAIR)) mark_cells_of(c->w3);
}

void mark_table_of(Node t);

// Code names few contexts many times over: true when a word's context was
// seen lately in this collection, and so is marked already (or is none);
// else it is noted as seen.
ZOT_INLINE bool seen_lately(Node ctx) {
  Node& seen = g_seen_contexts[ctx & (kSeenContexts - 1)];
  if (seen == ctx) return true;
  seen = ctx;
  return false;
}

// A word's context. A context is a series of two cells: a `self` word and
// any other word keep it alike.
ZOT_INLINE void mark_word_context(Node ctx) {
  if (!seen_lately(ctx)) mark_cells_of(ctx);
}

// A string's series, and the one that w3 names, hold no values: marked
// without a push.
ZOT_INLINE void mark_text(const Cell* c) {
  mark_plain(c->w2);
  mark_plain(c->w3);
}

// kNodeTypes (below) names the types this acts on: a type added here goes there too.
void mark_one(const Cell* c) {
  switch (c->type()) {
    case T_BLOCK:
    case T_PAREN:
    case T_PATH:
    case T_LIT_PATH:
    case T_SET_PATH:
    case T_GET_PATH:
      mark_cells_of(c->w2);
      break;
    case T_STRING:
    case T_FILE:
    case T_URL:
    case T_TAG:
    case T_EMAIL:
    case T_REF:
      mark_text(c);
      break;
    case T_SYMBOL:
      mark_plain(c->w3);
      mark_plain(c->w2);
      break;
    case T_CONTEXT:
      mark_table_of(c->w1);
      if (!(c->header & stack::kCtxStackValues)) mark_cells_of(c->w2);
      break;
    case T_WORD:
    case T_SET_WORD:
    case T_LIT_WORD:
    case T_GET_WORD:
    case T_REFINEMENT:
    case T_ISSUE:
      mark_word_context(c->w1);
      break;
    case T_OP:
      if (((c->header >> 16) & 0xFF) == T_FUNCTION || ((c->header >> 16) & 0xFF) == T_ROUTINE)
        mark_cells_of(c->w1);
      mark_cells_of(c->w2);
      mark_cells_of(c->w3);
      break;
    case T_NATIVE:
    case T_ACTION:
      mark_cells_of(c->w2);
      mark_cells_of(c->w3);
      break;
    case T_FUNCTION:
    case T_ROUTINE:
      mark_cells_of(c->w1);
      mark_cells_of(c->w2);
      mark_cells_of(c->w3);
      break;
    case T_BITSET:
    case T_VECTOR:
    case T_BINARY:
      mark_plain(c->w2);
      break;
    case T_OBJECT:
    case T_ERROR:
    case T_PORT:
      mark_cells_of(c->w1);
      mark_event_series(c->w3);
      break;
    case T_HASH:
    case T_MAP:
      mark_cells_of(c->w2);
      mark_table_of(c->w3);
      break;
    case T_HANDLE:
      if (i32(c->w3) >= 0) resources::mark(i32(c->w3), nullptr);
      break;
    case T_IMAGE:
      mark_plain(c->w2);
      break;
    case T_EVENT:
      if (c->header & 0x1000u) mark_cells_of(c->w2);
      break;
    default:
      break;
  }
}

// The types whose cells name nodes, those mark_one acts on: a cell of any
// other (a number, none, a char...) is passed over without the call and the
// dispatch.
constexpr u64 type_bit(TypeId t) { return u64(1) << t; }
constexpr u64 kNodeTypes =
    type_bit(T_BLOCK) | type_bit(T_PAREN) | type_bit(T_PATH) | type_bit(T_LIT_PATH) | type_bit(T_SET_PATH) |
    type_bit(T_GET_PATH) | type_bit(T_STRING) | type_bit(T_FILE) | type_bit(T_URL) | type_bit(T_TAG) |
    type_bit(T_EMAIL) | type_bit(T_REF) | type_bit(T_SYMBOL) | type_bit(T_CONTEXT) | type_bit(T_WORD) |
    type_bit(T_SET_WORD) | type_bit(T_LIT_WORD) | type_bit(T_GET_WORD) | type_bit(T_REFINEMENT) |
    type_bit(T_ISSUE) | type_bit(T_OP) | type_bit(T_NATIVE) | type_bit(T_ACTION) | type_bit(T_FUNCTION) |
    type_bit(T_ROUTINE) | type_bit(T_BITSET) | type_bit(T_VECTOR) | type_bit(T_BINARY) | type_bit(T_OBJECT) |
    type_bit(T_ERROR) | type_bit(T_PORT) | type_bit(T_HASH) | type_bit(T_MAP) | type_bit(T_HANDLE) |
    type_bit(T_IMAGE) | type_bit(T_EVENT);
static_assert(kTypeCount < 64);

ZOT_INLINE void mark_value(const Cell* c) {
  const u32 t = c->type();
  if (t < 64 && ((kNodeTypes >> t) & 1)) mark_one(c);
}

// The cells most series hold (code and data blocks): words, blocks, strings.
constexpr u64 kWordTypes = type_bit(T_WORD) | type_bit(T_SET_WORD) | type_bit(T_LIT_WORD) | type_bit(T_GET_WORD) |
                           type_bit(T_REFINEMENT) | type_bit(T_ISSUE);
constexpr u64 kBlockTypes = type_bit(T_BLOCK) | type_bit(T_PAREN) | type_bit(T_PATH) | type_bit(T_LIT_PATH) |
                            type_bit(T_SET_PATH) | type_bit(T_GET_PATH);
// Those mark_one marks by mark_text.
constexpr u64 kTextTypes = type_bit(T_STRING) | type_bit(T_FILE) | type_bit(T_URL) | type_bit(T_TAG) |
                           type_bit(T_EMAIL) | type_bit(T_REF);

// What the settling does with a cell, by its type byte (drain tests the
// type's bit in each set instead: the first test, for the cells that name
// nothing, then costs no load).
enum CellKind : u8 { kNothing, kWordKind, kBlockKind, kTextKind, kOtherKind };
struct CellKinds {
  u8 of[256];
};
constexpr CellKinds make_cell_kinds() {
  CellKinds k{};
  for (u32 t = 0; t < 64; t++) {
    const u64 bit = u64(1) << t;
    if (bit & kWordTypes) k.of[t] = kWordKind;
    else if (bit & kBlockTypes) k.of[t] = kBlockKind;
    else if (bit & kTextTypes) k.of[t] = kTextKind;
    else if (bit & kNodeTypes) k.of[t] = kOtherKind;
  }
  return k;
}
constexpr CellKinds kCellKinds = make_cell_kinds();
static_assert(((kWordTypes | kBlockTypes | kTextTypes) & ~kNodeTypes) == 0);

// Marks the cells of every pending series until none is left. Marking never
// moves a buffer nor changes its bounds, so each series' cells are walked
// between bounds read once; the commonest kinds of cell are marked here,
// the others by mark_one. The mark stack's array, top and capacity stay in
// locals over the loop (a store of a mark could otherwise be taken to change
// them), written back around what pushes through the globals.
// The node table stays in a local too. What drain marks is not counted in
// g_newly_marked: it marks only from what was marked (and counted) before
// it, so a count that stood before it stands after it only if nothing was
// marked since the last drain, when drain has nothing to mark either.
void drain() {
  Node* pending = g_pending;
  u32 count = g_pending_count;
  u32 capacity = g_pending_capacity;
  const std::uintptr_t* const nodes = mem::g_nodes;
  while (count) {
    const Series* s = reinterpret_cast<const Series*>(nodes[pending[--count]]);
    const Cell* c = reinterpret_cast<const Cell*>(s->data() + s->head);
    const Cell* const end = c + (s->tail - s->head) / sizeof(Cell);
    for (; c < end; c++) {
      // A test of one bit of a set of types each (kTypeCount is below 64):
      // the cells that name nothing (numbers, none, chars...), commonest in
      // data, are passed over by the first, words, commonest in code, taken
      // by the second.
      const u32 t = c->type();
      Node n;
      if (!((kNodeTypes >> t) & 1)) {
        continue;
      } else if ((kWordTypes >> t) & 1) {
        n = c->w1;
        if (seen_lately(n)) continue;
      } else if ((kBlockTypes >> t) & 1) {
        n = c->w2;
      } else if ((kTextTypes >> t) & 1) {
        if (c->w2) set_mark_in(nodes, c->w2);
        if (c->w3) set_mark_in(nodes, c->w3);
        continue;
      } else {
        g_pending_count = count;
        mark_one(c);
        pending = g_pending;
        count = g_pending_count;
        capacity = g_pending_capacity;
        continue;
      }
      if (!n || !set_mark_in(nodes, n)) continue;
      if (ZOT_UNLIKELY(count == capacity)) {
        g_pending_count = count;
        push_grow(g_pending, g_pending_count, g_pending_capacity, n);
        pending = g_pending;
        count = g_pending_count;
        capacity = g_pending_capacity;
        continue;
      }
      pending[count++] = n;
    }
  }
  g_pending_count = 0;
}

void table_series(Node n) { mark_plain(n); }
void table_cells(Node n) { mark_cells_of(n); }
constexpr hashtable::MarkFns kTableFns{table_series, table_cells, mark_one};

void mark_table_of(Node t) {
  // A table is marked once: its record buffer carries the mark.
  if (t && !(mem::series_of(t)->flags & mem::kMark)) hashtable::mark(t, kTableFns);
}

// ---- the booted library's code, marked once
// The library's code blocks (mem::kLibrary) live as long as the program, and
// reading their cells again at every collection was most of a collection's
// work in a program whose own live heap is small. A collection soon after
// the boot settles them: from then on each is marked by a store of its mark
// bit, its cells not read, while its stamp stands (every writer of a block's
// cells touches it, so the cells are those it had). What those cells name
// beyond the settled blocks (the contexts of their words, texts, any other
// value) is kept aside then and marked at every collection. A block whose
// stamp moved is marked from its node, as any other, from then on; it and
// what was kept aside stay for good, as the library does.
struct SettledBlock {
  Node node;
  mem::Stamp stamp;
};
// Settling reads the library's cells once more (about what a collection's
// marking reads of them) and pays for itself over the collections after it:
// the kSettleAt-th collection after the boot settles, so that a program that
// collects only a few times never does.
constexpr u32 kSettleAt = 7;
u32 g_settle_in = 0;  // collections until the settling (0: none due)
std::vector<SettledBlock> g_settled_blocks;
std::vector<Node> g_settled_texts;     // series of texts their cells name (some twice)
std::vector<Node> g_settled_contexts;  // contexts their words name
std::vector<Cell> g_settled_values;    // any other cell of theirs that names series
std::vector<Node> g_unsettled;         // settled blocks whose stamp moved

// A buffer of a series frame that the settling takes: library code, made of
// cells (between marking and compaction every live buffer is marked).
ZOT_INLINE bool settles(const Series* s) {
  constexpr u32 kWhat = mem::kInUse | mem::kMark | mem::kLibrary | mem::kHeapBuffer | mem::kBig | mem::kUnitMask;
  return (s->flags & kWhat) == (mem::kInUse | mem::kMark | mem::kLibrary | sizeof(Cell)) && s->node;
}

void take_settled(Series* s) {
  if (settles(s)) g_settled_blocks.push_back({s->node, s->stamp});
}

// After the marking of the kSettleAt-th collection past the boot. A later
// boot (tests boot again) settles the blocks that are not settled yet.
void settle_library() {
  std::vector<Node> known = g_unsettled;
  for (const SettledBlock& b : g_settled_blocks) known.push_back(b.node);
  std::sort(known.begin(), known.end());
  const std::size_t from = g_settled_blocks.size();
  mem::each_marked_buffer(take_settled);
  std::size_t kept = from;
  for (std::size_t i = from; i < g_settled_blocks.size(); i++)
    if (!std::binary_search(known.begin(), known.end(), g_settled_blocks[i].node))
      g_settled_blocks[kept++] = g_settled_blocks[i];
  g_settled_blocks.resize(kept);
  // Code names few contexts many times over: one met lately is not noted again.
  Node lately[kSeenContexts] = {};
  for (std::size_t i = from; i < kept; i++) {
    Series* s = mem::series_of(g_settled_blocks[i].node);
    const Cell* const end = s->cells_tail();
    for (const Cell* c = s->cells(); c < end; c++) {
      switch (kCellKinds.of[c->type()]) {
        case kNothing:
          break;
        case kWordKind:
          if (c->w1 && lately[c->w1 & (kSeenContexts - 1)] != c->w1) {
            lately[c->w1 & (kSeenContexts - 1)] = c->w1;
            g_settled_contexts.push_back(c->w1);
          }
          break;
        case kBlockKind:
          if (c->w2 && !settles(mem::series_of(c->w2))) g_settled_values.push_back(*c);
          break;
        case kTextKind:
          if (c->w2) g_settled_texts.push_back(c->w2);
          if (c->w3) g_settled_texts.push_back(c->w3);
          break;
        default:
          g_settled_values.push_back(*c);
          break;
      }
    }
  }
  std::sort(g_settled_contexts.begin(), g_settled_contexts.end());
  g_settled_contexts.erase(std::unique(g_settled_contexts.begin(), g_settled_contexts.end()),
                           g_settled_contexts.end());
}

// At the start of every collection past the settling: the settled blocks
// whose stamps stand are marked, the others go to be marked from their node.
void mark_settled() {
  for (std::size_t i = 0; i < g_settled_blocks.size();) {
    const SettledBlock b = g_settled_blocks[i];
    Series* s = mem::series_of(b.node);
    if (ZOT_UNLIKELY(s->stamp != b.stamp)) {
      g_unsettled.push_back(b.node);
      g_settled_blocks[i] = g_settled_blocks.back();
      g_settled_blocks.pop_back();
      continue;
    }
    s->flags |= mem::kMark;
    i++;
  }
  for (Node n : g_settled_texts) mark_plain(n);
  for (Node n : g_settled_contexts) mark_cells_of(n);
  for (Node n : g_unsettled) mark_cells_of(n);
  for (const Cell& c : g_settled_values) mark_one(&c);
}

void forget_settled() {
  g_settle_in = 0;
  g_settled_blocks.clear();
  g_settled_texts.clear();
  g_settled_contexts.clear();
  g_settled_values.clear();
  g_unsettled.clear();
}

void mark_stacks() {
  // The stacks are heap series: marked so that nothing else sweeps them,
  // their contents read from their own bounds.
  for (const Cell* c = stack::g_bottom; c < stack::g_top; c++) mark_value(c);
  for (const stack::Frame* f = stack::g_cbottom; f < stack::g_ctop; f++) {
    mark_cells_of(f->word_ctx);
    mark_cells_of(f->fn_ctx);
  }
}

void mark_roots() {
  mark_settled();
  if (root::g_block) mark_cells_of(root::g_block);
  if (symbol::g_table) mark_table(symbol::g_table);
  mark_stacks();
  drain();
  const Node* cycle = cycles::entries();
  for (u32 i = 0; i < cycles::depth(); i++) mark_cells_of(cycle[i]);
  for (u32 i = 0; i < g_root_cell_count; i++) mark_cells(g_root_cells[i].cells, g_root_cells[i].cells + g_root_cells[i].count);
  for (int i = 0; i < 3; i++) mark_one(last_error_arg(i));
  for (const Rooted* r = Rooted::head(); r; r = r->prev()) mark_one(r);
  for (const RootedNode* r = RootedNode::head(); r; r = r->prev()) {
    if (!r->node) continue;
    if (r->table) mark_table(r->node);
    else if (mem::series_of(r->node)->unit() == sizeof(Cell)) mark_cells_of(r->node);
    else mark_plain(r->node);
  }
  drain();
  for (u32 i = 0; i < g_callback_count; i++) {
    if (g_callbacks[i]) g_callbacks[i]();
    drain();
  }
  // Weak tables: entries whose keys live keep their cells, which may bring
  // more keys to life.
  for (u64 before = ~u64(0); before != g_newly_marked;) {
    before = g_newly_marked;
    for (u32 i = 0; i < g_weak_count; i++) {
      Node t = *g_weak[i];
      if (!t) continue;
      hashtable::mark_weak(t, kTableFns);
      hashtable::mark_live_entries(t, kTableFns);
      drain();
    }
  }
}

void clear_heap_marks() {
  for (u32 i = 0; i < g_heap_marked_count; i++) g_heap_marked[i]->flags &= ~mem::kMark;
  g_heap_marked_count = 0;
}

}  // namespace

u64 pace() {
  const u64 base = (g_live > kMinPace ? g_live : kMinPace) + kPaceSlack;
  if (!g_settled) return base;
  const u64 whole = g_live & ~u64((1u << 20) - 1);
  if (g_settle_in) return base + (whole < kSettledMore ? whole : kSettledMore);
  const u64 kept = 2 * (g_kept & ~u64((1u << 20) - 1));
  return base + (kept < kOftenMore ? kept : kOftenMore);
}

void init() {
#ifdef ZOT_GC_STRESS
  g_stress_every = env_number("ZOT_GC_STRESS_EVERY", g_stress_every);
  g_stress_boot_every = env_number("ZOT_GC_STRESS_BOOT_EVERY", g_stress_boot_every);
  std::string seed;
  if (platform::get_env("ZOT_GC_STRESS_SEED", &seed)) g_stress_seed = std::strtoull(seed.c_str(), nullptr, 10);
  set_stress_seed(g_stress_seed);
#ifdef ZOT_ASAN
  // A fault the sanitizers find ends the run: say its schedule first.
  __sanitizer_set_death_callback(print_stress_schedule);
#endif
#endif
  g_count = 0;
  forget_seen_contexts();
  forget_settled();
  g_live = 0;
  g_kept = 0;
  g_settled = false;
  g_active = false;
  resources::init();
}

void begin_boot() { g_boot_pause = true; }

void end_boot() {
  g_boot_pause = false;
  g_settle_in = kSettleAt;
  g_allocated += mem::take_allocated_bytes();
  if (g_allocated > g_live) g_live = g_allocated;
  g_allocated = 0;
}

void collect() {
  if (g_active) return;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  g_active = true;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Nodes never move, so tables keyed by node handles stay placed.
  bool was_collecting = hashtable::g_collecting;
  hashtable::g_collecting = true;
  forget_seen_contexts();
  mark_roots();
  if (g_settle_in && --g_settle_in == 0) settle_library();
  resources::sweep();
  for (u32 i = 0; i < g_weak_count; i++)
    if (*g_weak[i]) hashtable::sweep(*g_weak[i]);
  // The nodes of dead buffers go straight back to their frames; the
  // node-frame sweep then makes the lowest frame with room the current one,
  // so the high frames empty out.
  const u64 live_before = g_live;
  const u64 allocated = g_allocated + mem::allocated_bytes();
  g_live = mem::compact_series_frames();
  g_kept = g_live < live_before ? g_live : live_before;
  g_settled = g_live <= live_before + allocated / 8;
  mem::keep_spare_frames(pace());
  mem::sweep_big_series();
  clear_heap_marks();
  mem::sweep_node_frames();
  mem::take_allocated_bytes();
  g_allocated = 0;
  hashtable::g_collecting = was_collecting;
  ++g_count;
  mem::g_moves++;  // the compaction moved buffers
  mem::g_code_epoch++;  // it took back series, whose nodes go to others
  std::atomic_thread_fence(std::memory_order_seq_cst);
  g_active = false;
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void collect_if_enabled() {
  if (!g_enabled || g_active) return;
#ifdef ZOT_GC_STRESS
  if (--g_stress_left) return;
  g_stress_left = next_stress_gap();
#else
  // Not enough new since the last collection: more frames are cheaper.
  g_allocated += mem::take_allocated_bytes();
  if (g_boot_pause || g_allocated < pace()) return;
#endif
  collect();
}

bool active() { return g_active; }

#ifdef ZOT_GC_STRESS
void print_stress_schedule() {
  char buf[160];
  int len = std::snprintf(buf, sizeof buf,
                          "*** collector stress: ZOT_GC_STRESS_EVERY=%u ZOT_GC_STRESS_BOOT_EVERY=%u "
                          "ZOT_GC_STRESS_SEED=%llu\n",
                          g_stress_every, g_stress_boot_every, static_cast<unsigned long long>(g_stress_seed));
  platform::write_all(2, buf, std::size_t(len));
}

void set_stress_every(u32 every) { g_stress_every = every > 1 ? every : 1; }

void set_stress_seed(u64 seed) {
  g_stress_seed = seed;
  g_stress_state = seed;
  g_stress_left = next_stress_gap();
}
#endif

void mark_node(Node n) { mark_plain(n); }
void mark_series_cells(Node n) { mark_cells_of(n); }
void mark_table(Node t) { mark_table_of(t); }
void mark_cells(const Cell* first, const Cell* end) {
  for (const Cell* c = first; c < end; c++) mark_value(c);
}
void mark_cell(const Cell* c) { mark_one(c); }

void add_root_callback(void (*fn)()) {
  for (u32 i = 0; i < g_callback_count; i++)
    if (g_callbacks[i] == fn) return;
  if (g_callback_count >= kMaxCallbacks) limit_hit(kMaxCallbacks);
  g_callbacks[g_callback_count++] = fn;
}

void remove_root_callback(void (*fn)()) {
  for (u32 i = 0; i < g_callback_count; i++)
    if (g_callbacks[i] == fn) g_callbacks[i] = nullptr;
}

void add_root_cells(Cell* cells, u32 count) {
  for (u32 i = 0; i < g_root_cell_count; i++)
    if (g_root_cells[i].cells == cells) return;
  if (g_root_cell_count >= kMaxRootCells) limit_hit(kMaxRootCells);
  g_root_cells[g_root_cell_count++] = RootCells{cells, count};
}

void add_weak_table(const Node* table) {
  for (u32 i = 0; i < g_weak_count; i++)
    if (g_weak[i] == table) return;
  if (g_weak_count >= kMaxWeakTables) limit_hit(kMaxWeakTables);
  g_weak[g_weak_count++] = table;
}

}  // namespace zot::collector
