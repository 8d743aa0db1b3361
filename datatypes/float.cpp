/*
 * Gives float! its actions, and shares the formatting, comparison, rounding and math code with
 * percent! and time!, which also hold a double. The arithmetic actions read their operands from
 * stack::g_base and g_base + 1 and write the result over the first, choosing its type from the two
 * operand types. form_float returns text in the static g_text buffer and make returns the static
 * g_made cell, so each result holds only until the next call of the same function. Equality goes
 * through near_equal, which accepts a small absolute gap or a gap of a few representable doubles,
 * while strict and same comparisons test exactly.
 */
#include "datatypes/float.h"

#include "datatypes/money.h"
#include "datatypes/scalar.h"
#include "runtime/scan_numbers.h"

#include <cmath>
#include <limits>

#include "datatypes/integer.h"
#include "datatypes/registry.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/dtoa.h"
#include "runtime/errors.h"
#include "runtime/helpers.h"
#include "runtime/memory.h"
#include "runtime/services.h"

namespace zot::float_ {

// When set, values within kEpsilon of zero form as zero, and noisy full-precision digits are
// formed again with the retry count.
bool g_pretty = true;

namespace {

// Text of form_float.
char g_text[32];

// The result of make and to, overwritten by each call.
Cell g_made;



ZOT_INLINE bool is_float_kind(TypeId t) { return t == T_FLOAT || t == T_PERCENT || t == T_TIME; }

// A cell's number as a double (integer! and char! converted).
ZOT_INLINE double number_of(const Cell* c) {
  // Other types are read as a double with no check, so callers must have ruled them out.
  return c->is(T_INTEGER) || c->is(T_CHAR) ? double(c->int_value()) : c->float_value();
}

// Writes d with `precision` significant digits laid out the way
// "%.<precision>g" does, its exponent already tidy: no "+", no leading zeros
// ("1e20", "1.5e-7"). Returns the length.
int general_format(double d, int precision, char* out) {
  // Rounded once, from the exact value, as "%.<n>g" rounds (ties to even).
  dtoa::Digits dg;
  // dtoa gives the rounded digits and decpt (the position of the decimal point); the rest only
  // lays them out.
  dtoa::float_to_digits(d, precision, &dg);
  char* p = out;
  if (dg.negative) *p++ = '-';
  if (dg.decpt == dtoa::kDecptZero || dg.count == 0) {
    *p++ = '0';
    *p = 0;
    return int(p - out);
  }
  const int x = dg.decpt - 1;  // decimal exponent of the first digit
  // The fixed layout is chosen as %g chooses it: digits "15" with decpt -2 (x = -3) give "0.0015",
  // with decpt -6 (x = -7) give "1.5e-7".
  if (x >= -4 && x < precision) {
    if (dg.decpt <= 0) {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -dg.decpt; i++) *p++ = '0';
      for (int i = 0; i < dg.count; i++) *p++ = dg.digits[i];
    } else {
      // The loop runs to the longer of digits and decpt: digits "1", decpt 3 gives "100" with no
      // point; digits "125", decpt 1 gives "1.25".
      for (int i = 0; i < dg.count || i < dg.decpt; i++) {
        if (i == dg.decpt) *p++ = '.';
        *p++ = i < dg.count ? dg.digits[i] : '0';
      }
    }
  } else {
    *p++ = dg.digits[0];
    if (dg.count > 1) {
      *p++ = '.';
      for (int i = 1; i < dg.count; i++) *p++ = dg.digits[i];
    }
    *p++ = 'e';
    int e = x;
    if (e < 0) {
      *p++ = '-';
      e = -e;
    }
    char digits[8];
    int n = 0;
    // Exponent digits come out lowest first and are written back in reverse.
    do {
      digits[n++] = char('0' + e % 10);
      e /= 10;
    } while (e);
    while (n) *p++ = digits[--n];
  }
  *p = 0;
  return int(p - out);
}

// retry is the significant-digit count used when the primary text is noisy.
struct KindFormat {
  int primary;  // significant digits ("%.<n>g"); 0 = the seconds layout
  int retry;
};
// Indexed by the kind argument of form_float.
constexpr KindFormat kKinds[] = {{7, 5}, {16, 14}, {7, 14}, {13, 14}, {0, 5}, {7, 5}};

int primary_text(double d, int kind, char* out) {
  if (kKinds[kind].primary) return general_format(d, kKinds[kind].primary, out);
  int len;
  const char* t = dtoa::float_to_text(d, 6, false, &len);
  std::memcpy(out, t, std::size_t(len) + 1);
  return len;
}

// Noise at the end of the full-precision digits: a form that ends in "01" or
// "99" at 16 or more significant places is written again with fewer digits.
bool noisy(const char* t, int len) {
  // Without an exponent the whole text must pass 16 characters, or 17 when it starts with "0":
  // "0.1000000000000001" (18) is checked and ends in "01", so it is noisy.
  const char* e = static_cast<const char*>(std::memchr(t, 'e', std::size_t(len)));
  const char* last;
  if (!e) {
    int first = t[0] == '-' ? 1 : 0;
    if (len <= (t[first] == '0' ? 17 : 16)) return false;
    last = t + len;
  } else {
    if (e - t <= 16) return false;
    last = e;
  }
  return (last[-2] == '0' && last[-1] == '1') || (last[-2] == '9' && last[-1] == '9');
}

// Maps a double's pattern to an unsigned key that orders like the values.
ZOT_INLINE u64 ordered_key(double d) {
  u64 b = bits_of(d);
  // Negative patterns become 2^63 minus their magnitude and others 2^63 plus it, so +0.0 and -0.0
  // share a key and adjacent doubles differ by 1 across zero.
  return (b >> 63) ? ~b + 1 : b | 0x8000000000000000ull;
}

void math_slot(int op) { float_::do_math(op); }

// A result computed in the operand's cell: a new value of the operand's
// type, without its flags (the line break before it in its block).
void set_new_value(Cell* c, double d) {
  // The type byte is read first because set_float overwrites it.
  const u8 type = u8(c->type());
  set_type(zot::set_float(c, d), type);
}

void check_exponent(const Cell* exponent) {
  Cell numbers;
  // Only integer! and float! are accepted as the exponent; anything else raises through
  // check_arg_type.
  make_cell(&numbers, T_TYPESET, 0, 0, 0);
  runtime::typeset_add(&numbers, T_INTEGER);
  runtime::typeset_add(&numbers, T_FLOAT);
  runtime::check_arg_type(&numbers, 1, exponent);
}


}  // namespace

