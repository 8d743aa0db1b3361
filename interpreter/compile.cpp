// Reads a block's expressions into its compiled form (compiled_form.h): the
// same parse the walker makes as it goes (a call takes as many expressions
// as its shape has plain parameters, an operator one operand), made once
// from the values the words hold now. What the form assumed of those
// values is checked again at each run.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "datatypes/function.h"
#include "datatypes/object.h"
#include "datatypes/typeset.h"
#include "interpreter/call.h"
#include "interpreter/call_path.h"
#include "interpreter/call_shape.h"
#include "interpreter/compiled_form.h"
#include "interpreter/routines.h"

namespace zot::interp::compiled {

namespace {

constexpr u32 kFail = ~0u;
// Nesting the compiler follows (deeper code is left to the walker).
constexpr u32 kMaxDepth = 48;
// Blocks of conditionals and loops compiled into one form.
constexpr u32 kMaxBlocks = 64;
// switch's bodies are blocks of the form while this many are left for the
// code after them; a longer list of cases keeps its bodies' own forms.
constexpr u32 kBlocksAfterCases = 16;
constexpr u32 kMaxCasePositions = 256;

// A form as the compiler makes it, its arrays growing, with the room the
// compiler works in. One is kept from compile to compile (spare_build), so
// that making a form grows no array once the first few were made: the form
// itself is then one allocation of the sizes found (make_form).
struct Build : FormOf<std::vector> {
  // The node made for each (code, position, no infix) so far: open
  // addressing, a slot in use when its mark is the compile's (memo_mark),
  // so that a new compile clears it by moving the mark on.
  std::vector<u64> memo_keys;
  std::vector<u32> memo_nodes;
  std::vector<u32> memo_marks;
  u32 memo_mark = 0;
  u32 memo_used = 0;
  // The flattener's: a tree's checks, the global words they hold, its
  // checks ordered, the instructions put before them, its reads of paths.
  std::vector<Guard> checks;
  std::vector<u32> held;
  std::vector<Guard> ordered;
  std::vector<Flat> head;
  std::vector<u32> paths_read;
  // The compiler's lists of nodes, one per level of it in use (List).
  std::vector<std::unique_ptr<std::vector<u32>>> lists;
  u32 lists_used = 0;
  // The running function's context the block is compiled in (the form's
  // ctx once it reads a word of it), and whether the flattener read a
  // path's head from its slots (fField), which makes it so.
  mem::Node own = 0;
  bool own_heads = false;
  // The compiler made a kTail node for a loop's body (tail_node): the
  // flattener looks for them only then (Flattener::tails).
  bool tails = false;
  // A bit for each kind of node the form has once read (compile's finish),
  // so that the passes after it look for loops, switches and natives' calls
  // only in a form that has some.
  u64 kinds = 0;
  static_assert(kNodeKinds <= 64, "Build::kinds keeps a bit for each node kind");
  bool has_any(u64 of) const { return (kinds & of) != 0; }

  std::vector<u32>& take_list() {
    if (lists_used == lists.size()) lists.push_back(std::make_unique<std::vector<u32>>());
    std::vector<u32>& v = *lists[lists_used++];
    v.clear();
    return v;
  }

  // Empty again, its arrays' room kept.
  void reset() {
    ctx = 0;
    own = 0;
    own_heads = tails = false;
    kinds = 0;
    bound_reads = calls_pure = retired = remade = waits = second_once = false;
    frames = 2;
    active = 0;
    block_bits = 0;
    poked_apart = 0;
    set_apart = 0;
    second = kNoCode;
    nodes.clear();
    kids.clear();
    roots.clear();
    follows.clear();
    blocks.clear();
    lits.clear();
    case_tables.clear();
    refs.clear();
    native_args.clear();
    native_refs.clear();
    sites.clear();
    callees.clear();
    kept.clear();
    flat.clear();
    body_roots.clear();
    guards.clear();
    held_in.clear();
    checks.clear();
    if (++memo_mark == 0) {
      std::fill(memo_marks.begin(), memo_marks.end(), 0);
      memo_mark = 1;
    }
    memo_used = 0;
  }

  // The node made for key (null: none yet), and one made.
  u32* memo_find(u64 key) {
    if (memo_keys.empty()) return nullptr;
    const u32 mask = u32(memo_keys.size() - 1);
    for (u32 i = memo_slot(key, mask);; i = (i + 1) & mask) {
      if (memo_marks[i] != memo_mark) return nullptr;
      if (memo_keys[i] == key) return &memo_nodes[i];
    }
  }
  void memo_put(u64 key, u32 n) {
    if ((memo_used + 1) * 2 > memo_keys.size()) memo_grow();
    const u32 mask = u32(memo_keys.size() - 1);
    u32 i = memo_slot(key, mask);
    while (memo_marks[i] == memo_mark && memo_keys[i] != key) i = (i + 1) & mask;
    if (memo_marks[i] != memo_mark) memo_used++;
    memo_marks[i] = memo_mark;
    memo_keys[i] = key;
    memo_nodes[i] = n;
  }
  static u32 memo_slot(u64 key, u32 mask) { return u32((key * 0x9E3779B97F4A7C15ull) >> 32) & mask; }
  void memo_grow() {
    std::vector<u64> keys(std::max<size_t>(64, memo_keys.size() * 2));
    std::vector<u32> nodes_of(keys.size()), marks(keys.size(), 0);
    keys.swap(memo_keys);
    nodes_of.swap(memo_nodes);
    marks.swap(memo_marks);
    const u32 mark = memo_mark;
    memo_used = 0;
    for (size_t i = 0; i < keys.size(); i++)
      if (marks[i] == mark) memo_put(keys[i], nodes_of[i]);
  }
};

// A list of nodes the compiler fills, from the build's spare ones.
struct List {
  Build& b;
  std::vector<u32>& v;
  explicit List(Build& build) : b(build), v(build.take_list()) {}
  ~List() { b.lists_used--; }
  List(const List&) = delete;
  List& operator=(const List&) = delete;
};

// Node n's own flat code laid out (false: it cannot be).
bool lay_out(Build& f, u32 n);
// The blocks of f, run by their flat code in turn with nothing else
// between, may make their checks once: they are simple blocks with flat
// code whose sets touch none of the words their checks look at (and their
// checks look at no word of another context, which may be the function's
// own).
bool checks_once(const Build& f, std::initializer_list<u32> blocks);
bool checks_look_at(const Build& f, u32 block, const Cell& word);

bool is_callable_value(const Cell& v) {
  const u32 t = v.type();
  return t == T_FUNCTION || t == T_NATIVE || t == T_ACTION || t == T_ROUTINE;
}

struct Compiler {
  Build& f;
  mem::Node ctx;
  mem::Node node = 0;  // the block being read
  u32 length = 0;
  u32 depth = 0;
  // The block compiled is the body of the running function (ctx): a call
  // of that function in a pure tree is taken for a pure call, which holds
  // when the body turns out a pure body (else it is compiled again without).
  const Cell* self = nullptr;
  u32 self_calls = 0;
  // Compiling a pure root's twin: calls made as calls, no pure bodies.
  bool effects = false;
  // A call of a pure body made since the root began (a root that made none
  // has no twin).
  bool pure_call_made = false;

  const Cell& at(u32 p) const { return view_of(node).cells[p]; }

  static constexpr u32 kMaxInlineNodes = 1u << 20;

  // A pure node that is no leaf read in place gets its flat code as it is
  // made; one whose code cannot be laid out (registers, size) is not pure:
  // the effect loop takes it, or the walker (a kWalk: an operation of a
  // chain is then the chain's kInfix, an inlined call a call).
  u32 add(const Node& n) {
    f.nodes.push_back(n);
    const u32 id = u32(f.nodes.size() - 1);
    if (is_pure(n) && !read_in_place(n) && !lay_out(f, id)) {
      if (n.op == kPureIf) framed_if(f.nodes[id]);
      else f.nodes[id].op = not_pure(n);
    }
    return id;
  }
  // The conditional native's own node kind of pure conditional n.
  static u8 native_if(const Node& n) {
    const u32 index = n.expect.native_index();
    return index == natives::kIf ? kIf : index == natives::kUnless ? kUnless : kEither;
  }
  // A pure conditional made the native's node again: its second block back
  // in block2, where the effect loop reads it.
  ZOT_NOINLINE static void framed_if(Node& n) {
    n.op = native_if(n);
    n.block2 = n.op == kEither ? n.index : 0;
    n.index = 0;
    n.code = kNoCode;
  }
  static bool read_in_place(const Node& n) { return n.op == kLit || n.op == kLocal || n.op == kGlobal; }
  static u8 not_pure(const Node& n) {
    switch (n.op) {
      case kCallPure: return kCallFunction;
      case kPathPure: return kCallPath;
      case kPrefix: case kUnary: case kPick: case kLength: case kTypeTest:
        return n.expect.is(T_ROUTINE) ? kCallRoutine : kCallNative;
      case kAll: return kAllRun;
      case kAny: return kAnyRun;
      case kPureParen: return kParen;
      case kPureIf: return native_if(n);
      default: return kWalk;
    }
  }
  static bool is_pure(const Node& n) { return pure_node(n.op); }
  bool pure(u32 n) const { return is_pure(f.nodes[n]); }

  Node make(u8 op, u32 pos, u32 end) const {
    Node n{};
    n.code = kNoCode;
    n.op = op;
    n.pos = pos;
    n.end = end;
    set_unset(&n.cell);
    set_unset(&n.expect);
    return n;
  }

  u32 with_kids(Node n, const std::vector<u32>& kids) { return with_kids(n, kids.data(), kids.size()); }
  u32 with_kids(Node n, std::initializer_list<u32> kids) { return with_kids(n, kids.begin(), kids.size()); }
  u32 with_kids(Node n, const u32* kids, size_t count) {
    // A node counts its kids in a byte: one with more is left to the walker.
    if (count > 255) return kFail;
    n.kid = u32(f.kids.size());
    n.nkids = u8(count);
    n.pure_kids = true;
    for (size_t i = 0; i < count; i++) {
      f.kids.push_back(kids[i]);
      if (!pure(kids[i])) n.pure_kids = false;
    }
    return add(n);
  }

  // The word after an expression (at p): when it may come to hold an op!,
  // the run looks again.
  bool follows(u32 p) const { return p < length && at(p).is(T_WORD); }
  // The same marked on node n; a pure node keeps that word's slot in
  // block2 (follow_slot), which the run reads in place of the code.
  void mark_follow(u32 n, u32 p) {
    Node& nd = f.nodes[n];
    nd.follow = follows(p);
    if (!nd.follow || !is_pure(nd)) return;
    const Cell w = at(p);
    if (w.word_index() < 0) return;
    if (w.word_context() == context::g_global) nd.block2 = follow_slot(false, u32(w.word_index()));
    else if (ctx && w.word_context() == ctx) nd.block2 = follow_slot(true, u32(w.word_index()));
  }

  // A plain word's value read where it lives.
  u32 word_node(const Cell& w, u32 p) {
    const u32 c = w.word_context();
    Node n = make(kWord, p, p + 1);
    n.cell = w;
    if (c == ctx && ctx) {
      n.op = kLocal;
      n.index = u32(w.word_index());
    } else if (c == context::g_global) {
      n.op = kGlobal;
      n.index = u32(w.word_index());
    }
    return add(n);
  }

  // n argument expressions from p on.
  bool args(u32& p, u32 n, std::vector<u32>& kids) {
    for (u32 i = 0; i < n; i++) {
      if (p >= length) return false;
      const u32 k = expression(p, false);
      if (k == kFail) return false;
      kids.push_back(k);
      p = f.nodes[k].end;
    }
    return true;
  }

  // A walked expression that starts with a call of fn (its shape's plain
  // parameters, and those of the refinements spelled in path from its
  // second element): where it ends.
  bool call_extent(const Cell& fn, u32& p, const Cell* path) {
    const callpath::Shape sh = callpath::shape_of(fn);  // copied: the next calls may refill the entry
    if (!sh.leading) return false;
    u32 n = sh.params;
    if (path) {
      const CodeView pv = view_of(path->series_node());
      for (u32 k = u32(path->series_index()) + 1; k < pv.length; k++) {
        const Cell& el = pv.cells[k];
        if (!el.is(T_WORD) || sh.ref_count == callpath::kNoTail) return false;
        const u32 j = callpath::find_refinement(sh, el.word_symbol());
        if (j == sh.ref_count) return false;
        n += sh.ref_params[j];
      }
    }
    List kids_list(f);
    std::vector<u32>& kids = kids_list.v;
    return args(p, n, kids);
  }

  // The operand at p: one value, no operator after it taken.
  u32 operand(u32 p) {
    const Cell c = at(p);
    const u32 t = c.type();
    if (!((kNotSelfEvaluating >> t) & 1)) {
      Node n = make(kLit, p, p + 1);
      n.cell = c;
      return add(n);
    }
    switch (t) {
      case T_WORD: {
        const Cell* v = bound_value(&c);
        if (!v) return walked(p, p + 1);
        const Cell value = *v;
        // A word with no value yet is taken for a variable (the run checks
        // that it holds a plain value by then).
        if (plain_value(&value) || value.is(T_UNSET)) return word_node(c, p);
        if (is_callable_value(value)) return call(c, value, p);
        return walked(p, p + 1);  // unset, an op!: the walker raises the error
      }
      case T_SET_WORD: {
        if (p + 1 >= length) return walked(p, p + 1);
        const u32 k = expression(p + 1, false);
        if (k == kFail) return kFail;
        as_call(k);
        Node n = make(kSetOther, p, f.nodes[k].end);
        n.cell = c;
        n.block = frameless_value(k);
        const u32 cx = c.word_context();
        if (c.word_index() >= 0 && cx == ctx && ctx) {
          n.op = kSetLocal;
          n.index = u32(c.word_index());
        } else if (c.word_index() >= 0 && cx == context::g_global) {
          n.op = kSetGlobal;
          n.index = u32(c.word_index());
          note_set_by_code(n.index);
        }
        return with_kids(n, {k});
      }
      case T_PATH: {
        // A path whose head holds a callable calls it with its refinements;
        // one through object fields and block picks reads a value; any other
        // is taken as one value (the run checks that it was).
        const CodeView pv = view_of(c.series_node());
        const u32 head = u32(c.series_index());
        if (head < pv.length && pv.cells[head].is(T_WORD)) {
          const Cell* v = bound_value(pv.cells + head);
          if (v && is_callable_value(*v)) {
            const Cell fn = *v;
            const u32 k = path_call(c, pv.cells[head], fn, p);
            if (k != kFail) return k;
            u32 q = p + 1;
            if (!call_extent(fn, q, &c)) return kFail;
            return walked(p, q);
          }
          if (v && readable_path(pv, head, *v)) {
            Node n = make(kPath, p, p + 1);
            n.cell = c;
            n.expect = stamp_cell(stamp_of(c.series_node()));
            n.block = u32(f.sites.size());
            f.sites.resize(f.sites.size() + (pv.length - head - 1));
            if (head + 2 == pv.length) {
              // A word and one step: both kept, read with no walk over the path.
              n.index = u32(f.lits.size());
              f.lits.push_back(pv.cells[head]);
              f.lits.push_back(pv.cells[head + 1]);
            } else {
              n.index = kNoCode;
            }
            return add(n);
          }
          // A callable reached through object fields (a method): the walker
          // calls it, its arguments (and its refinements' after it in the
          // path) taken as such a call takes them.
          u32 k;
          Cell method;
          if (v && field_callable(pv, head, *v, &k, &method)) {
            const u32 called = method_call(c, pv, head, k, method, p);
            if (called != kFail) return called;
            Cell rest = c;
            rest.set_series_index(i32(k));
            u32 q = p + 1;
            if (!call_extent(method, q, &rest)) return kFail;
            return walked(p, q);
          }
        }
        return walked(p, p + 1);
      }
      case T_SET_PATH: {
        if (p + 1 >= length) return kFail;
        const u32 k = expression(p + 1, false);
        if (k == kFail) return kFail;
        Node n = make(kSetPath, p, f.nodes[k].end);
        n.cell = c;
        n.index = kNoCode;
        bool into_data = false;
        // A path of words (object fields, a map's key last) or ending in a
        // block's integer or get-word: set in place when the run finds such
        // values there (a field site per element after the head).
        const CodeView pv = view_of(c.series_node());
        const u32 head = u32(c.series_index());
        if (head + 1 < pv.length && settable_path(pv, head)) {
          n.expect = stamp_cell(stamp_of(c.series_node()));
          n.block = u32(f.sites.size());
          n.block2 = pv.length - head - 1;
          f.sites.resize(f.sites.size() + n.block2);
          if (n.block2 == 1) {
            // A word and one step: both kept, as a path's read keeps them.
            n.index = u32(f.lits.size());
            f.lits.push_back(pv.cells[head]);
            f.lits.push_back(pv.cells[head + 1]);
            const Cell* hv = bound_value(&pv.cells[head]);
            // (A map's key set in place is a word: another key, the full
            // road each time, would compute the value twice. So is an
            // object's field. A head with no value yet, a function's local
            // before its first set, is taken for what such paths meet.)
            const bool by_word = pv.cells[head + 1].is(T_WORD);
            into_data = !hv || hv->is(T_NONE) || hv->is(T_UNSET) || hv->is(T_BLOCK) ||
                        ((hv->is(T_MAP) || hv->is(T_OBJECT)) && by_word);
          }
        }
        // pure_kids: a pure value into a block, a map or an object as
        // things stand now, a simple block's root (were it something else
        // then, the full road takes the root).
        const u32 id = with_kids(n, {k});
        f.nodes[id].pure_kids = f.nodes[id].pure_kids && into_data;
        return id;
      }
      case T_PAREN: {
        if (f.blocks.size() >= kMaxBlocks) return walked(p, p + 1);
        const u32 b = block(c);
        if (b == kFail) return walked(p, p + 1);
        const Block& blk = f.blocks[b];
        if (blk.single_pure) {
          Node n = make(kPureParen, p, p + 1);
          n.block = b;
          return with_kids(n, {f.kids[f.nodes[f.roots[blk.root]].kid]});
        }
        Node n = make(kParen, p, p + 1);
        n.block = b;
        return add(n);
      }
      case T_GET_WORD: {
        if (!bound_value(&c)) return walked(p, p + 1);
        Node n = make(kGetWord, p, p + 1);
        n.cell = c;
        return add(n);
      }
      case T_LIT_WORD: {
        // Its word, as the walker makes it: a literal.
        Node n = make(kLit, p, p + 1);
        n.cell = c;
        n.cell.header = T_WORD;
        return add(n);
      }
      case T_GET_PATH:
      case T_LIT_PATH:
        return walked(p, p + 1);
      default:
        return kFail;  // set-paths, issues, callables as values: left to the walker
    }
  }

