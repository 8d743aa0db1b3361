#include "interpreter/number_fast.h"

#include "datatypes/float.h"

namespace zot::interp {

bool float_fast(u32 type, u32 index, const Cell& a, const Cell& b, Cell* out) {
  if (!is_number_fast(a) || !is_number_fast(b) || (a.is(T_INTEGER) && b.is(T_INTEGER))) return false;
  const double x = a.is(T_INTEGER) ? double(a.int_value()) : a.float_value();
  const double y = b.is(T_INTEGER) ? double(b.int_value()) : b.float_value();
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
      case natives::kStrictEqualQ: v = a.type() == b.type() && x == y; break;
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

}  // namespace zot::interp
