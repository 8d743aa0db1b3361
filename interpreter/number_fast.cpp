#include "interpreter/number_fast.h"

#include "datatypes/float.h"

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

}  // namespace zot::interp