  u32 walked(u32 p, u32 end) { return add(make(kWalk, p, end)); }

  // A function! of plain parameters at the end of a path (c, its element
  // k) of words through objects' fields and integers picking from blocks,
  // called with no refinement: kCallField, else kFail.
  u32 method_call(const Cell& c, const CodeView& pv, u32 head, u32 k, const Cell& fn, u32 p) {
    if (!fn.is(T_FUNCTION) || k + 1 != pv.length || !pv.cells[head].is(T_WORD)) return kFail;
    for (u32 i = head + 1; i < pv.length; i++)
      if (!pv.cells[i].is(T_WORD) && !pv.cells[i].is(T_INTEGER)) return kFail;
    const callpath::Shape sh = callpath::shape_of(fn);  // copied: the arguments may refill the entry
    if (!sh.lean) return kFail;
    List kids_list(f);
    std::vector<u32>& kids = kids_list.v;
    u32 q = p + 1;
    if (!args(q, sh.params, kids)) return kFail;
    Node n = make(kCallField, p, q);
    n.cell = c;
    n.expect = stamp_cell(stamp_of(c.series_node()));
    n.block = u32(f.sites.size());
    // A site for each step, then one for the calls of a pure body
    // (Run::pure_value_of's tries and callee).
    n.index = n.block + (pv.length - head - 1);
    f.sites.resize(n.index + 1);
    return with_kids(n, kids);
  }

  // A native or action (not a conditional), or a function! of plain
  // parameters, by the path c of refinements spelled as its spec spells
  // them, each once: kCallPath, else kFail.
  u32 path_call(const Cell& c, const Cell head, const Cell& fn, u32 p) {  // head copied: args may move buffers
    const bool is_function = fn.is(T_FUNCTION);
    if (!(is_function || fn.is(T_ACTION) || (fn.is(T_NATIVE) && fn.native_index() > natives::kEither))) return kFail;
    const callpath::Shape sh = callpath::shape_of(fn);  // copied: the next calls may refill the entry
    if (!(is_function ? sh.lean : sh.leading) || sh.ref_count == callpath::kNoTail) return kFail;
    const CodeView pv = view_of(c.series_node());
    std::vector<u8> used;
    u32 n = sh.params;
    for (u32 k = u32(c.series_index()) + 1; k < pv.length; k++) {
      const Cell& el = pv.cells[k];
      if (!el.is(T_WORD)) return kFail;
      const u32 j = callpath::find_refinement(sh, el.word_symbol());
      if (j == sh.ref_count) return kFail;
      for (u8 u : used)
        if (u == j) return kFail;
      // A function's refinement takes plain arguments only here.
      for (u32 k = 1; is_function && k <= sh.ref_params[j]; k++) {
        const Cell e = callpath::refinement_param(sh, j, k);
        if (function::param_kind(&e) != function::kNormal) return kFail;
      }
      used.push_back(u8(j));
      n += sh.ref_params[j];
    }
    List kids_list(f);
    std::vector<u32>& kids = kids_list.v;
    u32 q = p + 1;
    if (!args(q, n, kids)) return kFail;
    Node nd = make(kCallPath, p, q);
    nd.cell = head;
    nd.expect = fn;
    nd.index = u32(f.lits.size());
    f.lits.push_back(c);
    f.lits.push_back(stamp_cell(stamp_of(c.series_node())));
    Cell site{};  // a function's call site (pure calls)
    site.header = u32(f.sites.size());
    f.lits.push_back(site);
    f.sites.push_back({});
    nd.block = u32(f.refs.size());
    f.refs.push_back(u8(used.size()));
    f.refs.insert(f.refs.end(), used.begin(), used.end());
    if (is_function && !effects && pure_body_of(fn, sh, kids)) {
      nd.op = kPathPure;
      pure_call_made = true;
    }
    return with_kids(nd, kids);
  }

  // A path of words only (a set-path into object fields, as the run finds).
  static bool field_words(const CodeView& pv, u32 head) {
    for (u32 i = head; i < pv.length; i++)
      if (!pv.cells[i].is(T_WORD)) return false;
    return true;
  }
  static bool settable_path(const CodeView& pv, u32 head) {
    const Cell& last = pv.cells[pv.length - 1];
    return field_words({pv.cells, pv.length - 1}, head) &&
           (last.is(T_WORD) || last.is(T_INTEGER) || last.is(T_GET_WORD));
  }
  // One element of a path from value as things stand now: an object's
  // field by a word, a block's element by an integer or a get-word's
  // integer. False when there is none.
  static bool step_now(const Cell& value, const Cell& el, Cell* out) {
    if (value.is(T_OBJECT) && el.is(T_WORD)) {
      const i32 index = object::field_index(&value, &el, nullptr);
      if (index < 0) return false;
      const Cell* c = context::value_at(value.object_context(), u32(index));
      if (!c) return false;
      *out = *c;
      return true;
    }
    if (!value.is(T_BLOCK) || !(el.is(T_INTEGER) || el.is(T_GET_WORD))) return false;
    Cell i = el;
    if (el.is(T_GET_WORD)) {
      const Cell* iv = bound_value(&el);
      if (!iv) return false;
      i = *iv;
    }
    if (!i.is(T_INTEGER) || i.int_value() < 1 || value.series_index() < 0) return false;
    const CodeView bv = view_of(value.series_node());
    const u64 at = u64(value.series_index()) + u64(i.int_value()) - 1;
    if (at >= bv.length) return false;
    *out = bv.cells[at];
    return true;
  }
  // A path through object fields or block picks reaching a callable as
  // things stand now (value: the head's): its element's place and the
  // callable.
  static bool field_callable(const CodeView& pv, u32 head, Cell value, u32* k, Cell* fn) {
    for (u32 i = head + 1; i < pv.length; i++) {
      if (!step_now(value, pv.cells[i], &value)) return false;
      if (is_callable_value(value)) {
        *k = i;
        *fn = value;
        return true;
      }
    }
    return false;
  }
  // A path whose elements after the head are words through objects, or
  // integers and get-words picking from blocks, ending in a plain value as
  // things stand now (value: the head's).
  static bool readable_path(const CodeView& pv, u32 head, Cell value) {
    if (head + 1 >= pv.length) return false;
    for (u32 i = head + 1; i < pv.length; i++) {
      const Cell& el = pv.cells[i];
      // A head with no value yet (a variable set later, a local not set
      // yet): its elements tell fields from picks; the run checks the values.
      if (value.is(T_UNSET) || value.is(T_NONE)) return el.is(T_WORD) || el.is(T_INTEGER) || el.is(T_GET_WORD);
      if (value.is(T_OBJECT) && el.is(T_WORD)) {
        const i32 index = object::field_index(&value, &el, nullptr);
        if (index < 0) return false;
        const Cell* c = context::value_at(value.object_context(), u32(index));
        if (!c) return false;
        value = *c;
      } else if (value.is(T_BLOCK) && (el.is(T_INTEGER) || el.is(T_GET_WORD))) {
        // What the picks find is checked as the path is run; a callable
        // there now is called by the path, which a read never serves.
        Cell now;
        return !step_now(value, el, &now) || !is_callable_value(now);
      } else if ((value.is(T_BLOCK) && el.is(T_WORD)) || (value.is(T_MAP) && el.is(T_WORD))) {
        return true;  // what the selects and keys find is checked as the path is run
      } else {
        return false;
      }
    }
    return plain_value(&value);
  }

  // The literal block at p, compiled as a block of the form; kFail when it
  // cannot be.
  u32 literal_block(u32 p) {
    if (p >= length || !at(p).is(T_BLOCK) || f.blocks.size() >= kMaxBlocks) return kFail;
    const Cell b = at(p);
    return block(b);
  }

  // A call of value (held by word w at p) with its plain arguments.
  u32 call(const Cell& w, const Cell& value, u32 p) {
    const callpath::Shape sh = callpath::shape_of(value);
    const u32 t = value.type();
    u32 q = p + 1;
    if (t == T_NATIVE) {
      const u32 special = control(w, value, p);
      if (special != kFail) return special;
    }
    if (!sh.leading) {
      if (!call_extent(value, q, nullptr)) return kFail;
      return walked(p, q);
    }
    List kids_list(f);
    std::vector<u32>& kids = kids_list.v;
    const bool conditional = t == T_NATIVE && value.native_index() <= natives::kEither;
    const bool lean = t == T_FUNCTION ? sh.lean : t == T_ROUTINE ? sh.simple : (t == T_NATIVE || t == T_ACTION);
    if (!args(q, sh.params, kids)) return kFail;
    if (!lean || conditional) return walked(p, q);
    if (t == T_FUNCTION && !effects) {
      const u32 in = inlined(w, value, sh, p, q, kids);
      if (in != kFail) return in;
    }
    Node n = make(t == T_FUNCTION ? kCallFunction : t == T_ROUTINE ? kCallRoutine : kCallNative, p, q);
    n.cell = w;
    n.expect = value;
    if (t == T_FUNCTION) {
      n.block = u32(f.sites.size());  // what pure_call learned of the functions called here
      f.sites.emplace_back();
      const bool own = ctx && w.word_context() == ctx;
      if (effects) {
        // (A twin's call is a call.)
      } else if (pure_callee(value, sh, kids) || (own && twin_of_pure(value, sh, kids))) {
        n.op = kCallPure;
        pure_call_made = true;
      }
      // A call by a global word of a function whose body has not run yet
      // (as when a recursion's first runs go down before the other
      // branch's calls are made) marks its site: the form is made again
      // once a call there finds that function's body pure
      // (Run::find_callee), to compute it in place. (A function that ran
      // with no form yet may be made anew before it has one: a global
      // word waits only for one that never ran.) A word of the function's
      // own (a parameter handed a function made anew by `func`) waits for
      // the function it holds now: the body's next runs, in this call,
      // give it its form.
      else if ((w.word_context() == context::g_global && body_unrun(value, sh)) ||
               (own && form_to_come(value, sh))) {
        f.sites.back() = actions::FieldSite{value.function_more(), kRemakeSite};
        f.waits = true;
      }
    }
    if (t != T_FUNCTION && kids.size() == 2 && number_operation(value) && pure(kids[0]) && pure(kids[1])) {
      n.op = kPrefix;  // a prefix number operation on two pure operands
    } else if (unary_operation(value) && kids.size() == 1 && pure(kids[0])) {
      n.op = kUnary;
    } else if (t == T_ACTION && value.action_slot() == actions::kPick && kids.size() == 2 && pure(kids[0]) &&
               pure(kids[1])) {
      n.op = kPick;
    } else if (t == T_ACTION && value.action_slot() == actions::kLengthQ && kids.size() == 1 && pure(kids[0])) {
      n.op = kLength;
    } else if (t == T_ACTION && value.action_slot() == actions::kPoke && kids.size() == 3) {
      n.op = kPoke;
    } else if (t == T_ROUTINE && kids.size() == 1 && pure(kids[0])) {
      type_test(value, n);
    }
    return with_kids(n, kids);
  }

  // A routine that tests its one argument's type: a kTypeTest computing
  // the answer its registry entry tells.
  static void type_test(const Cell& routine, Node& n) {
    const routines::TypeTest* test = routines::type_test_of(&routine);
    if (!test) return;
    n.op = kTypeTest;
    n.index = test->type;
    Cell r = routine;
    n.block = u32(function::more_cell(&r, function::kMoreCode)->int_value());
  }

  // A plain leaf the inlined tree may read as often as it needs, in place
  // of a parameter's word (which would call a callable it held).
  static bool leaf(const Node& n) { return n.op == kLit || n.op == kLocal || n.op == kGlobal || n.op == kWord; }

  // Node n of the callee's form cf, copied into this form with its
  // parameters read from the caller's arguments; kFail for a node that
  // cannot be read here (it would need the callee's frame or blocks).
  u32 inline_copy(const Form& cf, mem::Node callee_ctx, u32 n, const std::vector<u32>& args) {
    const Node c = cf.nodes[n];
    if (c.follow || f.nodes.size() >= kMaxInlineNodes) return kFail;
    switch (c.op) {
      case kLocal:
        return c.index < args.size() ? args[c.index] : kFail;
      case kLit:
      case kGlobal:
        return add(c);
      case kWord:
        return c.cell.word_context() == callee_ctx ? kFail : add(c);
      case kArith:
      case kPrefix:
      case kUnary:
      case kPick:
      case kLength:
      case kTypeTest: {
        if (is_any_word(c.cell.type()) && c.cell.word_context() == callee_ctx) return kFail;
        List kids_list(f);
        std::vector<u32>& kids = kids_list.v;
        for (u32 k = 0; k < c.nkids; k++) {
          const u32 copied = inline_copy(cf, callee_ctx, cf.kids[c.kid + k], args);
          if (copied == kFail) return kFail;
          kids.push_back(copied);
        }
        Node copy = c;
        copy.code = kNoCode;
        return with_kids(copy, kids);
      }
      case kPureParen: {
        // The paren's block comes along, for its stamp.
        if (f.blocks.size() >= kMaxBlocks) return kFail;
        const u32 inner = inline_copy(cf, callee_ctx, cf.kids[c.kid], args);
        if (inner == kFail) return kFail;
        Block paren = cf.blocks[c.block];
        paren.root = paren.nroots = 0;  // its expression is the node's kid
        paren.code = kNoCode;
        paren.checks_once = false;
        paren.unchecked = kNoCode;
        Node copy = c;
        copy.code = kNoCode;
        copy.block = u32(f.blocks.size());
        f.blocks.push_back(paren);
        return with_kids(copy, {inner});
      }
      default:
        return kFail;
    }
  }

  // A call (word w holding function fn, from p to q) of plain arguments of
  // a function whose body's form is one pure expression: that expression
  // in place (kInline). kFail when it is not so now.
  u32 inlined(const Cell& w, const Cell& fn, const callpath::Shape& sh, u32 p, u32 q,
              const std::vector<u32>& kids) {
    if (sh.tail_slots || sh.params != kids.size() || !sh.body.is(T_BLOCK) ||
        (fn.header & (function::kTraceFlag | function::kNoTraceFlag)))
      return kFail;
    for (u32 k : kids)
      if (!leaf(f.nodes[k])) return kFail;
    const Form* const body = body_form(sh.body);
    if (!body) return kFail;
    const Form& cf = *body;
    const Block& top = cf.blocks[0];
    if (!top.single_pure || (cf.ctx && cf.ctx != fn.function_context())) return kFail;
    const u32 nodes = u32(f.nodes.size()), kid_count = u32(f.kids.size()), blocks = u32(f.blocks.size());
    const u32 tree = inline_copy(cf, fn.function_context(), cf.kids[cf.nodes[cf.roots[top.root]].kid], kids);
    if (tree == kFail) {
      f.nodes.resize(nodes);
      f.kids.resize(kid_count);
      f.blocks.resize(blocks);
      return kFail;
    }
    Node n = make(kInline, p, q);
    n.cell = w;
    n.expect = fn;
    n.block = u32(f.sites.size());  // a call of another function the word comes to hold
    f.sites.emplace_back();
    n.index = u32(f.lits.size());
    f.lits.push_back(sh.body);
    f.lits.push_back(stamp_cell(stamp_of(sh.body.series_node())));
    // Each parameter's types as a mask of the plain ones, tested with one shift.
    for (u32 i = 0; i < sh.params; i++) f.lits.push_back(mask_cell(sh.accepts[i] & ~kNotPlainValue));
    List all_list(f);
    std::vector<u32>& all = all_list.v;
    all.assign(kids.begin(), kids.end());
    all.push_back(tree);
    const u32 id = with_kids(n, all);
    if (id == kFail || f.nodes[id].op != kInline) {
      // (Flat code could not lay it out: a call.)
      f.nodes.resize(nodes);
      f.kids.resize(kid_count);
      f.blocks.resize(blocks);
      f.sites.pop_back();
      f.lits.resize(n.index);
      return kFail;
    }
    pure_call_made = true;
    return id;
  }

