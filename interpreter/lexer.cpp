// The lexer engine: the scan loop, the open-series markers, the scanners of
// the structural token classes, syntax errors, and the text loaders.
#include "interpreter/lexer.h"

#include "datatypes/map.h"
#include "datatypes/point.h"
#include "datatypes/registry.h"
#include "datatypes/string.h"
#include "runtime/collector.h"
#include "runtime/errors.h"
#include "runtime/heap.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace zot::lexer {

// Indexed by token class: a scanner checks a token and sets its type, and a loader builds its cell
// in load mode. An entry that Init leaves null has no scanner or loader; when run must load such a
// token it raises feature_missing.
TokenFn g_scanners[kTokenClassCount];
TokenFn g_loaders[kTokenClassCount];
// First State in the chain of scans now running, outermost first; Link keeps the chain and
// mark_states walks it through each next pointer.
State* g_states = nullptr;

namespace {

// grow_cells starts the cell stack at kInitialCells and doubles it, refusing to grow once the
// capacity has reached kMaxCells.
constexpr u32 kInitialCells = 1000;
constexpr u32 kMaxCells = 1u << 26;
constexpr u32 kErrorTextMax = 30;

// One cell stack shared by every nested scan: each State owns the range [head, tail) and an inner
// scan starts at its parent's tail. Open-series markers live in the same range as the values they
// enclose.
Cell* g_cells = nullptr;
u32 g_capacity = 0;
// Most recently linked State; it becomes the parent of the next scan.
State* g_innermost = nullptr;

// The lexer's own throw: a refused error ends (or, resume, skips) the token
// without leaving the lexer.
struct Stop {
  // The scan that threw; run and scan rethrow a Stop raised for any other State, so it reaches the
  // scan it belongs to.
  const State* st;
  // True when a hook refused a load-mode error, so run drops the token and goes on; false, from a
  // non-load error, ends the whole scan with T_ERROR.
  bool resume;
};

// The low byte of a class word is the character class; the bits above it are flags, which run
// gathers into its flags value.
ZOT_INLINE u8 class_of(u8 b) { return u8(g_tables.class_word[b]); }


// series_head is one past the innermost marker, so it equals head when this scan has nothing open.
// A marker keeps the distance back to the enclosing series_head in its first field, the type in
// the low 16 bits and the comma count in the high 16 bits of its second, and the opener offset
// from in_start in its third. Example: a marker at index 10 opened while series_head was 4 stores
// 6, and marker_enclosing gives 10 - 6 = 4.
ZOT_INLINE bool has_open_series(const State* st) { return st->series_head > st->head; }
ZOT_INLINE Cell* innermost_marker(const State* st) { return g_cells + (st->series_head - 1); }
ZOT_INLINE u32 marker_type(const Cell* m) { return u32(m->triple_second()) & 0xFFFFu; }
ZOT_INLINE u32 marker_commas(const Cell* m) { return u32(m->triple_second()) >> 16; }
ZOT_INLINE u32 marker_enclosing(const Cell* m, u32 mi) { return mi - u32(m->triple_first()); }
ZOT_INLINE const u8* marker_opener(const State* st, const Cell* m) { return st->in_start + m->triple_third(); }

// Returns true when there is no hook, no hook function, or the event is not in the hook's mask;
// otherwise it returns the hook's answer, where false means refused and each caller decides what a
// refusal skips.
bool fire(State* st, Event ev, i32 type, const u8* start, const u8* end, const Cell* value) {
  const Hook* h = st->hook;
  if (!h || !h->fn || !(h->mask & ev)) return true;
  return h->fn(h->data, st, ev, type, start, end, value);
}

// Raised when a token class must be loaded but has no loader.
ZOT_NORETURN void feature_missing() { raise_error(Err::InternalFeatureNa); }

void mark_scan_cell(Cell* c) { collector::mark_cell(c); }
// What the active scans have built so far stays alive.
void mark_active_scans() { mark_states(mark_scan_cell); }

// runtime::resize may move the block, so pointers into g_cells go stale after anything that can
// grow it; callers such as store_series take g_cells + index again after such calls. Example:
// capacities run 1000, 2000, 4000 and so on.
void grow_cells() {
  if (g_capacity >= kMaxCells) raise_error(Err::InternalNoMemory);
  u32 cap = g_capacity ? g_capacity * 2 : kInitialCells;
  g_cells = static_cast<Cell*>(runtime::resize(g_cells, std::size_t(cap) * sizeof(Cell)));
  g_capacity = cap;
}

// Opener position of the innermost open series, or null.
const u8* innermost_opener(const State* st) {
  if (!has_open_series(st)) return nullptr;
  return marker_opener(st, innermost_marker(st));
}

// ---------------------------------------------------------------------------
// Error arguments

Cell* push_string_of_codes(const u32* codes, u32 n) {
  // The widest code point picks a string unit wide enough for all of them. The string is built in
  // a data stack slot, which is set to unset before make_at_unit fills it in.
  u32 maxcp = 0;
  for (u32 i = 0; i < n; i++)
    if (codes[i] > maxcp) maxcp = codes[i];
  Cell* c = stack::reserve_slot();
  set_unset(c);
  string::make_at_unit(c, n, string::unit_for_char(maxcp));
  mem::Series* b = string::buffer_of(c);
  // append_char may hand back a different buffer, so b is taken from each call.
  for (u32 i = 0; i < n; i++) b = string::append_char(b, codes[i]);
  return c;
}

// "(line N)"
Cell* push_line_text(i32 line) {
  char buf[32];
  int n = 0;
  const char* head = "(line ";
  while (*head) buf[n++] = *head++;
  char digits[12];
  int d = 0;
  u32 v = line < 0 ? 0u : u32(line);
  do {
    digits[d++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (d) buf[n++] = digits[--d];
  buf[n++] = ')';
  u32 codes[32];
  for (int i = 0; i < n; i++) codes[i] = u8(buf[i]);
  return push_string_of_codes(codes, u32(n));
}

// At most 30 bytes from start, stopping at a line feed or the input end. A
// character cut by the limit is left out; bytes that are not UTF-8 show as
// U+FFFD, so the message itself can always be made.
Cell* push_error_text(const State* st, const u8* start) {
  // At most kErrorTextMax bytes are read and each gives at most one code point, so the array
  // cannot overflow.
  u32 codes[kErrorTextMax];
  u32 n = 0;
  const u8* end = st->in_end;
  // A start outside the input is moved to the end, which gives an empty text.
  if (start < st->in_start || start > end) start = end;
  // Example: with 100 bytes left the limit is start + 30; with 10 left it is the input end.
  const u8* limit = end - start > kErrorTextMax ? start + kErrorTextMax : end;
  const u8* p = start;
  while (p < limit && *p != '\n') {
    if (*p < 0x80) {
      codes[n++] = *p++;
      continue;
    }
    i32 cp;
    const u8* next = unicode::decode_utf8_char(p, limit, cp);
    if (cp < 0) {
      // A sequence cut by the 30-byte limit (but whole in the input) ends the text.
      if (limit < end && unicode::utf8_sequence_length(*p) > limit - p) break;
      cp = 0xFFFD;
    }
    codes[n++] = u32(cp);
    p = next;
  }
  return push_string_of_codes(codes, n);
}

// ---------------------------------------------------------------------------
// Series markers

bool open_series(State* st, u32 type, const u8* opener) {
  // Nothing may open directly inside a paren that has already taken a comma: "(1, (" raises a
  // point error at the second "(".
  if (has_open_series(st) && marker_type(innermost_marker(st)) == T_POINT2D)
    raise_syntax(st, opener, T_POINT2D);
  // When the hook refuses EV_OPEN, no marker is made and false is returned; scan_path_head then
  // skips the path head.
  if (!fire(st, EV_OPEN, i32(type), opener, opener + 1, nullptr)) return false;
  u32 index = st->tail;
  // alloc_slot has already set the new-line bit from lines_crossed; make_cell keeps only that bit
  // and writes the marker fields.
  Cell* m = alloc_slot(st);
  make_cell(m, (m->header & kCellNewLine) | kMarkerType, index - st->series_head, type,
            u32(opener - st->in_start));
  // series_head now points one past the new marker, and the series' first token is read from
  // S_START.
  st->series_head = index + 1;
  st->entry_state = S_START;
  return true;
}

void set_entry_after_close(State* st) {
  // Inside a path the next token is read in S_PATH, so a closed paren or block that is a path
  // element lets the path go on.
  st->entry_state =
      has_open_series(st) && is_any_path(marker_type(innermost_marker(st))) ? S_PATH : S_START;
}

// Turns the marker at index mi and the cells after it into one value of type.
void store_series(State* st, u32 mi, u32 type) {
  Cell* m = g_cells + mi;
  u32 enclosing = marker_enclosing(m, mi);
  u32 kind = marker_type(m);
  // The cells after the marker are this series' values.
  u32 count = st->tail - (mi + 1);
  const u8* opener = marker_opener(st, m);
  // A paren that took commas closes as a point: one comma gives a 2D point and two or more give
  // 3D.
  u32 result_type = kind == T_POINT2D ? (marker_commas(m) > 1 ? u32(T_POINT3D) : u32(T_POINT2D)) : type;
  if (st->load) {
    if (kind == T_POINT2D) {
      u32 commas = marker_commas(m);
      i32 ptype = commas > 1 ? T_POINT3D : T_POINT2D;
      // The value count must be one more than the comma count, with at most two commas. Example:
      // "(1, 2)" has 1 comma and 2 values and is fine; "(1, )" has 1 value and "(1, 2, 3, 4)" has
      // 3 commas, so both raise.
      if (commas > 2 || count != commas + 1) raise_syntax(st, opener, ptype);
      Cell coords[3];
      // The coordinates are copied out because the marker cell is overwritten with the point.
      for (u32 i = 0; i < count; i++) coords[i] = g_cells[mi + 1 + i];
      Cell out;
      set_unset(&out);
      if (!point2d::make_from_cells(&out, coords, i32(count))) raise_syntax(st, opener, ptype);
      m = g_cells + mi;
      u32 nl = m->header & kCellNewLine;
      *m = out;
      // The value keeps the marker's new-line bit, not the one make_from_cells gave it.
      m->header = (m->header & ~kCellNewLine) | nl;
    } else {
      // A map literal needs key and value pairs, so an odd count raises at the "#[".
      if (kind == T_MAP && (count & 1)) raise_syntax(st, opener, T_MAP);
      // Allocation may collect: the cells stay reachable through the state chain.
      mem::Node n = mem::alloc_cells(count ? count : 1);
      mem::Series* s = mem::series_of(n);
      m = g_cells + mi;
      if (count) std::memcpy(s->head_ptr(), m + 1, std::size_t(count) * sizeof(Cell));
      // Here head and tail are byte offsets, so the tail moves count cell sizes past the head.
      s->tail = s->head + count * u32(sizeof(Cell));
      u32 nl = m->header & kCellNewLine;
      // A map is first stored as a block of its pairs, and map::from_literal then turns that cell
      // into a map.
      set_series(m, nl | (kind == T_MAP ? u32(T_BLOCK) : type), n);
      if (kind == T_MAP) map::from_literal(m);
    }
  } else {
    // Nothing is built outside load mode: the marker becomes a placeholder.
    set_unset(m);
  }
  // The child cells are dropped; the marker slot now holds the finished value.
  st->tail = mi + 1;
  st->series_head = enclosing;
  st->token_type = i32(result_type);
  set_entry_after_close(st);
}

// Closes the innermost series with the delimiter at `at` of close_type;
// store_type is the type the value takes (a path may close as set-path!).
void close_series(State* st, u32 close_type, const u8* at, u32 store_type) {
  // A closer with nothing open raises a "missing" error. Setting open_type to the closer's type
  // lets raise_syntax name the delimiter: a lone "]" gives open T_BLOCK and met "]", so the opener
  // "[" is reported.
  if (!has_open_series(st)) {
    st->open_type = i32(close_type);
    raise_syntax(st, at, kMissingHere);
  }
  u32 mi = st->series_head - 1;
  u32 kind = marker_type(g_cells + mi);
  // A refused close leaves the marker open; the caller has already moved pos past the delimiter,
  // so the closer is lost.
  if (!fire(st, EV_CLOSE, i32(close_type), at, at + 1, nullptr)) {
    set_entry_after_close(st);
    return;
  }
  bool fits;
  // "]" closes a block or a map, ")" closes a paren or a paren turned point, and any path closer
  // closes any path kind.
  if (close_type == T_BLOCK) fits = kind == T_BLOCK || kind == T_MAP;
  else if (close_type == T_PAREN) fits = kind == T_PAREN || kind == T_POINT2D;
  else if (is_any_path(close_type)) fits = is_any_path(kind);
  else fits = kind == close_type;
  // Example: "[a)" sets open_type to T_BLOCK and meets ")", so raise_syntax reports a missing "]".
  if (!fits) {
    st->open_type = i32(kind);
    raise_syntax(st, at, kMissingHere);
  }
  // A store type of 0 means the series keeps the type of its marker.
  store_series(st, mi, store_type ? store_type : kind);
}

// After a path element: "/" goes on to the next element; ":" ends a set-path;
// a delimiter ends the path; anything else is not a path.
void continue_path(State* st) {
  // Called after each path element, with pos on the byte that follows it.
  const u8* p = st->pos;
  const u8* end = st->in_end;
  u32 mi = st->series_head - 1;
  u32 kind = marker_type(g_cells + mi);
  const u8* opener = marker_opener(st, g_cells + mi);
  u8 cls = p < end ? class_of(*p) : u8(C_EOF);
  switch (cls) {
    case C_SLASH:
      st->pos = p + 1;
      return;
    case C_COLON:
      // Only a plain path can become a set-path, and ":/" is refused: "'a/b:" and "a/b:/c" raise
      // at the path's opener.
      if (kind != T_PATH || (p + 1 < end && p[1] == '/')) raise_syntax(st, opener, i32(kind));
      st->pos = p + 1;
      // pos is moved past the ":" before the path closes, so the colon belongs to the set-path.
      close_series(st, T_PATH, p, T_SET_PATH);
      return;
    case C_SPACE: case C_LF: case C_CONTROL: case C_BLOCK_OPEN: case C_BLOCK_CLOSE:
    case C_PAREN_OPEN: case C_PAREN_CLOSE: case C_BRACE_OPEN: case C_DQUOTE: case C_LESS:
    case C_SEMICOLON: case C_WORD: case C_INVALID: case C_EOF:
      // A delimiter ends the path without being read, so it is scanned next as its own token.
      close_series(st, kind, p, kind);
      return;
    default:
      raise_syntax(st, opener, i32(kind));
  }
}

// ---------------------------------------------------------------------------
// Unicode spaces inside word tokens

enum SpaceSplit { kWordToken, kOnlySpaces };

// The token [s, e) holds bytes from 0x80 up: it ends before its first Unicode
// space; leading spaces are whitespace (the scan resumes after them).
SpaceSplit split_unicode_spaces(State* st, const u8* s, const u8* e) {
  // The first loop only walks bytes of 0x80 and up, skipping the Unicode spaces that lead the
  // token.
  const u8* p = s;
  while (p < e && *p >= 0x80) {
    i32 cp;
    const u8* next = unicode::decode_utf8_char(p, e, cp);
    // A byte that does not decode raises a word error at the token start.
    if (cp < 0) raise_syntax(st, s, T_WORD);
    if (!is_unicode_space(u32(cp))) break;
    p = next;
  }
  // The scan resumes after the leading spaces, so run treats them as whitespace and scans again
  // from there.
  if (p > s) {
    st->pos = p;
    return kOnlySpaces;
  }
  while (p < e) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    i32 cp;
    const u8* next = unicode::decode_utf8_char(p, e, cp);
    if (cp < 0) raise_syntax(st, s, T_WORD);
    if (is_unicode_space(u32(cp))) {
      // The token ends at the first Unicode space; pos stays on it, so the next scan skips it as
      // leading space.
      st->pos = st->token_end = p;
      return kWordToken;
    }
    p = next;
  }
  // No Unicode space was found, so the token keeps its end.
  return kWordToken;
}

// ---------------------------------------------------------------------------
// Scanners of the structural classes (0-12) and of words and issues.

void scan_eof(State* st, const u8* start, const u8*, u32, bool) {
  // A NUL byte inside the input is not an end: refuse it rather than drop the rest.
  if (start < st->in_end) raise_syntax(st, start, kBadChar);
}

// Chooses what to report from the state the scan was in when the table gave an error.
void scan_error(State* st, const u8* start, const u8*, u32, bool) {
  u8 prev = st->prev_state;
  // An unclosed brace string is reported at its "{" and a point literal at its "(".
  if (st->entry_state == S_BRACE) raise_syntax(st, st->brace_start, T_STRING);
  if (st->entry_state == S_POINT) raise_syntax(st, st->point_start, T_POINT2D);
  // prev_state is the state just before the failing byte, and the table maps it to the type being
  // scanned.
  i32 type = g_tables.state_type[prev];
  if (type == T_DATATYPE) raise_syntax(st, start, kMalconstruct);  // an unclosed "#("
  // Inside a path the error is reported at the path's opener, as that path's kind.
  if (type == T_PATH && has_open_series(st)) {
    u32 kind = marker_type(innermost_marker(st));
    raise_syntax(st, innermost_opener(st), is_any_path(kind) ? i32(kind) : i32(T_PATH));
  }
  // A state with no type reports a bad character.
  raise_syntax(st, start, type ? type : kBadChar);
}

void scan_block_open(State* st, const u8* start, const u8*, u32, bool) {
  // pos moves past "[" before open_series, so a refused open still goes on after it.
  st->pos = start + 1;
  open_series(st, T_BLOCK, start);
}

void scan_block_close(State* st, const u8* start, const u8*, u32, bool) {
  st->pos = start + 1;
  close_series(st, T_BLOCK, start, 0);
}

// Digits, signs, ".", "#", space, tab and the listed letters are what a point coordinate may hold
// before its ",".
ZOT_INLINE bool is_point_char(u8 b) {
  switch (b) {
    case '\t': case ' ': case '#': case '+': case '-': case '.': case 'A': case 'E': case 'F':
    case 'I': case 'N': case 'a': case 'e': case 'f': case 'i': case 'n':
      return true;
    default:
      return b >= '0' && b <= '9';
  }
}

void scan_paren_open(State* st, const u8* start, const u8*, u32, bool) {
  st->pos = start + 1;
  // "(" then at least four number characters up to a "," opens a point literal.
  const u8* q = start + 1;
  while (q < st->in_end && is_point_char(*q)) ++q;
  // Example: "(1.25, 2)" has four point characters before "," and enters S_POINT, while "(1.5, 2)"
  // has three and opens a paren, which its comma then turns into a point. A run reaching the input
  // end also counts.
  if (q - (start + 1) >= 4 && (q == st->in_end || *q == ',')) {
    // The start, line count and entry state are saved; run uses them when the table ends the point
    // token.
    st->point_start = start;
    st->point_lines = st->lines_crossed;
    st->point_saved_entry = st->entry_state;
    st->entry_state = S_POINT;
    return;
  }
  open_series(st, T_PAREN, start);
}

void scan_paren_close(State* st, const u8* start, const u8*, u32, bool) {
  st->pos = start + 1;
  close_series(st, T_PAREN, start, 0);
}

// "{" at the token end (the token before it is brace-string text).
void scan_brace_open(State* st, const u8*, const u8* end, u32 flags, bool) {
  // The token that ends at "{" is the brace text before it, so pos moves past the brace.
  st->pos = end + 1;
  // A type of 0 keeps run from taking this piece as a finished value.
  st->token_type = 0;
  // The outermost "{" records where the string starts, its depth, flags and line, and fires
  // EV_OPEN without using the hook's answer.
  if (st->entry_state != S_BRACE) {
    st->brace_start = end;
    st->brace_depth = 1;
    st->brace_flags = flags;
    st->brace_lines = st->lines_crossed;
    st->brace_line = st->line;
    fire(st, EV_OPEN, T_STRING, end, end + 1, nullptr);
    st->entry_state = S_BRACE;
    return;
  }
  // A nested "{" only deepens the string and adds its flags.
  st->brace_depth++;
  st->brace_flags |= flags;
}

void scan_brace_close(State* st, const u8*, const u8* end, u32 flags, bool) {
  st->pos = end + 1;
  st->brace_flags |= flags;
  // Nested braces keep the string open: in "{a{b}c}" the depth goes 1, 2, 1 and reaches 0 at the
  // last "}".
  if (--st->brace_depth > 0) {
    st->token_type = 0;
    return;
  }
  st->entry_state = S_START;
  // A string whose "}" is on another line than its "{" gets F_MULTILINE.
  if (st->line != st->brace_line) st->brace_flags |= F_MULTILINE;
  st->token_type = T_STRING;
  // The line count before "{" is restored so the string's new-line bit follows its start.
  st->lines_crossed = st->brace_lines;
  const u8* s = st->brace_start;
  st->token_start = s;
  bool go = fire(st, EV_SCAN, T_STRING, s, end + 1, nullptr);
  // Outside load mode load_text only checks the characters and escapes, and the EV_SCAN answer is
  // not used.
  if (!st->load) {
    load_text(st, s + 1, end, st->brace_flags, true, T_STRING, T_STRING, false);
    return;
  }
  // A refused EV_SCAN makes no cell; a refused EV_LOAD drops the cell by resetting tail.
  if (!go) return;
  u32 tail0 = st->tail;
  load_text(st, s + 1, end, st->brace_flags, true, T_STRING, T_STRING, true);
  if (!fire(st, EV_LOAD, T_STRING, s, end + 1, g_cells + tail0)) st->tail = tail0;
}

// "#" at start, "[" at the end.
void scan_map_open(State* st, const u8* start, const u8* end, u32, bool) {
  // The token runs from "#" to "[", so pos moves past "[" and the marker's opener is the "#".
  st->pos = end + 1;
  open_series(st, T_MAP, start);
}

ZOT_INLINE u8 lower(u8 c) { return c >= 'A' && c <= 'Z' ? u8(c + 32) : c; }

// Lengths must match, then ASCII letters compare without case.
bool same_text(const u8* a, u32 n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (u32 i = 0; i < n; i++)
    if (lower(a[i]) != lower(u8(b[i]))) return false;
  return true;
}

// "#(" name ")": logic, none, unset or a datatype by name.
void scan_construct(State* st, const u8* start, const u8* end, u32, bool) {
  // The name lies between "#(" and ")": for "#(none)", s is start + 2 and end - 1 is the ")", so n
  // is 4.
  const u8* s = start + 2;
  u32 n = u32(end - 1 - s);
  Cell v;
  if (same_text(s, n, "true")) set_logic(&v, true);
  else if (same_text(s, n, "false")) set_logic(&v, false);
  else if (same_text(s, n, "none")) set_none(&v);
  else if (same_text(s, n, "unset")) set_unset(&v);
  else {
    u32 found = 0;
    // Type names are searched from 1 upward, skipping empty names; the first name that matches
    // gives the type.
    for (u32 t = 1; t < u32(kTypeTableSize) && !found; t++) {
      const char* name = datatype::type_name(t);
      if (*name && same_text(s, n, name)) found = t;
    }
    if (!found) raise_syntax(st, start, kMalconstruct);
    set_datatype(&v, found);
  }
  st->token_type = v.type();
  if (!st->load) return;
  u32 tail0 = st->tail;
  // copy_keeping_new_line keeps the new-line bit that alloc_slot gave the slot.
  Cell* c = copy_keeping_new_line(&v, alloc_slot(st));
  if (!fire(st, EV_LOAD, st->token_type, start, end, c)) st->tail = tail0;
}

// Comments build nothing; run fires EV_SCAN for them after this.
void scan_comment(State*, const u8*, const u8*, u32, bool) {}

// A comma only goes directly inside a paren or a point; anywhere else, with or without a series
// open, it raises a point error.
void scan_comma(State* st, const u8* start, const u8*, u32, bool) {
  st->pos = start + 1;
  if (has_open_series(st)) {
    Cell* m = innermost_marker(st);
    u32 kind = marker_type(m);
    if (kind == T_POINT2D) {
      // A later comma adds kCommaStep to the marker's second field, the value store_series reads
      // back through marker_commas.
      m->set_triple_second(m->triple_second() + i32(kCommaStep));
      return;
    }
    if (kind == T_PAREN) {
      // The first comma replaces the paren marker's second field, making its kind T_POINT2D, so
      // the ")" then builds a point.
      m->set_triple_second(i32(T_POINT2D + kCommaStep));
      return;
    }
  }
  raise_syntax(st, start, T_POINT2D);
}

// Decides the word type from the leading and trailing punctuation.
void scan_word(State* st, const u8* start, const u8*, u32, bool) {
  // token_end is used because split_unicode_spaces may have ended the token early.
  const u8* e = st->token_end;
  bool lead_colon = *start == ':';
  bool lead_quote = *start == '\'';
  // At least two bytes are needed, so a lone ":" is a get-word and not a set-word.
  bool trail_colon = e - start >= 2 && e[-1] == ':';
  i32 type = T_WORD;
  if (trail_colon) {
    // In a path, "b:" yields the element "b" and leaves the ":" for continue_path, which makes
    // "a/b:" a set-path.
    if (st->entry_state == S_PATH) {
      st->pos = st->token_end = e - 1;  // the path takes the ":" (a set-path)
      type = lead_quote ? T_LIT_WORD : lead_colon ? T_GET_WORD : T_WORD;
    } else if (lead_colon) {
      // ":a:" and "'a:" are refused.
      raise_syntax(st, start, T_WORD);
    } else if (lead_quote) {
      raise_syntax(st, start, T_LIT_WORD);
    } else {
      type = T_SET_WORD;
    }
  } else if (lead_colon) {
    type = T_GET_WORD;
  } else if (lead_quote) {
    type = T_LIT_WORD;
  }
  // scanner_type is what raise_syntax falls back on when the token type is not positive.
  st->token_type = st->scanner_type = type;
}

void scan_issue(State* st, const u8* start, const u8*, u32, bool) {
  // A "#" with nothing after it is refused.
  if (st->token_end - start < 2) raise_syntax(st, start, T_ISSUE);
  st->token_type = st->scanner_type = T_ISSUE;
}

// Only checks the quoted text; the quotes are stripped and no cell is made.
void check_string(State* st, const u8* start, const u8* end, u32 flags, bool) {
  load_text(st, start + 1, end - 1, flags, true, T_STRING, T_STRING, false);
}

// A word followed by "/": opens a path and loads the head word into it.
void scan_path_head(State* st, const u8* start, const u8* end, u32 flags, bool) {
  // The first byte picks the path kind: "'a/b" is a lit-path, ":a/b" a get-path, anything else a
  // plain path.
  u32 type = *start == '\'' ? T_LIT_PATH : *start == ':' ? T_GET_PATH : T_PATH;
  // A refused open leaves pos at the token end and loads nothing.
  if (!open_series(st, type, start)) {
    st->pos = end;
    return;
  }
  // The "'" or ":" prefix belongs to the path, so the head word starts after it.
  const u8* ws = type == T_PATH ? start : start + 1;
  // Zeroed so the head word cell gets no new-line bit; the marker already took it.
  st->lines_crossed = 0;
  if (st->load) {
    // The head word is loaded through the word loader with its end at the "/".
    TokenFn load = g_loaders[TK_WORD];
    if (!load) feature_missing();
    st->scanner_type = st->token_type = T_WORD;
    st->token_end = end;
    load(st, ws, end, flags, true);
  }
  // token_type 0 keeps run from counting the open path as a finished value or stopping on it.
  st->pos = end + 1;
  st->entry_state = S_PATH;
  st->token_type = 0;
}

// "%" signs, "{", text, "}" and as many "%": the token the table found may
// end at a shorter run of "%", then the real end lies further on.
struct RawExtent {
  const u8* body;
  const u8* body_end;
  const u8* after;
};

RawExtent raw_extent(State* st, const u8* start, const u8* end) {
  // n counts the leading "%" signs; the body begins after the "{" that follows them.
  u32 n = 0;
  const u8* p = start;
  while (p < end && *p == '%') ++p, ++n;
  RawExtent r{p + 1, nullptr, nullptr};
  // Closing run at the token's end: "}" then k "%".
  const u8* q = end;
  u32 k = 0;
  while (q > r.body && q[-1] == '%') --q, ++k;
  // The token already ends with "}" and at least n "%". Example: "%%{a}%%" gives n = 2 and k = 2,
  // body "a", and after at the token end. after is q + n, so with "%{a}%%" one "%" stays unread.
  if (k >= n && q > r.body && q[-1] == '}') {
    r.body_end = q - 1;
    r.after = q + n;
    return r;
  }
  // Otherwise the first "}" after q that is followed by n "%" ends the body; a "}" with fewer "%"
  // after it stays in the body.
  for (const u8* s = q; s < st->in_end; s++) {
    if (*s != '}') continue;
    // With fewer than n bytes left after this "}", no closer can follow, so the search stops and
    // raises.
    if (u32(st->in_end - (s + 1)) < n) break;
    u32 i = 0;
    while (i < n && s[1 + i] == '%') ++i;
    if (i == n) {
      r.body_end = s;
      r.after = s + 1 + n;
      return r;
    }
  }
  raise_syntax(st, start, T_STRING);
}

void scan_rawstring(State* st, const u8* start, const u8* end, u32, bool) {
  RawExtent r = raw_extent(st, start, end);
  // Only the extent is checked; pos and token_end move past the closing run.
  st->pos = st->token_end = r.after;
  st->token_type = T_STRING;
}

// ---------------------------------------------------------------------------
// Loaders that exist so far (the others stay null until their datatypes do).

void load_string(State* st, const u8* start, const u8* end, u32 flags, bool load) {
  // The quotes are stripped and "^" escapes are decoded.
  load_text(st, start + 1, end - 1, flags, true, T_STRING, T_STRING, load);
}

void load_tag(State* st, const u8* start, const u8* end, u32 flags, bool load) {
  load_text(st, start + 1, end - 1, flags, true, T_TAG, T_TAG, load);
}

void load_ref(State* st, const u8* start, const u8* end, u32 flags, bool load) {
  // Only the leading character is stripped, and "^" is taken as plain text.
  load_text(st, start + 1, end, flags, false, T_REF, T_REF, load);
}

void load_rawstring(State* st, const u8* start, const u8* end, u32, bool load) {
  RawExtent r = raw_extent(st, start, end);
  u32 flags = 0;
  // Flags are gathered again over the real body, since the table's token may have ended before it;
  // the class byte is masked off.
  for (const u8* p = r.body; p < r.body_end; p++) flags |= g_tables.class_word[*p];
  load_text(st, r.body, r.body_end, flags & ~0xFFu, false, T_STRING, T_STRING, load);
  st->pos = st->token_end = r.after;
}

// #"x": one character or escape.
void load_char(State* st, const u8* start, const u8* end, u32, bool load) {
  // p follows the opening quote of #"x" and e is the closing quote.
  const u8* p = start + 2;
  const u8* e = end - 1;
  i32 cp = -1;
  if (p < e) {
    if (*p == '^') {
      // decode_escape moves p past the escape.
      cp = decode_escape(p + 1, e, &p);
    } else {
      p = unicode::decode_utf8_char(p, e, cp);
    }
  }
  // Exactly one character must fill the quotes: #"" leaves cp at -1 and #"ab" leaves p short of e,
  // so both raise.
  if (cp < 0 || u32(cp) > unicode::kMaxCodePoint || p != e) raise_syntax(st, start, T_CHAR);
  if (!load) return;
  Cell* c = alloc_slot(st);
  const u32 nl = c->header & kCellNewLine;
  // set_char writes a new header, so the slot's new-line bit is put back.
  set_char(c, u32(cp))->header |= nl;
}

struct Init {
  // Runs at static initialization and fills both tables; classes not listed stay null.
  Init() {
    g_scanners[TK_EOF] = scan_eof;
    g_scanners[TK_ERROR] = scan_error;
    g_scanners[TK_BLOCK_OPEN] = scan_block_open;
    g_scanners[TK_BLOCK_CLOSE] = scan_block_close;
    g_scanners[TK_PAREN_OPEN] = scan_paren_open;
    g_scanners[TK_PAREN_CLOSE] = scan_paren_close;
    g_scanners[TK_BRACE_OPEN] = scan_brace_open;
    g_scanners[TK_BRACE_CLOSE] = scan_brace_close;
    g_scanners[TK_MAP_OPEN] = scan_map_open;
    g_scanners[TK_PATH_HEAD] = scan_path_head;
    g_scanners[TK_CONSTRUCT] = scan_construct;
    g_scanners[TK_COMMENT] = scan_comment;
    g_scanners[TK_COMMA] = scan_comma;
    g_scanners[TK_STRING] = check_string;
    g_scanners[TK_WORD] = scan_word;
    g_scanners[TK_ISSUE] = scan_issue;
    g_scanners[TK_RAWSTRING] = scan_rawstring;
    g_loaders[TK_STRING] = load_string;
    g_loaders[TK_CHAR] = load_char;
    g_loaders[TK_TAG] = load_tag;
    g_loaders[TK_RAWSTRING] = load_rawstring;
    g_loaders[TK_REF] = load_ref;
  }
};
const Init g_init_tables;

// ---------------------------------------------------------------------------
// The scan loop

// After an error that the hook refused: go on after the token, always
// forward, and leave a brace string, point or path that cannot go on.
void resume_after_error(State& st, const u8* start) {
  // The scan always moves at least one byte forward and never past the input end.
  if (st.pos <= start) st.pos = start + 1;
  if (st.pos > st.in_end) st.pos = st.in_end;
  // For an error token, the rest of the bad text up to whitespace or the input end is skipped too.
  if (st.token_class == TK_ERROR) {  // the rest of the bad token up to whitespace goes too
    while (st.pos < st.in_end) {
      u8 c = class_of(*st.pos);
      if (c == C_SPACE || c == C_LF || c == C_CONTROL || c == C_EOF) break;
      ++st.pos;
    }
  }
  // A brace string or point literal cut by the error is abandoned: a point restores its saved
  // entry state, a brace string goes back to S_START.
  if (st.entry_state == S_BRACE || st.entry_state == S_POINT) {
    st.entry_state = st.entry_state == S_POINT ? st.point_saved_entry : u8(S_START);
    st.brace_depth = 0;
  }
  // A path left open at the input end is closed here; otherwise the loop's end would report it as
  // a missing opener.
  if (st.entry_state == S_PATH && st.pos >= st.in_end && has_open_series(&st)) {
    u32 mi = st.series_head - 1;
    store_series(&st, mi, marker_type(g_cells + mi));
  }
}

// Drops the innermost marker, leaving its values in the enclosing series.
void drop_marker(State& st) {
  // The children are moved down over the marker, so they become values of the enclosing series.
  u32 mi = st.series_head - 1;
  u32 enclosing = marker_enclosing(g_cells + mi, mi);
  std::memmove(g_cells + mi, g_cells + mi + 1, std::size_t(st.tail - mi - 1) * sizeof(Cell));
  st.tail--;
  st.series_head = enclosing;
  set_entry_after_close(&st);
}

// With one set, or in prescan, the loop stops after the first complete top-level value; the result
// is the last positive token type.
i32 run(State& st, bool one) {
  const Tables& T = g_tables;
  i32 result = 0;
  i32 carried_lines = 0;  // line breaks before Unicode spaces skipped as whitespace
  for (;;) {
    // Find the token: one table lookup per byte.
    u32 flags = 0;
    // The table walk starts from entry_state, so a brace string, path or point goes on across
    // tokens.
    u8 state = st.entry_state;
    u8 prev = state;
    const u8* p = st.pos;
    const u8* start = p;
    const u8* const end = st.in_end;
    i32 line = st.line;
    i32 lines_before = carried_lines;
    carried_lines = 0;
    for (;;) {
      if (ZOT_UNLIKELY(p >= end)) {
        prev = state;
        // At the input end the state takes its C_EOF transition, which must be final.
        state = T.transition[state][C_EOF];
        break;
      }
      u32 cw = T.class_word[*p];
      u8 next = T.transition[state][u8(cw)];
      if (next >= kFinal) {
        prev = state;
        state = next;
        // When the byte that ended the token is its own closer, such as a string's closing quote,
        // it joins the token; otherwise p stays on it and it starts the next token.
        if (T.closer[state - kFinal] == u8(cw)) {  // the closing byte belongs to the token
          flags |= cw & ~0xFFu;
          ++p;
        }
        break;
      }
      flags |= cw & ~0xFFu;
      state = next;
      i32 lf = u8(cw) == C_LF;
      line += lf;
      // Falling back to S_START means the byte was whitespace: the token start moves past it, and
      // its line feeds count toward the new-line bit.
      if (state == S_START) {  // whitespace before the token
        start = p + 1;
        lines_before += lf;
      }
      ++p;
    }
    u8 tc = u8(state - kFinal);
    st.token_class = tc;
    st.pos = st.token_end = p;
    st.token_start = start;
    st.line = line;
    st.lines_crossed = lines_before;
    st.prev_state = prev;
    // Reset so a scanner_type left by the last token is not used for this one's errors.
    st.scanner_type = -1;
    st.token_type = T.state_type[state];
    u8 entry = st.entry_state;
    u32 tail0 = st.tail;

    try {
      // Inside a path, a word followed by "/" is one more element, not a new path.
      if (tc == TK_PATH_HEAD && entry == S_PATH) {  // "/" inside a path: just an element
        tc = TK_WORD;
        st.token_type = T_WORD;
      }
      // With F_HIGH set, the token is checked for Unicode spaces.
      if ((tc == TK_WORD || tc == TK_PATH_HEAD) && (flags & F_HIGH)) {
        // A token of only Unicode spaces is skipped as whitespace, keeping its line count for the
        // next token; inside a path it ends the path with an error.
        if (split_unicode_spaces(&st, start, p) == kOnlySpaces) {
          if (entry == S_PATH) raise_syntax(&st, innermost_opener(&st), T_PATH);
          carried_lines = lines_before;
          continue;
        }
        // A token cut short is a word, even if the table saw a path head.
        if (st.token_end != p) {
          tc = TK_WORD;
          st.token_type = T_WORD;
          p = st.token_end;
        }
      }
      st.token_class = tc;
      if (tc == TK_URL && entry == S_PATH)  // "a/b:c": a ":" inside a path
        raise_syntax(&st, innermost_opener(&st), i32(marker_type(innermost_marker(&st))));
      if (tc == TK_EOF) {
        scan_eof(&st, start, p, flags, st.load);
        break;
      }
      // The point token starts at the saved "(", with that line count and entry state.
      if (tc == TK_POINT) {
        start = st.point_start;
        st.token_start = start;
        st.lines_crossed = st.point_lines;
        st.entry_state = st.point_saved_entry;
      }
      // Without a type, the event carries the negated class plus one, which is never 0: TK_EOF at
      // 0 would give -1.
      i32 ev_type = st.token_type ? st.token_type : -(i32(tc) + 1);
      // Outside load mode, an error token the hook refuses is skipped without raising.
      if (tc == TK_ERROR && !st.load && !fire(&st, EV_ERROR, T_ERROR, start, p, nullptr)) {
        resume_after_error(st, start);
        continue;
      }
      // No prescan event fires inside a brace string or for error tokens.
      if (st.hook && entry != S_BRACE && tc != TK_ERROR &&
          !fire(&st, EV_PRESCAN, ev_type, start, p, nullptr)) {
        // Refused: the token is skipped, and so is a delimiter the table left unread.
        if (st.pos == p && ((tc >= TK_BLOCK_OPEN && tc <= TK_MAP_OPEN) || tc == TK_COMMA)) st.pos = p + 1;
        if (tc == TK_POINT) st.pos = p;
        continue;
      }
      // Structural tokens and raw strings are scanned here, with the load flag.
      if (tc <= TK_COMMA || tc == TK_RAWSTRING) {
        g_scanners[tc](&st, start, p, flags, st.load);
        if (tc == TK_COMMENT) fire(&st, EV_SCAN, -(i32(TK_COMMENT) + 1), start, p, nullptr);
      }
      // Value tokens are checked and loaded here, except in prescan.
      if (tc >= TK_STRING && !st.prescan) {
        // The raw string scanner has already run above, so it is not run twice.
        TokenFn scanner = tc == TK_RAWSTRING ? nullptr : g_scanners[tc];
        TokenFn loader = g_loaders[tc];
        bool go = true;
        bool wants_scan = st.hook && (st.hook->mask & EV_SCAN);
        // The checking pass runs when loading, when there is a scanner, or when the hook wants
        // EV_SCAN; a class with only a loader is checked by that loader with load false.
        if (st.load || scanner || wants_scan) {
          if (scanner) scanner(&st, start, p, flags, false);
          else if (loader && !st.load) loader(&st, start, st.token_end, flags, false);
          go = fire(&st, EV_SCAN, st.token_type ? st.token_type : ev_type, start, st.token_end, nullptr);
        }
        // A refused EV_SCAN skips loading; a refused EV_LOAD drops the cells the loader made.
        if (st.load && go) {
          if (!loader) feature_missing();
          loader(&st, start, st.token_end, flags, true);
          if (st.tail > tail0 && !fire(&st, EV_LOAD, st.token_type, start, st.token_end, g_cells + tail0))
            st.tail = tail0;
        }
      }
      // A path goes on after each element until a delimiter ends it.
      if (st.entry_state == S_PATH && tc != TK_PATH_HEAD) continue_path(&st);
      // Only positive types count as values, so openers, path heads and brace pieces leave result
      // alone.
      if (st.token_type > 0) result = st.token_type;
      st.last_type = st.token_type;
    } catch (const Stop& stop) {
      // Stops of other scans, and ones that cannot resume, go on to scan.
      if (stop.st != &st || !stop.resume) throw;
      // The hook refused the error: drop what the token made and go on after it.
      if (st.tail > tail0) st.tail = tail0;
      resume_after_error(st, start);
      continue;
    }
    // A value is complete when its type is positive, the state is back at S_START, nothing is
    // open, and the token is not a path head.
    if ((one || st.prescan) && st.token_type > 0 && st.entry_state == S_START &&
        !has_open_series(&st) && tc != TK_PATH_HEAD)
      break;
  }
  // Each series still open raises a missing-opener error; when the hook refuses, its marker is
  // dropped and its values stay in the enclosing series.
  while (has_open_series(&st)) {
    st.open_type = i32(marker_type(innermost_marker(&st)));
    try {
      raise_syntax(&st, nullptr, kMissingOpener);
    } catch (const Stop& stop) {
      if (stop.st != &st || !stop.resume) throw;
      drop_marker(st);
    }
  }
  return result;
}

// Unlinks the state on every way out of a scan.
struct Link {
  State* st;
  // Puts the State at the end of the chain: parent points back, and the old innermost's next
  // points to it.
  explicit Link(State* s) : st(s) {
    s->parent = g_innermost;
    if (g_innermost) g_innermost->next = s;
    else g_states = s;
    g_innermost = s;
  }
  // Runs on return and on a throw, so the chain never keeps a finished scan.
  ~Link() {
    g_innermost = st->parent;
    if (g_innermost) g_innermost->next = nullptr;
    else g_states = nullptr;
  }
};

}  // namespace

// ---------------------------------------------------------------------------

Cell* cell_at(u32 index) { return g_cells + index; }
u32 cell_capacity() { return g_capacity; }

void init() {
  build_tables();
  // The cell stack is allocated only on the first call.
  if (!g_cells) grow_cells();
  collector::add_root_callback(mark_active_scans);
}

// The new cell is unset and carries the new-line bit when line breaks came before the token.
// Growth may move g_cells, so older pointers into it go stale.
Cell* alloc_slot(State* st) {
  if (st->tail >= g_capacity) grow_cells();
  Cell* c = g_cells + st->tail++;
  make_cell(c, u32(T_UNSET) | (st->lines_crossed > 0 ? kCellNewLine : 0u), 0, 0, 0);
  return c;
}

// Never returns: it throws Stop or raises the runtime error.
void raise_syntax(State* st, const u8* start, i32 kind) {
  // Outside load mode the token is marked T_ERROR and the scan ends without a message.
  if (!st->load) {
    st->token_type = T_ERROR;
    throw Stop{st, false};
  }
  // The start falls back to the innermost opener, then the token start, then pos.
  if (!start) start = innermost_opener(st);
  if (!start) start = st->token_start ? st->token_start : st->pos;
  if (st->hook) {
    // A kind of 1 or more is itself the type; otherwise the open, token or scanner type is used,
    // then T_ERROR.
    i32 type = kind >= 1 ? kind
               : st->open_type ? st->open_type
               : st->token_type > 0 ? st->token_type
               : st->scanner_type > 0 ? st->scanner_type
               : i32(T_ERROR);
    // A refused error gives a Stop that run can resume from.
    if (!fire(st, EV_ERROR, type, start, st->token_end, nullptr)) throw Stop{st, true};
  }
  if (is_any_path(u32(st->open_type))) kind = kBadChar;
  // The delimiter of a "missing" error, from what is open and what was met.
  u32 current = kind == kMissingOpener ? u32('_') : start < st->in_end ? *start : 0u;
  u32 open = u32(st->open_type) & 0xFFFFu;
  u32 delimiter = 0;
  if (open == T_BLOCK || open == T_MAP) delimiter = current == ']' ? '[' : ']';
  else if (open == T_PAREN || open == T_POINT2D || open == T_POINT3D) delimiter = current == ')' ? '(' : ')';
  // Close everything this scan had open.
  st->tail = st->head;
  st->series_head = st->head;
  st->entry_state = S_START;

  // The line and error texts are pushed on the data stack as the error's arguments.
  Cell* line_text = push_line_text(st->line);
  Cell* error_text = push_error_text(st, start);
  Cell extra;
  if (kind == kBadChar) raise_error(Err::SyntaxBadChar, line_text, error_text);
  if (kind == kMalconstruct) raise_error(Err::SyntaxMalconstruct, line_text, error_text);
  if (kind == kMissingHere || kind == kMissingOpener) {
    set_char(&extra, delimiter);
    raise_error(Err::SyntaxMissing, line_text, &extra, error_text);
  }
  // Any other kind is a datatype, reported as an invalid value of that type.
  set_datatype(&extra, u32(kind));
  raise_error(Err::SyntaxInvalid, line_text, &extra, error_text);
}

// p follows the "^"; returns the code point or -1, and *next is set past the escape.
i32 decode_escape(const u8* p, const u8* end, const u8** next) {
  *next = p;
  if (p >= end) return -1;
  u8 c = *p;
  if (c == '(') {
    const u8* q = p + 1;
    const u8* close = q;
    while (close < end && close - q <= 6 && *close != ')') ++close;
    if (close >= end || *close != ')') return -1;
    *next = close + 1;
    u32 n = u32(close - q);
    if (n == 0) return -1;
    static const struct {
      const char* name;
      i32 code;
    } kNames[] = {{"null", 0}, {"back", 8}, {"tab", 9}, {"line", 10}, {"page", 12}, {"esc", 27}, {"del", 127}};
    // Names compare without case, so "^(TAB)" is also 9.
    for (const auto& nm : kNames)
      if (same_text(q, n, nm.name)) return nm.code;
    // Anything that is not a name allows at most six hex digits.
    if (n > 6) return -1;
    u32 v = 0;
    for (const u8* h = q; h < close; h++) {
      u8 d = *h;
      u32 dv;
      if (d >= '0' && d <= '9') dv = d - '0';
      else if (d >= 'a' && d <= 'f') dv = d - 'a' + 10u;
      else if (d >= 'A' && d <= 'F') dv = d - 'A' + 10u;
      else return -1;
      v = v * 16 + dv;
    }
    return v > unicode::kMaxCodePoint ? -1 : i32(v);
  }
  *next = p + 1;
  switch (c) {
    case '"': return '"';
    case '-': return '\t';
    case '/': return '\n';
    case '@': return 0;
    case '^': return '^';
    case '{': return '{';
    case '}': return '}';
    case '~': return 127;
    default: break;
  }
  // Letters are control codes: "^a" and "^A" are both 1, and "^[" is 27.
  if (c >= 'a' && c <= 'z') return c - 96;
  if (c >= 'A' && c <= '_') return c - 64;
  // Any other ASCII byte stands for itself, so "^1" is "1".
  if (c < 0x80) return c;
  i32 cp;
  *next = unicode::decode_utf8_char(p, end, cp);
  return cp;
}

// The listed code points and U+2000 through U+200A are taken as spaces.
bool is_unicode_space(u32 cp) {
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x180E: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0x200B:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The flags are not read. Characters are decoded twice, first to check and measure them and then
// to append them.
void load_text(State* st, const u8* start, const u8* end, u32, bool escapes, u8 type, i32 error_type,
               bool load) {
  // First pass: every character and escape must decode; find the widest one.
  u32 count = 0;
  u32 widest = 0;
  // Errors are reported at the token start when there is one.
  const u8* err_at = st->token_start ? st->token_start : start;
  for (const u8* p = start; p < end; count++) {
    i32 cp;
    if (*p == '^' && escapes) cp = decode_escape(p + 1, end, &p);
    else if (*p < 0x80) cp = *p++;
    else p = unicode::decode_utf8_char(p, end, cp);
    if (cp < 0) raise_syntax(st, err_at, error_type);
    if (u32(cp) > widest) widest = u32(cp);
  }
  if (!load) return;
  Cell* c = alloc_slot(st);
  string::make_at_unit(c, count, string::unit_for_char(widest));
  // The type is set after make_at_unit, so the same string can become a tag or a ref.
  set_type(c, type);
  st->token_type = type;
  // One byte per character (no escape, nothing wide): the bytes are the
  // characters. Most texts are so, the natives' specs read at start-up too.
  if (count == u32(end - start) && widest < 0x80) {
    string::append_c_text_n(c, reinterpret_cast<const char*>(start), count);
    return;
  }
  mem::Series* b = string::buffer_of(c);
  for (const u8* p = start; p < end;) {
    i32 cp;
    if (*p == '^' && escapes) cp = decode_escape(p + 1, end, &p);
    else if (*p < 0x80) cp = *p++;
    else p = unicode::decode_utf8_char(p, end, cp);
    b = string::append_char(b, u32(cp));
  }
}

// Scans length bytes of text; returns the last value type, or T_ERROR when the scan ended on an
// error.
i32 scan(Cell* dest, const u8* text, u32 length, const Options& opt, u32* consumed) {
  init();
  State st;
  Link link(&st);
  // A nested scan starts above its parent's cells, so the two never overlap.
  st.head = st.parent ? st.parent->tail : 0;
  st.series_head = st.tail = st.head;
  st.in_start = st.pos = st.token_end = text;
  st.in_end = text + length;
  st.hook = opt.hook;
  // Loading needs both load and wrap; prescan is only for a non-load scan, so load with wrap unset
  // checks the whole input without building cells.
  st.load = opt.load && opt.wrap;
  st.prescan = !opt.load;
  i32 result;
  try {
    result = run(st, opt.one);
  } catch (const Stop& stop) {
    // An error in this scan sets dest to none, still reports how far it got, and returns T_ERROR.
    if (stop.st != &st) throw;
    if (dest) set_none(dest);
    if (consumed) *consumed = u32(st.pos - text);
    return T_ERROR;
  }
  if (consumed) *consumed = u32(st.pos - text);
  // The loaded cells are appended to into, or the first is given alone with one and without
  // keep_block, or all are wrapped in a new block.
  if (st.load && (dest || opt.into)) {
    u32 count = st.tail - st.head;
    if (opt.into) {
      for (u32 i = 0; i < count; i++) {
        Cell* slot = mem::alloc_tail_cell(opt.into->series_node());  // may collect: the cells stay marked
        *slot = g_cells[st.head + i];
      }
    } else if (opt.one && !opt.keep_block && count >= 1) {
      *dest = g_cells[st.head];
    } else {
      mem::Node n = mem::alloc_cells(count ? count : 1);
      mem::Series* s = mem::series_of(n);
      if (count) std::memcpy(s->head_ptr(), g_cells + st.head, std::size_t(count) * sizeof(Cell));
      s->tail = s->head + count * u32(sizeof(Cell));
      set_series(dest, T_BLOCK, n);
    }
  }
  // The cells are released by resetting tail; Link unlinks the state as the function returns.
  st.tail = st.head;
  return result;
}

// Marks every cell each running scan holds, markers included.
void mark_states(void (*mark)(Cell* cell)) {
  for (State* s = g_states; s; s = s->next)
    for (u32 i = s->head; i < s->tail; i++) mark(g_cells + i);
}

}  // namespace zot::lexer
