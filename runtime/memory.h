// The memory manager: nodes, node frames, series frames and series buffers.
//
// A series value never holds the address of its data: it holds a node, a
// 32-bit handle naming a slot of a node frame, and the slot holds the address
// of the series buffer. The buffer points back to its node, so buffers can move
// (when they grow, and when the collector compacts frames) while values keep
// their nodes. Rule: never hold a raw element pointer across anything that may
// allocate, raise an error or run Zot code; keep the node and re-derive.
#pragma once

#include <vector>

#include "runtime/base.h"
#include "runtime/cell.h"
#include "runtime/rooted.h"  // holders of values across allocations

namespace zot::mem {

using Node = u32;  // 0 = none
// A series' version: 64 bits, so that no count of writes brings it back to
// a value something was made for.
using Stamp = u64;

// Series buffer flags.
constexpr u32 kUnitMask = 0x1Fu;
constexpr u32 kInUse = 0x80000000u;
constexpr u32 kNewBuffer = 0x20000000u;
constexpr u32 kMiddleHead = 0x10000000u;
constexpr u32 kMark = 0x08000000u;
constexpr u32 kBig = 0x01000000u;
constexpr u32 kHeapBuffer = 0x00100000u;
constexpr u32 kOwned = 0x00020000u;
// Library code (from the boot image): evaluated without trace events, frames
// marked as compiled, and errors keep their Near position.
constexpr u32 kLibrary = 0x00200000u;
// Compiled code's checks rely on this series' stamp: a change of the stamp
// starts a new code epoch (g_code_epoch). Carried when the buffer moves,
// not to a copy.
constexpr u32 kGuarded = 0x40000000u;
// Flags that describe where and how a buffer lives, never carried to another buffer.
constexpr u32 kPlacementFlags = kMiddleHead | kMark | kBig | kHeapBuffer;
// Flags a copy of a buffer does not take from it.
constexpr u32 kUncopiedFlags = kPlacementFlags | kOwned | kGuarded;

// A series buffer: this header, then the data (16-aligned when the header
// is). head and tail are byte offsets from the data start.
struct Series {
  u32 flags;
  u32 size;  // data capacity in bytes, a multiple of 16
  u32 head;
  u32 tail;
  // The node and the forms side by side: the sweep reads both as one word
  // (free_dead_run).
  Node node;
  // The evaluator's record of the forms compiled from this block (0: none),
  // let go through the services table when the series dies.
  u32 forms;
  Stamp stamp;  // the version of the contents (touch)