  // A function a pure tree may call: its body's form is a pure body, or it
  // is the body being compiled, and the arguments are pure.
  bool pure_callee(const Cell& fn, const callpath::Shape& sh, const std::vector<u32>& kids) {
    return sh.params == kids.size() && pure_body_of(fn, sh, kids);
  }
  bool pure_body_of(const Cell& fn, const callpath::Shape& sh, const std::vector<u32>& kids) {
    if (!sh.body.is(T_BLOCK) || (fn.header & (function::kTraceFlag | function::kNoTraceFlag))) return false;
    for (u32 k : kids)
      if (!pure(k)) return false;
    if (self && sh.body.series_node() == self->series_node() && sh.body.series_index() == self->series_index() &&
        ctx == fn.function_context()) {
      self_calls++;
      return true;
    }
    const Form* const body = body_form(sh.body);
    if (!body) return false;
    const Form& cf = *body;
    return (cf.blocks[0].pure_body || cf.blocks[0].single_pure) && (!cf.ctx || cf.ctx == fn.function_context());
  }

  // A function made again by the `func` that made one whose pure body a
  // compiled call computed (its shape's hint, sh.hasty), its own body not
  // compiled yet: a bet that it is pure too. Its first call there finds no
  // body form and is made as a call, which gives it one (hasten); a body
  // that proves not pure is made as a call at every call, as any pure
  // callee made again is.
  bool twin_of_pure(const Cell& fn, const callpath::Shape& sh, const std::vector<u32>& kids) {
    if (!sh.hasty || sh.params != kids.size() || !form_to_come(fn, sh)) return false;
    for (u32 k : kids)
      if (!pure(k)) return false;
    return true;
  }

  // An op! over a function whose body is a pure body of two parameters,
  // on a pure right operand r (the left one is pure too).
  bool pure_operator_callee(const Cell& op, u32 r) {
    Cell fn = op;
    fn.header = fn.op_type();
    const callpath::Shape sh = callpath::shape_of(fn);
    return sh.params == 2 && pure_body_of(fn, sh, {r});
  }

  // An op! over a function of two parameters whose body has no form yet.
  static bool body_to_come(const Cell& op) {
    Cell fn = op;
    fn.header = fn.op_type();
    const callpath::Shape sh = callpath::shape_of(fn);
    return sh.params == 2 && form_to_come(fn, sh);
  }
  // A function (of shape sh) whose body has no form yet.
  static bool form_to_come(const Cell& fn, const callpath::Shape& sh) {
    if (fn.header & (function::kTraceFlag | function::kNoTraceFlag)) return false;
    return sh.body.is(T_BLOCK) && !body_form(sh.body);
  }
  // The same of one whose body has not run at all (no record of it).
  static bool body_unrun(const Cell& fn, const callpath::Shape& sh) {
    if (!form_to_come(fn, sh)) return false;
    const mem::Series* s = mem::series_of(sh.body.series_node());
    return !s->forms || !entry_of(s, u32(sh.body.series_index()));
  }

  // A set-word's value that may be a field's call computed with no frame
  // (Run::set_by_field tries it only then): the call, or an infix expression
  // with one among its operands.
  bool frameless_value(u32 k) const {
    const Node& kn = f.nodes[k];
    if (kn.op == kCallField) return true;
    if (kn.op != kInfix) return false;
    for (u32 i = 1; i < kn.nkids; i++) {
      const Node& st = f.nodes[f.kids[kn.kid + i]];
      if (f.nodes[f.kids[st.kid]].op == kCallField) return true;
    }
    return false;
  }

  // A call as a root or a set-word's value is made as a call, which may go
  // on with frames when its body cannot be computed so.
  void as_call(u32 n) {
    Node& nd = f.nodes[n];
    if (nd.op != kCallPure && nd.op != kPathPure) return;
    nd.op = nd.op == kCallPure ? kCallFunction : kCallPath;
    nd.code = kNoCode;  // (its code stays unused)
  }

  // Conditionals and loops on literal blocks, and all and any of pure
  // expressions: compiled in place of the native's call. kFail: a call.
  u32 control(const Cell& w, const Cell& value, u32 p) {
    Node n = make(kWalk, p, p + 1);
    n.cell = w;
    n.expect = value;
    List kids_list(f);
    std::vector<u32>& kids = kids_list.v;
    u32 q = p + 1;
    const u32 index = value.native_index();
    if (index == natives::kIf || index == natives::kUnless || index == natives::kEither) {
      if (!args(q, 1, kids)) return kFail;
      n.op = index == natives::kIf ? kIf : index == natives::kUnless ? kUnless : kEither;
      if ((n.block = literal_block(q)) == kFail) return kFail;
      q++;
      if (n.op == kEither) {
        if ((n.block2 = literal_block(q)) == kFail) return kFail;
        q++;
      }
      // Of a pure condition on blocks of pure expressions: computed with no
      // frame, as a value inside an expression is (a root stays the
      // native's node: block()).
      if (pure(kids[0])) pure_if(n);
    } else if (index == natives::kAll || index == natives::kAny) {
      if ((n.block = literal_block(q)) == kFail) return kFail;
      const Block& b = f.blocks[n.block];
      bool pure_block = true;
      for (u32 i = 0; i < b.nroots; i++)
        if (f.nodes[f.roots[b.root + i]].op != kPure) pure_block = false;
      if (pure_block) n.op = index == natives::kAll ? kAll : kAny;
      else n.op = index == natives::kAll ? kAllRun : kAnyRun;
      q++;
    } else if (index == natives::kCase) {
      if (q >= length || !at(q).is(T_BLOCK) || (n.block = case_block(at(q))) == kFail) return kFail;
      n.op = kCase;
      q++;
    } else if (index == natives::kSwitch) {
      // A pure value and a literal block of cases: the value computed with
      // no frame, its case found by the table of the cases made now.
      if (!args(q, 1, kids) || !pure(kids[0]) || q >= length || !at(q).is(T_BLOCK) || at(q).series_index() < 0)
        return kFail;
      n.op = kSwitch;
      n.index = u32(f.lits.size());
      const Cell cases = at(q);
      f.lits.push_back(cases);
      n.block = u32(f.case_tables.size());
      f.case_tables.emplace_back().build(cases.series_node(), u32(cases.series_index()));
      n.block2 = case_bodies(cases);
      q++;
    } else if (index == natives::kReduce) {
      if ((n.block = literal_block(q)) == kFail) return kFail;
      n.op = kReduceRun;
      q++;
    } else if (index == natives::kWhile) {
      if ((n.block = literal_block(q)) == kFail || (n.block2 = literal_block(q + 1)) == kFail) return kFail;
      n.op = kWhile;
      tail_node(n.block2);
      q += 2;
    } else if (index == natives::kUntil || index == natives::kForever) {
      if ((n.block = literal_block(q)) == kFail) return kFail;
      n.op = index == natives::kUntil ? kUntil : kForever;
      tail_node(n.block);
      q++;
    } else if (index == natives::kLoop) {
      if (!args(q, 1, kids) || (n.block = literal_block(q)) == kFail) return kFail;
      n.op = kLoop;
      tail_node(n.block);
      q++;
    } else if (index == natives::kForeach || index == natives::kRepeat) {
      // The loop's word, its count or series, its body.
      if (q >= length || !at(q).is(T_WORD)) return kFail;
      n.index = u32(f.lits.size());
      f.lits.push_back(at(q));
      // (Its rounds store in its slot in place, with no look.)
      if (at(q).word_context() == context::g_global && at(q).word_index() >= 0)
        note_set_by_code(u32(at(q).word_index()));
      q++;
      if (!args(q, 1, kids) || (n.block = literal_block(q)) == kFail) return kFail;
      n.op = index == natives::kForeach ? kForeach : kRepeat;
      tail_node(n.block);
      q++;
    } else {
      return kFail;
    }
    // An operator after the last block takes that block as its left
    // operand: the walker's road.
    if (q < length && at(q).is(T_WORD)) {
      const Cell after = at(q);
      const Cell* v = bound_value(&after);
      if (v && v->is(T_OP)) return kFail;
      n.follow = true;
    }
    n.end = q;
    return with_kids(n, kids);
  }

  // The expression at p: an operand and, unless no_infix, the operators
  // after it, each with its operand.
  // Each expression is compiled once: a road that turns a call down after
  // reading its arguments leaves them to the next road, which reads the
  // same ones (else nested calls so turned down took time and memory
  // doubling with each level).
  u32 expression(u32 p, bool no_infix) {
    if (p >= length || depth >= kMaxDepth) return kFail;
    // A literal operand reads nothing after it: read again, it makes the
    // same leaf, so it needs no memo.
    if (no_infix && !((kNotSelfEvaluating >> at(p).type()) & 1)) return operand(p);
    u64 key = (u64(node) << 33) | (u64(p) << 1) | u64(no_infix);
    if (effects) key = ~key;  // (a twin's nodes are its own)
    if (const u32* known = f.memo_find(key)) return *known;
    depth++;
    const u32 r = expression_in(p, no_infix);
    depth--;
    f.memo_put(key, r);
    return r;
  }

  // A block's root (or a case's condition): read once for each time its
  // block is, which nothing reads again, so no memo is kept of it.
  u32 root_expression(u32 p) {
    if (p >= length || depth >= kMaxDepth) return kFail;
    depth++;
    const u32 r = expression_in(p, false);
    depth--;
    return r;
  }

  // The op! the word at q holds now, or null (no such word: read it
  // before anything can move the values).
  const Cell* op_at(u32 q) const {
    if (q >= length || !at(q).is(T_WORD)) return nullptr;
    const Cell w = at(q);
    const Cell* v = bound_value(&w);
    return v && v->is(T_OP) ? v : nullptr;
  }

  u32 expression_in(u32 p, bool no_infix) {
    u32 head = operand(p);
    if (head == kFail) return kFail;
    u32 q = f.nodes[head].end;
    // An operand takes no operator after it; a conditional's or loop's
    // word after its last block (which an op! there takes as its left
    // operand) stays marked.
    if (no_infix) return head;
    const Cell* v = op_at(q);
    if (!v) {  // (most expressions: no operator after, no list of steps)
      mark_follow(head, q);
      return head;
    }
    List steps_list(f);
    std::vector<u32>& steps = steps_list.v;
    bool all_pure = pure(head);
    for (; v; v = op_at(q)) {
      const Cell w = at(q);
      const Cell op = *v;
      if (q + 1 >= length) return kFail;
      const u32 r = expression(q + 1, true);
      if (r == kFail) return kFail;
      Node s = make(kStep, q, f.nodes[r].end);
      s.cell = w;
      s.expect = op;
      if (op.op_type() == T_FUNCTION) {
        s.block = u32(f.sites.size());  // what pure_operator learned of the functions called here
        f.sites.emplace_back();
      }
      // An op! over a function is a call: pure when its function has a pure
      // body of two parameters. One whose body has no form yet (it has not
      // run often enough) marks its step: the form is made again once the
      // body has one (Run::remake).
      bool pure_step = pure(r) && (op.op_type() == T_NATIVE || op.op_type() == T_ACTION);
      if (all_pure && pure(r) && op.op_type() == T_FUNCTION && !effects) {
        pure_step = pure_operator_callee(op, r);
        pure_call_made |= pure_step;
        if (!pure_step && body_to_come(op)) s.index = kRemakeStep;
      }
      if (!pure_step) all_pure = false;
      steps.push_back(with_kids(s, {r}));
      q = f.nodes[r].end;
    }
    if (steps.empty()) {
      mark_follow(head, q);
      return head;
    }
    if (all_pure) {
      // Pure all through: arithmetic nodes and calls of operators' pure
      // bodies, left to right (a chain flat code cannot lay out is a kInfix).
      u32 left = head;
      for (u32 s : steps) {
        const Node st = f.nodes[s];  // (a copy: the nodes grow below)
        const bool call = st.expect.op_type() == T_FUNCTION;
        Node a = make(call ? kCallOp : kArith, p, st.end);
        a.cell = st.cell;
        a.expect = st.expect;
        if (call) a.block = st.block;
        left = with_kids(a, {left, f.kids[st.kid]});
      }
      if (pure(left)) {
        mark_follow(left, q);
        return left;
      }
    }
    Node n = make(kInfix, p, q);
    n.follow = follows(q);
    List kids_list(f);
    std::vector<u32>& kids = kids_list.v;
    kids.push_back(head);
    kids.insert(kids.end(), steps.begin(), steps.end());
    return with_kids(n, kids);
  }

  // A set-word of a pure value (or of another such set-word) stored in
  // place.
  bool in_place_chain(const Node& n) const {
    if (n.op != kSetLocal && n.op != kSetGlobal) return false;
    const Node& v = f.nodes[f.kids[n.kid]];
    return is_pure(v) || in_place_chain(v);
  }

  // An operator chain on pure values whose right operands may be set-words
  // of pure values into the running function's slots (`0 <> k: first
  // perm`): a simple block's root. Its flat code computes every operation
  // before it stores, so a failure leaves it undone; that is unseen while no
  // operand after a set can read a slot set (a call's body could, by a word
  // bound there: none is taken).
  bool simple_infix(const Node& n) const {
    if (n.op != kInfix || n.follow || !pure(f.kids[n.kid])) return false;
    std::vector<u32> set;
    for (u32 k = 1; k < n.nkids; k++) {
      const Node& st = f.nodes[f.kids[n.kid + k]];
      if (st.op != kStep || (st.expect.op_type() != T_NATIVE && st.expect.op_type() != T_ACTION)) return false;
      if (!set.empty() && reads_any(f.kids[st.kid], set)) return false;
      u32 v = f.kids[st.kid];
      while (f.nodes[v].op == kSetLocal) {
        set.push_back(f.nodes[v].index);
        v = f.kids[f.nodes[v].kid];
      }
      if (!pure(v)) return false;
    }
    return !set.empty();
  }
  // Tree n may read one of the running function's slots in set (a word of
  // any other kind than a slot or global read in place is taken to, and so
  // is a call).
  bool reads_any(u32 n, const std::vector<u32>& set) const {
    const Node& nd = f.nodes[n];
    switch (nd.op) {
      case kLocal:
        return std::find(set.begin(), set.end(), nd.index) != set.end();
      case kLit: case kGlobal: case kSetLocal:
      case kArith: case kPrefix: case kUnary: case kPick: case kLength: case kTypeTest: case kPureParen:
        break;
      default:
        return true;
    }
    for (u32 k = 0; k < nd.nkids; k++)
      if (reads_any(f.kids[nd.kid + k], set)) return true;
    return false;
  }

  // A set-word of another context's word (an object's) of a pure value:
  // stored in place when no change handler hears of it, else the root is
  // left to the full road.
  bool other_set(const Node& n) const { return n.op == kSetOther && is_pure(f.nodes[f.kids[n.kid]]); }

  // A poke on pure arguments: a simple block's root (its effect is on data
  // no code of the block reads meanwhile). A word after it is its last
  // argument's, looked at before the poke as after that tree (its flat
  // code's check, or Run::poked).
  static bool simple_poke(const Node& n) { return n.op == kPoke && n.pure_kids; }
  // A set-path of a word and one step the same, of a pure value into a
  // block's element, a map's word key or an object's field as its
  // compilation found them.
  static bool simple_set_step(const Node& n) {
    return n.op == kSetPath && n.index != kNoCode && n.pure_kids && !n.follow;
  }

  // A loop's body (block bi) that is not simple whose last two or more
  // roots (at most 255) are simple after its last effect: a kTail node of
  // them, not yet a root, which the flattener makes that block's last root
  // once their flat code is laid out (Flattener::tails). Only loops'
  // bodies: their rounds gain by it. (Not a loop native's own body, the
  // form's top block: `reduce` of that block runs by the same form, a
  // value for each root.)
  [[gnu::cold]] ZOT_NOINLINE void tail_node(u32 bi) {
    const Block& b = f.blocks[bi];
    if (b.simple || b.nroots < 3) return;
    const u32* const roots = f.roots.data() + b.root;
    u32 count = 0;
    for (u32 i = b.nroots; i-- > 1 && count < 255; count++) {
      const Node& n = f.nodes[roots[i]];
      if (n.op != kPure && !in_place_chain(n) && !other_set(n) && !simple_poke(n) && !simple_set_step(n) &&
          !simple_infix(n))
        break;
    }
    if (count < 2 || count >= b.nroots) return;
    Node t = make(kTail, f.nodes[roots[b.nroots - count]].pos, f.nodes[roots[b.nroots - 1]].end);
    t.block = bi;
    List kids_list(f);
    std::vector<u32>& kids = kids_list.v;
    kids.assign(roots + b.nroots - count, roots + b.nroots);
    const u32 id = with_kids(t, kids);
    if (id != kFail) f.tails = true;
  }

