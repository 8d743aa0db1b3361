// The parse engine's inside: the work blocks, the keywords and the engine
// state of one run. Shared by parse_engine.cpp (rule blocks, keywords) and
// parse_match.cpp (matching one rule item against the input).
#pragma once

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "datatypes/bitset.h"
#include "datatypes/context.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/string_search.h"
#include "datatypes/words.h"
#include "interpreter/parse.h"
#include "runtime/actions.h"
#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/rooted.h"
#include "runtime/unicode.h"

namespace zot::parse {

// ---- the work blocks
// For each open block frame (by its first cell in the rule stack), the open
// block frame of its run before it in its slot (Engine::open_links), or
// Engine::kNoLink.
extern u32 g_slot_before[];
// The input stack (its first cell of a run is the input; `into` pushes the
// series it descends into) and the rule stack of frames. Both live in the
// root block; nested runs stack above the running one.
extern mem::Node g_inputs;
extern mem::Node g_rules;
// Cells of keyword frames left out while no trace watches (counted toward
// the stack limit as if they were there).
extern u32 g_elided;
// A work block never reaches this many cells (the stack limit).
constexpr u32 kWorkLimit = 10001;

ZOT_INLINE u32 work_length(mem::Node n) { return mem::series_of(n)->bytes_used() / u32(sizeof(Cell)); }
ZOT_INLINE Cell* work_cell(mem::Node n, u32 i) { return mem::series_of(n)->cells() + i; }

// Command codes of keyword frames (the pair! on top of a frame).
enum Command : i32 {
  kRepeat = -1, kTo = -2, kThru = -3, kCopy = -4, kSet = -5, kNot = -6, kInto = -7, kRemove = -9,
  kWhile = -11, kCollect = -12, kKeepRule = -13, kKeepParen = -14, kAhead = -16, kChange = -17,
  kChangeOnly = -18, kCase = -19,
};

// Rule-block frames are two cells (position, block); keyword frames three
// (bounds or saved value, position, command pair).
constexpr u32 kBlockFrame = 2;
constexpr u32 kKeywordFrame = 3;
// What open_keyword answers for a frame it left out.
constexpr u32 kNoFrame = ~0u;

// ---- keywords (words compared by symbol)
enum Keyword : u8 {
  kNoKeyword = 0,
  kBar, kAny, kSome, kOpt, kWhileKw, kToKw, kThruKw, kSkip, kEnd, kNone, kFailKw, kBreakKw, kRejectKw,
  kNotKw, kAheadKw, kQuote, kSetKw, kCopyKw, kCollectKw, kKeep, kIntoKw, kIf, kCaseKw, kInsert,
  kRemoveKw, kChangeKw,
  // Words that are keywords only in a keyword's own arguments.
  kOnly, kPick, kAfter,
};
void init_keywords();
// A symbol's keyword by the id of its own spelling (ids and aliases never
// change): learnt on first sight, kUnknownKeyword until then.
constexpr u8 kUnknownKeyword = 0xFF;
extern std::vector<u8> g_keyword_by_spelling;
Keyword keyword_of_spelling(u32 id);
ZOT_INLINE Keyword keyword_of(const Cell* word) {
  const u32 id = word->word_symbol();
  if (ZOT_LIKELY(id < g_keyword_by_spelling.size())) {
    const u8 kw = g_keyword_by_spelling[id];
    if (ZOT_LIKELY(kw != kUnknownKeyword)) return Keyword(kw);
  }
  return keyword_of_spelling(id);
}

// The value cell of a word that a rule names, when it has a value; null
// where looking it up would raise (the general path raises it).
ZOT_INLINE const Cell* value_here(const Cell& word) {
  if (!word.word_resolved()) return nullptr;
  const Cell* v = context::value_at(word.word_context(), u32(word.word_index()));
  return v && !v->is(T_UNSET) ? v : nullptr;
}

// Rule items that rule() runs as something other than a terminal to match
// (words, blocks, parens, set-words, get-words, counts).
constexpr u64 kRuleItemTypes = (1ull << T_WORD) | (1ull << T_BLOCK) | (1ull << T_PAREN) | (1ull << T_SET_WORD) |
                               (1ull << T_GET_WORD) | (1ull << T_INTEGER);
ZOT_INLINE bool literal_terminal(const Cell& c) { return !((kRuleItemTypes >> c.type()) & 1); }

// ---- rule blocks read once (parse_prepared.cpp)
// What the engine does with each item of a rule block, told once per block
// and kept while the block's cells stay as they were (its stamp): no item is
// classified again, bars and keywords need no symbol lookup, and a failed
// alternative jumps to the next. Words are kept as words: their values are
// looked up as each is used, since Zot code may change them.
enum ItemOp : u8 {
  kOpBar,       // `|`: the alternative matched
  kOpTerminal,  // a literal terminal, matched as it stands
  kOpBlock,     // a block: a rule of its own
  kOpWord,      // a word other than a keyword: its value is the rule
  kOpCount,     // an integer: a count of the rule after it
  kOpParen,     // an action
  kOpSkip, kOpEnd, kOpAny, kOpSome, kOpOpt,
  kOpTo, kOpThru, kOpCopy, kOpSet, kOpKeep, kOpChange,  // keywords that take their arguments themselves
  kOpBreak,     // `break`: the repetition around ends with a match
  kOpOther,     // anything else: the general dispatch
  // Steps (Prepared::steps only): an item read together with the items after
  // it that its road takes, so that the loop over the items asks no more.
  kStepTail,        // past the block's last item
  kStepWordSkip,    // a word, then skip: as many skips when the word holds a count
  kStepCopyTo,      // copy or set, a word, then to or thru and its target
  kStepKeepParen,   // keep, then a paren
  kStepChangeKey,   // change, a literal terminal, then a paren
  kStepChangeWord,  // change, a word that is no keyword, then a paren
  kStepToChange,    // to a target, then change (a step of its own) of a key of the same kind
};
struct Prepared {
  mem::Node node = 0;
  u32 index = 0;
  mem::Stamp stamp = 0;
  u32 users = 0;       // rule runs reading it; an entry replaced meanwhile goes with its last user
  bool dropped = false;
  // Whether the block is alternatives of one item each: all literal
  // terminals, skip or end (matched in place, keys fixed); with words among
  // them (what their values are decides); alternatives that each begin with
  // a literal terminal (firsts); or none of these.
  enum Alternatives : u8 { kNoAlternatives, kLiteralAlternatives, kWordAlternatives, kLeadingLiterals };
  Alternatives alternatives = kNoAlternatives;
  // Where each alternative begins, for kLeadingLiterals (at most kMostFirsts
  // of them, none empty): a block none of whose first items matches fails
  // before it takes a frame.
  static constexpr u32 kMostFirsts = 8;
  u32 firsts[kMostFirsts];
  u32 nfirsts = 0;
  // For literal alternatives that are all characters: the bytes each
  // matches as one unit of byte-wide text, by the comparison (0: folded,
  // 1: strict), so a round asks one bit instead of each key in turn.
  bool char_bytes = false;
  u64 bytes[2][4];
  std::vector<u8> ops;     // per cell from the index: its ItemOp
  std::uintptr_t op_base = 0;  // the ops' address less the index: the op of the cell at k is at op_base + k
  std::vector<u32> after;  // per cell from the index (and the tail): where the next alternative starts, or past the tail
  // What the untraced loop does at each cell: its op, or the step that takes
  // it with the items after it; kStepTail at the tail and one past it.
  std::vector<u8> steps;
  std::uintptr_t step_base = 0;  // as op_base, for the steps
  ZOT_INLINE ItemOp op(u32 i) const { return ItemOp(ops[i - index]); }
  // Past a failed alternative at i: the cell after the next bar (the
  // argument of quote is no bar), or past the tail when none.
  ZOT_INLINE u32 next_alternative(u32 i) const { return after[i - index]; }
};
// The prepared forms lately used, by node and index.
constexpr u32 kPreparedSlots = 256;
extern Prepared* g_prepared[kPreparedSlots];
ZOT_INLINE u32 prepared_slot(mem::Node node, u32 index) { return ((node * 0x9E3779B1u) ^ index) >> 24; }

// The prepared form of a rule block for as long as the holder lives.
class PreparedUse {
 public:
  explicit PreparedUse(const Cell& block) : p_(acquire(block)) {}
  ~PreparedUse() { release(p_); }
  PreparedUse(const PreparedUse&) = delete;
  PreparedUse& operator=(const PreparedUse&) = delete;
  const Prepared* operator->() const { return p_; }
  const Prepared& get() const { return *p_; }
  // The block's prepared form in its slot when it is there and fresh, else null.
  static ZOT_INLINE const Prepared* peek(const Cell& block) {
    const mem::Node node = block.series_node();
    const u32 index = u32(block.series_index());
    const Prepared* p = g_prepared[prepared_slot(node, index)];
    return p && p->node == node && p->index == index && p->stamp == mem::series_of(node)->stamp ? p : nullptr;
  }
  // After Zot code ran: the block's cells may have changed.
  void refresh(const Cell& block) {
    if (p_->stamp == mem::series_of(block.series_node())->stamp) return;
    Prepared* fresh = acquire(block);
    release(p_);
    p_ = fresh;
  }