bool near_equal(double a, double b) {
  // NaN is never near-equal, not even to itself.
  if (is_nan(a) || is_nan(b)) return false;
  if (a == b) return true;
  // An infinity equals only itself, however close the largest double is.
  if (std::isinf(a) || std::isinf(b)) return false;
  if (std::fabs(a - b) < kEpsilon) return true;
  u64 ka = ordered_key(a), kb = ordered_key(b);
  // Beyond the absolute gap, values up to 10 representable doubles apart are equal: 0.1 + 0.2 and
  // 0.3 are one apart.
  return (ka > kb ? ka - kb : kb - ka) <= 10;
}

bool near_equal_single(float a, float b) {
  if (single_nan(a) || single_nan(b)) return false;
  if (a == b) return true;
  u32 pa, pb;
  std::memcpy(&pa, &a, 4);
  std::memcpy(&pb, &b, 4);
  const u32 ma = pa & 0x7FFFFFFFu, mb = pb & 0x7FFFFFFFu;
  // At the largest finite magnitude and above, both sides must share a sign and then may differ by
  // up to 0xFFFFF in their magnitude bits.
  if (ma >= 0x7F7FFFFFu || mb >= 0x7F7FFFFFu) {
    if ((pa ^ pb) & 0x80000000u) return false;
    return (ma > mb ? ma - mb : mb - ma) <= 0xFFFFFu;
  }
  // +0.0 and -0.0 are equal even though their patterns differ.
  if (ma == 0 && mb == 0) return true;
  i64 ia = i32(pa), ib = i32(pb);
  if (ia < 0) ia = i64(integer::kMin) - ia;
  if (ib < 0) ib = i64(integer::kMin) - ib;
  return (ia > ib ? ia - ib : ib - ia) <= 10;
}