  // A call of a function that a pure body may make: by its word, on pure
  // arguments.
  static bool pure_body_call(const Node& n) { return n.op == kCallFunction && n.pure_kids; }
  // An expression of a pure body (Block::pure_body).
  bool pure_statement(const Node& n) const {
    switch (n.op) {
      case kPure:
        return true;
      case kSetLocal: {
        const Node& v = f.nodes[f.kids[n.kid]];
        return is_pure(v) || pure_body_call(v);
      }
      case kCallFunction:
        return pure_body_call(n);
      case kIf:
      case kUnless:
        return pure(f.kids[n.kid]) && f.blocks[n.block].pure_body;
      case kEither:
        return pure(f.kids[n.kid]) && f.blocks[n.block].pure_body && f.blocks[n.block2].pure_body;
      default:
        return false;
    }
  }

  // A block of a form, begun: the compiler reads its code until done().
  struct Opened {
    mem::Node node;
    u32 length;
    u32 index;
  };
  Opened open(const Cell& b) {
    const Opened saved{node, length, u32(f.blocks.size())};
    node = b.series_node();
    length = view_of(node).length;
    f.blocks.push_back(Block{});
    return saved;
  }
  // The block's roots from its index to p set, the compiler back on the
  // code it was reading.
  void done(const Opened& saved, const Cell& b, const std::vector<u32>& roots, u32 p) {
    Block& blk = f.blocks[saved.index];
    blk.cell = b;
    blk.node = node;
    blk.start = u32(b.series_index());
    blk.stamp = stamp_of(node);
    blk.root = u32(f.roots.size());
    blk.nroots = u32(roots.size());
    blk.end = p;
    blk.library = (mem::series_of(node)->flags & mem::kLibrary) != 0;
    f.roots.insert(f.roots.end(), roots.begin(), roots.end());
    for (const u32 r : roots) f.follows.push_back(global_after(f.nodes[r]));
    node = saved.node;
    length = saved.length;
  }

  // The slot of the global word after root nd of the block being read
  // (Form::follows), 0 when none serves.
  u32 global_after(const Node& nd) const {
    if (!nd.follow || !leaves_infix(nd.op) || nd.end >= length) return 0;
    const Cell w = at(nd.end);
    if (!w.is(T_WORD) || w.word_index() < 0 || w.word_context() != context::g_global) return 0;
    return follow_slot(false, u32(w.word_index()));
  }

  // The blocks among switch's cases, each compiled as a block of the form
  // while blocks are left for the code after the switch: after the cases in
  // lits, for each position from the cases' index that block's index (an
  // integer) or none. Returns how many positions are kept (0: none, each
  // body then runs by its own form).
  u32 case_bodies(const Cell cases) {  // a copy: compiling may move the code it stands in
    const mem::Node node = cases.series_node();
    const i32 from = cases.series_index();
    const u32 len = view_of(node).length;
    if (from < 0 || u32(from) >= len || len - u32(from) > kMaxCasePositions) return 0;
    const u32 count = len - u32(from), at0 = u32(f.lits.size());
    Cell none;
    set_none(&none);
    f.lits.insert(f.lits.end(), count, none);
    for (u32 k = 0; k < count; k++) {
      if (f.blocks.size() + kBlocksAfterCases >= kMaxBlocks) break;
      const Cell c = mem::series_of(node)->cells()[u32(from) + k];
      if (!c.is(T_BLOCK)) continue;
      const u32 b = block(c);
      if (b != kFail) set_integer(&f.lits[at0 + k], i32(b));
    }
    return count;
  }

  // case's block: conditions, each followed by a literal block. kFail when
  // it is otherwise (the native's road).
  u32 case_block(const Cell b) {  // a copy: compiling may move the code it stands in
    if (f.blocks.size() >= kMaxBlocks) return kFail;
    const Opened saved = open(b);
    std::vector<u32> arms;
    u32 p = u32(b.series_index());
    bool whole = true;
    while (p < length) {
      const u32 c = root_expression(p);
      const u32 q = c == kFail ? length : f.nodes[c].end;
      const u32 body = q < length && at(q).is(T_BLOCK) ? literal_block(q) : kFail;
      if (body == kFail) {
        whole = false;
        break;
      }
      Node arm = make(kArm, p, q + 1);
      arm.block = body;
      arms.push_back(with_kids(arm, {c}));
      p = q + 1;
    }
    done(saved, b, arms, p);
    return whole ? saved.index : kFail;
  }

  // The effect twin of the pure tree n at p that calls a function: the same
  // code compiled with its calls made as calls (0: none; a twin is made
  // after its tree, so never node 0). A root whose tree cannot be computed
  // so (a call's body raised, or its site gave up its pure body) runs it in
  // place of the walker: a recursion that ends in an error is not walked at
  // every level on its way up.
  ZOT_NOINLINE u32 twin(u32 p, u32 n) {
    effects = true;
    const u32 e = expression(p, false);
    effects = false;
    if (e == kFail || pure(e) || f.nodes[e].end != f.nodes[n].end) return 0;
    return e;
  }
  // A conditional's block of one or more pure trees.
  bool pure_branch(u32 bi) const { return f.blocks[bi].nroots && pure_values(f.blocks[bi]); }
  // Conditional n (of a pure condition) a kPureIf when its blocks are such.
  ZOT_NOINLINE void pure_if(Node& n) const {
    if (!pure_branch(n.block) || (n.op == kEither && !pure_branch(n.block2))) return;
    n.index = n.op == kEither ? n.block2 : kNoCode;
    n.block2 = 0;
    n.op = kPureIf;
  }
  // Every expression of block b (compiled whole) a pure tree.
  bool pure_values(const Block& b) const {
    if (b.end != view_of(b.node).length) return false;
    for (u32 i = 0; i < b.nroots; i++)
      if (f.nodes[f.roots[b.root + i]].op != kPure) return false;
    return true;
  }

  // The block b's expressions from its index on, as a block of the form.
  u32 block(const Cell& b) {
    const Opened saved = open(b);
    List roots_list(f);
    std::vector<u32>& roots = roots_list.v;
    u32 p = u32(b.series_index());
    bool made_calls = false;
    while (p < length) {
      const u32 n = root_expression(p);
      if (n == kFail) break;
      // (A conditional as a root keeps its roads: its branches' roots, the
      // pure body's skips.)
      if (f.nodes[n].op == kPureIf) framed_if(f.nodes[n]);
      // (A paren's call stays one: the paren is then a pure tree's.)
      if (!b.is(T_PAREN)) as_call(n);
      // A pure tree stands under one node that runs its twin or walks it
      // when it is not pure.
      u32 root = n;
      u32 twin_of_n = 0;
      if (ZOT_UNLIKELY(pure_call_made)) {
        if (pure(n) && !b.is(T_PAREN)) twin_of_n = twin(p, n);
        pure_call_made = false;
        made_calls = true;
      }
      if (pure(n)) {
        Node w = make(kPure, p, f.nodes[n].end);
        w.follow = f.nodes[n].follow;
        w.block2 = f.nodes[n].block2;
        w.index = twin_of_n;
        root = with_kids(w, {n});
      }
      roots.push_back(root);
      p = f.nodes[root].end;
    }
    const bool whole = p == length;
    Block& blk = f.blocks[saved.index];
    blk.single_pure = roots.size() == 1 && whole && f.nodes[roots[0]].op == kPure;
    blk.single_reduce = roots.size() == 1 && whole && f.nodes[roots[0]].op == kReduceRun &&
                        pure_values(f.blocks[f.nodes[roots[0]].block]);
    blk.simple = blk.pure_body = !roots.empty() && whole;
    blk.lead = 0;
    bool leading = true;
    for (u32 r : roots) {
      const Node& n = f.nodes[r];
      if (n.op != kPure && !in_place_chain(n) && !other_set(n) && !simple_poke(n) && !simple_set_step(n) &&
          !simple_infix(n))
        blk.simple = leading = false;
      else if (leading && blk.lead + 1u < roots.size() && blk.lead < 255)
        blk.lead++;
      if (!pure_statement(n)) blk.pure_body = false;
    }
    done(saved, b, roots, p);
    // (A root that holds this block, a paren's, calls what it called.)
    pure_call_made = made_calls;
    // A block the walker must take whole is no literal block of the form.
    if (saved.index != 0 && !whole) return kFail;
    return saved.index;
  }
};

// A flat instruction that may jump: its node is the place in the code it
// jumps to (fInline's place is in b and pad, its node the call's).
ZOT_INLINE bool flat_jump(u8 op) {
  return op == fSkipIfFalsy || op == fSkip || op == fIfNot || op == fIfSo || op == fIfNotLook || op == fIfSoLook ||
         op == fInline;
}
ZOT_INLINE u32 jump_to(const Flat& in) { return in.op == fInline ? in.b | u32(in.pad) << 8 : in.node; }
ZOT_INLINE void set_jump(Flat& in, u32 to) {
  if (in.op != fInline) {
    in.node = to;
    return;
  }
  in.b = u8(to);
  in.pad = u8(to >> 8);
}

// The flat code of the form's pure trees (Flat), each tree's after its
// kids' in the order the walk takes them, a register per level. A tree it
// cannot take (too deep, a node inside with a word after it) keeps the walk.
// Nothing a tree runs can change a word or a block, so the tree's checks
// (its words holding their ops, its blocks' stamps, no op! after a node)
// are made once each, before its first instruction: a failed one hands
// the whole tree to the walker, as a failure part-way does.
class Flattener {
 public:
  explicit Flattener(Build& form) : f(form), checks(form.checks) {}

  void all(bool loop_body) {
    // A loop native's body: a simple top block has a simple block's code
    // (a pure body's, which runs all or nothing, would serve it too, but a
    // loop goes on from the root a failure left).
    if (loop_body && !f.blocks.empty()) simple_code(0, 1);
    if (f.second != kNoCode) simple_code(f.second, 1);
    body_code();
    // A loop's simple blocks have flat code even for one operation: their
    // checks may then be made once for many rounds.
    constexpr u64 kLoops =
        1ull << kWhile | 1ull << kUntil | 1ull << kForever | 1ull << kLoop | 1ull << kRepeat | 1ull << kForeach;
    constexpr u64 kBranches = 1ull << kIf | 1ull << kUnless | 1ull << kEither;
    if (f.has_any(kLoops | kBranches | 1ull << kSwitch)) for (const Node& nd : f.nodes) {
      if (nd.op == kWhile) simple_code(nd.block2, 1);
      if (nd.op == kWhile || nd.op == kUntil || nd.op == kForever || nd.op == kLoop || nd.op == kRepeat ||
          nd.op == kForeach)
        simple_code(nd.block, 1);
      // A conditional's simple branches too: by their flat code a branch
      // runs with the call's frame only counted (Run::simple_branch).
      if (nd.op == kIf || nd.op == kUnless || nd.op == kEither) branch_code(nd.block);
      if (nd.op == kEither) branch_code(nd.block2);
      // A switch's simple cases too: by their flat code a case runs with
      // the native's frames only counted, not pushed.
      if (nd.op == kSwitch)
        for (u32 k = 0; k < nd.block2; k++) {
          const Cell& c = f.lits[nd.index + 1 + k];
          if (c.is(T_INTEGER)) simple_code(u32(c.int_value()), 1);
        }
    }
    for (u32 i = 0; i < f.blocks.size(); i++) simple_code(i, 2);
    for (u32 i = 0; i < f.blocks.size(); i++) lead_code(i);
    // A loop native's body whose lead is followed by a switch: its round
    // has a road of its own, chosen as the form is made (Form::round). (Any
    // top block may be one, the walker's form made before a loop took it.)
    if (!f.blocks.empty()) switch_lead(0);
    // Another context's word is set in place by flat code alone: a block
    // that sets one and has no code is run as any other.
    for (Block& b : f.blocks)
      if (b.simple && !b.simple_flat() && (sets_other(b) || infix_root(b))) b.simple = false;
    if (!f.blocks.empty() && checks_once({0})) f.blocks[0].checks_once = true;
    if (f.second != kNoCode) f.second_once = checks_once({0, f.second});
    if (f.has_any(kLoops)) for (const Node& nd : f.nodes) {
      if (nd.op == kWhile && checks_once({nd.block, nd.block2})) {
        f.blocks[nd.block].checks_once = f.blocks[nd.block2].checks_once = true;
      } else if ((nd.op == kUntil || nd.op == kForever || nd.op == kLoop || nd.op == kRepeat) &&
                 checks_once({nd.block})) {
        f.blocks[nd.block].checks_once = true;
      } else if (nd.op == kForeach && checks_once({nd.block}) && !checks_look_at(f, nd.block, f.lits[nd.index])) {
        f.blocks[nd.block].checks_once = true;
      }
    }
  }

  // A pure node's own code, laid out as the compiler makes the node (its
  // kids have theirs by then); false when it cannot be.
  bool node_code(u32 n) {
    if (f.flat.size() >= kMaxFlat) return false;
    const u32 start = u32(f.flat.size());
    checks.clear();
    whole = n;
    const bool laid = tree(n, 0, true);
    whole = kNoCode;
    if (!laid) {
      f.flat.resize(start);
      return false;
    }
    put(fEnd, 0, 0, n);
    hoist(start);
    f.nodes[n].code = lone(start) || lone_read(start) ? start | kLoneCode : start;
    return true;
  }

  // Loops' bodies' trailing simple roots after their last effect, two or
  // more (each the kTail node the compiler made of them, Build::tails),
  // made one root, whose flat code runs them as a simple block's runs its
  // roots: the effect loop takes one root for them. (One alone gains
  // nothing over its own road.) Their code laid out, the node stands for
  // them in the block. A pass of its own, after all(), made only for a
  // form that has such nodes.
  [[gnu::cold]] ZOT_NOINLINE void tails() {
    for (u32 i = 0, n = u32(f.nodes.size()); i < n; i++)
      if (f.nodes[i].op == kTail) tail_code(i);
  }

 private:
  static constexpr u32 kMaxFlat = 1u << 15;
  static constexpr u32 kInlineChecks = 4;  // at most, of a tree's checks made inline
  u32 whole = kNoCode;  // the node whose own code node_code lays out
  bool in_body = false;  // body_code lays out a pure body's code
  bool reads_paths = false;  // an fElement or fField was put since the last hoist
  Build& f;
  std::vector<Guard>& checks;  // the tree's checks, each once

  u32 put(FlatOp op, u32 a, u32 b, u32 node) {
    f.flat.push_back(Flat{op, u8(a), u8(b), 0, node});
    return u32(f.flat.size() - 1);
  }
  u32 kid(const Node& nd, u32 k) const { return f.kids[nd.kid + k]; }

  // A check of node n, unless the tree makes the same one already.
  void check(GuardKind kind, u32 n) {
    const Node& nd = f.nodes[n];
    Guard g{kind, 0, 0, Cell{}};
    switch (kind) {
      case gWord:
        if (nd.cell.word_context() == context::g_global && nd.cell.word_index() >= 0) {
          g.kind = gGlobal;
          g.a = u32(nd.cell.word_index());
          g.b = mem::Stamp(g.a) * sizeof(Cell);
        } else {
          g.a = n;
        }
        g.expect = nd.expect;
        break;
      case gStamp:
        g.a = f.blocks[nd.block].node;
        g.b = f.blocks[nd.block].stamp;
        break;
      default:
        g.a = nd.block2;
        g.b = mem::Stamp((nd.block2 & ~kFollowLocal) - 1) * sizeof(Cell);
        break;
    }
    for (const Guard& c : checks)
      if (same_guard(c, g)) return;
    checks.push_back(g);
  }
  // Two checks that look at the same and expect the same.
  bool same_guard(const Guard& c, const Guard& g) const {
    if (c.kind != g.kind || c.a != g.a || c.b != g.b) return false;
    return g.kind == gGlobal ? same_cell(c.expect, g.expect)
                             : g.kind != gWord || (same_cell(f.nodes[c.a].cell, f.nodes[g.a].cell) &&
                                                   same_cell(f.nodes[c.a].expect, f.nodes[g.a].expect));
  }

  // A check that looks at the running function's words or another
  // context's: not the same in each call of a pure computation.
  static bool unstable(const Guard& g) { return g.kind == gWord || (g.kind == gNoOp && (g.a & kFollowLocal)); }