 private:
  static ZOT_INLINE Prepared* acquire(const Cell& block) {
    const mem::Node node = block.series_node();
    const u32 index = u32(block.series_index());
    Prepared* p = g_prepared[prepared_slot(node, index)];
    if (ZOT_UNLIKELY(!p || p->node != node || p->index != index || p->stamp != mem::series_of(node)->stamp))
      p = prepare(block);
    p->users++;
    return p;
  }
  // Reads the block and puts its form in its slot.
  static Prepared* prepare(const Cell& block);
  static void release(Prepared* p) {
    if (--p->users == 0 && p->dropped) delete p;
  }
  Prepared* p_;
};

enum Status : u8 { kFail = 0, kMatch = 1, kBreak = 2, kReject = 3 };
enum InputKind : u8 { kBlockInput, kTextInput, kBinaryInput };

// A callback that answered false: unwinds the run, which answers the match flag.
struct Stop {};

// One run of the rules over an input.
struct Engine {
  // (A probe is told empty by its node alone: a run sets no more than that.)
  Engine() {
    static_assert(kNoLink == ~0u, "open_links are filled byte by byte");
    std::memset(open_links, 0xFF, sizeof open_links);
    for (Probe& p : probes) p.node = ~0u;
  }
  // The input being matched (the top of the input stack) and the position.
  Cell input;
  u32 pos = 0;
  u32 tail = 0;        // where matching stops: the input's tail, or the /part limit
  i32 limit = -1;      // the /part limit in the run's own input, -1 when none
  u32 input_base = 0;  // the run's first cell in the input stack
  InputKind kind = kBlockInput;
  i32 case_op = 0;     // the comparison: equal, or strict-equal under /case
  bool match = true;   // the last result (what callbacks see)
  bool traced = false;
  Cell callback;
  u32 rule_base = 0;         // the run's first cell in the rule stack
  i32 collect_frame = -1;    // rule stack index of the innermost collect frame
  mem::Node collect_node = 0;  // its new block when it makes one (no into or after), else 0
  u32 effects = 0;           // counts Zot code run, words set and input changes (loop progress)
  u32 runs = 0;              // counts Zot code run and series changed (rule blocks may differ)
  void ran() {
    effects++;
    runs++;
  }
  // Whether a change about to be made to the input runs no Zot code and
  // leaves every rule block as it is: text or bytes whose changes nobody
  // hears.
  bool quiet_change() const { return kind != kBlockInput && series::change_unheard(&input); }
  // After insert, change or remove (quiet as told before it) put a value into
  // the input: text, a character, bytes or a number are put in without Zot
  // code, so the running blocks need no second read.
  void input_changed(bool quiet, const Cell& value) {
    constexpr u64 kInert = (1ull << T_STRING) | (1ull << T_FILE) | (1ull << T_URL) | (1ull << T_TAG) |
                           (1ull << T_EMAIL) | (1ull << T_REF) | (1ull << T_CHAR) | (1ull << T_BINARY) |
                           (1ull << T_INTEGER);
    if (quiet && ((kInert >> value.type()) & 1)) effects++;
    else ran();
  }
  // Block frames of this run by a hash of the block's node: each slot names
  // its newest open frame, each frame the one before it in its slot
  // (g_slot_before), so that a block entered again is checked against the
  // open frames of its own slot alone; a block whose slot is empty needs no
  // check.
  static constexpr u32 kOpenSlots = 32;  // small: a run clears them when it starts
  static constexpr u32 kNoLink = ~0u;
  u32 open_links[kOpenSlots];
  static u32 open_slot(const Cell& block) { return block.series_node() % kOpenSlots; }
  // The rule stack index of the innermost into frame (0: none): the frames
  // below it match another input.
  u32 into_floor = 0;
  // Whether every open block frame started at or before pos: matching,
  // backtracking and searches never take pos back past an open frame's
  // start, so along a slot's frames (newest first) the starts only fall,
  // and the recursion walk stops at the first that began before pos. A
  // get-word, an input cut short under pos or an odd limit may break it:
  // the walk then looks at every frame for the rest of the run.
  bool ordered = true;
  // Blocks of single-item alternatives lately found not to be matched in
  // place by their words' values: the node, the index, the contents' stamp
  // and the effects count then (the words' values change only where Zot
  // code runs). A probe only spares a look: the general path is always right.
  struct Probe {
    mem::Node node;
    u32 index, effects;
    mem::Stamp stamp;
  };
  static constexpr u32 kProbes = 8;
  Probe probes[kProbes];
  Rooted result;             // a collect with nothing around it: the run's answer
  std::string scratch;       // bytes a datatype rule scans from binary input

