/*
 * Implements the integer! datatype's action slots and the 32-bit helpers that char! arithmetic
 * shares. The arithmetic slots read both operands from the current stack frame (stack::g_base and
 * the cell after it) and write the result over the first. do_math sends integer! and char! right
 * operands to do_math_op and hands float!, percent! and time! ones to the float code. do_math_op
 * does the checked 32-bit operation; when given a result cell, it widens an overflowing add,
 * subtract or multiply, or an inexact divide, to float!. make and to answer through a file-level
 * cell and form_signed writes into a file-level buffer, so each answer holds only until the next
 * call.
 */
#include "datatypes/integer.h"

#include <cmath>

#include "datatypes/date.h"
#include "datatypes/money.h"
#include "datatypes/scalar.h"
#include "datatypes/string.h"
#include "runtime/scan_numbers.h"
#include "runtime/symbol.h"

#include "datatypes/float.h"
#include "datatypes/registry.h"
#include "datatypes/string.h"
#include "runtime/actions.h"
#include "runtime/errors.h"
#include "runtime/fatal.h"
#include "runtime/helpers.h"
#include "runtime/memory.h"
#include "runtime/services.h"

namespace zot::integer {

namespace {

// Decimal text of form_signed: eleven characters and a NUL.
char g_text[12];

// Result of make and to (the entry copies it into the frame).
Cell g_made;



// Marked no-return, so negate, absolute_checked and the division checks can raise partway through
// and skip the rest of their work.
ZOT_NORETURN void raise_overflow() { raise_error(Err::MathOverflow); }

// An exponent must be integer! or float!: anything else names the argument.
void check_exponent(const Cell* exponent) {
  Cell numbers;
  // The typeset is built anew on each call and holds integer! and float!; check_arg_type reports
  // the exponent as argument 1 when its type falls outside it.
  make_cell(&numbers, T_TYPESET, 0, 0, 0);
  runtime::typeset_add(&numbers, T_INTEGER);
  runtime::typeset_add(&numbers, T_FLOAT);
  runtime::check_arg_type(&numbers, 1, exponent);
}

// The first bytes (at most max) of a binary! from its index, big-endian.
u64 binary_prefix(const Cell* bin, int max) {
  mem::Series* s = mem::series_of(bin->series_node());
  i64 index = bin->series_index();
  i64 len = i64(s->bytes_used());
  u64 v = 0;
  // A negative index reads from the head.
  if (index < 0) index = 0;
  const u8* p = s->head_ptr() + index;
  // Each byte shifts in from the right, so the first byte ends up most significant: #{0102} with
  // max 4 gives 0x0102. A series shorter than max yields fewer bytes, and an index at or past the
  // tail gives 0.
  for (i64 i = 0; i < max && index + i < len; i++) v = (v << 8) | p[i];
  return v;
}

void math_slot(int op) { integer::do_math(op); }

}  // namespace

Cell* make_in(const Cell* block, i32 v) {
  return set_integer(mem::alloc_tail_cell(block->series_node()), v);
}

Cell* push(i32 v) { return set_integer(stack::reserve_slot(), v); }

i32 do_math_op(i32 left, i32 right, int op, Cell* result) {
  i32 v = 0;
  switch (op) {
    case kOpAdd:
      // Without a result cell, an overflow falls through to break, and v holds the wrapped value
      // the builtin stores. With one, 2147483647 + 1 becomes float! 2147483648.0 and the function
      // answers 0.
      if (__builtin_add_overflow(left, right, &v) && result) {
        set_float(result, double(left) + double(right));
        return 0;
      }
      break;
    case kOpSubtract:
      if (__builtin_sub_overflow(left, right, &v) && result) {
        set_float(result, double(left) - double(right));
        return 0;
      }
      break;
    case kOpMultiply:
      if (__builtin_mul_overflow(left, right, &v) && result) {
        set_float(result, double(right) * double(left));
        return 0;
      }
      break;
    case kOpDivide:
      // Both checks come before the % test below, because x % 0 is undefined and kMin / -1 has no
      // 32-bit result (2147483648).
      if (right == 0) raise_error(Err::MathZeroDivide);
      if (left == kMin && right == -1) raise_overflow();
      // An inexact quotient goes to float!: 7 / 2 gives 3.5, while 6 / 2 stays integer 3. Without
      // a result cell the quotient truncates toward zero, so 7 / 2 gives 3.
      if (result && left % right != 0) {
        set_float(result, double(left) / double(right));
        return 0;
      }
      v = left / right;
      break;
    case kOpRemainder:
      if (right == 0) raise_error(Err::MathZeroDivide);
      if (left == kMin && right == -1) raise_overflow();
      // C++ remainder takes the sign of the left operand: -7 % 2 is -1.
      v = left % right;
      break;
    case kOpOr: v = left | right; break;
    case kOpAnd: v = left & right; break;
    case kOpXor: v = left ^ right; break;
    // An unknown operation code ends the runtime through quit, which is passed the caller's
    // address.
    default: runtime::quit(runtime::kFatalNoSwitch, ZOT_CALLER_ADDRESS());
  }
  // Other result cells serve only to catch the overflow. The result is a new
  // value: none of the operand's flags (its line break) comes with it.
  if (result && (result->is(T_INTEGER) || result->is(T_CHAR))) make_cell(result, result->type(), 0, u32(v), 0);
  // The answer is 0 when the cell became a float!, so callers that pass a result cell must read
  // the cell, not the return value.
  return v;
}

void do_math(int op) {
  // The left operand's cell doubles as the destination and is overwritten with the result.
  Cell* a = stack::g_base;
  const Cell* b = stack::g_base + 1;
  switch (b->type()) {
    case T_INTEGER:
    case T_CHAR: {
      const i32 left = a->int_value(), right = b->int_value();
      // Only the action's entry calls this: division's errors go back to it
      // pending, without the C++ throw.
      if (ZOT_UNLIKELY((op == kOpDivide || op == kOpRemainder) && (right == 0 || (right == -1 && left == kMin)))) {
        pend_error(right == 0 ? Err::MathZeroDivide : Err::MathOverflow);
        return;
      }
      // The checks above mean do_math_op cannot raise here. It keeps a's own type, so an integer!
      // left operand with a char! right operand stays integer!.
      do_math_op(left, right, op, a);
      return;
    }
    case T_FLOAT:
    case T_PERCENT:
    case T_TIME:
      // A float!, percent! or time! right operand hands the whole frame to the float arithmetic.
      float_::do_math(op);
      return;
    default:
      // number_with_compound answers true when it handled the operation. Otherwise the right
      // operand's type is reported as a pending invalid-type error.
      if (scalar::number_with_compound(op)) return;
      pend_with_type(Err::ScriptInvalidType, b->type());
  }
}

i32 power_int(i32 base, i32 exp, bool* overflow) {
  i32 result = 1;
  *overflow = false;
  while (exp != 0) {
    // Exponentiation by squaring. For 3 to the 5th (exp binary 101), result takes 3, base squares
    // to 9 and then 81, and result becomes 3 * 81 = 243. power calls this only with a non-negative
    // exponent.
    if ((exp & 1) && __builtin_mul_overflow(result, base, &result)) {
      *overflow = true;
      return 0;
    }
    exp >>= 1;
    // The squaring is skipped once exp reaches 0, so 46341 to the 1st does not fail on an unused
    // 46341 * 46341, which exceeds kMax.
    if (exp > 0 && __builtin_mul_overflow(base, base, &base)) {
      *overflow = true;
      return 0;
    }
  }
  return result;
}

i32 absolute_checked(i32 v) {
  // -kMin has no 32-bit value, so the most negative integer raises overflow instead of wrapping.
  if (v == kMin) raise_overflow();
  return v < 0 ? -v : v;
}

const char* form_signed(i32 v, int* len) {
  // Digits are written backward from the buffer's last byte, which holds the NUL, so p ends on the
  // first character.
  char* end = g_text + sizeof g_text - 1;
  *end = 0;
  char* p = end;
  if (v == 0) {
    *--p = '0';
  } else if (v == kMin) {
    // kMin comes from a constant because -v would overflow before its digits could be taken.
    static const char kMinText[] = "-2147483648";
    if (len) *len = int(sizeof kMinText - 1);
    return kMinText;
  } else {
    // Two digits a step, from a table of the hundred pairs.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Here v is nonzero and not kMin, so -v fits.
    u32 n = v < 0 ? u32(-v) : u32(v);
    while (n >= 100) {
      // Each step writes the low two digits. For 12345 it writes 45 and then 23, leaving n = 1,
      // which the single-digit branch writes to give 12345.
      const u32 pair = (n % 100) * 2;
      n /= 100;
      *--p = kPairs[pair + 1];
      *--p = kPairs[pair];
    }
    if (n >= 10) {
      *--p = kPairs[n * 2 + 1];
      *--p = kPairs[n * 2];
    } else {
      *--p = char('0' + n);
    }
    if (v < 0) *--p = '-';
  }
  // len counts the sign. The longest text built here, -2147483647, is eleven characters and fits
  // with its NUL.
  if (len) *len = int(end - p);
  return p;
}

// Appends the whole text and answers the part budget less its length; the limit argument is not
// consulted.
i32 form(const Cell* value, Cell* out, const Cell*, i32 part) {
  int len;
  const char* text = form_signed(value->int_value(), &len);
  string::append_ascii(out, text, std::size_t(len));
  return part - len;
}

// mold passes only the options' limit on to form, so an integer molds and forms to the same text.
i32 mold(const Cell* value, Cell* out, const actions::MoldOptions& o, i32 part) {
  return form(value, out, o.limit, part);
}

i32 compare(const Cell* a, const Cell* b, i32 op) {
  // Strict, find and sameness comparisons match only another integer!, so 1 against 1.0 or against
  // a char! answers 1 without comparing values.
  if ((op == actions::kStrictEqual || op == actions::kFindEqual || op == actions::kSame) && !b->is(T_INTEGER)) return 1;
  switch (b->type()) {
    case T_INTEGER:
    case T_CHAR: {
      i32 x = a->int_value(), y = b->int_value();
      // Answers -1, 0 or 1 without subtracting, since x - y could overflow (kMin against 1).
      return (x > y) - (x < y);
    }
    case T_FLOAT:
    case T_PERCENT:
    case T_TIME: {
      Cell f;
      // The integer becomes a float! and the float comparison decides; every 32-bit value is exact
      // in a double.
      set_float(&f, double(a->int_value()));
      return float_::compare(&f, b, op);
    }
    case T_MONEY: {
      // money!'s own comparison, with the sides swapped back.
      i32 r = money::compare(b, a, op);
      // If money::compare says the money is greater (1), the integer is less (-1). kNotComparable
      // passes through unflipped.
      return r == actions::kNotComparable ? r : -r;
    }
    default:
      return actions::kNotComparable;
  }
}

Cell* to(Cell*, Cell* spec, int) {
  i32 v;
  switch (spec->type()) {
    case T_INTEGER:
    case T_CHAR:
      v = spec->int_value();
      break;
    case T_FLOAT:
    case T_PERCENT:
      // float_overflow also catches NaN. In range, the cast truncates toward zero: 2.9 gives 2 and
      // -2.9 gives -2.
      if (float_overflow(spec)) raise_with_type(Err::ScriptTypeLimit, T_INTEGER);
      v = i32(spec->float_value());
      break;
    case T_TIME: {
      // Whole seconds, rounded half up (-1.5 seconds gives -1, -1 second
      // stays -1).
      double d = std::floor(spec->float_value() + 0.5);
      // The negated range test also rejects NaN.
      if (!(d >= -2147483648.0 && d <= 2147483647.0)) raise_with_type(Err::ScriptTypeLimit, T_INTEGER);
      v = i32(d);
      break;
    }
    case T_BINARY:
      // Four bytes read big-endian: #{FFFFFFFF} becomes -1 through the unsigned cast.
      v = i32(u32(binary_prefix(spec, 4)));
      break;
    case T_DATE:
      v = date::to_integer(spec);
      break;
    case T_MONEY:
      v = money::to_integer(spec);
      break;
    case T_ISSUE: {
      // Its text as hexadecimal: at most 8 digits.
      const char* name = symbol::name_text(spec->word_symbol());
      std::size_t n = std::strlen(name);
      u32 x = 0;
      // An empty issue, or one longer than 8 digits, is refused, because 8 hex digits fill 32
      // bits. #FFFFFFFF gives -1.
      bool ok = n >= 1 && n <= 8;
      for (std::size_t i = 0; ok && i < n; i++) {
        char c = char(name[i] & 0x7F);
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) ok = false;
        else x = (x << 4) | u32(d);
      }
      if (!ok) {
        Cell text;
        string::make_from_utf8(&text, name, n);
        // The issue's text goes into the error as a string!.
        raise_error(Err::ScriptInvalidData, &text);
      }
      v = i32(x);
      break;
    }
    case T_STRING:
    case T_FILE:
    case T_URL:
    case T_TAG:
    case T_EMAIL:
    case T_REF: {
      // The text from the head: an optional sign, digits, ' separators.
      mem::Series* s = mem::series_of(spec->series_node());
      i32 error = 0;
      // Parsing starts at the series head, not at the cell's index. The length and unit are passed
      // along with the head pointer.
      v = numtext::text_to_integer(s->head_ptr(), s->length(), s->unit(), &error);
      if (error) {
        // Bad text leaves the error pending and answers spec itself rather than an integer.
        pend_with_type(Err::ScriptBadToArg, T_INTEGER, spec);
        return spec;
      }
      break;
    }
    default:
      pend_with_type(Err::ScriptBadToArg, T_INTEGER, spec);
      return spec;
  }
  // The result sits in g_made until the entry copies it; another make or to overwrites it.
  return set_integer(&g_made, v);
}

