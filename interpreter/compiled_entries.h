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
#include "runtime/services.h"

namespace zot::interp::compiled {

struct Form;

struct Entry {
  mem::Node node = 0;  // 0: a free record
  u32 start = 0;
  mem::Stamp stamp = 0;
  u32 runs = 0;
  u32 next = 0;  // the record of another start of the same series, or the next free one (0: none)
  Form* form = nullptr;
  // A body copied for another object (make), unchanged since (its series
  // and those inside it all at stamp): the record of its group, the copies
  // taken alike of one body, which run one form; and the contexts of the
  // object and the function it was copied for.
  u32 group = 0;
  mem::Node self = 0;
  mem::Node fn = 0;
  // A group's record (start kGroup, in the copied body's records while that
  // body lives, stamp the stamp of that body's series as copied; kOrphan
  // after): its copies; in self the object of the copy its form was made
  // from, in fn the context whose words are its copies' objects' in the
  // body.
  u32 members = 0;
};
constexpr u32 kNoForm = ~0u;  // runs: compiled, found nothing to compile
constexpr u32 kGroup = ~0u;       // start: a group's record
constexpr u32 kOrphan = ~0u - 1;  // start: a group's whose body died, kept for its copies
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

// A function's body was copied for another object (make): copy, bound to
// the object self and the new function's context fn, from origin, the
// body of a function whose context is from_fn. When the copy is the
// origin with only those bindings moved (to self from one context, to fn
// from from_fn), it joins the group of copies taken of the origin as it is
// now, which share one form. alike (may be null): what the copy's making
// found of it, so that they need not be compared.
void body_copied(const Cell& origin, const Cell& copy, mem::Node from_fn, mem::Node self, mem::Node fn,
                 const CopiedAlike* alike);

// A spec block was bound again to the object self, as its last bind bound
// it to another object of the same words, nothing else in it changed: its
// series showed the stamp before, all show after now. While such binds
// follow one another, with nothing between them that changed the spec,
// the spec runs as a copy in a group of its own, by one form that reads
// the words of the object it was made for in the one it runs for.
void spec_rebound(const Cell& spec, mem::Node self, mem::Stamp before, mem::Stamp after);

// The two blocks are alike but for words bound to *from_self and from_fn
// in origin, bound to self and fn at the same index in copy (blocks, parens
// and paths inside them compared the same way). learn: *from_self is found
// first, the context of the origin's word where the copy's first word
// bound to self stands (~0 when there is none). *same: the one stamp of the
// origin's series, itself and those inside, or 0 when they differ.
// mark (not 0): a stamp the copy's series, itself and those inside, take on
// the way, each one whose own is below it; *marked says whether the copy
// is alike and every one of them took it (else the caller stamps them).
bool copied_alike(const Cell& origin, const Cell& copy, mem::Node* from_self, bool learn, mem::Node from_fn,
                  mem::Node self, mem::Node fn, mem::Stamp* same, mem::Stamp mark, bool* marked);
// A stamp above every stamp the block's series, itself and those inside,
// ever had, and it set on all of them (one write of each).
mem::Stamp stamp_alike(const Cell& block);

}  // namespace zot::interp::compiled
