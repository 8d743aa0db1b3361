#include "runtime/memory.h"

#if defined(ZOT_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#include <cstdio>

#include "platform/platform.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/fatal.h"
#include "runtime/heap.h"
#include "runtime/services.h"
#include "runtime/throw.h"

namespace zot::mem {

std::uintptr_t* g_nodes = nullptr;
u32 g_moves = 0;
Stamp g_stamp = 1;
Epoch g_code_epoch = 1;  // (0 is no epoch: checks never held in it)
#ifdef ZOT_GC_STRESS
bool g_move_every_buffer = true;
bool g_retire_nodes = true;
bool g_grow_in_place = false;
#else
bool g_move_every_buffer = false;
bool g_retire_nodes = false;
bool g_grow_in_place = true;
#endif
u64 g_os_limit = 0;

namespace {
// Before the first frames, the current ones are empty stand-ins, so that the
// allocation's fast path needs no test for a missing frame.
NodeFrame g_no_node_frame{};
SeriesFrame g_no_series_frame{};
}  // namespace

NodeFrame* g_current_nf = &g_no_node_frame;
SeriesFrame* g_current_sf = &g_no_series_frame;
u64 g_allocated = 0;
Node g_free_node = 0;
u32 g_node_pops = 0;

namespace {
// The current node frame's free list head and the nodes taken from it go
// back into its record, before anything reads or changes the frames' lists
// and counts; the record and g_free_node then agree.
ZOT_INLINE void park_nodes() {
  g_current_nf->free_head = g_free_node;
  g_current_nf->used += g_node_pops;
  g_node_pops = 0;
}
// After park_nodes and a change of the frames: the current frame's head,
// which a sweep may have moved (or another frame made current), taken up
// again.
ZOT_INLINE void unpark_nodes() { g_free_node = g_current_nf->free_head; }
}  // namespace

namespace {
// Where the current frame's heap stood when its bytes were last counted in
// g_allocated: what lies between there and its heap was allocated since.
// Whatever makes another frame current, or moves the current heap but by an
// allocation, counts first and sets this again after (recount).
u8* g_counted_from = nullptr;

ZOT_INLINE void count_current() {
  g_allocated += u64(g_current_sf->heap - g_counted_from);
  g_counted_from = g_current_sf->heap;
}
ZOT_INLINE void recount() { g_counted_from = g_current_sf->heap; }
}  // namespace

namespace {

// ---- OS blocks: a 16-byte prefix holds the rounded size.
constexpr std::size_t kOsPrefix = 16;
u64 g_os_bytes = 0;
u64 g_os_takes = 0;  // mappings and commits so far

// Address space held back for the moment the OS refuses memory: it is given
// back then, so that the no-memory error can be caught, reported and acted
// on; it is taken again when memory goes back to the OS.
constexpr std::size_t kReserveBytes = std::size_t(8) << 20;
void* g_reserve = nullptr;

void take_reserve() {
  if (!g_reserve) g_reserve = platform::valloc(kReserveBytes);
}

void give_back_reserve() {
  if (g_reserve) platform::vfree(g_reserve, kReserveBytes);
  g_reserve = nullptr;
}

// Gives the spare series frames back to the OS; false when there were none.
bool drop_spare_frames();

// pages: now for memory filled from its start soon (a frame of nodes or
// series); huge for big buffers, which grow a little at a time. Spare frames
// go back to the OS before a refusal counts.
// Whole pages of bytes, which the caller gives back with os_unmap.
void* os_map(std::size_t bytes, platform::Pages pages) {
  void* p;
  do {
    p = g_os_limit && g_os_bytes + bytes > g_os_limit ? nullptr : platform::valloc(bytes, pages);
  } while (!p && drop_spare_frames());
  if (!p) {
    give_back_reserve();
    raise_no_memory();
  }
  g_os_bytes += bytes;
  g_os_takes++;
  return p;
}

void os_unmap(void* p, std::size_t bytes) {
  g_os_bytes -= bytes;
  if (!platform::vfree(p, bytes)) raise_error(Err::InternalWrongMem);
  take_reserve();
}

// A block that knows its size (in a prefix): os_free gives it back.
void* os_alloc(std::size_t bytes, platform::Pages pages) {
  std::size_t rounded = align_up(bytes + kOsPrefix, platform::kPageSize);
  void* p = os_map(rounded, pages);
  *static_cast<std::size_t*>(p) = rounded;
  return static_cast<u8*>(p) + kOsPrefix;
}

// The block of os_alloc(..., Pages::huge) resized, kept as it was when the OS
// refuses (the no-memory error then).
void* os_resize(void* block, std::size_t bytes) {
  u8* p = static_cast<u8*>(block) - kOsPrefix;
  const std::size_t old = *reinterpret_cast<std::size_t*>(p);
  const std::size_t rounded = align_up(bytes + kOsPrefix, platform::kPageSize);
  void* q;
  do {
    q = g_os_limit && g_os_bytes - old + rounded > g_os_limit ? nullptr : platform::vresize(p, old, rounded);
  } while (!q && drop_spare_frames());
  if (!q) {
    give_back_reserve();
    raise_no_memory();
  }
  g_os_takes++;
  g_os_bytes = g_os_bytes - old + rounded;
  *static_cast<std::size_t*>(q) = rounded;
  return static_cast<u8*>(q) + kOsPrefix;
}

// Commits memory inside a reservation, counted as taken from the OS.
void os_commit(void* p, std::size_t bytes) {
  auto refused = [&] { return (g_os_limit && g_os_bytes + bytes > g_os_limit) || !platform::vcommit(p, bytes); };
  bool no = refused();
  while (no && drop_spare_frames()) no = refused();
  if (no) {
    give_back_reserve();
    raise_no_memory();
  }
  g_os_bytes += bytes;
  g_os_takes++;
}

void os_decommit(void* p, std::size_t bytes) {
  g_os_bytes -= bytes;
  if (!platform::vdecommit(p, bytes)) raise_error(Err::InternalWrongMem);
  take_reserve();
}

void os_free(void* block) {
  u8* p = static_cast<u8*>(block) - kOsPrefix;
  std::size_t rounded = *reinterpret_cast<std::size_t*>(p);
  g_os_bytes -= rounded;
  if (!platform::vfree(p, rounded)) raise_error(Err::InternalWrongMem);
  take_reserve();
}

// ---- node frames (NodeFrame: memory.h)

// Each frame id owns a stretch of the node table: its slots, then its record.
constexpr std::size_t kNodeStretch = sizeof(std::uintptr_t) << kNodeSlotBits;
static_assert(kNodesPerFrame * sizeof(std::uintptr_t) + sizeof(NodeFrame) <= kNodeStretch);
u32 g_node_ids = 0;  // frame ids the node table's reservation has room for

ZOT_INLINE std::size_t node_frame_bytes(u32 count) {
  return align_up(sizeof(std::uintptr_t) * count + sizeof(NodeFrame), platform::kPageSize);
}

// The node table's address space: every handle's slot where the machine
// allows it, else as many frames' worth as it gives.
void reserve_node_table() {
  if (g_nodes) return;
  for (std::size_t ids = kMaxNodeFrames; ids >= 64; ids /= 4) {
    g_nodes = static_cast<std::uintptr_t*>(platform::vreserve(ids * kNodeStretch));
    if (g_nodes) {
      g_node_ids = u32(ids);
      return;
    }
  }
  raise_no_memory();
}

NodeFrame* g_first_nf = nullptr;
NodeFrame* g_last_nf = nullptr;
NodeFrame* g_nf_by_id[kMaxNodeFrames];
u32 g_free_ids[kMaxNodeFrames];
u32 g_free_id_count = 0;
u32 g_next_id = 1;  // id 0 is never used, so handle 0 is never a node
u32 g_node_frame_count = 0;
u64 g_nodes_freed = 0;  // since the last sweep of the node frames

// Free slots hold the handle of the next free slot of their frame (0: none)
// << 1 | 1; in-use slots hold a buffer address (8-aligned, so bit 0 is
// clear) or 0.
ZOT_INLINE std::uintptr_t free_link(Node next) { return (std::uintptr_t(next) << 1) | 1; }

void thread_free_nodes(NodeFrame* f) {
  for (u32 i = 0; i < f->capacity; i++) f->slots[i] = free_link(i + 1 < f->capacity ? f->base + i + 1 : 0);
  f->free_head = f->capacity ? f->base : 0;
}

// Every frame has kNodesPerFrame slots, so that a node's frame record sits at
// a fixed place after the slots of its stretch (frame_of_node).
NodeFrame* new_node_frame() {
  constexpr u32 count = kNodesPerFrame;
  reserve_node_table();
  u32 id;
  if (g_free_id_count) id = g_free_ids[--g_free_id_count];
  else if (g_next_id < g_node_ids) id = g_next_id++;
  else raise_error(Err::InternalNoMemory);
  std::uintptr_t* slots = g_nodes + (std::size_t(id) << kNodeSlotBits);
  os_commit(slots, node_frame_bytes(count));
  auto* f = reinterpret_cast<NodeFrame*>(slots + count);
  f->next = nullptr;
  f->prev = g_last_nf;
  f->capacity = count;
  f->used = 0;
  f->stamp = collector::count();
  f->used_prev = 0;
  f->stability = 0;
  f->evacuate = 0;
  f->id = id;
  f->base = id << kNodeSlotBits;
  f->slots = slots;
  if (g_last_nf) g_last_nf->next = f;
  else g_first_nf = f;
  g_last_nf = f;
  thread_free_nodes(f);
  g_nf_by_id[id] = f;
  g_node_frame_count++;
  return f;
}

void release_node_frame(NodeFrame* f) {
  if (f->prev) f->prev->next = f->next; else g_first_nf = f->next;
  if (f->next) f->next->prev = f->prev; else g_last_nf = f->prev;
  if (g_current_nf == f) g_current_nf = g_last_nf;
  g_nf_by_id[f->id] = nullptr;
  if (!g_retire_nodes) g_free_ids[g_free_id_count++] = f->id;
  g_node_frame_count--;
  os_decommit(f->slots, node_frame_bytes(f->capacity));
}

// ---- series frames (address-sorted list) and big frames
// A series frame's record lives on the heap and its data is a mapping of its
// own, so that a largest frame is exactly one huge page: the OS makes it
// present in one step where 4 KiB pages take one fault (and, under a
// hypervisor, one more) each.
struct BigFrame {
  BigFrame* next;
  BigFrame* prev;
  std::size_t size;  // bytes of the buffer area
  std::size_t pad;
};
static_assert(sizeof(BigFrame) % 8 == 0);

// The data bytes a big buffer of at least size bytes takes: with the headers
// before its data, a whole number of huge pages, so that the buffer it grows
// into next starts on a huge page of its own.
u32 big_data_size(u32 size) {
  constexpr u64 kHuge = platform::kHugePageSize;
  constexpr u64 kHeaders = kOsPrefix + sizeof(BigFrame) + kSeriesHeader;
  const u64 whole = ((align_up(u64(size) + kHeaders, kHuge) - kHeaders) & ~u64(15));
  return whole >= size && whole <= kMaxSeriesBytes ? u32(whole) : size;
}

SeriesFrame* g_first_sf = nullptr;
SeriesFrame* g_last_sf = nullptr;
u32 g_next_sf_size = kFirstSeriesFrame;
u32 g_series_frame_count = 0;
BigFrame* g_first_big = nullptr;
BigFrame* g_last_big = nullptr;
u32 g_big_frame_count = 0;

// Empty frames of the largest size that a compaction left, kept for the
// frames the allocation until the next collection takes: their pages are
// present already, where a frame from the OS costs a mapping, its pages
// cleared, and an unmapping later. The collector bounds them by its pace
// (keep_spare_frames), so they add nothing to the peak, and any refusal of
// the OS gives them back first.
SeriesFrame* g_spare_sf = nullptr;
u64 g_spare_bytes = 0;

// Gives the frame's data back to the OS and frees its record.
void free_series_frame(SeriesFrame* f) {
  unpoison(f->start, f->size);
  os_unmap(f->start, f->size);
  runtime::free(f);
}

bool drop_spare_frames() {
  if (!g_spare_sf) return false;
  while (SeriesFrame* f = g_spare_sf) {
    g_spare_sf = f->next;
    free_series_frame(f);
  }
  g_spare_bytes = 0;
  return true;
}

SeriesFrame* new_series_frame() {
  std::size_t size = g_next_sf_size;
  if (g_next_sf_size < kLargestSeriesFrame) g_next_sf_size *= 2;
  SeriesFrame* f;
  if (size == kLargestSeriesFrame && g_spare_sf) {
    f = g_spare_sf;
    g_spare_sf = f->next;
    g_spare_bytes -= size;
  } else {
    static_assert(kLargestSeriesFrame == platform::kHugePageSize);
    u8* data = static_cast<u8*>(
        os_map(size, size == kLargestSeriesFrame ? platform::Pages::huge_now : platform::Pages::now));
    f = static_cast<SeriesFrame*>(runtime::allocate(sizeof(SeriesFrame)));
    f->start = data;
  }
  f->size = size;
  f->heap = f->start;
  f->end = f->heap + size;
  // Fresh from the OS (or a spare, poisoned when it was kept): marked
  // unusable without being filled.
#ifdef ZOT_ASAN
  ASAN_POISON_MEMORY_REGION(f->heap, size);
#endif
  // Keep the list sorted by address.
  if (!g_first_sf) {
    f->next = f->prev = nullptr;
    g_first_sf = g_last_sf = g_current_sf = f;
  } else if (f->start < g_first_sf->start) {
    f->prev = nullptr;
    f->next = g_first_sf;
    g_first_sf->prev = f;
    g_first_sf = f;
  } else if (f->start > g_last_sf->start) {
    f->next = nullptr;
    f->prev = g_last_sf;
    g_last_sf->next = f;
    g_last_sf = f;
  } else {
    SeriesFrame* above = g_first_sf;
    while (above && above->start < f->start) above = above->next;
    f->next = above;
    f->prev = above->prev;
    above->prev->next = f;
    above->prev = f;
  }
  g_series_frame_count++;
  return f;
}

// The lowest frame with room for needed bytes and enough more to be worth
// filling, or null.
SeriesFrame* find_series_frame(u32 needed) {
  const std::size_t want = needed + 1 > kFrameWorthSearching ? needed + 1 : kFrameWorthSearching;
  for (SeriesFrame* f = g_first_sf; f; f = f->next)
    if (std::size_t(f->end - f->heap) >= want) return f;
  return nullptr;
}

u8* new_big_series_frame(std::size_t bytes) {
  auto* f = static_cast<BigFrame*>(os_alloc(sizeof(BigFrame) + bytes, platform::Pages::huge));
  f->next = nullptr;
  f->prev = g_last_big;
  f->size = bytes;
  f->pad = 0;
  if (g_last_big) g_last_big->next = f; else g_first_big = f;
  g_last_big = f;
  g_big_frame_count++;
  return reinterpret_cast<u8*>(f + 1);
}

void free_big_series_frame(Series* s) {
  BigFrame* f = reinterpret_cast<BigFrame*>(s) - 1;
  if (f->prev) f->prev->next = f->next; else g_first_big = f->next;
  if (f->next) f->next->prev = f->prev; else g_last_big = f->prev;
  g_big_frame_count--;
  os_free(f);
}

ZOT_INLINE u8* frame_data(SeriesFrame* f) { return f->start; }
ZOT_INLINE std::size_t frame_room(const SeriesFrame* f) { return std::size_t(f->end - f->heap); }
ZOT_INLINE u32 span_of(const Series* s) { return kSeriesHeader + s->size; }
// Marking reaches buffers only through their nodes, so a marked buffer is
// in use: the mark alone says it lives.
ZOT_INLINE bool is_live(const Series* s) { return s->flags & kMark; }

void release_series_frame(SeriesFrame* f) {
  if (f->prev) f->prev->next = f->next; else g_first_sf = f->next;
  if (f->next) f->next->prev = f->prev; else g_last_sf = f->prev;
  if (g_current_sf == f) g_current_sf = g_last_sf;
  g_series_frame_count--;
  if (f->size == kLargestSeriesFrame) {
    poison(f->start, f->size);
    f->next = g_spare_sf;
    g_spare_sf = f;
    g_spare_bytes += f->size;
    return;
  }
  free_series_frame(f);
}

// Moves len bytes of whole buffers from src to dst (lower, possibly
// overlapping) and points their nodes at the new places.
void move_run(u8* src, std::size_t len, u8* dst) {
  unpoison(dst, len);
  std::memmove(dst, src, len);
  for (u8* p = dst; p < dst + len;) {
    auto* s = reinterpret_cast<Series*>(p);
    set_series_of(s->node, s);
    p += span_of(s);
  }
}

void maybe_collect() { collector::collect_if_enabled(); }

ZOT_NORETURN ZOT_NOINLINE void too_large() { raise_error(Err::InternalNoMemory); }

// Bytes of data for count units, rounded to 16; refuses sizes past the limit.
ZOT_INLINE u32 data_size(u32 count, u32 unit) {
  u64 bytes = align_up(u64(count) * unit, 16);
  if (ZOT_UNLIKELY(bytes > kMaxSeriesBytes)) too_large();
  return u32(bytes);
}

constexpr u32 kSlotMask = (1u << kNodeSlotBits) - 1;

// The record of the frame that holds node n, found from the handle alone:
// it lies just past the frame's kNodesPerFrame slots in the node table.
ZOT_INLINE NodeFrame* frame_of_node(std::uintptr_t* nodes, Node n) {
  return reinterpret_cast<NodeFrame*>(nodes + (n & ~kSlotMask) + kNodesPerFrame);
}

// Puts a node back on its frame's free list (nodes: the node table; the
// current frame parked).
ZOT_INLINE void recycle_node(std::uintptr_t* nodes, Node n) {
  NodeFrame* f = frame_of_node(nodes, n);
  f->used--;
  nodes[n] = free_link(f->free_head);
  f->free_head = n;
}

// Puts a node back on its frame's free list, or, retiring nodes, leaves its
// slot free for good: a stale handle stays detectable.
ZOT_INLINE void release_node(Node n, bool retire) {
  if (retire) {
    frame_of_node(g_nodes, n)->used--;
    g_nodes[n] = free_link(0);
    return;
  }
  recycle_node(g_nodes, n);
}

// Lets go what the evaluator made from a dead series.
ZOT_NOINLINE void forget_forms(u32 forms) {
  if (g_services.forget_forms) g_services.forget_forms(forms);
}

// The sweep walks a frame's buffers header by header, each one's place known
// only from the one before, so a header the cache lacks stalls the walk; the
// bytes ahead are asked for early instead. Past the frame's end the hint is
// harmless: it never faults.
constexpr std::size_t kWalkAhead = 2048;
ZOT_INLINE void walk_ahead(const u8* p) { __builtin_prefetch(p + kWalkAhead, 1); }

// A dead buffer of a sweep: its node (a buffer a reallocation left has
// none) is free again, and what the evaluator made from it goes (nothing
// allocates during the sweeps). The stamps of later buffers start above
// its own (top), so its node, when used again, names nothing made from it.
ZOT_INLINE void reap(const Series* s, Stamp& top, u64& freed, bool retire) {
  const Node n = s->node;
  if (!n || !(s->flags & kInUse)) return;
  const Stamp next = s->stamp + 1;
  top = next > top ? next : top;
  if (ZOT_UNLIKELY(s->forms != 0)) forget_forms(s->forms);
  release_node(n, retire);
  freed++;
}

// A sweep's nodes given back to frame f: its free list now starts at head
// and back more of its nodes are free.
ZOT_INLINE void give_back(NodeFrame* f, Node head, u32 back, u64& freed) {
  f->free_head = head;
  f->used -= back;
  freed += back;
}

// reap's work for a run of dead buffers whose nodes go back on their free
// lists: the buffers from p on, up to the first live one or end. Returns
// where the run ends; the highest stamp met goes to most, the count of nodes
// freed to freed. A function of its own, called once a run, so that its
// values stay in registers: inlined in the compaction's loop, with that
// loop's own values live around it, they went to the stack and back at
// every buffer. Only a reallocation clears kInUse, and it clears the node
// too, so the node alone says whether one is held. The dead buffers of a run
// were mostly made one after another, their nodes from the same node frame:
// that frame's free list head and the count of nodes it got back stay in
// registers until a node of another frame comes. The node and the forms
// are read as one word, the forms above: one test of that word less the
// frame's first handle takes the common buffer (a node of that frame, no
// forms) and sends the rest (no node, forms, another frame) to the rare
// branch. Before the first node frame_bits holds forms of all ones (no
// record has that index: the records table would need 2^32 of them), so
// the first buffer goes there too, whatever its forms. Stopped: a marked header stands at end (see compact_frames),
// so the walk tests no bound.
template <bool kStopped>
ZOT_NOINLINE u8* free_dead_run(u8* p, [[maybe_unused]] u8* const end, Stamp& most_out, u64& freed_out) {
  static_assert(offsetof(Series, forms) == offsetof(Series, node) + sizeof(Node), "node and forms read as one word");
  constexpr u64 kNoFrame = u64(0xFFFFFFFFu) << 32;
  std::uintptr_t* const nodes = g_nodes;
  Stamp most = 0;
  u64 frame_bits = kNoFrame;
  // The free list's head as its link word, ready to store in the next slot.
  std::uintptr_t link = 0;
  u32 back = 0;
  u64 freed = 0;
  for (;;) {
    walk_ahead(p);
    const auto* s = reinterpret_cast<const Series*>(p);
    u64 word;
    std::memcpy(&word, &s->node, sizeof word);
    if (ZOT_UNLIKELY(word - frame_bits > kSlotMask)) {
      const Node n = Node(word);
      if (!n) goto next;
      if (s->forms != 0) forget_forms(s->forms);
      if (n - frame_bits > kSlotMask) {
        if (frame_bits != kNoFrame) give_back(frame_of_node(nodes, Node(frame_bits)), Node(link >> 1), back, freed);
        frame_bits = n & ~kSlotMask;
        link = free_link(frame_of_node(nodes, n)->free_head);
        back = 0;
      }
      word = n;
    }
    most = s->stamp > most ? s->stamp : most;
    // word is the node alone here: its link word, with no narrowing.
    nodes[word] = link;
    link = (std::uintptr_t(word) << 1) | 1;
    back++;
  next:
    p += kSeriesHeader + std::size_t(s->size);
    if constexpr (!kStopped) {
      if (p >= end) break;
    }
    if (is_live(reinterpret_cast<const Series*>(p))) break;
  }
  if (frame_bits != kNoFrame) give_back(frame_of_node(nodes, Node(frame_bits)), Node(link >> 1), back, freed);
  most_out = most;
  freed_out = freed;
  return p;
}

// The sweeps' taker of dead buffers: the stamp above theirs and the count
// of freed nodes are kept here over a sweep and stored once, at its end.
class Reaper {
 public:
  Reaper() : top_(g_stamp), retire_(g_retire_nodes) {}
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;
  ~Reaper() {
    g_stamp = top_;
    g_nodes_freed += freed_;
  }
  ZOT_INLINE void take(const Series* s) { reap(s, top_, freed_, retire_); }
  // The dead buffers from p on, up to the first live one or end: the
  // commonest stretch of a frame. Stopped: a marked header stands at end.
  ZOT_INLINE u8* take_run(u8* p, u8* const end, bool stopped) {
    if (ZOT_LIKELY(!retire_)) {
      Stamp most;
      u64 freed;
      p = stopped ? free_dead_run<true>(p, end, most, freed) : free_dead_run<false>(p, end, most, freed);
      top_ = most >= top_ ? most + 1 : top_;
      freed_ += freed;
      return p;
    }
    Stamp top = top_;
    u64 freed = 0;
    do {
      const auto* s = reinterpret_cast<const Series*>(p);
      p += span_of(s);
      reap(s, top, freed, retire_);
    } while (p < end && !is_live(reinterpret_cast<const Series*>(p)));
    top_ = top;
    freed_ += freed;
    return p;
  }