  // ---- rule blocks and items (parse_engine.cpp)
  Status rules(const Cell& block);
  u32 open_block(const Cell& block, u32 start);
  void close_block(const Cell& block, u32 f);
  // A rule block's cells as last read and their prepared form, with the
  // counts then of buffer moves and of runs (either moving reads it again).
  struct BlockView {
    const Cell* cells;
    std::uintptr_t ops;  // the prepared ops' address less the index: the op of the cell at k is at ops + k
    std::uintptr_t steps;  // the same for the prepared steps
    u32 index;
    u32 len;
    u32 moves, seen;
    const Prepared* form;
    // The rounds of a kept block only (null elsewhere): for the first kSlots
    // cells, the value cell that the word there names (at a keep or change,
    // the word of its paren), found on first use and kept while the view
    // stands, with a bit in direct for a running function's slot. A view
    // read again forgets them. At an item's start the view is fresh, so any
    // slot holds; past an allocation within the item (a copy), only a
    // direct one (the argument stack never moves), and only while no Zot
    // code ran.
    static constexpr u32 kSlots = 16;
    Cell** slots = nullptr;
    u32 room = 0;    // kSlots with slots, else 0
    u32 filled = 0;  // a bit for each slot found since the view was read
    // A bit of filled above the slots': a keyword frame was found to fit
    // under the stack limit at the start of one of the block's items since
    // the view was read. It fits at each: the frames and counts there are
    // the same for all of them.
    static constexpr u32 kKeywordRoom = 1u << 31;
    static_assert(kSlots < 31, "the slots' bits stay below kKeywordRoom");
    u32 direct = 0;
    void read(const Cell& block, PreparedUse& prepared, const Engine& e);
    ZOT_INLINE ItemOp op(u32 k) const { return ItemOp(*reinterpret_cast<const u8*>(ops + k)); }
    ZOT_INLINE ItemOp step(u32 k) const { return ItemOp(*reinterpret_cast<const u8*>(steps + k)); }
    // The value cell that the word w (the one at k, or the word of the paren
    // at k's keyword) names, holding a value or not; null when it has none.
    ZOT_INLINE Cell* slot(u32 k, const Cell& w) {
      const u32 at = k - index;
      if (at >= room) return w.word_resolved() ? context::value_at(w.word_context(), u32(w.word_index())) : nullptr;
      if (ZOT_LIKELY((filled >> at) & 1)) return slots[at];
      if (!w.word_resolved()) return nullptr;
      Cell* s = context::value_at(w.word_context(), u32(w.word_index()));
      if (!s) return nullptr;
      slots[at] = s;
      filled |= 1u << at;
      direct = (direct & ~(1u << at)) | (context::on_stack(w.word_context()) ? 1u << at : 0);
      return s;
    }
    // The slot kept for k, or null.
    ZOT_INLINE Cell* kept(u32 k) const {
      const u32 at = k - index;
      return at < room && ((filled >> at) & 1) ? slots[at] : nullptr;
    }
    // Its value cell as value_here tells it: null where lookup would take
    // its slow road.
    ZOT_INLINE const Cell* value(u32 k, const Cell& w) {
      if (!room) return value_here(w);
      const Cell* s = slot(k, w);
      return s && !s->is(T_UNSET) ? s : nullptr;
    }
    // A running function's slot that set_word stored into for the word at k, kept.
    ZOT_INLINE void keep_direct(u32 k, Cell* s) {
      const u32 at = k - index;
      if (at >= room) return;
      slots[at] = s;
      filled |= 1u << at;
      direct |= 1u << at;
    }
    // A running function's slot for the word at k, where slot() found one
    // (set_word stores there too), else null.
    ZOT_INLINE Cell* direct_slot(u32 k) const {
      const u32 at = k - index;
      return at < room && ((filled & direct) >> at) & 1 ? slots[at] : nullptr;
    }
  };
  Status traced_items(const Cell& block, PreparedUse& prepared, u32 f, u32 start, u32& i, BlockView& view);
  // kRounds: the loop of a kept block's rounds (block_rounds), which takes
  // the roads of a whole piece in line; rules() keeps the smaller loop.
  template <bool kWatched, bool kRounds = false>
  ZOT_INLINE Status block_items(const Cell& block, PreparedUse& prepared, u32 f, u32 start, u32& i, BlockView& view);
  Status block_round(const Cell& block, PreparedUse& prepared, u32 f, u32 remaining, BlockView& view);
  // What repeat() knows of its rounds that block_rounds() carries on: the
  // rule's block and index, the bound, the rounds matched, the current
  // round's start (its position, what was left after it, the effects then)
  // and runs when the kept block was last found to be the rule.
  struct Rounds {
    const Cell* blk;
    u32 j;
    i32 max;
    i32 n;
    u32 save, save_remaining, seen;
    u32 kept_runs;
    mem::Stamp outer_stamp;  // the stamp of blk's series when the rule was last found there
  };
  Status block_rounds(const Cell& block, PreparedUse& prepared, u32 f, Rounds& r);
  // change untraced, from block_items (i at it; view as last read there),
  // where the steps told change_known's key (a word when key_word) and paren;
  // also `to` where the steps told kStepToChange (to_change_told).
  Status change_told(bool key_word, const Cell& blk, u32& i, BlockView& view);
  // `to key change key (paren)` untraced (i at to): a text or character key
  // that is the target itself is changed where the search found it, with no
  // second match; any other target takes to_thru_known alone.
  Status to_change_told(BlockView& view, const Cell& blk, u32& i);
  // For a block of leading literals, after the recursion check: false when
  // no alternative's first item matches here; else true, and when one does,
  // the position past it and i past that item.
  bool lead_in(const Cell& block, const Prepared& p, u32& i);
  // The same, moving nothing, for a repetition's first round: true when no
  // alternative can begin here (after the recursion check).
  bool leads_nowhere(const Cell& block, const Prepared& p);
  Status rule(const Cell& blk, u32& i);
  Status rule_item(const Cell& c, const Cell& blk, u32& i);
  Status word_value(const Cell& value, const Cell& word, const Cell& blk, u32& i);
  Status count(i32 n, const Cell& at, const Cell& blk, u32& i);
  Status repeat(i32 min, i32 max, Command code, const Cell& blk, u32& i);
  // From min to max skips (untraced): as many as there are, at once.
  Status skips(i32 min, i32 max) {
    const u32 left = pos < tail ? tail - pos : 0;
    const u32 steps = u32(max) < left ? u32(max) : left;
    match = steps >= u32(min);
    if (match) pos += steps;
    return match ? kMatch : kFail;
  }
  Status keyword(Keyword kw, const Cell& word, const Cell& blk, u32& i);
  Status to_thru(bool thru, const Cell& word, const Cell& blk, u32& i);
  // The same, untraced, with the target read from the view's cells and its
  // op told by the prepared form (i at the keyword, its target before len).
  Status to_thru_known(bool thru, BlockView& view, const Cell& blk, u32& i);
  Status to_thru_rule(bool thru, const Cell& blk, u32& i);
  Status set_copy(bool copy, const Cell& word, const Cell& blk, u32& i);
  // The same, untraced, for `copy word rule` whose target and rule the
  // prepared form told (i at copy; the view fresh).
  Status set_copy_known(bool copy, BlockView& view, const Cell& blk, u32& i);
  // The same where the steps told `copy word to target` (or set, or thru):
  // a literal target, directly or through a word, is searched and the piece
  // stored with nothing asked again; any other goes to set_copy_known.
  Status copy_to_told(BlockView& view, const Cell& blk, u32& i);
  // The same for `copy word to end` (or set, or thru).
  Status copy_to_end_told(BlockView& view, u32& i);
  // copy_to_told's check of the stack limit, and its store of the piece.
  void keyword_room(BlockView& view);
  // (Answers the running function's slot it stored into, else null.)
  Cell* store_told(BlockView& view, bool copy, u32 at, u32 start);
  // store_told's road for a word whose slot the view has not kept (out of line).
  Cell* store_named(BlockView& view, bool copy, u32 at, u32 start);
  // The piece from start to pos (a copy, or the item at start) put in `slot`.
  Cell* store_piece(Cell* slot, bool copy, u32 start);
  Cell* store_copy(bool copy, const Cell& target, u32 start);
  Status collect(const Cell& word, const Cell& blk, u32& i);
  Status keep(const Cell& word, const Cell& blk, u32& i);
  Status keep_rule(bool pick, const Cell& blk, u32& i);
  Status into(const Cell& word, const Cell& blk, u32& i);
  Status insert(const Cell& word, const Cell& blk, u32& i);
  Status change(const Cell& word, const Cell& blk, u32& i);
  // The same, untraced, for `change key (paren)` whose key (a literal, or a
  // word when key_word) and paren the prepared ops told (i at change).
  Status change_known(const Cell& word, bool key_word, BlockView& view, const Cell& blk, u32& i);
  // Puts the value (rooted) in place of the match from start to pos, pos past it.
  void replace_match(u32 start, Cell* value, bool only);
  // The match from start changed to the value of the paren at `at + 2` of
  // view: written over, else by replace_match.
  void change_match(u32 start, const Cell& paren, BlockView& view, u32 at);
  // The same for text as wide as a string nobody hears change of and no
  // shorter than the match (the commonest replace), written over in place as
  // the string's change writes it, a longer one where the buffer has room:
  // nothing allocated or moved. False, nothing done, for any other.
  bool written_over(u32 start, const Cell& value);
  // Its road for text longer than the match (its bytes, from another buffer).
  bool written_longer(u32 start, const u8* text, u32 bytes);
  Status remove(const Cell& word, const Cell& blk, u32& i);
  // The index past the rule item at i and its arguments, without running it.
  u32 extent(const Cell& blk, u32 i);