Cell* make_in(const Cell* block, u32 high, u32 low) {
  // The cell is appended at the block's tail and filled from two 32-bit halves of the double.
  Cell* c = mem::alloc_tail_cell(block->series_node());
  return make_cell(c, T_FLOAT, 0, low, high);
}

Cell* push(double d) { return zot::set_float(stack::reserve_slot(), d); }

const char* form_float(double d, int kind, int* len) {
  int n;
  if (special(d)) {
    // NaN and infinities take fixed texts whatever the kind, and are never percent-marked.
    const char* t = is_nan(d) ? "1.#NaN" : d < 0 ? "-1.#INF" : "1.#INF";
    if (len) *len = int(std::strlen(t));
    return t;
  }
  const bool percent = kind == kFormSinglePercent || kind == kFormPercent;
  if (g_pretty && std::fabs(d) < kEpsilon) {
    const char* t = percent ? "0%" : kind == kFormPoint ? "0" : "0.0";
    if (len) *len = int(std::strlen(t));
    return t;
  }
  n = primary_text(d, kind, g_text);
  // The retry reformats from the double, not from the noisy text, so nothing is rounded twice.
  if (g_pretty && noisy(g_text, n)) n = general_format(d, kKinds[kind].retry, g_text);
  if (percent) {
    g_text[n++] = '%';
    g_text[n] = 0;
  } else if ((kind == kFormSingle || kind == kFormFloat) && !std::memchr(g_text, '.', std::size_t(n))) {
    char* e = static_cast<char*>(std::memchr(g_text, 'e', std::size_t(n)));
    int at = e ? int(e - g_text) : n;
    // The tail from the exponent, NUL included, moves two places right to make room.
    std::memmove(g_text + at + 2, g_text + at, std::size_t(n - at) + 1);
    g_text[at] = '.';
    g_text[at + 1] = '0';
    n += 2;
  }
  if (len) *len = n;
  return g_text;
}

i32 form(const Cell* value, Cell* out, const Cell*, i32 part) {
  int len;
  const char* text = form_float(value->float_value(), kFormFloat, &len);
  string::append_c_text_n(out, text, std::size_t(len));
  // The text is always written whole; the returned budget can go below zero.
  return part - len;
}

i32 mold(const Cell* value, Cell* out, const actions::MoldOptions&, i32 part) {
  int len;
  // Molding goes straight to dtoa, so g_pretty and the noise retry do not change molded text.
  const char* text = dtoa::float_to_text(value->float_value(), 0, true, &len);
  string::append_c_text_n(out, text, std::size_t(len));
  return part - len;
}

double do_math_op(double left, double right, int op) {
  switch (op) {
    case integer::kOpAdd: return left + right;
    case integer::kOpSubtract: return left - right;
    case integer::kOpMultiply: return left * right;
    case integer::kOpDivide: return left / right;
    case integer::kOpRemainder:
      // A finite divisor uses fmod; a NaN divisor gives NaN; an infinite divisor returns a finite
      // dividend as is (5 // inf is 5) and NaN for an infinite one.
      if (std::isfinite(right)) return std::fmod(left, right);
      if (std::isnan(right)) return std::numeric_limits<double>::quiet_NaN();
      return std::isfinite(left) ? left : std::numeric_limits<double>::quiet_NaN();
    default: {
      // Any other op raises script/cannot-use with the calling word and float!.
      Cell word = stack::calling_word();
      Cell dt = datatype_cell(T_FLOAT);
      raise_error(Err::ScriptCannotUse, &word, &dt);
    }
  }
}

