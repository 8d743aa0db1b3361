// Rule blocks read once: each item's op and where each alternative ends,
// kept by the block's node, index and stamp in a small table. An entry
// replaced while a rule run still reads it is freed by that run.
#include <cstring>
#include <vector>

#include "interpreter/parse_engine.h"

namespace zot::parse {

Prepared* g_prepared[kPreparedSlots];

namespace {

ItemOp op_of(const Cell& c) {
  if (c.is(T_WORD)) {
    switch (keyword_of(&c)) {
      case kBar: return kOpBar;
      case kSkip: return kOpSkip;
      case kEnd: return kOpEnd;
      case kAny: return kOpAny;
      case kSome: return kOpSome;
      case kOpt: return kOpOpt;
      case kToKw: return kOpTo;
      case kThruKw: return kOpThru;
      case kCopyKw: return kOpCopy;
      case kSetKw: return kOpSet;
      case kKeep: return kOpKeep;
      case kChangeKw: return kOpChange;
      case kBreakKw: return kOpBreak;
      case kNoKeyword: case kOnly: case kPick: case kAfter: return kOpWord;
      default: return kOpOther;
    }
  }
  if (literal_terminal(c)) return kOpTerminal;
  switch (c.type()) {
    case T_BLOCK: return kOpBlock;
    case T_INTEGER: return kOpCount;
    case T_PAREN: return kOpParen;
    default: return kOpOther;
  }
}

// A block of single-item alternatives (as many as the direct match takes):
// literal terminals, skip or end, and words whose values decide.
Prepared::Alternatives alternatives_of(const Prepared& p, u32 from, u32 to) {
  if (from >= to) return Prepared::kNoAlternatives;
  constexpr u32 kMost = 32;  // what the direct match reads at most
  bool words = false;
  u32 n = 0;
  for (u32 i = from; i < to; i += 2) {
    if (n++ == kMost) return Prepared::kNoAlternatives;
    if (i + 1 < to && (p.op(i + 1) != kOpBar || i + 2 >= to)) return Prepared::kNoAlternatives;
    switch (p.op(i)) {
      case kOpTerminal: case kOpSkip: case kOpEnd: break;
      case kOpWord: words = true; break;
      default: return Prepared::kNoAlternatives;
    }
  }
  return words ? Prepared::kWordAlternatives : Prepared::kLiteralAlternatives;
}

// The first item of each alternative, when each begins with a literal
// terminal, as many as the direct check reads.
void firsts_of(Prepared& p, u32 from, u32 to) {
  u32 n = 0, i = from;
  for (;;) {
    if (i >= to || n == Prepared::kMostFirsts) return;  // an empty alternative, or too many
    if (p.op(i) != kOpTerminal) return;
    p.firsts[n++] = i;
    i = p.next_alternative(i);
    if (i > to) break;
  }
  p.nfirsts = n;
  p.alternatives = Prepared::kLeadingLiterals;
}

// The steps of the untraced loop: each cell's op, or the step that takes
// it with the items its road reads after it (c: the cells from the index).
void steps_of(Prepared& p, const Cell* c, u32 n) {
  const std::vector<u8>& ops = p.ops;
  p.steps.assign(ops.begin(), ops.end());
  p.steps.resize(n + 2, kStepTail);
  for (u32 k = 0; k < n; k++) {
    switch (ops[k]) {
      case kOpWord:
        if (k + 1 < n && ops[k + 1] == kOpSkip) p.steps[k] = kStepWordSkip;
        break;
      case kOpCopy:
      case kOpSet:
        if (k + 3 < n && ops[k + 1] == kOpWord && (ops[k + 2] == kOpTo || ops[k + 2] == kOpThru))
          p.steps[k] = kStepCopyTo;
        break;
      case kOpKeep:
        if (k + 1 < n && ops[k + 1] == kOpParen) p.steps[k] = kStepKeepParen;
        break;
      case kOpChange:
        if (k + 2 < n && ops[k + 2] == kOpParen) {
          if (ops[k + 1] == kOpTerminal) p.steps[k] = kStepChangeKey;
          else if (ops[k + 1] == kOpWord && keyword_of(&c[k + 1]) == kNoKeyword) p.steps[k] = kStepChangeWord;
        }
        break;
      default:
        break;
    }
  }
  // After the change steps are told: a search whose next item changes a key
  // of the target's kind (the key is compared with the target as it runs).
  for (u32 k = 0; k + 4 < n; k++) {
    if (ops[k] == kOpTo && ops[k + 2] == kOpChange && ops[k + 1] == ops[k + 3] &&
        (p.steps[k + 2] == kStepChangeKey || p.steps[k + 2] == kStepChangeWord))
      p.steps[k] = kStepToChange;
  }
}

// Literal alternatives that are all characters: each byte's match against
// them, as key_at compares a character key with a unit of byte-wide text.
void char_bytes_of(Prepared& p, const Cell* cells, u32 from, u32 to) {
  for (u32 i = from; i < to; i += 2)
    if (!cells[i].is(T_CHAR)) return;
  std::memset(p.bytes, 0, sizeof p.bytes);
  for (u32 i = from; i < to; i += 2) {
    const u32 b = cells[i].char_value();
    for (u32 a = 0; a < 256; a++) {
      const bool same = a == b;
      if (same) p.bytes[1][a >> 6] |= u64(1) << (a & 63);
      if (same || case_::upper_char(a) == case_::upper_char(b)) p.bytes[0][a >> 6] |= u64(1) << (a & 63);
    }
  }
  p.char_bytes = true;
}

Prepared* read_block(const Cell& block) {
  auto* p = new Prepared;
  const mem::Series* s = mem::series_of(block.series_node());
  p->node = block.series_node();
  p->index = u32(block.series_index());
  p->stamp = s->stamp;
  const u32 len = s->length();
  const u32 from = p->index, n = from < len ? len - from : 0;
  const Cell* cells = s->cells();
  p->ops.resize(n);
  for (u32 k = 0; k < n; k++) p->ops[k] = op_of(cells[from + k]);
  // Backwards: the next alternative after each cell, as a scan from that
  // cell finds it (a quote's argument is skipped, never taken for a bar).
  p->after.assign(n + 2, len + 1);
  for (u32 k = n; k-- > 0;) {
    const Cell& c = cells[from + k];
    if (p->ops[k] == kOpBar) p->after[k] = from + k + 1;
    else if (c.is(T_WORD) && keyword_of(&c) == kQuote) p->after[k] = p->after[k + 2];
    else p->after[k] = p->after[k + 1];
  }
  p->after.resize(n + 1);
  p->op_base = reinterpret_cast<std::uintptr_t>(p->ops.data()) - from;
  steps_of(*p, cells + from, n);
  p->step_base = reinterpret_cast<std::uintptr_t>(p->steps.data()) - from;
  p->alternatives = alternatives_of(*p, from, len);
  if (p->alternatives == Prepared::kLiteralAlternatives) char_bytes_of(*p, cells, from, len);
  if (p->alternatives == Prepared::kNoAlternatives) firsts_of(*p, from, len);
  return p;
}

}  // namespace

Prepared* PreparedUse::prepare(const Cell& block) {
  Prepared*& slot = g_prepared[prepared_slot(block.series_node(), u32(block.series_index()))];
  Prepared* fresh = read_block(block);
  if (Prepared* old = slot) {
    if (old->users == 0) delete old;
    else old->dropped = true;
  }
  slot = fresh;
  return fresh;
}

}  // namespace zot::parse