  // ---- the work stacks
  u32 push_frame(const Cell* cells, u32 n);
  void pop_frame(u32 n);
  // Pushes a keyword frame for the command whose rule is at j, and tells the
  // callback; untraced, frames that only a trace reads are left out (counted
  // toward the stack limit), and kNoFrame answered.
  u32 open_keyword(Command code, const Cell* first, const Cell& blk, u32 j, i32 flag = 0) {
    if (!traced && code != kCollect && code != kInto && code != kKeepRule) {
      count_keyword();
      return kNoFrame;
    }
    return push_keyword(code, first, blk, j, flag);
  }
  // A keyword frame left out, counted toward the stack limit.
  void count_keyword() {
    if (work_length(g_rules) + g_elided + kKeywordFrame >= kWorkLimit) stack_limit();
    g_elided += kKeywordFrame;
  }
  u32 push_keyword(Command code, const Cell* first, const Cell& blk, u32 j, i32 flag);
  ZOT_NORETURN static void stack_limit();
  // Ends the keyword frame f (the innermost) with the command's result.
  Status close_keyword(Status st, const Cell& blk, u32 i, u32 f) {
    match = st == kMatch || st == kBreak;
    if (f == kNoFrame) {
      g_elided -= kKeywordFrame;
      return st;
    }
    return pop_keyword(st, blk, i);
  }
  Status pop_keyword(Status st, const Cell& blk, u32 i);
  // A rule block entered again at the same input position while it is still
  // running would recurse for ever (raises): only a block with frames open
  // needs the walk over them.
  void check_recursion(const Cell& block) {
    const u32 newest = open_links[open_slot(block)];
    if (newest == kNoLink) return;
    // The commonest case told here: the newest frame of the slot began
    // before pos (as, while ordered, did all before it).
    if (ordered && newest >= into_floor && u32(work_cell(g_rules, newest)->triple_second()) < pos) return;
    walk_recursion(block, newest);
  }
  // The walk over the open frames from newest on, down to the innermost into.
  void walk_recursion(const Cell& block, u32 newest);
  void keep_value(const Cell& value, bool pick);
  void keep_general(const Cell& value, bool pick);