  ZOT_INLINE u8* data() { return reinterpret_cast<u8*>(this + 1); }
  ZOT_INLINE const u8* data() const { return reinterpret_cast<const u8*>(this + 1); }
  ZOT_INLINE u8* head_ptr() { return data() + head; }
  ZOT_INLINE const u8* head_ptr() const { return data() + head; }
  ZOT_INLINE u8* tail_ptr() { return data() + tail; }
  ZOT_INLINE const u8* tail_ptr() const { return data() + tail; }
  ZOT_INLINE u8* end_ptr() { return data() + size; }
  ZOT_INLINE u32 unit() const { return flags & kUnitMask; }
  ZOT_INLINE u32 unit_shift() const { return u32(__builtin_ctz(flags & kUnitMask)); }
  ZOT_INLINE u32 length() const { return (tail - head) >> unit_shift(); }
  ZOT_INLINE u32 bytes_used() const { return tail - head; }
  ZOT_INLINE u32 room() const { return size - tail; }  // bytes free after the tail
  ZOT_INLINE Cell* cells() { return reinterpret_cast<Cell*>(head_ptr()); }
  ZOT_INLINE const Cell* cells() const { return reinterpret_cast<const Cell*>(head_ptr()); }
  ZOT_INLINE Cell* cells_tail() { return reinterpret_cast<Cell*>(tail_ptr()); }
};
static_assert(sizeof(Series) == 32, "series header is six 32-bit fields and a 64-bit stamp");

constexpr u32 kSeriesHeader = sizeof(Series);
constexpr u32 kNodesPerFrame = 10000;
constexpr u32 kSpareNodeFrames = 8;  // empty node frames a collection keeps
constexpr u32 kNodeSlotBits = 14;  // slot part of a node handle
constexpr u32 kMaxNodeFrames = 1u << (32 - kNodeSlotBits);
constexpr u32 kFirstSeriesFrame = 1u << 20;   // 1 MiB
constexpr u32 kLargestSeriesFrame = 2u << 20; // 2 MiB, also the big-buffer threshold
constexpr u32 kFrameWorthSearching = 0xCCCC;  // less room left than this: take a new frame
constexpr u32 kMaxSeriesBytes = 0x7FFFFFF0u;

// Buffers moved so far: a buffer moves only when its series grows or in a
// collection, and both count here (a collection also counts in
// collector::count()). A pointer into a buffer kept aside stays good while
// this count stands.
extern u32 g_moves;

// The node table: one slot per handle, a buffer address (or a free link),
// over one reservation of address space; a node frame's slots are the
// committed stretch of 2^kNodeSlotBits handles from id << kNodeSlotBits.
extern std::uintptr_t* g_nodes;

#ifdef ZOT_GC_STRESS
// A handle whose slot is free: a node the collector took back is still used.
ZOT_NORETURN void stale_node(Node n);
// The call stack, on standard error (sanitizer builds).
void print_stack_trace();
#endif

ZOT_INLINE Series* series_of(Node n) {
  std::uintptr_t slot = g_nodes[n];
#ifdef ZOT_GC_STRESS
  if (ZOT_UNLIKELY(slot & 1)) stale_node(n);
#endif
  return reinterpret_cast<Series*>(slot);
}
ZOT_INLINE void set_series_of(Node n, Series* s) {
  g_nodes[n] = reinterpret_cast<std::uintptr_t>(s);
}

// ---- stamps
// A series' stamp names the version of its contents, so that what is made
// from a block (its compiled form) is keyed by (node, stamp) and knows it is
// stale when the stamp moved. Rule: every writer of the data of an existing
// series calls touch, before or after the write, with no Zot code run in
// between (the writers shared by many callers do it for them). Moving a
// buffer (growth, compaction) is no write and keeps the stamp. A new buffer
// takes its stamp from g_stamp, which the collector keeps above the stamp of
// every series it took back, so a node used again never shows a stamp that
// its earlier series had.
//
// Compiled code checks many stamps before it runs. A series whose stamp a
// check relies on is marked kGuarded, and every change of such a stamp, and
// every collection (it may take back a series and give its node to
// another), moves g_code_epoch on: checks of stamps that all held in the
// current epoch hold still, with none of them read.
extern Stamp g_stamp;
using Epoch = u64;
extern Epoch g_code_epoch;
ZOT_INLINE void touch(Series* s) {
  s->stamp++;
  if (ZOT_UNLIKELY(s->flags & kGuarded)) g_code_epoch++;
}
ZOT_INLINE void touch(Node n) { touch(series_of(n)); }
// touch of a series whose flags its writer tested already: not kGuarded.
ZOT_INLINE void touch_unguarded(Series* s) {
  ZOT_ASSERT(!(s->flags & kGuarded));
  s->stamp++;
}
// A stamp set outright (copies of code take one of their own): as touch.
ZOT_INLINE void set_stamp(Series* s, Stamp stamp) {
  s->stamp = stamp;
  if (ZOT_UNLIKELY(s->flags & kGuarded)) g_code_epoch++;
}
// Compiled code's checks rely on the stamp of n's series from now on.
ZOT_INLINE void guard_stamp(Node n) { series_of(n)->flags |= kGuarded; }

// ---- set-up and teardown
void init();
// When not 0, the bytes the memory manager may take from the OS: past it
// allocations fail as if the OS refused them (tests and fuzzing).
extern u64 g_os_limit;

// ---- nodes
Node take_node();
void free_node(Node n);  // collector only
bool node_in_use(Node n);

// ---- the allocator's state that its inline fast path reads
// A frame of nodes: kNodesPerFrame slots of the node table, this record
// right after them.
struct NodeFrame {
  NodeFrame* next;
  NodeFrame* prev;
  u32 capacity;
  // The handle of the first free slot (0 when full) and the nodes in use;
  // while the frame is current, g_free_node and g_node_pops hold its head
  // and the nodes taken since, and these wait for them.
  Node free_head;
  u32 used;
  u32 stamp;       // collection count when made
  u32 used_prev;   // used count at the previous collection
  u32 stability;   // history bits: 1 where the used count did not change
  u32 evacuate;
  u32 id;          // the high bits of the frame's handles
  u32 base;        // id << kNodeSlotBits: the handle of slot 0
  std::uintptr_t* slots;
};

// A series frame: its record on the C++ heap, its data a mapping of its own.
struct SeriesFrame {
  SeriesFrame* next;
  SeriesFrame* prev;
  std::size_t size;  // data bytes
  u8* heap;          // first free byte
  u8* end;           // just past the data
  u8* start;         // the data
};

// The frames new nodes and buffers come from (empty stand-ins before the
// first ones), and the bytes of buffers allocated since the collector last
// asked but those bumped in the current frame: the fast path counts nothing,
// the frame's heap says how far it went (allocated_bytes).
extern NodeFrame* g_current_nf;
extern SeriesFrame* g_current_sf;
extern u64 g_allocated;
// The current node frame's free list head (0: none free) and the nodes taken
// from it since it became current: the fast path pops with no load of the
// frame. Written back into the frame when another becomes current, and
// whenever the frames are read or swept (memory.cpp: park_nodes).
extern Node g_free_node;
extern u32 g_node_pops;

// A new buffer's header: size bytes of data, head and tail at offset (0,
// -1 for the middle of the data, or a byte offset). The node is left to the
// caller.
ZOT_INLINE Series* init_buffer(u8* at, u32 size, u32 unit, i32 offset, u32 extra_flags) {
  auto* s = reinterpret_cast<Series*>(at);
  s->flags = unit | kInUse | kNewBuffer | extra_flags;
  s->size = size;
  u32 off = 0;
  if (offset == -1) {
    off = (size / 2) & ~(unit - 1);
    s->flags |= kMiddleHead;
  } else if (offset > 0) {
    off = u32(offset);
  }
  s->head = s->tail = off;
  s->forms = 0;
  s->stamp = g_stamp++;
  return s;
}

// The first free node of the current frame (which has one), its slot
// holding held: 0, or the buffer it names. A free slot holds the handle of
// the next free one, so the pop needs nothing of the frame.
ZOT_INLINE Node pop_node(std::uintptr_t held) {
  const Node n = g_free_node;
  std::uintptr_t* const at = g_nodes + n;
  g_free_node = Node(*at >> 1);
  *at = held;
  g_node_pops++;
  return n;
}

void poison(void* p, std::size_t n);
void unpoison(void* p, std::size_t n);

// ---- buffers and series
// A new buffer with no node; offset 0, or -1 for the middle of the data.
Series* alloc_buffer(u32 count, u32 unit, i32 offset);
// alloc_series when the current frames lack room (or a collection may be due,
// or the buffer is big): out of line.
Node alloc_series_slow(u32 count, u32 unit, i32 offset);
// A series of count units: in line, a bump of the current series frame and a
// pop of the current node frame's free list, with no call.
ZOT_INLINE Node alloc_series(u32 count, u32 unit, i32 offset) {
#ifndef ZOT_GC_STRESS
  // No frame holds as much as kMaxSeriesBytes, so passing this test also
  // keeps the size within the limit.
  const u64 needed = align_up(u64(count) * unit, 16) + kSeriesHeader;
  SeriesFrame* const f = g_current_sf;
  u8* const at = f->heap;
  // The new heap, compared with the end: no frame ends near the top of the
  // address space, so the sum does not wrap.
  const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(at) + needed;
  if (ZOT_LIKELY(next < reinterpret_cast<std::uintptr_t>(f->end) && g_free_node)) {
    f->heap = reinterpret_cast<u8*>(next);
#ifdef ZOT_ASAN
    unpoison(at, needed);
#endif
    Series* s = init_buffer(at, u32(needed) - kSeriesHeader, unit, offset, 0);
    const Node n = pop_node(reinterpret_cast<std::uintptr_t>(s));
    s->node = n;
    return n;
  }
#endif
  return alloc_series_slow(count, unit, offset);
}
ZOT_INLINE Node alloc_cells(u32 count) { return alloc_series(count, sizeof(Cell), 0); }
Node alloc_unset_cells(u32 count);
ZOT_INLINE Node alloc_bytes(u32 count) { return alloc_series(count ? count : 16, 1, 0); }  // 0 gives 16 bytes
// 0 gives 16 bytes' worth.
ZOT_INLINE Node alloc_units(u32 count, u32 unit) { return alloc_series(count ? count : 16 / unit, unit, 0); }
// A buffer from the C heap that never moves.
Node alloc_heap_series(u32 count, u32 unit, i32 offset);
void set_series_flags(Node n, u32 bits);

// The series' new buffer of new_size bytes (0 = twice the old size); data not
// copied. The old buffer is abandoned, or, growing at the current frame's
// heap (g_grow_in_place), is the new one, its data kept.
Series* realloc_buffer(Series* s, u32 new_size);
// As realloc_buffer, with the old data from its head copied to the new head.
Series* expand_series(Series* s, u32 new_size);
Series* expand_series_filled(Series* s, u32 new_size, u8 fill);
// An independent copy of the buffer (same unit, contents and length).
Node copy_series(Series* s);

// ---- tail allocation (the series may move: use the returned pointers; each
// touches the series, for the caller who then writes what it reserved)
// Appends one `unset!` cell at the tail, doubling the buffer when full (in
// line while there is room, with no call).
Cell* alloc_tail_cell_grown(Node n);
ZOT_INLINE Cell* alloc_tail_cell(Node n) {
  Series* s = series_of(n);
  if (ZOT_UNLIKELY(s->tail + sizeof(Cell) > s->size)) return alloc_tail_cell_grown(n);
  Cell* c = s->cells_tail();
  s->tail += sizeof(Cell);
  touch(s);
  set_unset(c);
  return c;
}
// Reserves n bytes at the tail; returns the old tail (in line while there is
// room).
u8* alloc_tail_bytes_grown(Node n, u32 bytes);
ZOT_INLINE u8* alloc_tail_bytes(Node n, u32 bytes) {
  Series* s = series_of(n);
  if (ZOT_UNLIKELY(u64(s->tail) + bytes > s->size)) return alloc_tail_bytes_grown(n, bytes);
  u8* old_tail = s->tail_ptr();
  s->tail += bytes;
  touch(s);
  return old_tail;
}
// Fills count units by copying the first unit and doubling the copied stretch.
void copy_repeat(u8* dst, u32 unit, u32 count);

// ---- collector interface (runtime/collector.h drives these)
// After marking: in each series frame, leaves the dead buffers in place as
// holes when they are at most a sixteenth of the frame, else slides the live
// buffers down over them; moves a frame whose live buffers fit in the room
// of a frame below there whole; clears the marks, frees the node of every
// dead buffer, and releases frames left empty. Returns the bytes of live
// buffers.
u64 compact_series_frames();
// After marking: calls fn with every marked buffer of the series frames
// (nothing may allocate meanwhile).
void each_marked_buffer(void (*fn)(Series*));
// Set (the stress build's default): the compaction copies every live buffer
// into fresh frames and returns the old frames to the OS, so that a pointer
// into a buffer kept across an allocation faults at once.
extern bool g_move_every_buffer;
// Set (the stress build's default): a freed node is never handed out again
// (nor the id of a released node frame), so a handle kept past its series'
// death is found out instead of naming another series.
extern bool g_retire_nodes;
// Set (but in the stress build): a buffer that ends at the current frame's
// heap grows there when the frame has room, rather than moving, so that the
// stress build's growths all move (and may collect) as any other.
extern bool g_grow_in_place;
// After a collection: keeps as many of the empty frames the compaction left
// as the next allocations of bytes fill beyond the room the frames have
// (the last one kept in part), the others go back to the OS.
void keep_spare_frames(u64 bytes);
// Bytes of the empty frames kept (counted in Stats::os_bytes).
u64 spare_frame_bytes();
// After marking: frees the big frames of unmarked buffers and their nodes,
// clears the marks of the others.
void sweep_big_series();
// After a collection: releases empty node frames but those kept for the
// nodes the next allocations take (as many as this collection freed, at
// least kSpareNodeFrames), picks the current one and records each frame's
// stability history.
void sweep_node_frames();
// Bytes of buffers allocated since the last call.
u64 take_allocated_bytes();
// Those bytes, not taken.
u64 allocated_bytes();

// ---- statistics (tests, `stats` and the memory report)
struct Stats {
  u64 os_bytes;        // total taken from the OS
  u32 node_frames;
  u32 series_frames;
  u32 big_frames;
  u32 next_frame_size;
  u32 nodes_used;
  u64 series_bytes;    // bytes taken in series frames (live and not yet reclaimed)
  u64 frame_bytes;     // capacity of the series frames
  u64 big_bytes;       // bytes of the big-series frames
  u64 os_takes;        // blocks of memory taken from the OS so far (frames, node frames, big buffers)
};
Stats stats();
// The frames one by one, for the memory statistics: node frames in slots,
// series frames in bytes (free, used, total), big frames by their size.
struct FrameUse {
  u64 free;
  u64 used;
  u64 total;
};
void frame_usage(std::vector<FrameUse>& nodes, std::vector<FrameUse>& series, std::vector<u64>& big);
// The memory in use, as `stats` and `recycle` answer it: 4 bytes per node
// taken, the bytes taken in each series frame, the size of each big buffer.
u64 bytes_in_use();
// True when the buffer lies in a big-series frame.
bool is_big(const Series* s);

// poison, unpoison (declared above): mark memory as unusable (sanitizer
// builds) and, in the stress build, fill it with a poison byte.

}  // namespace zot::mem
