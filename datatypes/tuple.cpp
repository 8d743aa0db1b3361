/*
 * Implements the tuple datatype: between kMinBytes and kMaxBytes bytes packed little-endian into a
 * cell's words w1..w3, with the count in the header at kCountShift. Conversions from blocks,
 * binaries, issues or loaded strings are built in the file-wide g_made cell and returned from
 * there. Arithmetic reads the two operands at stack::g_base and writes the result over the first.
 * register_type installs the slot functions into the datatype table.
 */
#include "datatypes/tuple.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/registry.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/services.h"
#include "runtime/symbol.h"

namespace zot::tuple {

// Byte i sits at bits (i & 3) * 8 of word i / 4, and make_at copies bytes straight into the words,
// so the two layouts agree only on little-endian hosts.
static_assert(std::endian::native == std::endian::little, "tuple bytes are laid out little-endian");

namespace {

// Conversions build their result here and return its address, so each conversion overwrites the
// one before it.
Cell g_made;

ZOT_NORETURN void bad_to_arg(const Cell* spec) { raise_with_type(Err::ScriptBadToArg, T_TUPLE, spec); }

// Saturates rather than wraps: -5 gives 0 and 300 gives 255.
ZOT_INLINE u8 clamp_byte(i64 v) { return u8(v < 0 ? 0 : v > 255 ? 255 : v); }

// Accepts either case and returns -1 for any other byte, which the callers raise on.
int hex_digit(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The issue's name as a colour: 3 digits (each d x 17), 6 or 8 digits (two a byte).
Cell* from_issue(const Cell* issue) {
  const u32 sym = issue->word_symbol();
  const u8* name = reinterpret_cast<const u8*>(symbol::name_text(sym));
  const u32 len = symbol::name_length(sym);
  u8 bytes[4];
  int count;
  // "F80" gives 15*17=255, 8*17=136 and 0, that is 255.136.0.
  if (len == 3) {
    count = 3;
    for (int i = 0; i < 3; i++) {
      int d = hex_digit(name[i]);
      if (d < 0) raise_error(Err::ScriptInvalidData, issue);
      bytes[i] = u8(d * 17);
    }
  } else if (len == 6 || len == 8) {
    // Eight digits make four bytes, so "FF000080" gives 255.0.0.128.
    count = int(len / 2);
    for (int i = 0; i < count; i++) {
      int hi = hex_digit(name[2 * i]), lo = hex_digit(name[2 * i + 1]);
      if (hi < 0 || lo < 0) raise_error(Err::ScriptInvalidData, issue);
      bytes[i] = u8(hi * 16 + lo);
    }
  } else {
    raise_error(Err::ScriptInvalidData, issue);
  }
  return make_at(&g_made, bytes, count);
}

// A negative index counts as 0. At most kMaxBytes bytes are taken from the index, and a shorter
// result is zero-padded up to kMinBytes, so a binary at its tail gives kMinBytes zeros.
Cell* from_binary(const Cell* bin) {
  const mem::Series* s = series::buffer_of(bin);
  i64 index = std::max(series::index_of(bin), 0);
  i64 avail = i64(s->bytes_used()) - index;
  int n = int(std::clamp<i64>(avail, 0, kMaxBytes));
  u8 bytes[kMaxBytes] = {};
  if (n > 0) std::memcpy(bytes, s->head_ptr() + index, std::size_t(n));
  return make_at(&g_made, bytes, std::max(n, kMinBytes));
}

// Integers and chars are used as they are, while floats are truncated first: [1 2.9 3] gives
// 1.2.3. Any other element type, or a block longer than kMaxBytes, raises.
Cell* from_block(const Cell* spec) {
  const i32 n = block::length_at(spec);
  if (n > kMaxBytes) bad_to_arg(spec);
  const Cell* v = series::buffer_of(spec)->cells() + series::index_of(spec);
  u8 bytes[kMaxBytes] = {};
  for (i32 i = 0; i < n; i++) {
    double d;
    switch (v[i].type()) {
      case T_INTEGER:
      case T_CHAR:
        d = double(v[i].int_value());
        break;
      case T_FLOAT:
        d = std::trunc(v[i].float_value());
        break;
      default:
        bad_to_arg(spec);
    }
    // The test is negated so that NaN fails it too. -0.5 truncates to -0.0, which passes and
    // becomes 0.
    if (!(d >= 0.0 && d <= 255.0)) bad_to_arg(spec);
    bytes[i] = u8(d);
  }
  return make_at(&g_made, bytes, std::max(int(n), kMinBytes));
}

// Puts the tuple operand first, so that math_op can always treat g_base[0] as the tuple.
void swap_operands() {
  Cell t = stack::g_base[0];
  stack::g_base[0] = stack::g_base[1];
  stack::g_base[1] = t;
}

void math(int op) { math_op(op); }

ZOT_NORETURN void bad_refinement(words::RefinementId which, const Cell* arg) {
  Cell r = scalar::refinement_arg(which);
  raise_error(Err::ScriptInvalidRefineArg, &r, arg);
}

}  // namespace

// Bytes 0-3 are in w1, 4-7 in w2 and the rest in w3. For example, i=5 is bits 8..15 of w2.
void set_byte_at(Cell* c, int i, u8 b) {
  ZOT_ASSERT(c->is(T_TUPLE));
  u32& w = i < 4 ? c->w1 : i < 8 ? c->w2 : c->w3;
  const u32 shift = u32(i & 3) * 8;
  w = (w & ~(0xFFu << shift)) | (u32(b) << shift);
}

// Replaces the count field and also clears header bits 29..31. The bytes are left as they are.
void set_count(Cell* c, int count) {
  c->header = (c->header & ~kCountMask & ~(7u << 29)) | (u32(count) << kCountShift);
}

// Rebuilds the whole cell, so the header carries only the type and the count. Bytes past count are
// zero in the words, and random's seeding reads those as well.
Cell* make_at(Cell* c, const u8* bytes, int count) {
  u32 w[3] = {0, 0, 0};
  std::memcpy(w, bytes, std::size_t(count));
  return make_cell(c, T_TUPLE | (u32(count) << kCountShift), w[0], w[1], w[2]);
}

Cell* push(int count, u32 w1, u32 w2, u32 w3) {
  return make_cell(stack::reserve_slot(), T_TUPLE | (u32(count) << kCountShift), w1, w2, w3);
}

// Each int keeps only its low byte, with no clamping, so 300 becomes 44. The count is limited to
// 0..kMaxBytes and padded up to kMinBytes.
Cell* push_from_ints(int count, const i32* ints) {
  u8 bytes[kMaxBytes] = {};
  count = std::clamp(count, 0, kMaxBytes);
  for (int i = 0; i < count; i++) bytes[i] = u8(ints[i]);
  return make_at(stack::reserve_slot(), bytes, std::max(count, kMinBytes));
}

// An alpha of -1 gives a 3-byte tuple, and a's byte is then not copied.
Cell* make_rgba_at(Cell* c, i32 r, i32 g, i32 b, i32 a) {
  const u8 bytes[4] = {u8(r), u8(g), u8(b), u8(a)};
  return make_at(c, bytes, a == -1 ? 3 : 4);
}

bool zero_q(const Cell* c) {
  for (int i = 0; i < count_of(c); i++)
    if (byte_at(c, i)) return false;
  return true;
}

// A non-tuple first operand is swapped to second place. Subtract and divide raise instead, because
// for them the order matters.
void math_op(int op) {
  if (!stack::g_base[0].is(T_TUPLE)) {
    if (op == integer::kOpSubtract) scalar::raise_not_related(words::subtract, stack::g_base[0].type());
    if (op == integer::kOpDivide) scalar::raise_not_related(words::divide, stack::g_base[0].type());
    swap_operands();
  }
  Cell* a = stack::g_base;
  const Cell* b = stack::g_base + 1;
  const int c1 = count_of(a);
  switch (b->type()) {
    // Each byte is combined with f, truncated and clamped, with NaN giving 0. For example,
    // 100.200.50 * 1.5 gives 150.255.75.
    case T_FLOAT:
    case T_PERCENT: {
      const double f = b->float_value();
      u8 out[kMaxBytes];
      for (int i = 0; i < c1; i++) {
        const double r = std::trunc(float_::do_math_op(double(byte_at(a, i)), f, op));
        out[i] = std::isnan(r) ? 0 : r <= 0.0 ? 0 : r >= 255.0 ? 255 : u8(r);
      }
      make_at(a, out, c1);
      return;
    }
    case T_INTEGER:
    case T_TUPLE:
      break;
    default:
      raise_with_type(Err::ScriptInvalidType, b->type());
  }
  const bool whole = b->is(T_INTEGER);
  const int c2 = whole ? 0 : count_of(b);
  const int count = std::max(c1, c2);
  u8 out[kMaxBytes];
  for (int i = 0; i < count; i++) {
    const i32 x = i < c1 ? byte_at(a, i) : 0;
    const i32 y = whole ? b->int_value() : i < c2 ? byte_at(b, i) : 0;
    Cell over;
    set_unset(&over);
    // An overflow is reported in over as a float and turned into 255 or 0 by its sign. Divide
    // passes no cell, so its result comes back directly.
    i64 r = integer::do_math_op(x, y, op, op == integer::kOpDivide ? nullptr : &over);
    if (over.is(T_FLOAT)) r = over.float_value() > 0.0 ? 255 : 0;
    out[i] = clamp_byte(r);
  }
  // Made whole: the result keeps none of the operand's flags (its line break).
  make_at(a, out, count);
}

// ---- slot functions

Cell* to(Cell*, Cell* spec, int) {
  // A tuple spec is returned as it is. Any string is loaded and accepted only when it yields a
  // single tuple, which is copied into g_made.
  const TypeId t = spec->type();
  switch (t) {
    case T_TUPLE:
      return spec;
    case T_BLOCK:
    case T_PAREN:
    case T_HASH:
      return from_block(spec);
    case T_BINARY:
      return from_binary(spec);
    case T_ISSUE:
      return from_issue(spec);
    default:
      if (is_any_string(t)) {
        Cell loaded;
        if (scalar::load_single(spec, &loaded) && loaded.is(T_TUPLE)) {
          g_made = loaded;
          return &g_made;
        }
      }
      bad_to_arg(spec);
  }
}

Cell* make(Cell* proto, Cell* spec, int type) { return to(proto, spec, type); }

// Writes the bytes in decimal, joined by dots, so buf allows up to four characters a byte. For
// 1.22.255 it appends eight characters and returns part - 8.
i32 form(const Cell* value, Cell* out, const Cell*, i32 part) {
  char buf[kMaxBytes * 4];
  int n = 0;
  for (int i = 0; i < count_of(value); i++) {
    if (i) buf[n++] = '.';
    int len;
    const char* t = integer::form_signed(byte_at(value, i), &len);
    std::memcpy(buf + n, t, std::size_t(len));
    n += len;
  }
  string::append_c_text_n(out, buf, std::size_t(n));
  return part - n;
}

// The limit lands in form's unused third parameter.
i32 mold(const Cell* value, Cell* out, const actions::MoldOptions& o, i32 part) {
  return form(value, out, o.limit, part);
}

Cell* pick(Cell* value, i32 index, Cell* index_cell) {
  // An integer index_cell overrides index. The position is 1-based, and anything outside 1..count
  // raises.
  const i32 i = index_cell && index_cell->is(T_INTEGER) ? index_cell->int_value() : index;
  if (i < 1 || i > count_of(value)) scalar::raise_out_of_range(index, index_cell);
  return integer::push(byte_at(value, i - 1));
}

// With no value this is a read through pick. An integer is clamped before storing, so 300 stores
// 255. None zeroes the bytes from i onward and cuts the count to i - 1, but never below kMinBytes.
Cell* eval_path(Cell* parent, Cell* element, Cell* value, const actions::PathOptions&) {
  if (!element->is(T_INTEGER)) raise_with_type(Err::ScriptInvalidType, element->type());
  const i32 i = element->int_value();
  if (!value) return pick(parent, i, element);
  if (!value->is(T_INTEGER) && !value->is(T_NONE)) raise_with_type(Err::ScriptInvalidType, value->type());
  const int count = count_of(parent);
  if (i < 1 || i > count) scalar::raise_out_of_range(i, element);
  // field_changed needs the value from before the change.
  const Cell old = *parent;
  if (value->is(T_INTEGER)) {
    set_byte_at(parent, i - 1, clamp_byte(value->int_value()));
  } else {
    for (int k = i - 1; k < count; k++) set_byte_at(parent, k, 0);
    const int cut = std::max(i - 1, kMinBytes);
    if (cut != count) set_count(parent, cut);
  }
  scalar::field_changed(&old, parent, value, i);
  return value;
}

// Compares byte by byte, with the shorter tuple padded with zeros, so 1.2.0 equals 1.2. A
// non-tuple is reported as not comparable.
i32 compare(const Cell* a, const Cell* b, i32) {
  if (!b->is(T_TUPLE)) return actions::kNotComparable;
  const int ca = count_of(a), cb = count_of(b);
  for (int i = 0; i < std::max(ca, cb); i++) {
    const int x = i < ca ? byte_at(a, i) : 0;
    const int y = i < cb ? byte_at(b, i) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

void add() { math(integer::kOpAdd); }
void subtract() { math(integer::kOpSubtract); }
void multiply() { math(integer::kOpMultiply); }
void divide() { math(integer::kOpDivide); }
void remainder() { math(integer::kOpRemainder); }
void or_() { math(integer::kOpOr); }
void and_() { math(integer::kOpAnd); }
void xor_() { math(integer::kOpXor); }

// For example, 0.100.255 gives 255.155.0.
Cell* complement(Cell* value) {
  const int count = count_of(value);
  u8 out[kMaxBytes];
  for (int i = 0; i < count; i++) out[i] = u8(255 - byte_at(value, i));
  return make_at(value, out, count);
}

i32 length_q(const Cell* value) { return count_of(value); }

// part limits the reversal to the first n bytes. skip reverses whole records of k bytes, so
// 1.2.3.4.5.6 with skip 2 gives 5.6.3.4.1.2. k equal to n is one record and changes nothing, and a
// k that does not divide n raises.
void reverse(Cell* value, Cell* part, Cell* skip) {
  const int count = count_of(value);
  int n = count;
  if (part) {
    if (!part->is(T_INTEGER)) bad_refinement(words::ref_part, part);
    if (part->int_value() < 0) scalar::raise_out_of_range(part->int_value(), part);
    n = std::min(part->int_value(), count);
  }
  int s = 1;
  if (skip) {
    if (!skip->is(T_INTEGER)) bad_refinement(words::ref_skip, skip);
    const i32 k = skip->int_value();
    // Records never reach past the bytes the range holds.
    if (k == n) return;
    if (k <= 0) scalar::raise_out_of_range(k, skip);
    if (k > n || n % k != 0) bad_refinement(words::ref_skip, skip);
    s = k;
  }
  u8 bytes[kMaxBytes];
  for (int i = 0; i < n; i++) bytes[i] = byte_at(value, i);
  const int records = n / s;
  for (int r = 0; r < records; r++)
    for (int j = 0; j < s; j++) set_byte_at(value, r * s + j, bytes[(records - 1 - r) * s + j]);
}

// Seeding XORs all kMaxBytes bytes into one u32 by position mod 4. Otherwise each byte b is
// replaced by random_range(b + 1) - 1, and the count is kept.
void random(Cell* value, bool seed, bool secure, bool) {
  if (seed) {
    // The seed folds the three words of bytes together.
    u32 folded = 0;
    for (int i = 0; i < kMaxBytes; i++) folded ^= u32(byte_at(value, i)) << ((i & 3) * 8);
    return random_seed_value(value, folded);
  }
  const int count = count_of(value);
  u8 out[kMaxBytes];
  for (int i = 0; i < count; i++) out[i] = u8(random_range(byte_at(value, i) + 1, secure) - 1);
  make_at(value, out, count);
}

// Any action not set here stays unset in the slot table given to the datatype registry.
void register_type() {
  using namespace actions;
  actions::SlotTable slots;
  slots.set<kMake>(&make);
  slots.set<kRandom>(&random);
  slots.set<kTo>(&to);
  slots.set<kForm>(&form);
  slots.set<kMold>(&mold);
  slots.set<kEvalPath>(&eval_path);
  slots.set<kCompare>(&compare);
  slots.set<kAdd>(&add);
  slots.set<kDivide>(&divide);
  slots.set<kMultiply>(&multiply);
  slots.set<kRemainder>(&remainder);
  slots.set<kSubtract>(&subtract);
  slots.set<kAnd>(&and_);
  slots.set<kComplement>(&complement);
  slots.set<kOr>(&or_);
  slots.set<kXor>(&xor_);
  slots.set<kLengthQ>(&length_q);
  slots.set<kPick>(&pick);
  slots.set<kReverse>(&reverse);
  datatype::register_type(T_TUPLE, 0, "tuple!", slots);
}

}  // namespace zot::tuple