void do_math(int op) {
  Cell* a = stack::g_base;
  const Cell* b = stack::g_base + 1;
  const TypeId ta = a->type(), tb = b->type();
  switch (tb) {
    case T_INTEGER:
    case T_FLOAT:
    case T_PERCENT:
    case T_TIME:
      break;
    // char! counts as a number only against integer! or float!, not percent! or time!.
    case T_CHAR:
      if (ta == T_PERCENT || ta == T_TIME) raise_with_type(Err::ScriptInvalidType, tb);
      break;
    default:
      // A second operand of another type is refused unless number_with_compound handles the op, in
      // which case the result is already in place.
      if (scalar::number_with_compound(op)) return;
      raise_with_type(Err::ScriptInvalidType, tb);
  }
  double r = do_math_op(number_of(a), number_of(b), op);
  // Exactly one time! operand makes time!; otherwise a percent! left side stays percent!, integer!
  // becomes float!, and anything else keeps its type: 3 + 1.5 gives 4.5 as float!, 50% * 2 gives
  // percent!.
  TypeId type = (ta == T_TIME) != (tb == T_TIME) ? T_TIME
                : ta == T_PERCENT                 ? T_PERCENT
                : ta == T_INTEGER                 ? T_FLOAT
                                                  : ta;
  zot::set_float(a, r);
  set_type(a, type);
}

i32 compare(const Cell* a, const Cell* b, i32 op) {
  // These three forms need equal types, so 1.0 and 1 are equal but never strictly equal.
  if ((op == actions::kStrictEqual || op == actions::kSame || op == actions::kFindEqual) &&
      a->type() != b->type())
    return 1;
  double y;
  if (b->is(T_INTEGER)) {
    y = double(b->int_value());
  } else if (is_float_kind(b->type())) {
    y = b->float_value();
  } else if (b->is(T_MONEY) && a->is(T_FLOAT)) {
    // money!'s own comparison, with the sides swapped back.
    i32 r = money::compare(b, a, op);
    return r == actions::kNotComparable ? r : -r;
  } else {
    return actions::kNotComparable;
  }
  const double x = a->float_value();
  switch (op) {
    case actions::kEqual:
    case actions::kNotEqual:
      return near_equal(x, y) ? 0 : 1;
    case actions::kStrictEqual:
      return x == y ? 0 : 1;
    case actions::kSame:
      // Same compares bit patterns: 0.0 and -0.0 differ, and a NaN is the same as one with
      // identical bits.
      return bits_of(x) == bits_of(y) ? 0 : 1;
    default:
      // With a NaN side, each ordering op gets a fixed result instead of one from the values.
      if (std::isnan(x) || std::isnan(y)) {
        if (op == actions::kLesser || op == actions::kLesserOrEqual) return 1;
        if (op == actions::kGreater || op == actions::kGreaterOrEqual) return -1;
        return 0;
      }
      return (x > y) - (x < y);
  }
}

// Serves both make and to; type is the target's type id, which the result takes.
Cell* make(Cell*, Cell* spec, int type) {
  double d;
  switch (spec->type()) {
    case T_INTEGER:
    case T_CHAR:
      d = double(spec->int_value());
      break;
    case T_FLOAT:
    case T_PERCENT:
    case T_TIME:
      d = spec->float_value();
      break;
    case T_BINARY: {
      mem::Series* s = mem::series_of(spec->series_node());
      i64 index = spec->series_index();
      i64 len = i64(s->bytes_used());
      if (index < 0) index = 0;
      const u8* p = s->head_ptr() + index;
      u64 bits = 0;
      // Up to eight bytes from the index, big-endian, become the double's bits:
      // #{3FF0000000000000} gives 1.0; fewer bytes fill only the low end.
      for (i64 i = 0; i < 8 && index + i < len; i++) bits = (bits << 8) | p[i];
      std::memcpy(&d, &bits, sizeof d);
      break;
    }
    case T_MONEY:
      d = money::to_float(spec);
      break;
    case T_STRING:
    case T_FILE:
    case T_URL:
    case T_TAG:
    case T_EMAIL:
    case T_REF: {
      // The text from the head; empty text or a failed scan is refused. A
      // percent text ("10%") gives its fraction, as loading it would.
      mem::Series* s = mem::series_of(spec->series_node());
      u32 n = s->length();
      const bool percent = n > 1 && string::char_at(spec, i32(n - 1)) == '%';
      if (percent) n--;
      Cell check;
      set_none(&check);
      d = n ? numtext::text_to_float(s->head_ptr(), n, s->unit(), &check) : 0.0;
      // A header of all ones in check marks a failed scan; this error is pended and the spec
      // returned instead of raised.
      if (!n || check.header == 0xFFFFFFFFu) {
        pend_with_type(Err::ScriptBadToArg, u32(type), spec);
        return spec;
      }
      if (percent) d /= 100.0;
      break;
    }
    default: {
      if (!is_any_list(spec->type())) {
        pend_with_type(Err::ScriptBadToArg, u32(type), spec);
        return spec;
      }
      mem::Series* s = mem::series_of(spec->series_node());
      i64 index = spec->series_index();
      if (index < 0) index = 0;
      // A list must hold exactly two values from its index, mantissa then exponent, and a wrong
      // count raises at once.
      if (i64(s->length()) - index != 2) raise_with_type(Err::ScriptBadToArg, u32(type), spec);
      const Cell* m = s->cells() + index;
      const Cell* e = m + 1;
      if (!(m->is(T_INTEGER) || m->is(T_FLOAT)) || !(e->is(T_INTEGER) || e->is(T_FLOAT)))
        raise_with_type(Err::ScriptBadToArg, u32(type), spec);
      // The exponent's fraction is dropped: [15 -1] gives 1.5.
      d = number_of(m) * std::pow(10.0, std::trunc(number_of(e)));
      break;
    }
  }
  zot::set_float(&g_made, d);
  set_type(&g_made, u8(type));
  return &g_made;
}