  // The checks put before the tree's code from start (an fChecks for each
  // 255 of them); skips move with it. Returns where the code goes on past
  // its checks. The global words' come first, in a loop of their own, then
  // the blocks' stamps in one, then the rest: the order cannot be seen, as
  // nothing runs until all of them held (a block's stamp still comes
  // before those of the blocks in it, read only while it stands). A global
  // word after a node that is checked to hold what it held, no op!, needs
  // no check that it holds no op!.
  u32 hoist(u32 start) {
    bool looks = false;  // (most trees have no check that a word holds no op!)
    for (const Guard& c : checks) looks |= c.kind == gNoOp;
    if (looks) {
      std::vector<u32>& held = f.held;  // follow_slot of each global word checked to hold no op!
      held.clear();
      for (const Guard& c : checks)
        if (c.kind == gGlobal && !c.expect.is(T_OP)) held.push_back(follow_slot(false, c.a));
      if (!held.empty())
        std::erase_if(checks, [&](const Guard& g) { return g.kind == gNoOp && std::ranges::count(held, g.a); });
    }
    held_paths(start);
    // Those that may differ from call to call last: within a pure
    // computation the others are made once, these each time. After the
    // stamps the global words that must hold no op!, a copy's stamps, then
    // the function's words that must hold none, first of those that may
    // differ: guards_hold reads each kind in a loop of its own.
    const auto rank = [](const Guard& g) {
      if (unstable(g)) return g.kind == gNoOp ? 4 : 5;
      return g.kind == gGlobal ? 0 : g.kind == gStamp ? 1 : g.kind == gNoOp ? 2 : 3;
    };
    // (Ordered by rank as a stable sort would, which takes a buffer.)
    if (checks.size() > 1 && !std::ranges::is_sorted(checks, {}, rank)) {
      std::vector<Guard>& ordered = f.ordered;
      ordered.clear();
      for (int r = 0; r <= 5; r++)
        for (const Guard& g : checks)
          if (rank(g) == r) ordered.push_back(g);
      checks.swap(ordered);
    }
    std::vector<Flat>& head = f.head;
    head.clear();
    for (u32 i = 0; i < checks.size(); i += 255) {
      const u32 k = std::min<u32>(255, u32(checks.size()) - i);
      u32 globals = 0;
      while (globals < k && checks[i + globals].kind == gGlobal) globals++;
      // Blocks' stamps and the global words are the same in each call of
      // a pure computation, the checks that may differ (at the end) not.
      u32 varying = 0;
      while (varying < k && unstable(checks[i + k - 1 - varying])) varying++;
      // A few global words' checks alone (a lone operation's one), or with
      // blocks' stamps and words that must hold no op! after them, are made
      // inline, each its own instruction: fewer than a call that reads them.
      u32 inline_ok = globals;
      while (inline_ok < k && checks[i + inline_ok].kind == gStamp) inline_ok++;
      while (inline_ok < k && checks[i + inline_ok].kind == gNoOp) inline_ok++;
      if (inline_ok == k && globals <= 3 && k <= kInlineChecks) {
        for (u32 j = 0; j < k; j++) {
          const GuardKind kind = checks[i + j].kind;
          const FlatOp op = kind == gGlobal ? fCheckGlobal : kind == gStamp ? fCheckStamp : fCheckNoOp;
          head.push_back(Flat{op, 1, 1, 1, u32(f.guards.size() + i + j)});
        }
        continue;
      }
      const FlatOp op = varying && varying < k ? fChecksVarying : fChecks;
      const u8 pad = op == fChecksVarying ? u8(varying) : u8(varying == 0);
      head.push_back(Flat{op, u8(globals), u8(k), pad, u32(f.guards.size() + i)});
    }
    for (const Guard& g : checks) {
      f.guards.push_back(g);
      if (g.kind == gStamp) mem::guard_stamp(g.a);
    }
    const u32 k = u32(head.size());
    if (k == 0) return start;
    const u32 end = u32(f.flat.size());
    for (u32 i = start; i < end; i++) {
      if (flat_jump(f.flat[i].op)) set_jump(f.flat[i], jump_to(f.flat[i]) + k);
    }
    // The code moved on by k, its checks put before it.
    static_assert(std::is_trivially_copyable_v<Flat>);
    f.flat.resize(end + k);
    Flat* const code = f.flat.data() + start;
    std::memmove(code + k, code, (end - start) * sizeof(Flat));
    std::memcpy(code, head.data(), k * sizeof(Flat));
    return start + k;
  }

  // The stamps of the paths the tree's fElement and fField read made
  // among its checks, when those are made by a run of them anyway (whose
  // blocks' stamps are passed over while the code epoch stands): each
  // read then looks at no cell of its path (fHeldElement, fHeldField).
  // Nothing flat code runs writes a path. A few checks made inline, each
  // its own instruction, leave the reads theirs. (An expression inlined in
  // the tree, after its fInline, made its own choice with its own checks.)
  void held_paths(u32 start) {
    if (!reads_paths) return;  // (most trees read none: not looked for)
    reads_paths = false;
    std::vector<u32>& at = f.paths_read;
    at.clear();
    for (u32 i = start; i < f.flat.size(); i++) {
      const u8 op = f.flat[i].op;
      if (op == fInline) i = jump_to(f.flat[i]) - 1;
      else if (op == fElement || op == fField) at.push_back(i);
    }
    if (at.empty()) return;
    u32 globals = 0;
    bool many = checks.size() + at.size() > kInlineChecks;
    for (const Guard& g : checks) {
      globals += g.kind == gGlobal;
      many |= g.kind != gGlobal && g.kind != gStamp && g.kind != gNoOp;
    }
    if (!many && globals <= 3) return;
    for (const u32 i : at) {
      Flat& in = f.flat[i];
      const Node& nd = f.nodes[in.node];
      checks.push_back(Guard{gStamp, nd.cell.series_node(), stamp_in(nd.expect), Cell{}});
      in.op = in.op == fElement ? fHeldElement : fHeldField;
    }
  }

  // A lone operation on leaves (its op!'s global word checked, its
  // operands a slot or literal each: no register) is marked by its check,
  // fLone, and the node's code by kLoneCode: Run::pure runs it in place,
  // with no dispatch loop.
  bool lone(u32 start) {
    if (f.flat[start].op != fCheckGlobal) return false;
    if (f.flat.size() - start == 4) return lone_of_local(start);
    if (f.flat.size() - start != 3) return false;
    const u32 op = f.flat[start + 1].op;
    if (op < fAdd || op > fLastNumber) return false;
    const u32 operand = (op - fAdd) / kNumberOps;
    if (operand < kLocalLit || operand == kLocalRegister || operand == kGlobalRegister) return false;
    f.flat[start].op = fLone;
    return true;
  }

  // The same of a one-operand operation (a unary number operation or a
  // type test) on a local's value: `odd? x`, `negate n`, a body that only
  // tests its argument.
  bool lone_of_local(u32 start) {
    const Flat& read = f.flat[start + 1];
    const Flat& op = f.flat[start + 2];
    if (read.op != fLocal || read.a != 0 || (op.op != fUnary && op.op != fTypeTest) || op.a != 0) return false;
    f.flat[start].op = fLone;
    return true;
  }

  // A word's or a path's value read by one instruction with no check
  // (fWord, fGetWord, fPath before fEnd) is run in place as a lone
  // operation is.
  bool lone_read(u32 start) const {
    if (f.flat.size() - start != 2) return false;
    const u32 op = f.flat[start].op;
    return op == fWord || op == fGetWord || op == fPath;
  }

  // The instruction of a number operation (t and i: the action or native
  // it runs) on operands of the given kind, or fArith when it has none of
  // its own.
  static FlatOp number_op(u32 t, u32 i, u32 operand) {
#define ZOT_NUMBER_OP(name, word, TYPE, INDEX) \
  if (t == TYPE && i == INDEX) return FlatOp(name + operand * kNumberOps);
    ZOT_NUMBER_OPS(ZOT_NUMBER_OP)
#undef ZOT_NUMBER_OP
    return fArith;
  }
  // The same of an infix node's op! or a prefix node's action or native.
  static FlatOp number_op(const Node& nd, u32 operand) {
    const u32 t = nd.op == kArith ? nd.expect.op_type() : u32(nd.expect.type());
    return number_op(t, nd.expect.callable_target(), operand);
  }

  // The top block's flat code when it is a pure body (and more than one
  // pure expression, which its tree's code computes): its roots' values in
  // turn into register 0, sets stored, conditionals as skips over their
  // blocks' code, calls of other pure bodies made by pure_call_value; where
  // each root starts kept in body_roots. A body this cannot lay out is no
  // pure body: its block runs as any other.
  void body_code() {
    if (f.blocks.empty() || !f.blocks[0].pure_body || f.blocks[0].single_pure || f.blocks[0].code != kNoCode) return;
    const u32 start = u32(f.flat.size());
    checks.clear();
    in_body = true;
    const bool laid = body(0, kNoCode);
    in_body = false;
    if (laid) {
      drop_held_looks(start);
      put(fEnd, 0, 0, 0);
      const u32 moved = hoist(start) - start;
      for (Form::BodyRoot& r : f.body_roots) r.pc += moved;
      f.blocks[0].code = start;
    } else {
      f.flat.resize(start);
      f.body_roots.clear();
      f.blocks[0].pure_body = false;
    }
  }

  // A simple block's flat code, when it computes more than a lone
  // operation: each root's value into register 0 after an fRoot, its
  // set-words stored.
  void simple_code(u32 bi, u32 least) {
    const Block& b = f.blocks[bi];
    if (!b.simple || b.code != kNoCode || f.flat.size() >= kMaxFlat) return;
    u32 ops = 0;
    for (u32 i = 0; i < b.nroots; i++) ops += operations(value_of(f.roots[b.root + i]));
    // (A set of an object's word is flat code's alone: one operation will do.)
    if (ops < least && !(ops && sets_other(b))) return;
    const u32 start = u32(f.flat.size());
    checks.clear();
    if (simple(bi)) {
      put(fEnd, 0, 0, 0);
      f.blocks[bi].unchecked = hoist(start);
      f.blocks[bi].code = start;
    } else {
      f.flat.resize(start);
    }
  }

  // A conditional's simple branch that computes or reads a path: its flat
  // code even for one of them.
  void branch_code(u32 bi) {
    const Block& b = f.blocks[bi];
    if (!b.simple || b.code != kNoCode) return;
    u32 weight = 0;
    for (u32 i = 0; i < b.nroots; i++) {
      const u32 v = value_of(f.roots[b.root + i]);
      weight += operations(v) + paths(v);
    }
    if (weight) simple_code(bi, 0);
  }

  bool checks_once(std::initializer_list<u32> blocks) const { return compiled::checks_once(f, blocks); }

  bool sets_other(const Block& b) const {
    for (u32 i = 0; i < b.nroots; i++)
      if (f.nodes[f.roots[b.root + i]].op == kSetOther) return true;
    return false;
  }

  // An operator chain of set-words is flat code's alone too.
  bool infix_root(const Block& b) const {
    for (u32 i = 0; i < b.nroots; i++)
      if (f.nodes[f.roots[b.root + i]].op == kInfix) return true;
    return false;
  }

  // The pure tree a root computes (under its kPure or its set-words).
  u32 value_of(u32 n) const {
    while (f.nodes[n].op == kPure || f.nodes[n].op == kSetLocal || f.nodes[n].op == kSetGlobal ||
           f.nodes[n].op == kSetOther)
      n = kid(f.nodes[n], 0);
    return n;
  }

  // A block's leading simple roots' flat code (Block::lead), when there are
  // two or more of them and they compute enough to gain by it: a block that
  // goes on to effects (a call, a loop, a switch) after sets in place. (The
  // effect loop sets a slot from a lone operation about as fast; a path is
  // read there by a road of its own.)
  void lead_code(u32 bi) {
    const Block& b = f.blocks[bi];
    if (b.simple || b.lead < 2 || b.lead_code != kNoCode || f.flat.size() >= kMaxFlat) return;
    u32 weight = 0;
    for (u32 i = 0; i < b.lead; i++) {
      const u32 v = value_of(f.roots[b.root + i]);
      weight += operations(v) + 2 * paths(v);
    }
    if (weight < 3) return;
    const u32 start = u32(f.flat.size());
    checks.clear();
    if (simple(bi, b.lead)) {
      put(fEnd, 0, 0, 0);
      hoist(start);
      f.blocks[bi].lead_code = start;
    } else {
      f.flat.resize(start);
    }
  }

  void tail_code(u32 node) {
    const u32 bi = f.nodes[node].block;
    const Block b = f.blocks[bi];
    if (b.simple || b.pure_body || f.flat.size() >= kMaxFlat) return;
    const u32 tail = f.nodes[node].nkids;
    const u32 first = b.nroots - tail;
    const u32 start = u32(f.flat.size());
    checks.clear();
    // Laid out as a simple block of those roots alone (fRoot counting from
    // the first of them): the block seen so while simple() reads it.
    f.blocks[bi].root = b.root + first;
    f.blocks[bi].nroots = tail;
    const bool laid = simple(bi);
    f.blocks[bi].root = b.root;
    f.blocks[bi].nroots = b.nroots;
    if (!laid) {
      f.flat.resize(start);
      return;
    }
    f.flat.push_back(Flat{fEnd, 0, 0, 0, 0});  // (not by put: its calls stay as they were)
    hoist(start);
    f.nodes[node].code = start;
    f.roots[b.root + first] = node;
    f.follows[b.root + first] = 0;
    f.blocks[bi].nroots = first + 1;
  }

  // A block that is not simple whose lead (any number of roots, none too)
  // is followed by a switch that switch_tail takes: flat code of the lead
  // that ends with the switch's value (Block::switch_lead), which a loop's
  // round runs before it runs the case by the case's own code
  // (Run::switch_round).
  void switch_lead(u32 bi) {
    const Block& b = f.blocks[bi];
    if (b.simple || b.switch_lead() != kNoCode || f.flat.size() >= kMaxFlat || !switch_tail(b)) return;
    const u32 n = f.roots[b.root + b.lead];
    const u32 start = u32(f.flat.size());
    checks.clear();
    if (simple(bi, b.lead) && switch_code(n, b.lead)) {
      put(fEnd, 0, 0, 0);
      hoist(start);
      f.blocks[bi].unchecked = start;
    } else {
      f.flat.resize(start);
    }
  }

  // The root after a block's lead is a switch whose value flat code
  // computes and one of whose cases its table finds (an integer, a char or
  // a word before it) runs by flat code of its own.
  bool switch_tail(const Block& b) const {
    if (b.lead >= b.nroots || b.lead == 255) return false;
    const Node& nd = f.nodes[f.roots[b.root + b.lead]];
    if (nd.op != kSwitch || nd.follow) return false;
    const Cell& cases = f.lits[nd.index];
    const auto view = view_of(cases.series_node());
    const u32 from = u32(cases.series_index());
    for (u32 k = 1; k < nd.block2 && from + k < view.length; k++) {
      const Cell& c = f.lits[nd.index + 1 + k];
      const u32 type = view.cells[from + k - 1].type();
      if (c.is(T_INTEGER) && f.blocks[u32(c.int_value())].simple_flat() &&
          (type == T_INTEGER || type == T_CHAR || type == T_WORD || type == T_LIT_WORD))
        return true;
    }
    return false;
  }
  // The value of switch n, root `root` of its block, computed at the end
  // of the lead's code: its word checked with the lead's.
  bool switch_code(u32 n, u32 root) {
    if (root) put(fRoot, 0, 0, root);
    if (!tree(kid(f.nodes[n], 0), 0, false)) return false;
    check(gWord, n);
    return true;
  }

  // Block bi's first count roots (all by default) as a simple block's code.
  bool simple(u32 bi, u32 count = ~0u) {
    const Block b = f.blocks[bi];
    checks.push_back(Guard{gStamp, b.node, b.stamp, Cell{}});
    // The words set by the roots so far (as follow slots; other: an object's
    // word): a poke's word after it is looked at when the code starts, so it
    // must be none of them.
    std::vector<u32> set_slots;
    bool other_set = false;
    for (u32 i = 0; i < b.nroots && i < count; i++) {
      const u32 n = f.roots[b.root + i];
      if (i) put(fRoot, 0, 0, i);  // the first: where a failure is found by default
      if (f.nodes[n].op == kPoke) {
        if (f.nodes[n].follow) {
          u32 slot = 0;
          const bool known = word_after(b, f.nodes[n], &slot);
          if ((!known && other_set) || (slot && std::find(set_slots.begin(), set_slots.end(), slot) != set_slots.end()))
            return false;
        }
        // Its series, index and value, then the poke.
        for (u32 k = 0; k < 3; k++)
          if (!tree(kid(f.nodes[n], k), k, false)) return false;
        check(gWord, n);
        put(fPoke, 0, 0, n);
        continue;
      }
      if (f.nodes[n].op == kSetPath) {
        // Its value, then the set: into a block by a get-word, the two
        // words read into registers 1 and 2 first.
        if (!tree(value_of(kid(f.nodes[n], 0)), 0, false)) return false;
        if (words_of_element(n, 1)) put(fSetElement, 0, 0, n);  // (registers a + 1 and a + 2)
        else put(fSetStep, 0, 0, n);
        continue;
      }
      if (f.nodes[n].op == kInfix) {
        if (!infix(n, set_slots)) return false;
        continue;
      }
      // A root that has ended is done: a word after it must not have come
      // to hold an op! (the root would go on), so that is looked at as
      // after a node inside a tree.
      if (!tree(value_of(n), 0, false)) return false;
      // The set-words from the innermost out, as stored() sets them.
      std::vector<u32> sets;
      for (u32 k = n; f.nodes[k].op != kPure && !pure_node(f.nodes[k].op); k = kid(f.nodes[k], 0)) sets.push_back(k);
      for (u32 j = u32(sets.size()); j-- > 0;) {
        const Node& sn = f.nodes[sets[j]];
        if (sn.op == kSetOther) put(fSetOther, 0, 0, sets[j]);
        else put(sn.op == kSetLocal ? fSetLocal : fSetGlobal, 0, 0, sn.index);
        if (sn.op == kSetOther) other_set = true;
        else set_slots.push_back(follow_slot(sn.op == kSetLocal, sn.index));
      }
    }
    return true;
  }