  // ---- values the rules name
  // A word's value; no value raises.
  ZOT_INLINE Cell lookup(const Cell& word) {
    const Cell* v = value_here(word);
    return ZOT_LIKELY(v) ? *v : lookup_slow(word);
  }
  Cell lookup_slow(const Cell& word);
  Cell eval_paren(const Cell& paren);
  const Cell* plain_paren(const Cell& paren);
  // The same for the paren after the keyword at k of the view's block, its
  // word's slot kept in the view.
  const Cell* plain_paren(const Cell& paren, BlockView& view, u32 k);
  Cell paren_code(const Cell& paren);
  Cell argument_value(const Cell& item, const Cell& blk, u32 i);
  // A word bound in place whose context has no change handler is set with
  // nothing allocated and no Zot code run: the rule blocks and the input
  // stay as they are.
  // Answers the running function's slot it stored into, else null.
  ZOT_INLINE Cell* set_word(const Cell& word, const Cell& value) {
    if (ZOT_LIKELY(word.word_resolved())) {
      // A running function's word: its slot in the frame, as any set stores it.
      if (context::on_stack(word.word_context())) {
        if (Cell* slot = context::value_at(word.word_context(), u32(word.word_index()))) {
          *slot = value;
          effects++;
          return slot;
        }
      }
      // Values on the heap that no change handler hears of: stored in
      // place, as context::set stores them.
      const Cell* owner = context::owner_cell(word.word_context());
      if (ZOT_LIKELY(!context::on_stack(word.word_context()) && !(owner->is(T_OBJECT) && owner->object_events()))) {
        context::store_at(word.word_context(), u32(word.word_index()), &value);
        effects++;
        return nullptr;
      }
    }
    set_word_heard(word, value);
    return nullptr;
  }
  void set_word_heard(const Cell& word, const Cell& value);