void absolute() {
  Cell* v = stack::g_base;
  set_new_value(v, abs(v->float_value()));
}

void add() { math_slot(integer::kOpAdd); }
void subtract() { math_slot(integer::kOpSubtract); }
void multiply() { math_slot(integer::kOpMultiply); }
void divide() { math_slot(integer::kOpDivide); }
void remainder() { math_slot(integer::kOpRemainder); }

// Subtracting from 0.0 means a zero always comes out as +0.0, never -0.0.
void negate(Cell* value) { set_new_value(value, 0.0 - value->float_value()); }

void power() {
  Cell* base = stack::g_base;
  const Cell* exponent = stack::g_base + 1;
  check_exponent(exponent);
  // The result keeps the base's type, so a percent! base stays percent!.
  set_new_value(base, std::pow(base->float_value(), number_of(exponent)));
}

void round(Cell* value, const actions::RoundOptions& o) {
  if (o.scale && o.scale->is(T_MONEY)) {
    Cell word = stack::calling_word();
    Cell dt = datatype_cell(T_MONEY);
    raise_error(Err::ScriptNotRelated, &word, &dt);
  }
  // The result takes the scale's type: only a number can lend it.
  if (o.scale && !o.scale->is(T_INTEGER) && !o.scale->is(T_FLOAT) && !o.scale->is(T_PERCENT) && !o.scale->is(T_TIME))
    runtime::raise_expect_arg(o.scale->type(), 2);  // round's third word: scale
  const bool percent = value->is(T_PERCENT);
  double x = value->float_value();
  double s;
  if (o.scale) {
    // A number scale counts in percent points; a percent scale is a
    // fraction already (round/to 12.345% 1% gives 12%).
    s = std::fabs(number_of(o.scale));
    // Only a non-percent scale on a percent value is moved to fraction units.
    if (percent && !o.scale->is(T_PERCENT)) s /= 100.0;
  } else {
    s = percent ? 0.01 : 1.0;
  }
  // A scale below the value's precision (or none at all) leaves it as it is.
  if (s == 0.0 || s < std::fabs(x) * 0x1p-53) return;

  int e = 0;
  double xp;
  if (s >= 1.0) {
    xp = x / s;
  } else {
    int be;
    double m = std::frexp(s, &be);
    // Scaling by 1/s would overflow for a subnormal scale, so s becomes its mantissa and x is
    // scaled up by the same power of two, undone by ldexp below.
    if (be <= -1022) {
      // A subnormal scale: work on the mantissa and bring x up by as much.
      s = m;
      x = std::ldexp(x, -be);
      e = be;
    }
    xp = x * (1.0 / s);
  }

  const double a = std::fabs(xp);
  // t is the halfway point above the whole part; the tie modes only decide when |xp| lands on it
  // exactly.
  const double t = std::floor(a) + 0.5;
  const bool negative = xp < 0;
  auto sgn = [negative](double r) { return negative ? 0.0 - r : r; };
  double r;
  // With no mode flags a tie rounds away from zero: 2.5 gives 3, -2.5 gives -3; with /even, 2.5
  // gives 2 and 3.5 gives 4.
  if (o.down) r = sgn(std::floor(a));
  else if (o.floor) r = std::floor(xp);
  else if (o.ceiling) r = std::ceil(xp);
  else if (a > t) r = sgn(std::ceil(a));
  else if (a < t) r = sgn(std::floor(a));
  else if (o.even) r = std::fmod(a, 2.0) < 1.0 ? sgn(std::floor(a)) : sgn(std::ceil(a));
  else if (o.half_down) r = sgn(std::floor(a));
  else if (o.half_ceiling) r = std::ceil(xp);
  else r = sgn(std::ceil(a));

  double result;
  if (s >= 1.0) {
    result = r * s;
    // Multiplying back by a scale of 1 or more can reach past the largest double, which raises
    // math/overflow.
    if (std::fabs(result) >= kMaxDouble) raise_error(Err::MathOverflow);
  } else {
    result = std::ldexp(r / (1.0 / s), e);
  }

  if (!o.scale) {
    set_new_value(value, result);
  } else if (o.scale->is(T_INTEGER)) {
    // An integer! scale turns the result into an integer!, so it must fit in 32 bits first.
    if (!(result > -2147483649.0 && result < 2147483648.0)) raise_error(Err::MathOverflow);
    set_integer(value, i32(result));
  } else {
    zot::set_float(value, result);
    // A float!, percent! or time! scale gives the result its own type.
    set_type(value, o.scale->type());
  }
}