  // An operator chain of set-words (Compiler::simple_infix) into register
  // 0: its head there, each right operand's value into a register of its
  // own (k for step k), each operation on it; then the set-words of each,
  // from the innermost out, once nothing is left that can fail but the
  // stores.
  bool infix(u32 n, std::vector<u32>& set_slots) {
    const Node nd = f.nodes[n];
    if (nd.nkids >= kFlatRegisters || !tree(kid(nd, 0), 0, false)) return false;
    for (u32 k = 1; k < nd.nkids; k++) {
      const Node st = f.nodes[kid(nd, k)];
      if (!tree(value_of(kid(st, 0)), k, false)) return false;
      check(gWord, kid(nd, k));
      const FlatOp op = number_op(st.expect.op_type(), st.expect.callable_target(), kOperandRegister);
      put(op, 0, k, kid(nd, k));
    }
    for (u32 k = 1; k < nd.nkids; k++) {
      std::vector<u32> sets;
      for (u32 s = kid(f.nodes[kid(nd, k)], 0); f.nodes[s].op == kSetLocal; s = kid(f.nodes[s], 0)) sets.push_back(s);
      for (u32 j = u32(sets.size()); j-- > 0;) {
        put(fSetLocal, k, 0, f.nodes[sets[j]].index);
        set_slots.push_back(follow_slot(true, f.nodes[sets[j]].index));
      }
    }
    return true;
  }

  // Block bi of a pure body, the branch of the conditional whose root
  // starts at body_roots[in] (kNoCode: the top block).
  bool body(u32 bi, u32 in) {
    const Block b = f.blocks[bi];
    if (!b.nroots || f.flat.size() >= kMaxFlat) return false;
    checks.push_back(Guard{gStamp, b.node, b.stamp, Cell{}});
    for (u32 i = 0; i < b.nroots; i++) {
      const u32 n = f.roots[b.root + i];
      const Node nd = f.nodes[n];
      const u32 at = u32(f.body_roots.size());
      f.body_roots.push_back(Form::BodyRoot{u32(f.flat.size()), bi, i, in});
      // A word after the root that holds an op! now would take the root's
      // value as its left operand: looked at where the walker would look,
      // before the root's effect, so that a failure leaves the root undone.
      u32 after = 0;
      if (!word_after(b, nd, &after)) return false;
      switch (nd.op) {
        case kPure:
          if (!tree(kid(nd, 0), 0, true)) return false;
          no_op(after);
          break;
        case kSetLocal: {
          const u32 k = kid(nd, 0);
          if (f.nodes[k].op == kCallFunction ? !call(k, bi) : !tree(k, 0, true)) return false;
          with_look(put(may_be_op() ? fSetOwn : fSetLocal, 0, 0, nd.index), after);
          break;
        }
        case kCallFunction:
          if (!call(n, bi)) return false;
          no_op(after);
          break;
        case kIf:
        case kUnless:
        case kEither: {
          // (Its branches set no word to an op!: after them the word holds
          // what it held here.)
          check(gWord, n);
          std::vector<u32> to_else;
          if (!condition(kid(nd, 0), 0, nd.op == kUnless, true, after, to_else)) return false;
          if (!body(nd.block, at)) return false;
          const u32 over = put(fSkip, 0, 0, 0);
          for (u32 k : to_else) f.flat[k].node = u32(f.flat.size());
          if (nd.op == kEither) {
            if (!body(nd.block2, at)) return false;
          } else {
            put(fNone, 0, 0, 0);
          }
          f.flat[over].node = u32(f.flat.size());
          break;
        }
        default:
          return false;
      }
    }
    return true;
  }

  // The slot of the word after root nd of block b (follow_slot), 0 when
  // none stands there or it is bound nowhere; false when it lives in a
  // context no slot of the code reads. (Out of line, as the helpers after
  // it: compiling is not hot, and inlining it would crowd out what is.)
  ZOT_NOINLINE bool word_after(const Block& b, const Node& nd, u32* slot) const {
    *slot = 0;
    const auto view = view_of(b.node);
    if (nd.end >= view.length || !view.cells[nd.end].is(T_WORD)) return true;
    const Cell& w = view.cells[nd.end];
    if (w.word_index() < 0) return true;
    if (w.word_context() == context::g_global) *slot = follow_slot(false, u32(w.word_index()));
    else if (f.ctx && w.word_context() == f.ctx) *slot = follow_slot(true, u32(w.word_index()));
    return *slot != 0;
  }
  void no_op(u32 slot) {
    if (slot) put(fNoOp, 0, 0, slot);
  }
  // The same made by instruction at (a set, fIfNot, fIfSo) before its
  // effect: a word of the function's own by its kind that looks (its slot
  // + 1 in b and pad), else an fNoOp before it. Returns where the
  // instruction is then.
  ZOT_NOINLINE u32 with_look(u32 at, u32 slot) {
    const u32 own = slot & ~kFollowLocal;
    if (!(slot & kFollowLocal) || own > 0xffff) {
      if (!slot) return at;
      f.flat.insert(f.flat.begin() + at, Flat{fNoOp, 0, 0, 0, slot});
      return at + 1;
    }
    Flat& in = f.flat[at];
    in.op = in.op == fIfNot ? fIfNotLook : in.op == fIfSo ? fIfSoLook : fSetLook;
    in.b = u8(own);
    in.pad = u8(own >> 8);
    return at;
  }
  // The value register 0 holds now, computed by the last instruction, may
  // be an op!: a pure body's set then makes sure it is none (so a word of
  // the function's own never comes to hold one while the body runs).
  ZOT_NOINLINE bool may_be_op() const {
    const Flat& in = f.flat.back();
    if (in.op >= fAdd && in.op <= fLastNumber) return false;
    switch (in.op) {
      case fLocal: case fGlobal: case fWord: case fUnary: case fLength: case fTypeTest:
        return false;
      case fLit:
        return f.nodes[in.node].cell.is(T_OP);
      default:
        return true;
    }
  }
  // The fNoOp instructions of code from start whose global word a check
  // finds holding what is no op! (a pure body sets no global word) go.
  ZOT_NOINLINE void drop_held_looks(u32 start) {
    std::vector<u32> held;
    for (const Guard& c : checks)
      if (c.kind == gGlobal && !c.expect.is(T_OP)) held.push_back(follow_slot(false, c.a));
    std::vector<u32> to(f.flat.size() + 1 - start);
    u32 kept = start;
    for (u32 i = start; i < f.flat.size(); i++) {
      to[i - start] = kept;
      const Flat in = f.flat[i];
      if (in.op == fNoOp && std::ranges::count(held, in.node)) continue;
      f.flat[kept++] = in;
    }
    to[f.flat.size() - start] = kept;
    f.flat.resize(kept);
    for (u32 i = start; i < kept; i++) {
      if (flat_jump(f.flat[i].op)) set_jump(f.flat[i], to[jump_to(f.flat[i]) - start]);
    }
    for (Form::BodyRoot& r : f.body_roots) r.pc = to[r.pc - start];
  }

  // A call of another pure body (node n of block bi), its value into register 0.
  bool call(u32 n, u32 bi) {
    if (bi > 0xffff) return false;
    const u32 at = put(fCallPure, 0, u8(bi), n);
    f.flat[at].pad = u8(bi >> 8);
    return true;
  }

  // The nodes of tree n that are no leaves (a literal, a word, a path).
  u32 operations(u32 n) const {
    const Node& nd = f.nodes[n];
    if (nd.op < kArith || nd.op == kPath) return 0;
    u32 count = 1;
    for (u32 k = 0; k < nd.nkids; k++) count += operations(kid(nd, k));
    if (nd.op == kAll || nd.op == kAny || nd.op == kPureIf) {
      const Block& b = f.blocks[nd.block];
      for (u32 i = 0; i < b.nroots; i++) count += operations(kid(f.nodes[f.roots[b.root + i]], 0));
    }
    if (nd.op == kPureIf && nd.index != kNoCode) {
      const Block& b = f.blocks[nd.index];
      for (u32 i = 0; i < b.nroots; i++) count += operations(kid(f.nodes[f.roots[b.root + i]], 0));
    }
    return count;
  }

  // The paths read or set in node n's tree.
  u32 paths(u32 n) const {
    const Node& nd = f.nodes[n];
    u32 count = nd.op == kPath || nd.op == kSetPath;
    for (u32 k = 0; k < nd.nkids; k++) count += paths(kid(nd, k));
    return count;
  }

  // A pure conditional (node n) into register r: the condition, a skip
  // past the branch it does not take, that branch's values in turn (the
  // last kept); if and unless: none when the branch is not taken. (Out of
  // line: value() stays small.)
  ZOT_NOINLINE bool pure_if(u32 n, u32 r) {
    const Node& nd = f.nodes[n];
    check(gWord, n);
    check(gStamp, n);
    if (nd.index != kNoCode) stamp(nd.index);
    const bool unless = nd.expect.native_index() == natives::kUnless;
    std::vector<u32> to_else;
    if (!condition(kid(nd, 0), r, unless, false, 0, to_else)) return false;
    if (!branch_values(nd.block, r)) return false;
    const u32 over = put(fSkip, 0, 0, 0);
    for (u32 k : to_else) f.flat[k].node = u32(f.flat.size());
    if (nd.index != kNoCode) {
      if (!branch_values(nd.index, r)) return false;
    } else {
      put(fNone, r, 0, n);
    }
    f.flat[over].node = u32(f.flat.size());
    return true;
  }

  // A conditional's condition (node c) into register r, then the jumps to
  // the branch after the first (to_else, which the caller points there)
  // when it does not hold: an all of values by each one's own jump, any
  // other as one value tested (its test looking at slot `after`).
  ZOT_INLINE bool condition(u32 c, u32 r, bool unless, bool root, u32 after, std::vector<u32>& to_else) {
    if (!after && !unless && all_of_values(c)) return all_condition(c, r, to_else);
    if (!tree(c, r, root)) return false;
    to_else.push_back(with_look(put(unless ? fIfSo : fIfNot, r, 0, 0), after));
    return true;
  }
  // An all of one or more pure values, with no word after it.
  bool all_of_values(u32 c) const {
    const Node& cn = f.nodes[c];
    return cn.op == kAll && !cn.follow && f.blocks[cn.block].nroots;
  }
  // Such an all as an if's or either's condition: each value tested as it
  // is made, a false one going to the other branch at once (to_else), the
  // last one tested as the conditional tests its condition; no none is
  // made to be tested again.
  bool all_condition(u32 c, u32 r, std::vector<u32>& to_else) {
    const Block b = f.blocks[f.nodes[c].block];
    check(gWord, c);
    check(gStamp, c);
    for (u32 i = 0; i < b.nroots; i++) {
      if (!tree(kid(f.nodes[f.roots[b.root + i]], 0), r, false)) return false;
      to_else.push_back(put(i + 1 < b.nroots ? fSkipIfFalsy : fIfNot, r, 0, 0));
    }
    return true;
  }

  // Block bi's stamp among the checks.
  ZOT_NOINLINE void stamp(u32 bi) {
    const Guard g{gStamp, f.blocks[bi].node, f.blocks[bi].stamp, Cell{}};
    for (const Guard& c : checks)
      if (same_guard(c, g)) return;
    checks.push_back(g);
  }
  // A pure conditional's branch, block bi: each root's value into register
  // r in turn, the last one staying.
  ZOT_NOINLINE bool branch_values(u32 bi, u32 r) {
    const Block& b = f.blocks[bi];
    for (u32 i = 0; i < b.nroots; i++)
      if (!tree(kid(f.nodes[f.roots[b.root + i]], 0), r, false)) return false;
    return true;
  }

  // Node n's value into register r. A word after a node inside is looked
  // at in its slot (global or the function's), else the tree keeps the walk.
  bool tree(u32 n, u32 r, bool root) {
    const Node& nd = f.nodes[n];
    const bool look = nd.follow && !root;
    if (look && !nd.block2) return false;
    if (!value(n, r)) return false;
    if (look) check(gNoOp, n);
    return true;
  }

  // A call's first n arguments into the registers from r on. A word after
  // its last one is the word after the call: when the call is marked so
  // (not an operator's operand), the call's own look (its tree's, or the
  // run's after its code) sees it.
  bool arguments(const Node& nd, u32 n, u32 r) {
    if (r + n >= kFlatRegisters) return false;
    for (u32 k = 0; k < n; k++) {
      const u32 a = kid(nd, k);
      if (!tree(a, r + k, nd.follow && f.nodes[a].end == nd.end)) return false;
    }
    return true;
  }

  // An inlined expression whose code starts by reading an argument into
  // the register it already is in (`pick s 1` of an argument's word:
  // fInline checked it there, and nothing between can change it) starts
  // past those reads. (Nothing jumps to them: the expression's skips go
  // forward from after them.)
  void reads_once(u32 at, u32 params, u32 r) {
    if (at < params) return;
    const auto read = [](u8 op) { return op == fLocal || op == fLit || op == fGlobal || op == fWord; };
    const auto same = [](const Flat& x, const Flat& y) {
      return x.op == y.op && x.a == y.a && x.b == y.b && x.pad == y.pad && x.node == y.node;
    };
    u32 e = at + 1;
    while (e < f.flat.size() && read(f.flat[e].op)) {
      const Flat& in = f.flat[e];
      if (in.a < r || in.a >= r + params) break;
      const Flat& arg = f.flat[at - params + (in.a - r)];
      if (!read(arg.op) || !same(arg, in)) break;
      e++;
    }
    const u32 k = e - (at + 1);
    if (!k) return;
    f.flat.erase(f.flat.begin() + at + 1, f.flat.begin() + e);
    for (u32 i = at + 1; i < f.flat.size(); i++) {
      if (flat_jump(f.flat[i].op)) set_jump(f.flat[i], jump_to(f.flat[i]) - k);
    }
  }

  // The right operand of an infix number operation read by the operation
  // itself: a literal, or the running function's or a global word's slot
  // (a value the operation takes is plain, so none is looked at first).
  bool leaf_operand(u32 n, u32& operand, u32& at) {
    const Node& nd = f.nodes[n];
    switch (nd.op) {
      case kLit: operand = kOperandLit; at = n; break;
      case kLocal: operand = kOperandLocal; at = nd.index; break;
      case kGlobal: operand = kOperandGlobal; at = nd.index; break;
      default: return false;
    }
    if (nd.follow) {
      if (!nd.block2) return false;
      check(gNoOp, n);
    }
    return true;
  }

  // A number operation's node (kArith, or kPrefix of one of the number
  // instructions) into register r.
  bool number(u32 n, u32 r) {
    const Node& nd = f.nodes[n];  // (the flattener makes no node: the nodes stay where they are)
    const FlatOp op = number_op(nd, 0);
    if (op == fArith) {
      if (!tree(kid(nd, 0), r, false) || !tree(kid(nd, 1), r + 1, false)) return false;
      check(gWord, n);
      put(fArith, r, r + 1, n);
      return true;
    }
    check(gWord, n);
    const auto kind = [op](u32 operand) { return FlatOp(op + operand * kNumberOps); };
    // A word of the function or a global on the left, and a literal or
    // another such word on the right: one instruction reads both. The right
    // a tree: that into the register first, then one instruction (both are
    // pure: which is read first cannot be seen).
    const Node& left = f.nodes[kid(nd, 0)];
    u32 operand = kOperandRegister, at = n;
    if ((left.op == kLocal || left.op == kGlobal) && !left.follow && left.index <= 0xffff) {
      if (leaf_operand(kid(nd, 1), operand, at) && at <= 0xffff) {
        put(kind(operand + (left.op == kLocal ? kLeftLocal : kLeftGlobal)), r, 0, left.index | at << 16);
        return true;
      }
      if (!tree(kid(nd, 1), r, false)) return false;
      put(kind(left.op == kLocal ? kLocalRegister : kGlobalRegister), r, 0, left.index);
      return true;
    }
    if (!tree(kid(nd, 0), r, false)) return false;
    if (leaf_operand(kid(nd, 1), operand, at)) {
      put(kind(operand), r, 0, at);
      return true;
    }
    if (!tree(kid(nd, 1), r + 1, false)) return false;
    put(kind(kOperandRegister), r, r + 1, n);
    return true;
  }

  // A path or set-path of a word and a get-word (blk/:i) whose words are
  // global or the function's own: their values into registers r and r + 1
  // (false, with nothing laid out, for any other). The instruction after
  // them checks the path's cells; any value but a block's element is the
  // walker's, as Run::path and set_step_flat leave it.
  bool words_of_element(u32 n, u32 r) {
    const Node& nd = f.nodes[n];
    if (nd.index == kNoCode || r + 2 >= kFlatRegisters) return false;
    u32 at[2];
    FlatOp op[2];
    for (u32 i = 0; i < 2; i++) {
      const Cell& w = f.lits[nd.index + i];
      if (!w.is(i ? T_GET_WORD : T_WORD) || w.word_index() < 0) return false;
      at[i] = u32(w.word_index());
      if (w.word_context() == context::g_global) op[i] = fGlobal;
      else if (f.ctx && w.word_context() == f.ctx) op[i] = fLocal;
      else return false;
    }
    put(op[0], r, 0, at[0]);
    put(op[1], r + 1, 0, at[1]);
    return true;
  }

