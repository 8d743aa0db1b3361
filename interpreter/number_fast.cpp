#include "interpreter/number_fast.h"

#include "datatypes/float.h"
#include "runtime/actions.h"

namespace zot::interp {

bool float_fast(u32 type, u32 index, const Cell& a, const Cell& b, Cell* out) {
  const u32 ta = a.type(), tb = b.type();
  double x, y;
  if (ta == T_FLOAT) x = a.float_value();
  else if (ta == T_INTEGER) x = double(a.int_value());
  else return false;
  if (tb == T_FLOAT) y = b.float_value();
  else if (tb == T_INTEGER && ta == T_FLOAT) y = double(b.int_value());
  else return false;
  if (type == T_ACTION) {
    double v;
    switch (index) {
      case actions::kAdd: v = x + y; break;
      case actions::kSubtract: v = x - y; break;
      case actions::kMultiply: v = x * y; break;
      case actions::kDivide: v = x / y; break;
      case actions::kRemainder: v = float_::do_math_op(x, y, integer::kOpRemainder); break;
      default: return false;  // the bitwise actions take no float
    }
    set_float(out, v);
    return true;
  }
  if (type == T_NATIVE) {
    // Ordering with a NaN is false both ways, as the float comparison has it;
    // an integer! is never strictly equal to a float!.
    bool v;
    switch (index) {
      case natives::kEqualQ: v = x == y || float_::near_equal(x, y); break;
      case natives::kNotEqualQ: v = !(x == y || float_::near_equal(x, y)); break;
      case natives::kStrictEqualQ: v = ta == tb && x == y; break;
      case natives::kLesserQ: v = x < y; break;
      case natives::kGreaterQ: v = x > y; break;
      case natives::kLesserOrEqualQ: v = x <= y; break;
      case natives::kGreaterOrEqualQ: v = x >= y; break;
      default: return false;
    }
    set_logic(out, v);
    return true;
  }
  return false;
}

namespace {

// The types whose comparison slot reads the two values and nothing else,
// allocates nothing and raises nothing (a word's ordering spells its name:
// equality only, below).
constexpr u64 kReadOnlyCompare = (1ull << T_NONE) | (1ull << T_LOGIC) | (1ull << T_CHAR) | (1ull << T_STRING) |
                                 (1ull << T_WORD) | (1ull << T_SET_WORD) | (1ull << T_LIT_WORD) |
                                 (1ull << T_GET_WORD) | (1ull << T_REFINEMENT);
static_assert(T_REFINEMENT < 64 && T_STRING < 64 && T_CHAR < 64);

// The comparison code of a comparison native, or -1.
i32 compare_code(u32 index) {
  switch (index) {
    case natives::kEqualQ: return actions::kEqual;
    case natives::kNotEqualQ: return actions::kNotEqual;
    case natives::kStrictEqualQ: return actions::kStrictEqual;
    case natives::kLesserQ: return actions::kLesser;
    case natives::kGreaterQ: return actions::kGreater;
    case natives::kLesserOrEqualQ: return actions::kLesserOrEqual;
    case natives::kGreaterOrEqualQ: return actions::kGreaterOrEqual;
    default: return -1;
  }
}

}  // namespace

bool compare_fast(u32 type, u32 index, const Cell& a, const Cell& b, Cell* out) {
  const u32 ta = a.type(), tb = b.type();
  if (type == T_ACTION) {
    // and~, or~ and xor~ of two logic values: the logic type's own.
    if (ta != T_LOGIC || tb != T_LOGIC) return false;
    const bool x = a.logic_value(), y = b.logic_value();
    bool v;
    switch (index) {
      case actions::kAnd: v = x && y; break;
      case actions::kOr: v = x || y; break;
      case actions::kXor: v = x != y; break;
      default: return false;
    }
    set_logic(out, v);
    return true;
  }
  if (type != T_NATIVE || ta >= 64 || tb >= 64 || !((kReadOnlyCompare >> ta) & 1) || !((kReadOnlyCompare >> tb) & 1))
    return false;
  const i32 op = compare_code(index);
  if (op < 0 || (is_bindable_word(ta) && op != actions::kEqual && op != actions::kNotEqual &&
                 op != actions::kStrictEqual))
    return false;
  // As actions::compare reads the slot's answer; an ordering of values
  // that have none raises, which the full call does.
  const i32 r = actions::lookup<actions::kCompare>(ta)(&a, &b, op);
  bool v;
  switch (op) {
    case actions::kEqual: case actions::kStrictEqual: v = r == 0; break;
    case actions::kNotEqual: v = r != 0; break;
    default:
      if (r == actions::kNotComparable) return false;
      v = op == actions::kLesser ? r < 0 : op == actions::kGreater ? r > 0 : op == actions::kLesserOrEqual ? r <= 0 : r >= 0;
  }
  set_logic(out, v);
  return true;
}

bool float_or_compare_fast(u32 type, u32 index, const Cell& a, const Cell& b, Cell* out) {
  return float_fast(type, index, a, b, out) || compare_fast(type, index, a, b, out);
}

}  // namespace zot::interp