Cell* make(Cell* proto, Cell* spec, int type) {
  // This is make's only difference from to: logic! true gives 1 and false gives 0.
  if (spec->is(T_LOGIC)) return set_integer(&g_made, spec->logic_value() ? 1 : 0);
  return to(proto, spec, type);
}

// absolute_checked raises on kMin before the frame cell is overwritten.
void absolute() { set_result(absolute_checked(get_arg())); }
void add() { math_slot(kOpAdd); }
void subtract() { math_slot(kOpSubtract); }
void multiply() { math_slot(kOpMultiply); }
void divide() { math_slot(kOpDivide); }
void remainder() { math_slot(kOpRemainder); }
void and_() { math_slot(kOpAnd); }
void or_() { math_slot(kOpOr); }
void xor_() { math_slot(kOpXor); }

void negate(Cell* value) {
  i32 v = value->int_value();
  // Negating kMin would overflow, so it raises instead.
  if (v == kMin) raise_overflow();
  set_integer(value, -v);
}

void power() {
  Cell* base = stack::g_base;
  const Cell* exponent = stack::g_base + 1;
  check_exponent(exponent);
  // Only a non-negative integer exponent stays in 32 bits. A negative or float! exponent, or an
  // integer result that overflows (2 to the 31st), turns the base into float! and hands the frame
  // to float_::power.
  if (exponent->is(T_INTEGER) && exponent->int_value() >= 0) {
    bool overflow;
    i32 r = power_int(base->int_value(), exponent->int_value(), &overflow);
    if (!overflow) {
      set_integer(base, r);
      return;
    }
  }
  set_float(base, double(base->int_value()));
  float_::power();
}