  // ---- the input (parse_match.cpp)
  void enter_input(const Cell& series);
  // After Zot code ran or the input changed: its length may be anything now.
  void refresh() { refresh_to(u32(input_length())); }
  // The same with the input's length known.
  void refresh_to(u32 len) {
    if (pos > len) {
      pos = len;
      ordered = false;
    }
    tail = (limit >= 0 && u32(limit) < len) ? u32(limit) : len;
  }
  i32 input_length() const { return i32(mem::series_of(input.series_node())->length()); }
  Cell item_value(u32 p) const;
  Cell copy_part(u32 from, u32 to);
  // The same for text or bytes: the units in one copy, into a buffer of
  // their own size. In line where a piece is copied each round. kWithin:
  // the caller knows both ends within the input (a match just found with no
  // Zot code run), so its length is not read.
  template <bool kWithin = false>
  ZOT_INLINE Cell copy_units(u32 from, u32 to) {
    u32 count;
    if constexpr (kWithin) {
      count = to > from ? to - from : 0;
      ZOT_ASSERT(count == 0 || to <= u32(input_length()));
    } else {
      const u32 total = u32(input_length());
      from = std::min(from, total);
      count = to > from ? std::min(to, total) - from : 0;
    }
    Cell out;
    series::make_like(&input, count, &out);
    out.header |= input.header & kCellNewLine;
    const mem::Series* src = mem::series_of(input.series_node());  // the allocation may have moved it
    mem::Series* dst = mem::series_of(out.series_node());
    const u32 shift = src->unit_shift();
    series::copy_apart(dst->head_ptr(), src->head_ptr() + (u64(from) << shift), u64(count) << shift);
    dst->tail = dst->head + (count << shift);
    return out;
  }
  // The same for a piece that store_told stores: its ends are within the input.
  ZOT_INLINE Cell copy_piece(u32 from, u32 to) {
    const u32 t = input.type();
    return is_any_string(t) || t == T_BINARY ? copy_units<true>(from, to) : copy_part(from, to);
  }
  void adjust_limit(u32 at, i32 delta);
  // Units or items that the terminal key matches at p, or -1 (quoted: the
  // key only as a literal value).
  i32 terminal_at(u32 p, const Cell& key, bool quoted);
  // The same for a key not quoted, a character or bitset against text in
  // line (the commonest terminals), any other out of line.
  ZOT_INLINE i32 key_at(u32 p, const Cell& key) {
    if (kind == kTextInput && (key.is(T_CHAR) || key.is(T_BITSET))) {
      if (p >= tail) return -1;
      const mem::Series* in = mem::series_of(input.series_node());
      const u32 unit = in->unit();
      u32 a = string::get_char(in->head_ptr() + u64(p) * unit, unit);
      if (key.is(T_BITSET)) return bitset::has(&key, a) ? 1 : -1;
      u32 b = key.char_value();
      if (a != b && case_op != actions::kStrictEqual) {
        a = case_::upper_char(a);
        b = case_::upper_char(b);
      }
      return a == b ? 1 : -1;
    }
    if (kind == kTextInput && key.is(T_STRING)) return text_at(p, key);
    return terminal_at(p, key, false);
  }
  // A string! key against text input, not quoted: byte-wide text and key
  // compared here, any other (or a folded pair beyond ASCII) by terminal_at.
  i32 text_at(u32 p, const Cell& key);
  ZOT_INLINE Status terminal(const Cell& key, bool quoted, const Cell& blk, u32 i) {
    const i32 n = quoted ? terminal_at(pos, key, true) : key_at(pos, key);
    match = n >= 0;
    if (match) pos += u32(n);
    if (ZOT_UNLIKELY(traced)) fire(w::match, blk, i);
    return match ? kMatch : kFail;
  }
  // A rule item as a key the fast paths can match on their own: a literal,
  // a bitset or a datatype, directly or through a word; skip.
  ZOT_INLINE bool simple_key(const Cell& item, Cell* key, bool* skip) {
    Cell c = item;
    *skip = false;
    if (c.is(T_WORD)) {
      const Keyword kw = keyword_of(&c);
      if (kw == kSkip) {
        *skip = true;
        return true;
      }
      if (kw != kNoKeyword && kw < kOnly) return false;
      c = lookup(c);
    }
    if (!literal_terminal(c)) return false;
    *key = c;
    return true;
  }
  // The earliest position from p where the key matches (to/thru), or -1;
  // len receives the match length.
  i32 search(const Cell& key, bool skip, u32* len);
  // The same for a literal key, the commonest in line: one ASCII character
  // (a char!, or a string! of one) in byte-wide text is looked for with no
  // call of search(): with memchr when it folds to no other, else as the
  // bytes of either case.
  ZOT_INLINE i32 search_literal(const Cell& key, u32* len) {
    if (kind == kTextInput) {
      const mem::Series* in = mem::series_of(input.series_node());
      u32 c = ~0u;
      if (key.is(T_CHAR)) {
        c = key.char_value();
      } else if (key.is(T_STRING)) {
        const mem::Series* ks = mem::series_of(key.series_node());
        // One unit left after the index: told by the bytes, with no length to divide out.
        const u32 at = u32(key.series_index()), unit = ks->unit();
        if ((u64(at) + 1) * unit == ks->bytes_used()) c = string::get_char(ks->head_ptr() + u64(at) * unit, unit);
      }
      if (in->unit() == 1 && c < 0x80) {
        *len = 1;
        if (pos >= tail) return -1;
        const u8* base = in->head_ptr();
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (letter && case_op != actions::kStrictEqual)
          return i32(string::find_byte(base, pos, i64(tail) - 1, u8(c), true));
        const void* hit = std::memchr(base + pos, int(c), tail - pos);
        return hit ? i32(static_cast<const u8*>(hit) - base) : -1;
      }
    }
    return search(key, false, len);
  }
  // The same for a block of single-key alternatives; false when the block
  // is not that simple.
  bool search_alternatives(const Cell& block, i32* at, u32* len);
  // How many times in a row a character or bitset key matches text input
  // from pos (up to max; -1: no bound), or -1 for other keys and inputs.
  i32 run_of(const Cell& key, i32 max);
  // A repetition (min to max) of the rule item whose prepared op is op: a
  // character or bitset, directly or in a word, over text is counted at once
  // as repeat() counts it, with no frame; false, nothing done, for any other.
  ZOT_INLINE bool quick_run(ItemOp op, const Cell& item, i32 min, i32 max, Status* st) {
    if (kind != kTextInput) return false;
    const Cell* key = &item;
    if (op == kOpWord) {
      key = value_here(item);
      if (!key) return false;
    } else if (op != kOpTerminal) {
      return false;
    }
    if (!key->is(T_CHAR) && !key->is(T_BITSET)) return false;
    const i32 n = run_of(*key, max);
    match = n >= min;
    if (match) pos += u32(n);
    *st = match ? kMatch : kFail;
    return true;
  }

  // ---- events (parse_engine.cpp)
  void fire(w::Id event, const Cell& blk, u32 i);
};

}  // namespace zot::parse
