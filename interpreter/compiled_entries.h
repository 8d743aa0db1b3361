// The records of compiled forms by block (compiled_form.h). A block's
// series names its first record in its own header (mem::Series::forms);
// each record is one start the block was run from: its stamp, how often it
// ran before a form was made, and the form. A block never loses its record
// to another block's; a series' records go when the collector takes the
// series back (forget_forms). Apart from the forms themselves so that the
// walker's loops can pass over a block known to have no form cheaply,
// before any call.
#pragma once

#include <vector>

#include "runtime/memory.h"

namespace zot::interp::compiled {

struct Form;

struct Entry {
  mem::Node node = 0;  // 0: a free record
  u32 start = 0;
  mem::Stamp stamp = 0;
  u32 runs = 0;
  u32 next = 0;  // the record of another start of the same series, or the next free one (0: none)
  Form* form = nullptr;
};
constexpr u32 kNoForm = ~0u;  // runs: compiled, found nothing to compile
// The records; [0] stands for none. Never destroyed: the forms they hold
// stay reachable, not leaked, for whatever runs after exit begins.
extern std::vector<Entry>& g_entries;

// The series' record for start, or null.
ZOT_INLINE Entry* entry_of(const mem::Series* s, u32 start) {
  for (u32 i = s->forms; i;) {
    Entry& e = g_entries[i];
    if (e.start == start) return &e;
    i = e.next;
  }
  return nullptr;
}

// False when the block as it is now was compiled and gave no form.
ZOT_INLINE bool worth_trying(mem::Node node, u32 start) {
  const mem::Series* s = mem::series_of(node);
  if (ZOT_LIKELY(!s->forms)) return true;
  const Entry* e = entry_of(s, start);
  return !e || e->runs != kNoForm || e->stamp != s->stamp;
}

// The series' records go with their forms (the collector took it back).
void forget_forms(u32 record);

}  // namespace zot::interp::compiled