  // A path of a word global or the function's own and a word (obj/field):
  // the head's value into register r (false, with nothing laid out, for any
  // other). The instruction after it checks the path's cells.
  bool word_of_field(u32 n, u32 r) {
    const Node& nd = f.nodes[n];
    if (nd.index == kNoCode || r + 1 >= kFlatRegisters) return false;
    const Cell& w = f.lits[nd.index];
    if (!w.is(T_WORD) || w.word_index() < 0 || !f.lits[nd.index + 1].is(T_WORD)) return false;
    if (w.word_context() == context::g_global) {
      put(fGlobal, r, 0, u32(w.word_index()));
    } else if (f.own && w.word_context() == f.own) {
      put(fLocal, r, 0, u32(w.word_index()));
      f.own_heads = true;
    } else {
      return false;
    }
    return true;
  }

  bool value(u32 n, u32 r) {
    if (r + 1 >= kFlatRegisters) return false;
    const Node nd = f.nodes[n];
    switch (nd.op) {
      case kLit: put(fLit, r, 0, n); return true;
      case kLocal: put(fLocal, r, 0, nd.index); return true;
      case kGlobal: put(fGlobal, r, 0, nd.index); return true;
      case kWord: put(fWord, r, 0, n); return true;
      case kGetWord: put(fGetWord, r, 0, n); return true;
      case kPath:
        // (A path that is the whole code is read in place: Run::lone.)
        if (n != whole && words_of_element(n, r)) put(fElement, r, r + 1, n), reads_paths = true;
        else if (n != whole && word_of_field(n, r)) put(fField, r, 0, n), reads_paths = true;
        else put(fPath, r, 0, n);
        return true;
      case kCallPure:
      case kCallOp:
      case kPathPure:
        // Its arguments into the registers from r on, then the call.
        if (!arguments(nd, nd.nkids, r)) return false;
        if (nd.op == kCallOp) check(gWord, n);  // its word holds the op! it held
        put(nd.op == kPathPure ? fPathCall : nd.op == kCallOp ? fCallOp : fCall, r, 0, n);
        return true;
      case kInline: {
        // Its arguments into the registers from r on (for their types), the
        // call's checks, then the expression inlined (reading the arguments
        // where they are), which fInline skips when the word holds another
        // function now (that one's pure body computed on the registers).
        // The expression's own checks come after fInline, made only when it
        // runs, but for those the tree makes already and, in a pure body's
        // code, its global words': those read nothing of the callee, so the
        // body makes them with its own (once for all the calls of a pure
        // computation), even when the expression is passed over (elsewhere
        // that would cost each run whose word holds another function).
        const u32 params = nd.nkids - 1u;
        if (!arguments(nd, params, r)) return false;
        const u32 at = put(fInline, r, 0, n);
        const bool outer_paths = reads_paths;
        std::vector<Guard> outer = std::move(checks);
        checks.clear();
        const bool laid = tree(kid(nd, params), r, false);
        std::erase_if(checks, [&](const Guard& g) {
          return std::ranges::any_of(outer, [&](const Guard& c) { return same_guard(c, g); });
        });
        if (laid) {
          reads_once(at, params, r);
          if (in_body) {
            for (const Guard& g : checks)
              if (g.kind == gGlobal) outer.push_back(g);
            std::erase_if(checks, [](const Guard& g) { return g.kind == gGlobal; });
          }
          hoist(at + 1);
        }
        checks = std::move(outer);
        reads_paths |= outer_paths;
        if (!laid) return false;
        // (Its place moves on with the checks put before the code, one
        // fChecks for each 255: room is left for them.)
        const u32 past = u32(f.flat.size());
        if (past > 0xffff - 0x400) return false;
        set_jump(f.flat[at], past);
        return true;
      }
      case kArith:
        return number(n, r);
      case kPrefix:
        if (number_op(nd, 0) != fArith) return number(n, r);
        [[fallthrough]];
      case kPick:
        if (!tree(kid(nd, 0), r, false) || !tree(kid(nd, 1), r + 1, false)) return false;
        check(gWord, n);
        put(nd.op == kPrefix ? fPrefix : fPick, r, r + 1, n);
        return true;
      case kLength:
      case kUnary:
      case kTypeTest:
        if (!tree(kid(nd, 0), r, false)) return false;
        check(gWord, n);
        put(nd.op == kLength ? fLength : nd.op == kUnary ? fUnary : fTypeTest, r, 0, n);
        return true;
      case kPureParen:
        check(gStamp, n);
        return tree(kid(nd, 0), r, false);
      case kAll:
      case kAny: {
        // all: each value in turn, none at the first false one, else the
        // last; any: the first true one, else none. Each value is computed
        // into the node's own register, which holds the answer when the
        // road leaves: no value is moved.
        check(gWord, n);
        check(gStamp, n);
        const Block b = f.blocks[nd.block];
        if (nd.op == kAll && !b.nroots) put(fNone, r, 0, n);
        std::vector<u32> to_end, to_false;
        for (u32 i = 0; i < b.nroots; i++) {
          if (!tree(kid(f.nodes[f.roots[b.root + i]], 0), r, false)) return false;
          const u32 falsy = put(fSkipIfFalsy, r, 0, 0);
          if (nd.op == kAll) {
            to_false.push_back(falsy);
          } else {
            to_end.push_back(put(fSkip, 0, 0, 0));
            f.flat[falsy].node = u32(f.flat.size());  // a false one: on to the next
          }
        }
        if (nd.op == kAll) {
          to_end.push_back(put(fSkip, 0, 0, 0));
          for (u32 k : to_false) f.flat[k].node = u32(f.flat.size());
        }
        put(fNone, r, 0, n);
        for (u32 k : to_end) f.flat[k].node = u32(f.flat.size());
        return true;
      }
      case kPureIf:
        return pure_if(n, r);
      default:
        return false;
    }
  }
};

bool lay_out(Build& f, u32 n) { return Flattener(f).node_code(n); }

// Two instructions in a row made one where they commonly meet: two reads
// of global words or of the function's, and `x: x + 1` (a sum or a
// difference of a word and a literal, then its set). The second is kept in
// its place and passed over, so that every jump, and every place a failure
// tells, stays as laid out. Made last: nothing reads the code after it.
void pair_up(std::vector<Flat>& flat) {
  const auto set = [](u8 op) { return op == fSetLocal || op == fSetGlobal || op == fSetGlobalHeld; };
  for (std::size_t i = 0; i + 1 < flat.size(); i++) {
    Flat& in = flat[i];
    const Flat& next = flat[i + 1];
    if ((in.op == fGlobal || in.op == fLocal) && next.op == in.op && in.node <= 0xffff && next.node <= 0xffff) {
      in = Flat{u8(in.op == fGlobal ? fGlobals : fLocals), in.a, next.a, 0, in.node | next.node << 16};
      i++;
      continue;
    }
    if (!set(next.op) || next.a != in.a) continue;
    switch (in.op) {
      case fAdd + kGlobalLit * kNumberOps: in.op = fAddSetGlobal; break;
      case fAdd + kLocalLit * kNumberOps: in.op = fAddSetLocal; break;
      case fSubtract + kGlobalLit * kNumberOps: in.op = fSubtractSetGlobal; break;
      case fSubtract + kLocalLit * kNumberOps: in.op = fSubtractSetLocal; break;
      default: continue;
    }
    i++;
  }
}

// The set instruction stores what a number operation computed (through
// the sets of a chain before it): no op! comes of it.
bool sets_number(const Flat* set) {
  const Flat* from = set - 1;
  while (from->op == fSetLocal || from->op == fSetGlobal) from--;
  return (from->op >= fAdd && from->op <= fLastNumber) || from->op == fUnary || from->op == fLength;
}

bool checks_once(const Build& f, std::initializer_list<u32> blocks) {
  for (const u32 at : blocks)
    if (!f.blocks[at].simple_flat()) return false;
  std::vector<const Guard*> looked;
  std::vector<const Flat*> sets;
  for (const u32 at : blocks) {
    const Block& b = f.blocks[at];
    u32 pc = b.code;
    for (; pc < b.unchecked; pc++) {
      for (u32 i = 0; i < f.flat[pc].b; i++) {
        const Guard& g = f.guards[f.flat[pc].node + i];
        if (g.kind == gWord) return false;
        if (g.kind != gStamp) looked.push_back(&g);
      }
    }
    for (; f.flat[pc].op != fEnd; pc++) {
      if (f.flat[pc].op == fSetLocal || f.flat[pc].op == fSetGlobal) sets.push_back(&f.flat[pc]);
    }
  }
  for (const Flat* in : sets) {
    for (const Guard* g : looked) {
      // A word after a root may be set to a number.
      if (g->kind == gGlobal ? in->op == fSetGlobal && g->a == in->node
                             : g->a == follow_slot(in->op == fSetLocal, in->node) && !sets_number(in))
        return false;
    }
  }
  return true;
}

// The block's checks may look at the word (foreach's, which takes any
// value each round): a check of its slot, or of a kind that looks at no
// slot of its own, or the word lives where no check could name it.
bool checks_look_at(const Build& f, u32 block, const Cell& word) {
  const i32 index = word.word_index();
  const bool global = word.word_context() == context::g_global;
  if (index < 0 || !(global || (f.ctx && word.word_context() == f.ctx))) return true;
  const u32 slot = follow_slot(!global, u32(index));
  const Block& b = f.blocks[block];
  for (u32 pc = b.code; pc < b.unchecked; pc++) {
    for (u32 i = 0; i < f.flat[pc].b; i++) {
      const Guard& g = f.guards[f.flat[pc].node + i];
      if (g.kind == gStamp) continue;
      if (g.kind == gGlobal ? global && g.a == u32(index) : g.kind != gNoOp || g.a == slot) return true;
    }
  }
  return false;
}

// The kinds of node that run blocks of the form (blocks_run's).
constexpr u64 kRunsBlocks = 1ull << kIf | 1ull << kUnless | 1ull << kUntil | 1ull << kForever | 1ull << kLoop |
                            1ull << kRepeat |
                            1ull << kForeach | 1ull << kParen | 1ull << kPureParen | 1ull << kAll | 1ull << kAny |
                            1ull << kAllRun | 1ull << kAnyRun | 1ull << kReduceRun | 1ull << kCase | 1ull << kArm |
                            1ull << kEither | 1ull << kWhile | 1ull << kSwitch | 1ull << kPureIf;

// The blocks node nd runs (a conditional's, a loop's, a switch's cases
// compiled into the form...), each handed to see: nd's kind is one of
// kRunsBlocks.
template <class See>
ZOT_INLINE void blocks_run(const Build& f, const Node& nd, const See& see) {
  switch (nd.op) {
    case kIf: case kUnless: case kUntil: case kForever: case kLoop: case kRepeat: case kForeach: case kParen:
    case kPureParen: case kAll: case kAny: case kAllRun: case kAnyRun: case kReduceRun: case kCase: case kArm:
      see(nd.block);
      break;
    case kEither: case kWhile:
      see(nd.block);
      see(nd.block2);
      break;
    case kPureIf:
      see(nd.block);
      if (nd.index != kNoCode) see(nd.index);
      break;
    case kSwitch:
      for (u32 k = 0; k < nd.block2; k++) {
        const Cell& c = f.lits[nd.index + 1 + k];
        if (c.is(T_INTEGER)) see(u32(c.int_value()));
      }
      break;
    default:
      break;
  }
}

// The frames the walker may push for node n, counted high: two for each
// level of its tree and of the blocks it runs (a native's or operator's
// frame and an interpreter step's).
u32 walker_frames(const Build& f, u32 n, std::vector<u32>& memo) {
  constexpr u32 kUnknown = ~0u;
  if (memo[n] != kUnknown) return memo[n];
  memo[n] = 255;  // (no cycle: the nodes are a tree)
  const Node& nd = f.nodes[n];
  u32 deepest = 0;
  for (u32 k = 0; k < nd.nkids; k++) deepest = std::max(deepest, walker_frames(f, f.kids[nd.kid + k], memo));
  blocks_run(f, nd, [&](u32 b) {
    const Block& bl = f.blocks[b];
    for (u32 r = 0; r < bl.nroots; r++) deepest = std::max(deepest, 2 + walker_frames(f, f.roots[bl.root + r], memo));
  });
  memo[n] = std::min<u32>(255, 2 + deepest);
  return memo[n];
}

// Each block's need from the frames of its roots (frames[n]: node n's, as
// walker_frames counts them).
void needs_of(Build& f, const std::vector<u32>& frames) {
  for (Block& b : f.blocks) {
    u32 need = 0;
    for (u32 r = 0; r < b.nroots; r++) need = std::max(need, frames[f.roots[b.root + r]]);
    b.need = u8(std::min<u32>(255, need + 1));
  }
}

void find_needs(Build& f) {
  List memo_list(f);
  std::vector<u32>& memo = memo_list.v;
  memo.assign(f.nodes.size(), ~0u);
  for (const Block& b : f.blocks)
    for (u32 r = 0; r < b.nroots; r++) walker_frames(f, f.roots[b.root + r], memo);
  needs_of(f, memo);
}

// Each call of a native or action by its word or by a path of refinements
// keeps in native_args what holds while the word holds that callable: its
// parameters' types and places (a native's spec never changes), the
// arguments whose types are settled now, whether number_fast may take it,
// and a path's refinements' array.
void native_sites(Build& f) {
  if (!f.has_any(1ull << kCallNative | 1ull << kPoke | 1ull << kCallPath)) return;
  for (Node& n : f.nodes) {
    const bool path = n.op == kCallPath && !n.expect.is(T_FUNCTION);
    if (n.op != kCallNative && n.op != kPoke && !path) continue;
    const callpath::Shape sh = callpath::shape_of(n.expect);  // copied: refinement_param reads the parsed spec
    const u32 at = u32(f.native_args.size());
    (path ? n.block2 : n.index) = at;
    u64 head = !path && number_operation(n.expect) ? kNativeNumbers : 0;
    f.native_args.push_back(0);
    f.native_args.push_back(stack::frame_header(&n.cell, stack::kHdrInterpStep) | u64(n.cell.word_context()) << 32);
    f.native_args.push_back(reinterpret_cast<u64>(callpath::entry_of(n.expect)));
    const auto arg = [&](u64 accepts, u32 param) {
      const u32 i = u32(f.native_args.size()) - at - kNativeSiteWords;
      const Node& k = f.nodes[f.kids[n.kid + i]];
      if (i < 32 && k.op == kLit && !k.follow && ((accepts >> (k.cell.type() & 63)) & 1)) head |= 1ull << i;
      const bool read = (k.op == kLit || k.op == kGlobal || k.op == kLocal) && k.code == kNoCode;
      f.native_args.push_back(accepts | (read ? kArgRead : 0) | u64(param) << kParamShift);
    };
    if (!sh.leading) continue;
    const u32 params = std::min<u32>(sh.params, n.nkids);
    for (u32 i = 0; i < params; i++) arg(sh.accepts[i], i);
    // Every argument read as it stands: the call's own node kind, whose
    // road reads them with nothing else written into it.
    // (Not a number native, whose two numbers known_native may compute
    // in line; and only a node that its last argument ends.)
    const u32 last = n.nkids ? f.nodes[f.kids[n.kid + n.nkids - 1]].end : n.pos + 1;
    if (n.op == kCallNative && params == n.nkids && !(head & kNativeNumbers) && last == n.end) {
      bool reads = true;
      for (u32 i = 0; i < params; i++) reads = reads && (f.native_args[at + kNativeSiteWords + i] & kArgRead);
      if (reads) n.op = kNativeReads;
    }
    if (path) {
      const u32 refs = u32(f.native_refs.size());
      f.native_refs.resize(refs + kMaxRefinements, -1);
      u32 i = params;
      for (u32 r = 0, nr = f.refs[n.block]; r < nr; r++) {
        const u32 j = f.refs[n.block + 1 + r];
        f.native_refs[refs + j] = i32(i);
        for (u32 k = 1; k <= sh.ref_params[j]; k++, i++) {
          const Cell ts = callpath::refinement_param(sh, j, k);
          u64 accepts = 0;
          for (u32 t = 0; t <= u32(kTypeCount); t++)
            if (typeset::has(&ts, t)) accepts |= u64(1) << t;
          arg(accepts, sh.ref_slot[j] + k);
        }
      }
      head |= u64(refs) << 32;
    }
    f.native_args[at] = head;
  }
}

}  // namespace

namespace {

// The build kept for the next compile, and the largest one kept: one that
// grew past it is let go with its room.
Build* g_spare_build = nullptr;
constexpr size_t kSpareNodes = 1u << 14;

// The build a compile works in, given back however it ends (the compiler
// can raise: a callee's spec parsed for its shape allocates, and may run
// out of memory or stack): the spare one, or a new one while that is in
// use.
struct BuildInUse {
  Build* b;
  BuildInUse() : b(g_spare_build ? std::exchange(g_spare_build, nullptr) : new Build) { b->reset(); }
  ~BuildInUse() {
    if (g_spare_build || b->nodes.capacity() > kSpareNodes) {
      delete b;
    } else {
      b->case_tables.clear();
      g_spare_build = b;
    }
  }
  BuildInUse(const BuildInUse&) = delete;
  BuildInUse& operator=(const BuildInUse&) = delete;
};

// A form's arrays follow it in its one allocation, each at its alignment
// (the allocation's own suffices for all but a few: those are placed by
// their address, with room left for it).
constexpr size_t kNewAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
template <class T>
size_t aligned_for(size_t at) {
  static_assert(std::is_trivially_destructible_v<T>);
  return (at + alignof(T) - 1) / alignof(T) * alignof(T);
}

// Forms are made and let go by the thousand where functions are made in a
// loop, and a collection lets go of many at once: a freed form's allocation
// is kept for the next form of its size class (a multiple of kRoomGrain),
// up to kRoomsKept bytes of them, as the general allocator gives rooms of
// that size slowly. (Not under the address sanitizer, which is to see each
// form's memory go.)
constexpr size_t kRoomGrain = 256;
constexpr u32 kRoomClasses = 24;
constexpr size_t kRoomsKept = size_t(8) << 20;  // bytes at most, all classes
struct SpareRoom {
  SpareRoom* next;
};
SpareRoom* g_spare_rooms[kRoomClasses] = {};
size_t g_spare_bytes = 0;

// Room for a form of size bytes, and its class (0: none, from the
// allocator alone).
char* form_room(size_t size, u8* room_class) {
#ifndef ZOT_ASAN
  const size_t c = (size + kRoomGrain - 1) / kRoomGrain;
  if (c < kRoomClasses) {
    *room_class = u8(c);
    if (SpareRoom* r = g_spare_rooms[c]) {
      g_spare_rooms[c] = r->next;
      g_spare_bytes -= c * kRoomGrain;
      return reinterpret_cast<char*>(r);
    }
    return static_cast<char*>(::operator new(c * kRoomGrain));
  }
#endif
  *room_class = 0;
  return static_cast<char*>(::operator new(size));
}

// The form the build holds, in one allocation of the sizes it found; the
// sites' records (callees, kept) and the checks' marks (held_in) start
// empty.
// (Or the form b, a body's kept form, a copy of it.)
template <class B>
ZOT_NOINLINE Form* make_form(B& b) {
  const size_t sites = b.sites.size();
  size_t size = sizeof(Form);
  const auto room = [&]<class T>(size_t n, const T*) {
    size = aligned_for<T>(size) + n * sizeof(T) + (alignof(T) > kNewAlign ? alignof(T) : 0);
  };
  const auto room_of = [&](const auto& v) { room(v.size(), v.data()); };
  room_of(b.nodes);
  room_of(b.kids);
  room_of(b.roots);
  room_of(b.follows);
  room_of(b.blocks);
  room_of(b.lits);
  room_of(b.refs);
  room_of(b.native_args);
  room_of(b.native_refs);
  room_of(b.sites);
  room(sites, static_cast<const FormCallee*>(nullptr));
  room(sites, static_cast<const callpath::Kept*>(nullptr));
  room_of(b.flat);
  room_of(b.body_roots);
  room_of(b.guards);
  room(b.guards.size(), static_cast<const u64*>(nullptr));  // held_in
  room(b.guards.size(), static_cast<const u64*>(nullptr));  // words_held
  u8 room_class;
  char* const mem = form_room(size, &room_class);
  Form* const f = new (mem) Form;
  f->room_class = room_class;
  f->ctx = b.ctx;
  f->bound_reads = b.bound_reads;
  f->calls_pure = b.calls_pure;
  f->waits = b.waits;
  f->frames = b.frames;
  f->block_bits = b.block_bits;
  if constexpr (std::is_same_v<B, Build>) f->case_tables = std::move(b.case_tables);
  f->second = b.second;
  f->second_once = b.second_once;
  uintptr_t at = uintptr_t(mem) + sizeof(Form);
  const auto place = [&]<class T>(FormArray<T>& to, size_t n) {
    at = aligned_for<T>(at);
    T* const p = reinterpret_cast<T*>(at);
    at += n * sizeof(T);
    to.place(p, u32(n));
    return p;
  };
  const auto copy = [&]<class T, class V>(FormArray<T>& to, const V& v) {
    std::uninitialized_copy(v.begin(), v.end(), place(to, v.size()));
  };
  const auto fresh = [&]<class T>(FormArray<T>& to, size_t n) {
    T* const p = place(to, n);
    for (size_t i = 0; i < n; i++) new (p + i) T();
  };
  copy(f->nodes, b.nodes);
  copy(f->kids, b.kids);
  copy(f->roots, b.roots);
  copy(f->follows, b.follows);
  copy(f->blocks, b.blocks);
  copy(f->lits, b.lits);
  copy(f->refs, b.refs);
  copy(f->native_args, b.native_args);
  copy(f->native_refs, b.native_refs);
  copy(f->sites, b.sites);
  fresh(f->callees, sites);
  fresh(f->kept, sites);
  copy(f->flat, b.flat);
  copy(f->body_roots, b.body_roots);
  copy(f->guards, b.guards);
  fresh(f->held_in, b.guards.size());
  fresh(f->words_held, b.guards.size());
  ZOT_ASSERT(at <= uintptr_t(mem) + size);
  return f;
}

// A function made again and again from one literal body (a func in a
// loop) has a body of its own each time, bound to its own context, which
// compiles to the same form but for that block and that context. The last
// small bodies compiled are kept by their cells (a word of the running
// function's context counted as its own, whichever that is) and what each
// word held then; one met a second time keeps its form, and a body met
// after that whose cells and words' values are the same takes a copy of
// that form, its block and context made its own, with no compile. Only a
// form of one block whose every part is the same for such a copy is kept:
// no call (a call site learns its callee), no literal block, no check but
// global words' values and the block's stamp.
constexpr u32 kKeptCells = 8;
constexpr u32 kKeptBodies = 64;
enum KeptState : u8 { kKeptNone, kKeptSeen, kKeptForm, kKeptNever };
enum HeldKind : u8 { kHeldNoWord, kHeldNothing, kHeldPlain, kHeldOther };
struct KeptBody {
  u64 hash = 0;
  u32 start = 0;
  u32 count = 0;  // cells from start (the block's length past it)
  bool loop_body = false;
  mem::Node ctx = 0;  // the running function's context it was read in
  KeptState state = kKeptNone;
  HeldKind kinds[kKeptCells] = {};
  Cell cells[kKeptCells];
  Cell held[kKeptCells];  // a plain value's type alone, any other the value
  Form* form = nullptr;   // kKeptForm: never run, copied
};
KeptBody g_kept_bodies[kKeptBodies];
// Bodies are kept only once this many were compiled: a program that
// compiles few blocks would pay for their keys and gain nothing.
constexpr u64 kKeptAfter = 512;
u64 g_compiles = 0;

// The block's key as kept (false: none is kept of such a block).
ZOT_NOINLINE bool kept_key(const Cell& block, mem::Node ctx, bool loop_body, KeptBody* k) {
  const i32 from = block.series_index();
  if (from < 0) return false;
  const CodeView v = view_of(block.series_node());
  if (u32(from) >= v.length || v.length - u32(from) > kKeptCells) return false;
  k->start = u32(from);
  k->count = v.length - u32(from);
  k->loop_body = loop_body;
  k->ctx = ctx;
  u64 h = (u64(k->count) << 32 | k->start) ^ (loop_body ? 0x5bd1e995u : 0) ^ (ctx ? 0x27d4eb2du : 0);
  const auto mix = [&](u64 x) { h = (h ^ x) * 0x9E3779B97F4A7C15ull; };
  for (u32 i = 0; i < k->count; i++) {
    const Cell& c = v.cells[from + i];
    k->cells[i] = c;
    const u32 t = c.type();
    if (t == T_WORD || t == T_SET_WORD || t == T_GET_WORD) {
      const u32 cx = c.word_context();
      mix(u64(c.header) << 32 | c.word_symbol());
      mix(u64(u32(c.word_index())) << 32 | (ctx && cx == ctx ? 0 : cx));
      // (A set-word's value is not read.)
      const Cell* value = t == T_SET_WORD ? nullptr : bound_value(&c);
      if (t == T_SET_WORD || !value) {
        k->kinds[i] = kHeldNothing;
        set_none(&k->held[i]);
      } else if (plain_value(value) || value->is(T_UNSET)) {
        k->kinds[i] = kHeldPlain;
        make_cell(&k->held[i], value->type(), 0, 0, 0);
      } else {
        k->kinds[i] = kHeldOther;
        k->held[i] = *value;
      }
      mix(u64(k->held[i].header) << 8 | k->kinds[i]);
    } else if (t == T_INTEGER || t == T_FLOAT || t == T_CHAR || t == T_LOGIC || t == T_NONE) {
      k->kinds[i] = kHeldNoWord;
      u64 w[2];
      std::memcpy(w, &c, sizeof w);
      mix(w[0]);
      mix(w[1]);
    } else {
      return false;
    }
  }
  k->hash = h;
  return true;
}

// Kept body e and key k are the same body (but for the function's own
// context and the block's series).
ZOT_NOINLINE bool same_body(const KeptBody& e, const KeptBody& k) {
  if (e.hash != k.hash || e.start != k.start || e.count != k.count || e.loop_body != k.loop_body ||
      !e.ctx != !k.ctx)
    return false;
  for (u32 i = 0; i < k.count; i++) {
    const Cell& a = e.cells[i];
    const Cell& b = k.cells[i];
    if (e.kinds[i] != k.kinds[i]) return false;
    if (k.kinds[i] == kHeldNoWord) {
      if (!same_cell(a, b)) return false;
      continue;
    }
    if (a.header != b.header || a.word_symbol() != b.word_symbol() || a.word_index() != b.word_index())
      return false;
    const bool own_a = e.ctx && a.word_context() == e.ctx, own_b = k.ctx && b.word_context() == k.ctx;
    if (own_a != own_b || (!own_a && a.word_context() != b.word_context())) return false;
    if (!same_cell(e.held[i], k.held[i])) return false;
  }
  return true;
}

// The form just made of a body may be kept for its copies (KeptBody).
ZOT_NOINLINE bool keepable(const Build& b) {
  if (b.blocks.size() != 1 || !b.sites.empty() || !b.native_args.empty() || !b.native_refs.empty() ||
      !b.refs.empty() || !b.lits.empty() || !b.case_tables.empty() || b.second != kNoCode || b.waits ||
      b.remade || b.retired)
    return false;
  for (const Guard& g : b.guards)
    if (g.kind != gGlobal && !(g.kind == gStamp && g.a == b.blocks[0].node)) return false;
  for (const Node& n : b.nodes) {
    switch (n.op) {
      case kLit: case kLocal: case kGlobal: case kWord: case kGetWord: case kArith: case kStep: case kInfix:
      case kPure: case kSetLocal: case kWalk:
        break;
      default:
        return false;
    }
  }
  return true;
}

// A copy of kept body e's form for block, read in the running function's
// context ctx.
ZOT_NOINLINE Form* kept_copy(const KeptBody& e, const Cell& block, mem::Node ctx) {
  Form* const made = make_form(*e.form);
  const mem::Node node = block.series_node();
  const mem::Stamp stamp = stamp_of(node);
  if (e.ctx) {
    for (Node& n : made->nodes) {
      if (is_any_word(n.cell.type()) && n.cell.word_context() == e.ctx) n.cell.set_word_binding(ctx, n.cell.word_index());
      if (is_any_word(n.expect.type()) && n.expect.word_context() == e.ctx)
        n.expect.set_word_binding(ctx, n.expect.word_index());
    }
    if (made->ctx == e.ctx) made->ctx = ctx;
  }
  Block& top = made->blocks[0];
  top.cell = block;
  top.node = node;
  top.stamp = stamp;
  top.library = (mem::series_of(node)->flags & mem::kLibrary) != 0;
  for (Guard& g : made->guards) {
    if (g.kind != gStamp) continue;
    g.a = node;
    g.b = stamp;
    mem::guard_stamp(node);
  }
  made->block_bits = block_bit(node);
  made->loop_laid = e.loop_body;
  return made;
}

}  // namespace

void free_form(Form* f) {
  if (!f) return;
  const u8 c = f->room_class;
  f->~Form();
  if (c && g_spare_bytes + c * kRoomGrain <= kRoomsKept) {
    g_spare_rooms[c] = new (static_cast<void*>(f)) SpareRoom{g_spare_rooms[c]};
    g_spare_bytes += c * kRoomGrain;
    return;
  }
  ::operator delete(f);
}

Form* compile(const Cell& block, mem::Node ctx, bool loop_body, const Cell* second) {
  KeptBody key;
  KeptBody* kept = nullptr;
  if (++g_compiles > kKeptAfter && !second && kept_key(block, ctx, loop_body, &key)) {
    kept = &g_kept_bodies[key.hash % kKeptBodies];
    if (kept->state != kKeptNone && same_body(*kept, key)) {
      if (kept->state == kKeptForm) return kept_copy(*kept, block, ctx);
    } else {
      free_form(std::exchange(kept->form, nullptr));
      *kept = key;
      kept->state = kKeptSeen;
      kept = nullptr;  // (kept once seen again)
    }
  }
  BuildInUse using_build;
  Build& form = *using_build.b;
  const auto read = [&](bool self) {
    Compiler c{form, ctx};
    form.own = ctx;
    if (self && ctx) c.self = &block;
    c.block(block);
    if (second && !form.blocks.empty() && form.blocks.size() < kMaxBlocks) {
      const u32 k = c.block(*second);
      if (k != kFail) {
        form.second = k;
        c.tail_node(k);
      }
    }
    return c.self_calls;
  };
  const auto finish = [&](Build& f) {
    constexpr u64 kFramed = 1ull << kIf | 1ull << kUnless | 1ull << kEither | 1ull << kPureParen | 1ull << kAll |
                            1ull << kAny | 1ull << kPureIf;
    static_assert((kFramed & ~kRunsBlocks) == 0);
    // One pass over the nodes: what the form holds, and the frames each
    // may push (walker_frames), its kids and blocks' roots made before it
    // (else counted from the roots down by find_needs).
    List frames_list(f);
    std::vector<u32>& frames = frames_list.v;
    frames.resize(f.nodes.size());
    bool kids_first = true;
    for (u32 i = 0, count = u32(f.nodes.size()); i < count; i++) {
      const Node& n = f.nodes[i];
      const u64 kind = 1ull << n.op;
      f.kinds |= kind;
      if (kind & kFramed) f.frames++;
      if (n.op == kLocal || n.op == kSetLocal || (pure_or_tree(n.op) && (n.block2 & kFollowLocal))) {
        f.ctx = ctx;
      } else if (n.op == kWord || n.op == kGetWord || n.op == kPath ||
                 (ctx && is_any_word(n.cell.type()) && n.cell.word_context() == ctx)) {
        f.bound_reads = true;  // an operator's or callee's word of the function's own, too
      }
      u32 deepest = 0;
      for (u32 k = 0; k < n.nkids; k++) {
        const u32 kid = f.kids[n.kid + k];
        kids_first &= kid < i;
        deepest = std::max(deepest, frames[kid]);
      }
      if (kind & kRunsBlocks) {
        blocks_run(f, n, [&](u32 b) {
          const Block& bl = f.blocks[b];
          for (u32 r = 0; r < bl.nroots; r++) {
            const u32 root = f.roots[bl.root + r];
            kids_first &= root < i;
            deepest = std::max(deepest, 2 + frames[root]);
          }
        });
      }
      frames[i] = std::min<u32>(255, 2 + deepest);
    }
    if (ZOT_LIKELY(kids_first)) needs_of(f, frames);
    else find_needs(f);
    Flattener(f).all(loop_body);
    if (ZOT_UNLIKELY(f.tails)) Flattener(f).tails();
    if (f.own_heads) f.ctx = ctx;
    native_sites(f);
  };
  const u32 self_calls = read(true);
  finish(form);
  if (self_calls && !(form.blocks[0].pure_body || form.blocks[0].single_pure)) {
    // Its calls of itself cannot be computed with no frame (its body is no
    // pure body, or one flat code cannot lay out): made as calls.
    form.reset();
    read(false);
    finish(form);
  }
  Build* const f = &form;
  // (A loop's rounds run its blocks' code: the nodes' own codes, run
  // elsewhere, count not.)
  for (const Block& b : f->blocks) {
    for (u32 i = b.code; i != kNoCode && f->flat[i].op != fEnd; i++) {
      const u8 op = f->flat[i].op;
      if (op == fCall || op == fCallOp || op == fPathCall || op == fCallPure) f->calls_pure = true;
    }
  }
  if (f->calls_pure)
    for (Flat& in : f->flat)
      if (in.op == fSetGlobal) in.op = fSetGlobalHeld;
  pair_up(f->flat);
  for (const Block& b : f->blocks) f->block_bits |= block_bit(b.node);
  if (f->blocks.empty()) return nullptr;
  Form* const made = make_form(form);
  made->loop_laid = loop_body;
  if (made->blocks[0].switch_lead() != kNoCode) made->round = switch_round;
  if (kept && kept->state == kKeptSeen && same_body(*kept, key)) {
    // (Found again: a compile of another body meanwhile may have taken
    // the entry.)
    // (Kept as read now: its words bound to this function's context.)
    const bool keep = made->round == loop_round && keepable(form);
    *kept = key;
    kept->state = keep ? kKeptForm : kKeptNever;
    if (keep) kept->form = make_form(form);
  }
  return made;
}

}  // namespace zot::interp::compiled