// The parity of the whole part. Every double from 2^53 up is an even integer,
// so fmod answers exactly at any magnitude; infinities and NaN have no parity.
bool even(const Cell* value) {
  double d = value->float_value();
  // Truncation is toward zero, so -3.7 checks -3 and is odd.
  return std::isfinite(d) && std::fmod(std::trunc(d), 2.0) == 0.0;
}

bool odd(const Cell* value) {
  double d = value->float_value();
  return std::isfinite(d) && std::fmod(std::trunc(d), 2.0) != 0.0;
}

double random_scaled(double limit, bool secure) {
  if (secure) {
    double d1 = random_draw(true), d2 = random_draw(true);
    // The secure draw combines two draws, one as the high part and one as a fraction below it,
    // before scaling by limit.
    return limit * (d2 + d1 / 2147483647.0) / 2147483648.0;
  }
  return limit * (random_draw(false) / 2147483647.0);
}

void random(Cell* value, bool seed, bool secure, bool) {
  if (seed) {
    // The seed folds the double's two halves together.
    u64 bits;
    const double d = value->float_value();
    std::memcpy(&bits, &d, sizeof bits);
    // Seeding does not change the value; the result comes from random_seed_value.
    return random_seed_value(value, u32(bits) ^ u32(bits >> 32));
  }
  // The result keeps the value's type: a random percent! stays percent!.
  set_new_value(value, random_scaled(value->float_value(), secure));
}

void register_type() {
  using namespace actions;
  actions::SlotTable slots;
  slots.set<kMake>(&make);
  slots.set<kRandom>(&random);
  // to and make share one function; type tells them apart only through the result and error type.
  slots.set<kTo>(&make);
  slots.set<kForm>(&form);
  slots.set<kMold>(&mold);
  slots.set<kCompare>(&compare);
  slots.set<kAbsolute>(&absolute);
  slots.set<kAdd>(&add);
  slots.set<kDivide>(&divide);
  slots.set<kMultiply>(&multiply);
  slots.set<kNegate>(&negate);
  slots.set<kPower>(&power);
  slots.set<kRemainder>(&remainder);
  slots.set<kRound>(&round);
  slots.set<kSubtract>(&subtract);
  slots.set<kEven>(&even);
  slots.set<kOdd>(&odd);
  datatype::register_type(T_FLOAT, 0, "float!", slots);
}

}  // namespace zot::float_