void round(Cell* value, const actions::RoundOptions& o) {
  // A money! scale raises not-related, naming the calling word and money!.
  if (o.scale && o.scale->is(T_MONEY)) {
    Cell word = stack::calling_word();
    Cell dt = datatype_cell(T_MONEY);
    raise_error(Err::ScriptNotRelated, &word, &dt);
  }
  i32 v = value->int_value();
  // Even an unmoved value comes out new, without the operand's line break.
  if (v == kMin) return (void)set_integer(value, v);
  i64 s = 1;
  // A scale of any other non-integer type moves the work to float rounding.
  if (o.scale) {
    if (!o.scale->is(T_INTEGER)) {
      set_float(value, double(v));
      float_::round(value, o);
      return;
    }
    // The scale's sign is dropped, so a scale of -10 rounds like 10.
    s = absolute_checked(o.scale->int_value());
  }
  // A scale of 0 leaves the value as it is, as does a value already on a multiple.
  if (s == 0 || v % s == 0) return (void)set_integer(value, v);

  // Rounding works on the magnitude in 64 bits. For v = -25 and scale 10: a = 25, r = 5, d = 5, up
  // = 30, dn = 20.
  const bool negative = v < 0;
  const i64 a = negative ? -i64(v) : i64(v);
  const i64 r = a % s;
  const i64 d = s - r;
  const i64 up = a + d;
  const i64 dn = a - r;
  const bool up_overflows = up > kMax;
  enum { kTowardZero, kAway, kToPlus, kToMinus } dir;

  if (o.down) {
    dir = kTowardZero;
  } else if (o.floor) {
    dir = kToMinus;
  } else if (o.ceiling) {
    dir = kToPlus;
  } else if (r < d) {
    dir = kTowardZero;
  } else if (r > d) {
    dir = kAway;
  } else if (o.even) {
    // With even, 25 by 10 has quotient 2, which is even, so it goes toward zero to 20; 35 has
    // quotient 3 and goes to 40.
    dir = (a / s) % 2 == 0 ? kTowardZero : kAway;
  } else if (o.half_down) {
    dir = kTowardZero;
  } else if (o.half_ceiling) {
    dir = kToPlus;
  } else {
    dir = kAway;
  }

  i64 result;
  switch (dir) {
    case kTowardZero: result = dn; break;
    case kAway: result = up; break;
    // For a negative value the magnitude moves the opposite way: the ceiling of -25 is -20 (dn)
    // and its floor is -30 (up).
    case kToPlus: result = negative ? dn : up; break;
    default: result = negative ? up : dn; break;
  }
  // Only a move away from zero can leave the range: a floor or ceiling that
  // goes toward zero never overflows.
  if (result == up && up_overflows) raise_overflow();
  set_integer(value, i32(negative ? -result : result));
}

// Bitwise not: 5 gives -6.
Cell* complement(Cell* value) { return set_integer(value, ~value->int_value()); }

// In two's complement the low bit decides for negative values too: -3 is odd and -4 is even.
bool even(const Cell* value) { return (value->int_value() & 1) == 0; }
bool odd(const Cell* value) { return (value->int_value() & 1) != 0; }

void random(Cell* value, bool seed, bool secure, bool) {
  // With seed, the value restarts the generator; otherwise the drawn number replaces the value.
  if (seed) return random_seed_value(value, u32(value->int_value()));
  // A char! drawn stays a char!.
  make_cell(value, value->type(), 0, u32(random_range(value->int_value(), secure)), 0);
}

void register_type() {
  using namespace actions;
  // Collects this file's slot functions into a table and registers it under integer!.
  actions::SlotTable slots;
  slots.set<kMake>(&make);
  slots.set<kRandom>(&random);
  slots.set<kTo>(&to);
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
  slots.set<kAnd>(&and_);
  slots.set<kComplement>(&complement);
  slots.set<kOr>(&or_);
  slots.set<kXor>(&xor_);
  datatype::register_type(T_INTEGER, 0, "integer!", slots);
}

}  // namespace zot::integer
