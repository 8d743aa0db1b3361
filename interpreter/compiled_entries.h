// The table of compiled forms by block (compiled_form.h): an entry per
// block node and start, its stamp, how often it ran before a form was made,
// and the form. Apart from the forms themselves so that the walker's loops
// can pass over a block known to have no form cheaply, before any call.
#pragma once

#include "runtime/memory.h"

namespace zot::interp::compiled {

struct Form;

struct Entry {
  mem::Node node = 0;
  u32 start = 0;
  u32 stamp = 0;
  u32 runs = 0;
  Form* form = nullptr;
};
constexpr u32 kEntries = 4096;
constexpr u32 kNoForm = ~0u;  // runs: compiled, found nothing to compile
extern Entry g_entries[kEntries];

ZOT_INLINE Entry& entry_of(mem::Node node, u32 start) {
  return g_entries[(((node * 2654435761u) ^ (start * 40503u)) >> 20) & (kEntries - 1)];
}

// False when the block as it is now was compiled and gave no form.
ZOT_INLINE bool worth_trying(mem::Node node, u32 start) {
  const Entry& e = entry_of(node, start);
  return e.runs != kNoForm || e.node != node || e.start != start ||
         e.stamp != mem::series_of(node)->stamp;
}

}  // namespace zot::interp::compiled
