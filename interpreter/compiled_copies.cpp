// Bodies copied for objects, compared with the body they were copied from
// (compiled_entries.h): the copies of one body that are alike share its
// group's form, so a program that makes objects by the thousand compiles
// their methods once.
#include <algorithm>
#include <cstring>

#include "interpreter/compiled_entries.h"
#include "interpreter/eval_fast.h"

namespace zot::interp::compiled {

namespace {

// Deeper than this, or longer (cells compared, blocks inside counted each
// time they are met), a body is not compared (nor shared).
constexpr u32 kDeepest = 16;
constexpr u32 kMostCells = 1u << 14;

// The series a copy takes apart from its origin (block::clone, deep).
bool copied_series(u32 t) { return t == T_BLOCK || t == T_PAREN || is_any_path(t); }

struct Alike {
  mem::Node from_self, from_fn, self, fn;
  bool learn;       // from_self is the context of the first word found bound to self in the copy
  mem::Stamp same;  // the origin's one stamp so far (~0: none seen yet; 0: they differ)
  mem::Stamp mark = 0;  // set on the copy's series as they are met (0: none)
  bool marked = true;   // every copy series met took mark
  u32 cells = 0;

  void seen(mem::Node origin) {
    const mem::Stamp s = mem::series_of(origin)->stamp;
    if (same == ~mem::Stamp(0)) same = s;
    else if (same != s) same = 0;
  }

  bool words(const Cell& o, const Cell& c) {
    if (o.header != c.header || o.word_symbol() != c.word_symbol() || o.word_index() != c.word_index()) return false;
    const u32 oc = o.word_context(), cc = c.word_context();
    if (learn) {
      if (cc == self && oc != from_fn) {
        from_self = oc;
        learn = false;
      }
      return true;
    }
    if (oc == from_fn) return cc == fn;
    if (oc == from_self) return cc == self;
    return oc == cc && cc != self && cc != fn;
  }

  bool blocks(mem::Node on, u32 os, mem::Node cn, u32 cs, u32 depth) {
    if (depth > kDeepest) return false;
    seen(on);
    if (mark) {
      // The whole series met (from its head), and below mark: a stamp it
      // never showed (stamps of a node only rise).
      mem::Series* s = mem::series_of(cn);
      if (cs != 0 || s->stamp >= mark) marked = false;
      else mem::set_stamp(s, mark);
    }
    const CodeView ov = view_of(on), cv = view_of(cn);
    if (os > ov.length || cs > cv.length || ov.length - os != cv.length - cs) return false;
    if ((cells += ov.length - os) > kMostCells) return false;
    for (u32 i = 0; i < ov.length - os; i++) {
      const Cell& o = ov.cells[os + i];
      const Cell& c = cv.cells[cs + i];
      const u32 t = o.type();
      if (is_any_word(t)) {
        if (c.type() != t || !words(o, c)) return false;
      } else if (copied_series(t)) {
        if (o.header != c.header || o.series_index() < 0 || c.series_index() < 0 ||
            !blocks(o.series_node(), u32(o.series_index()), c.series_node(), u32(c.series_index()), depth + 1))
          return false;
      } else if (std::memcmp(&o, &c, sizeof(Cell)) != 0) {
        return false;
      }
    }
    return true;
  }
};

// The highest stamp of the block's series, itself and those inside; or
// sets them all to stamp (when not 0).
mem::Stamp stamps(mem::Node n, mem::Stamp stamp, u32 depth) {
  mem::Series* s = mem::series_of(n);
  mem::Stamp high = s->stamp;
  if (stamp) mem::set_stamp(s, stamp);
  if (depth > kDeepest) return high;
  const CodeView v = view_of(n);
  for (u32 i = 0; i < v.length; i++) {
    const Cell& c = v.cells[i];
    if (copied_series(c.type())) high = std::max(high, stamps(c.series_node(), stamp, depth + 1));
  }
  return high;
}

}  // namespace

bool copied_alike(const Cell& origin, const Cell& copy, mem::Node* from_self, bool learn, mem::Node from_fn,
                  mem::Node self, mem::Node fn, mem::Stamp* same, mem::Stamp mark, bool* marked) {
  *marked = false;
  if (origin.series_index() < 0 || copy.series_index() < 0) return false;
  const mem::Node on = origin.series_node(), cn = copy.series_node();
  const u32 os = u32(origin.series_index()), cs = u32(copy.series_index());
  Alike a{*from_self, from_fn, self, fn, learn, ~mem::Stamp(0)};
  if (learn) {
    // The origin's object first, then every cell compared by it.
    if (!a.blocks(on, os, cn, cs, 0)) return false;
    if (a.learn) a.from_self = ~0u;  // no word bound to self: none maps
    a.learn = false;
    a.same = ~mem::Stamp(0);
    a.cells = 0;
  }
  a.mark = mark;
  if (!a.blocks(on, os, cn, cs, 0)) return false;
  *from_self = a.from_self;
  *same = a.same;
  *marked = mark && a.marked;
  return true;
}

mem::Stamp stamp_alike(const Cell& block) {
  // (Above every stamp each had: for each node, a stamp it never showed.)
  const mem::Stamp stamp = stamps(block.series_node(), 0, 0) + 1;
  stamps(block.series_node(), stamp, 0);
  return stamp;
}

}  // namespace zot::interp::compiled