 private:
  Stamp top_;
  u64 freed_ = 0;
  const bool retire_;
};

// The current node frame is full: the first with a free node becomes current,
// or a new one.
ZOT_NOINLINE void node_frame_with_room() {
  park_nodes();
  NodeFrame* f = nullptr;
  for (NodeFrame* g = g_first_nf; g; g = g->next)
    if (g->free_head && !g->evacuate) {
      f = g;
      break;
    }
  if (!f) f = new_node_frame();
  g_current_nf = f;
  unpark_nodes();
}

// A free node of the current frame (or the first with room), its slot
// holding held: 0, or the buffer it names.
ZOT_INLINE Node next_node(std::uintptr_t held = 0) {
  if (ZOT_UNLIKELY(!g_free_node)) node_frame_with_room();
  return pop_node(held);
}

// A node for buffer s, stored in its slot at once (nothing here collects,
// so s is still where it was).
ZOT_INLINE Node link_node(Series* s) {
  const Node n = next_node(reinterpret_cast<std::uintptr_t>(s));
  s->node = n;
  return n;
}

// A big buffer given size bytes of data where its pages are, the OS moving
// them: no copy, and the pages already touched are not made again. Its data
// from the head moves to the start of the buffer, as a reallocation leaves it.
Series* resize_big_buffer(Series* s, u32 size) {
  size = big_data_size(size);
  const u32 needed = size + kSeriesHeader;
  const Node n = s->node;
  g_allocated += needed;
  maybe_collect();
  if (n) s = series_of(n);
  if (s->head) {
    std::memmove(s->data(), s->head_ptr(), s->size - s->head);
    s->tail -= s->head;
    s->head = 0;
  }
  s->flags &= ~kMiddleHead;
  auto* f = static_cast<BigFrame*>(os_resize(reinterpret_cast<BigFrame*>(s) - 1, sizeof(BigFrame) + std::size_t(needed)));
  if (f->prev) f->prev->next = f; else g_first_big = f;
  if (f->next) f->next->prev = f; else g_last_big = f;
  f->size = needed;
  s = reinterpret_cast<Series*>(f + 1);
  s->size = size;
  if (s->tail > size) s->tail = size;
  if (n) set_series_of(n, s);
  return s;
}

// A buffer that ends where the current frame's heap does, its data from
// its start, grows where it is while the frame has room for size bytes of
// data (staying a frame buffer): nothing is copied or allocated, and no dead
// buffer is left for the sweep. Appends that build one series while nothing
// else is made (a join, a mold, a collect) grow this way.
ZOT_INLINE bool grown_in_place(Series* s, u32 size) {
  SeriesFrame* const f = g_current_sf;
  if (s->end_ptr() != f->heap || s->head || (s->flags & (kBig | kHeapBuffer))) return false;
  const u32 more = size - s->size;
  if (size <= s->size || !(more < frame_room(f)) || size + kSeriesHeader >= kLargestSeriesFrame) return false;
  unpoison(f->heap, more);
  f->heap += more;
  s->size = size;
  s->flags &= ~kMiddleHead;
  return true;
}

Series* realloc_impl(Series* s, u32 new_size, Series** old_out) {
  u32 unit = s->unit();
  Node n = s->node;
  u64 want = new_size ? u64(new_size) : u64(s->size) * 2;
  if (want == 0 || want > kMaxSeriesBytes) raise_error(Err::InternalNoMemory);
  if (g_grow_in_place && grown_in_place(s, data_size(u32(want / unit), unit))) {
    *old_out = nullptr;
    return s;
  }
  g_moves++;
  if ((s->flags & kBig) && data_size(u32(want / unit), unit) + kSeriesHeader >= kLargestSeriesFrame) {
    *old_out = nullptr;
    return resize_big_buffer(s, data_size(u32(want / unit), unit));
  }
  Series* fresh = alloc_buffer(u32(want / unit), unit, 0);
  // The allocation may have collected and moved the old buffer.
  Series* old = n ? series_of(n) : s;
  if (n) set_series_of(n, fresh);
  fresh->flags = (old->flags & ~kPlacementFlags) | (fresh->flags & kBig);
  fresh->node = n;
  fresh->stamp = old->stamp;  // a move, not a write
  fresh->forms = old->forms;
  u32 used = old->tail - old->head;
  fresh->tail = fresh->head + (used < fresh->size ? used : fresh->size);
  old->node = 0;
  old->flags &= ~kInUse;
  *old_out = old;
  return fresh;
}

// The old buffer of a reallocation is dead: a heap one goes back to the heap,
// a frame one waits for compaction (poisoned meanwhile).
void retire_buffer(Series* old) {
  if (old->flags & kHeapBuffer) {
    runtime::free(old);
  } else if (old->flags & kBig) {
    free_big_series_frame(old);
  } else {
    poison(old->data(), old->size);
  }
}

}  // namespace

void poison(void* p, std::size_t n) {
#ifdef ZOT_GC_STRESS
  unpoison(p, n);
  std::memset(p, 0xDB, n);
#endif
#ifdef ZOT_ASAN
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

void unpoison(void* p, std::size_t n) {
#ifdef ZOT_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

void init() {
  g_first_nf = g_last_nf = nullptr;
  g_current_nf = &g_no_node_frame;
  g_free_node = 0;
  g_node_pops = 0;
  g_first_sf = g_last_sf = nullptr;
  g_current_sf = &g_no_series_frame;
  g_spare_sf = nullptr;
  g_spare_bytes = 0;
  g_first_big = g_last_big = nullptr;
  g_next_sf_size = kFirstSeriesFrame;
  g_next_id = 1;
  g_free_id_count = 0;
  take_reserve();
  g_current_nf = new_node_frame();
  unpark_nodes();
  new_series_frame();
  recount();
}

Node take_node() { return next_node(); }

void free_node(Node n) {
  park_nodes();
  release_node(n, g_retire_nodes);
  g_nodes_freed++;
  unpark_nodes();
}

bool node_in_use(Node n) {
  u32 id = n >> kNodeSlotBits;
  u32 slot = n & kSlotMask;
  if (id == 0 || id >= g_node_ids || !g_nf_by_id[id]) return false;
  if (slot >= g_nf_by_id[id]->capacity) return false;
  return (g_nf_by_id[id]->slots[slot] & 1) == 0;
}

namespace {

// A buffer the current frame has no room for, or a big one, or any in the
// stress build: the pace may collect first.
ZOT_NOINLINE Series* alloc_buffer_slow(u32 size, u32 unit, i32 offset) {
  u32 needed = size + kSeriesHeader;
  count_current();
  g_allocated += needed;
#ifdef ZOT_GC_STRESS
  maybe_collect();
#endif
  if (needed >= kLargestSeriesFrame) {
#ifndef ZOT_GC_STRESS
    maybe_collect();
#endif
    size = big_data_size(size);
    needed = size + kSeriesHeader;
    u8* at = new_big_series_frame(needed);
    return init_buffer(at, size, unit, offset, kBig);
  }
  SeriesFrame* f = g_current_sf;
  if (!(needed < frame_room(f))) {
    // The current frame is full: a collection (when enough was allocated
    // since the last) comes before any leftover room or a new frame, else
    // small buffers would fill old frames' tails and new frames forever.
#ifndef ZOT_GC_STRESS
    maybe_collect();
#endif
    f = find_series_frame(needed);
    if (!f) {
      if (needed >= g_next_sf_size) g_next_sf_size = kLargestSeriesFrame;
      f = new_series_frame();
    }
    g_current_sf = f;
  }
  u8* at = f->heap;
  f->heap += needed;
  recount();  // the buffer's bytes are counted already
  unpoison(at, needed);
  return init_buffer(at, size, unit, offset, 0);
}

// The allocation's fast path, inlined in the makers of series: a bump in the
// current frame and the header's stores.
ZOT_INLINE Series* new_buffer(u32 count, u32 unit, i32 offset) {
  const u32 size = data_size(count, unit);
#ifndef ZOT_GC_STRESS
  const u32 needed = size + kSeriesHeader;
  SeriesFrame* f = g_current_sf;
  // No frame holds more than kLargestSeriesFrame bytes, so a big buffer
  // never passes this test.
  if (ZOT_LIKELY(needed < frame_room(f))) {
    u8* at = f->heap;
    f->heap = at + needed;
    unpoison(at, needed);
    return init_buffer(at, size, unit, offset, 0);
  }
#endif
  return alloc_buffer_slow(size, unit, offset);
}

}  // namespace

Node alloc_series_slow(u32 count, u32 unit, i32 offset) { return link_node(new_buffer(count, unit, offset)); }

Series* alloc_buffer(u32 count, u32 unit, i32 offset) {
  Series* s = new_buffer(count, unit, offset);
  s->node = 0;
  return s;
}

Node alloc_unset_cells(u32 count) {
  Node n = alloc_cells(count);
  Series* s = series_of(n);
  Cell* c = reinterpret_cast<Cell*>(s->data());
  for (u32 i = 0; i < s->size / sizeof(Cell); i++) set_unset(c + i);
  return n;
}

Node alloc_heap_series(u32 count, u32 unit, i32 offset) {
  u32 size = data_size(count, unit);
  u8* at = static_cast<u8*>(runtime::allocate(kSeriesHeader + std::size_t(size)));
  return link_node(init_buffer(at, size, unit, offset, kHeapBuffer));
}

void set_series_flags(Node n, u32 bits) { series_of(n)->flags |= bits; }

Series* realloc_buffer(Series* s, u32 new_size) {
  Series* old;
  Series* fresh = realloc_impl(s, new_size, &old);
  if (old) retire_buffer(old);
  return fresh;
}

Series* expand_series(Series* s, u32 new_size) {
  Series* old;
  Series* fresh = realloc_impl(s, new_size, &old);
  if (!old) return fresh;  // a big buffer resized with its data
  u32 avail = old->size - old->head;
  std::memcpy(fresh->head_ptr(), old->head_ptr(), avail < fresh->size ? avail : fresh->size);
  retire_buffer(old);
  return fresh;
}

Series* expand_series_filled(Series* s, u32 new_size, u8 fill) {
  u32 old_size = s->size;
  Series* fresh = expand_series(s, new_size);
  if (fresh->size > old_size) std::memset(fresh->head_ptr() + old_size, fill, fresh->size - old_size - fresh->head);
  return fresh;
}

Node copy_series(Series* s) {
  Node src = s->node;
  u32 size = s->size;
  Node n = alloc_bytes(size);
  // The allocation may have moved the source.
  if (src) s = series_of(src);
  Series* d = series_of(n);
  d->flags = (s->flags & ~kUncopiedFlags) | (d->flags & kBig);
  d->tail = d->head + (s->tail - s->head);
  if (size) std::memcpy(d->head_ptr(), s->head_ptr(), size - s->head);
  return n;
}

Cell* alloc_tail_cell_grown(Node n) {
  Series* s = expand_series(series_of(n), 0);
  Cell* c = s->cells_tail();
  s->tail += sizeof(Cell);
  touch(s);
  set_unset(c);
  return c;
}

u8* alloc_tail_bytes_grown(Node n, u32 bytes) {
  Series* s = series_of(n);
  u64 want = bytes > s->size ? u64(bytes) * 2 : u64(s->size) * 2;
  // The doubled size must also hold what is already there.
  while (want < u64(s->tail - s->head) + bytes) want *= 2;
  if (want > kMaxSeriesBytes) raise_error(Err::InternalNoMemory);
  s = expand_series(s, u32(align_up(want, 16)));
  u8* old_tail = s->tail_ptr();
  s->tail += bytes;
  touch(s);
  return old_tail;
}

void copy_repeat(u8* dst, u32 unit, u32 count) {
  if (count < 2) return;
  u64 total = u64(unit) * count;
  u64 done = unit;
  while (done < total) {
    u64 step = done < total - done ? done : total - done;
    std::memcpy(dst + done, dst, step);
    done += step;
  }
}

void sweep_node_frames() {
  park_nodes();
  // Empty frames stay for the nodes allocated until the next collection, as
  // many as this one freed beyond the room the other frames have (at least a
  // few): a frame made again costs its pages mapped and its free list, and
  // the last cycle had them all at once anyway.
  u64 room = 0;
  for (NodeFrame* g = g_first_nf; g; g = g->next)
    if (g->used) room += g->capacity - g->used;
  const u64 wanted = g_nodes_freed > room ? g_nodes_freed - room : 0;
  g_nodes_freed = 0;
  NodeFrame* f = g_first_nf;
  bool current_set = false;
  u32 spare = 0;
  u64 spare_slots = 0;
  while (f) {
    NodeFrame* next = f->next;
    const bool keep = f->used == 0 && !f->evacuate && !g_retire_nodes &&
                      (spare < kSpareNodeFrames || spare_slots < wanted);
    if (keep) {
      spare++;
      spare_slots += f->capacity;
    }
    if ((f->used == 0 || f->evacuate) && g_node_frame_count > 1 && !keep) {
      release_node_frame(f);
    } else {
      if (!current_set && f->used < f->capacity) {
        g_current_nf = f;
        current_set = true;
      }
      f->stability = (f->stability << 1) | (f->used == f->used_prev ? 1u : 0u);
      f->used_prev = f->used;
    }
    f = next;
  }
  unpark_nodes();
}

void sweep_big_series() {
  park_nodes();
  {
    Reaper reaper;
    BigFrame* f = g_first_big;
    while (f) {
      BigFrame* next = f->next;
      auto* s = reinterpret_cast<Series*>(f + 1);
      if (s->flags & kMark) {
        s->flags &= ~kMark;
      } else {
        reaper.take(s);
        free_big_series_frame(s);
      }
      f = next;
    }
  }  // the reaper's count stored
  unpark_nodes();
}


namespace {

// Copies every live buffer into fresh frames and gives the old ones back to
// the OS, so that a pointer into a buffer held across an allocation faults.
u64 move_every_buffer() {
  SeriesFrame* old = g_first_sf;
  g_first_sf = g_last_sf = nullptr;
  g_current_sf = &g_no_series_frame;
  g_series_frame_count = 0;
  g_next_sf_size = kLargestSeriesFrame;
  SeriesFrame* to = new_series_frame();
  u64 live = 0;
  Reaper reaper;
  for (SeriesFrame* f = old; f; f = f->next) {
    for (u8* p = frame_data(f); p < f->heap;) {
      auto* s = reinterpret_cast<Series*>(p);
      u32 span = span_of(s);
      p += span;
      if (!is_live(s)) {
        reaper.take(s);
        continue;
      }
      s->flags &= ~kMark;
      if (frame_room(to) < span) to = new_series_frame();
      unpoison(to->heap, span);
      std::memcpy(to->heap, s, span);
      set_series_of(s->node, reinterpret_cast<Series*>(to->heap));
      to->heap += span;
      live += span;
    }
  }
  while (old) {
    SeriesFrame* next = old->next;
    free_series_frame(old);
    old = next;
  }
  g_current_sf = to;
  return live;
}

// A frame whose dead bytes are at most this share of its used bytes keeps
// them in place as holes rather than sliding every buffer after the first
// one down: nearly all of it is live, so moving it would copy much to gain
// little, and its holes cost at most this share of it.
constexpr std::size_t kHoleShare = 16;

// The dead buffers of [from, to) become one hole: a buffer not in use, with
// no node, which the sweeps pass over (a reallocation's old buffer is one).
void leave_hole(u8* from, u8* to) {
  auto* h = reinterpret_cast<Series*>(from);
  h->flags = 1;
  h->node = 0;
  h->size = u32(to - from) - kSeriesHeader;
  h->head = h->tail = 0;
  h->forms = 0;
  poison(h->data(), h->size);
}

// Moves the buffers in use of [from, to), swept already (live buffers and
// holes), to dst and on, lower or in another frame; the holes stay behind.
// Returns the end of what was moved.
u8* gather(u8* dst, u8* from, u8* const to) {
  for (u8* p = from; p < to;) {
    if (!(reinterpret_cast<Series*>(p)->flags & kInUse)) {
      p += span_of(reinterpret_cast<Series*>(p));
      continue;
    }
    u8* const run = p;
    while (p < to && (reinterpret_cast<Series*>(p)->flags & kInUse)) p += span_of(reinterpret_cast<Series*>(p));
    const std::size_t n = std::size_t(p - run);
    if (dst != run) move_run(run, n, dst);
    dst += n;
  }
  return dst;
}

// compact_series_frames in place (when buffers are not all moved).
u64 compact_frames() {
  u64 live = 0;
  Reaper reaper;
  for (SeriesFrame* f = g_first_sf; f;) {
    SeriesFrame* next = f->next;
    u8* const start = frame_data(f);
    u8* const old_heap = f->heap;
    const std::size_t hole_budget = std::size_t(old_heap - start) / kHoleShare;
    std::size_t dead = 0;
    std::size_t live_here = 0;
    u8* first_hole = nullptr;
    u8* w = start;  // where the next live run goes
    // A mark just past the buffers, in a header's flags, stops the walks of
    // dead runs there: they then test no bound at every buffer. A frame has
    // room for it unless a gathering filled it (an allocation always leaves
    // some). Nothing is allocated until the room is poisoned again.
    const bool stopped = frame_room(f) >= sizeof(u32);
    if (stopped) {
      unpoison(old_heap, sizeof(u32));
      reinterpret_cast<Series*>(old_heap)->flags = kMark;
    }
    for (u8* p = start; p < old_heap;) {
      if (!is_live(reinterpret_cast<Series*>(p))) {
        u8* const from = p;
        p = reaper.take_run(p, old_heap, stopped);
        // Dead buffers at the frame's end are cut off.
        if (p == old_heap || w != from) continue;
        dead += std::size_t(p - from);
        // While they are few, dead buffers stay where they are as holes; once
        // they are too many, the live buffers from the first hole on slide
        // down over them all.
        if (dead <= hole_budget) {
          leave_hole(from, p);
          if (!first_hole) first_hole = from;
          w = p;
        } else if (first_hole) {
          w = gather(first_hole, first_hole, from);
        }
        continue;
      }
      u8* const run = p;
      while (p < old_heap && is_live(reinterpret_cast<Series*>(p))) {
        walk_ahead(p);
        reinterpret_cast<Series*>(p)->flags &= ~kMark;
        p += span_of(reinterpret_cast<Series*>(p));
      }
      const std::size_t n = std::size_t(p - run);
      live_here += n;
      if (w != run) move_run(run, n, w);
      w += n;
    }
    live += live_here;
    // A frame whose live buffers all fit in the room of a frame below moves
    // there and is emptied. Moving only part of it would free nothing: the
    // room would only pass from one frame to the next one up.
    if (live_here && f != g_first_sf) {
      for (SeriesFrame* g = g_first_sf; g != f; g = g->next) {
        if (frame_room(g) < live_here) continue;
        g->heap = gather(g->heap, start, w);
        w = start;
        break;
      }
    }
    f->heap = w;
    poison(w, std::size_t(old_heap - w) + (stopped ? sizeof(u32) : 0));
    if (w == start && next) release_series_frame(f);
    f = next;
  }
  if (!g_current_sf) g_current_sf = g_last_sf;
  return live;
}

}  // namespace

void each_marked_buffer(void (*fn)(Series*)) {
  for (SeriesFrame* f = g_first_sf; f; f = f->next)
    for (u8* p = frame_data(f); p < f->heap; p += span_of(reinterpret_cast<Series*>(p)))
      if (is_live(reinterpret_cast<Series*>(p))) fn(reinterpret_cast<Series*>(p));
}

u64 compact_series_frames() {
  // The frames' heaps move and another frame may become current.
  count_current();
  park_nodes();
  const u64 live = g_move_every_buffer ? move_every_buffer() : compact_frames();
  unpark_nodes();
  recount();
  return live;
}

void keep_spare_frames(u64 bytes) {
  // The room left in the frames takes the first of those bytes; the spares
  // cover the rest, the last one in part.
  u64 room = 0;
  for (SeriesFrame* f = g_first_sf; f; f = f->next)
    if (frame_room(f) >= kFrameWorthSearching) room += frame_room(f);
  const u64 wanted = bytes > room ? bytes - room : 0;
  SeriesFrame** link = &g_spare_sf;
  u64 kept = 0;
  while (SeriesFrame* f = *link) {
    if (kept < wanted) {
      kept += f->size;
      link = &f->next;
      continue;
    }
    *link = f->next;
    free_series_frame(f);
  }
  g_spare_bytes = kept;
}

u64 spare_frame_bytes() { return g_spare_bytes; }

u64 allocated_bytes() { return g_allocated + u64(g_current_sf->heap - g_counted_from); }

u64 take_allocated_bytes() {
  count_current();
  u64 n = g_allocated;
  g_allocated = 0;
  return n;
}

#ifdef ZOT_GC_STRESS
void stale_node(Node n) {
  char buf[80];
  int len = std::snprintf(buf, sizeof buf, "\n*** stale node %08X: the collector took it back\n", n);
  platform::write_all(2, buf, std::size_t(len));
  print_stack_trace();
  collector::print_stress_schedule();
  runtime::quit(runtime::kFatalAssertion, ZOT_CALLER_ADDRESS());
}

void print_stack_trace() {
#ifdef ZOT_ASAN
  __sanitizer_print_stack_trace();
#endif
}
#endif

Stats stats() {
  park_nodes();
  u32 used = 0;
  for (NodeFrame* f = g_first_nf; f; f = f->next) used += f->used;
  u64 series = 0, capacity = 0, big = 0;
  for (SeriesFrame* f = g_first_sf; f; f = f->next) {
    series += u64(f->heap - frame_data(f));
    capacity += f->size;
  }
  for (BigFrame* f = g_first_big; f; f = f->next) big += f->size;
  return Stats{g_os_bytes, g_node_frame_count, g_series_frame_count, g_big_frame_count, g_next_sf_size, used,
               series, capacity, big, g_os_takes};
}

void frame_usage(std::vector<FrameUse>& nodes, std::vector<FrameUse>& series, std::vector<u64>& big) {
  park_nodes();
  for (NodeFrame* f = g_first_nf; f; f = f->next) nodes.push_back({f->capacity - f->used, f->used, f->capacity});
  for (SeriesFrame* f = g_first_sf; f; f = f->next) {
    u64 used = u64(f->heap - f->start);
    series.push_back({f->size - used, used, f->size});
  }
  for (BigFrame* f = g_first_big; f; f = f->next) big.push_back(f->size);
}

bool is_big(const Series* s) { return (s->flags & kBig) != 0; }

u64 bytes_in_use() {
  Stats s = stats();
  return u64(s.nodes_used) * 4 + s.series_bytes + s.big_bytes;
}

}  // namespace zot::mem
