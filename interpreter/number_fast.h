// Arithmetic and comparison of integer! and float! values, run inline by the
// evaluator and the call path in place of the natives and actions they stand
// for, with exactly the results of those: the integer rules (a sum,
// difference or product that overflows is a float; a division that leaves a
// remainder is a float), the float rules (no error: infinities and NaN come
// out as the float action makes them) and their mixes (an integer meets a
// float as a float). Whatever would raise an error, and every other type
// (percent!, money!, char!...), is turned down: the caller takes the full
// call from the same position, which raises it.
#pragma once

#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/simple.h"
#include "interpreter/natives.h"
#include "runtime/actions.h"
#include "runtime/cell.h"

namespace zot::interp {

// Two integers (in i32's range).
ZOT_INLINE bool integer_fast(u32 type, u32 index, i64 a, i64 b, Cell* out) {
  if (type == T_ACTION) {
    i64 v;
    switch (index) {
      case actions::kAdd: v = a + b; break;
      case actions::kSubtract: v = a - b; break;
      case actions::kMultiply: v = a * b; break;
      case actions::kDivide:
        if (b == 0 || (b == -1 && a == integer::kMin)) return false;
        if (a % b) {
          set_float(out, double(a) / double(b));
          return true;
        }
        v = a / b;
        break;
      case actions::kRemainder:
        if (b == 0 || b == -1) return false;
        v = a % b;
        break;
      case actions::kAnd: v = a & b; break;
      case actions::kOr: v = a | b; break;
      case actions::kXor: v = a ^ b; break;
      default: return false;
    }
    if (v >= INT32_MIN && v <= INT32_MAX) set_integer(out, i32(v));
    else set_float(out, double(v));
    return true;
  }
  if (type == T_NATIVE) {
    bool v;
    switch (index) {
      case natives::kEqualQ: v = a == b; break;
      case natives::kNotEqualQ: v = a != b; break;
      case natives::kStrictEqualQ: v = a == b; break;
      case natives::kLesserQ: v = a < b; break;
      case natives::kGreaterQ: v = a > b; break;
      case natives::kLesserOrEqualQ: v = a <= b; break;
      case natives::kGreaterOrEqualQ: v = a >= b; break;
      default: return false;
    }
    set_logic(out, v);
    return true;
  }
  return false;
}

// number_fast on two numbers of which one at least is a float!: false for
// anything else, two integers included. Out of line, so that the integer
// roads it sits on keep their registers.
bool float_fast(u32 type, u32 index, const Cell& a, const Cell& b, Cell* out);

// The types number_fast takes.
ZOT_INLINE bool is_number_type(u32 t) { return t == T_INTEGER || t == T_FLOAT; }
ZOT_INLINE bool is_number_fast(const Cell& c) { return is_number_type(c.type()); }

// The operation of the native or action (type, and its index or slot) on a
// and b, into out (which may be a or b): answers false to take the full
// call (another operation, another type, an error to raise).
ZOT_INLINE bool number_fast(u32 type, u32 index, const Cell& a, const Cell& b, Cell* out) {
  if (ZOT_LIKELY(a.is(T_INTEGER) && b.is(T_INTEGER)))
    return integer_fast(type, index, a.int_value(), b.int_value(), out);
  return is_number_fast(a) && float_fast(type, index, a, b, out);
}

// number_fast of one operation known where it is compiled: its switches
// folded away, two floats (or a float and an integer) computed inline.
template <u32 Type, u32 Index>
ZOT_INLINE bool number_fast_of(const Cell& a, const Cell& b, Cell* out) {
  if (ZOT_LIKELY(a.is(T_INTEGER) && b.is(T_INTEGER)))
    return integer_fast(Type, Index, a.int_value(), b.int_value(), out);
  constexpr bool arithmetic = Type == T_ACTION && Index != actions::kRemainder;
  constexpr bool ordering = Type == T_NATIVE && (Index == natives::kLesserQ || Index == natives::kGreaterQ ||
                                                 Index == natives::kLesserOrEqualQ || Index == natives::kGreaterOrEqualQ);
  if constexpr (arithmetic || ordering) {
    // float_fast's rules: an integer operand is taken as a float.
    double x, y;
    if (ZOT_LIKELY(a.is(T_FLOAT))) x = a.float_value();
    else if (a.is(T_INTEGER)) x = double(a.int_value());
    else return false;
    if (ZOT_LIKELY(b.is(T_FLOAT))) y = b.float_value();
    else if (b.is(T_INTEGER)) y = double(b.int_value());
    else return false;
    if constexpr (arithmetic) {
      static_assert(Index == actions::kAdd || Index == actions::kSubtract || Index == actions::kMultiply ||
                    Index == actions::kDivide);
      set_float(out, Index == actions::kAdd        ? x + y
                     : Index == actions::kSubtract ? x - y
                     : Index == actions::kMultiply ? x * y
                                                   : x / y);
    } else {
      // Ordering with a NaN is false both ways, as float_fast has it.
      set_logic(out, Index == natives::kLesserQ          ? x < y
                     : Index == natives::kGreaterQ       ? x > y
                     : Index == natives::kLesserOrEqualQ ? x <= y
                                                         : x >= y);
    }
    return true;
  } else {
    // Equality (a float's nearness), a remainder: float_fast's.
    return float_fast(Type, Index, a, b, out);
  }
}

// number_fast on operands whose types the caller has read already (ta and
// tb, each integer! or float!): no second reading.
ZOT_INLINE bool number_fast(u32 type, u32 index, const Cell& a, u32 ta, const Cell& b, u32 tb, Cell* out) {
  if (ZOT_LIKELY(ta == T_INTEGER && tb == T_INTEGER))
    return integer_fast(type, index, a.int_value(), b.int_value(), out);
  return float_fast(type, index, a, b, out);
}

// absolute or negate (actions), square-root, exp or a logarithm (natives)
// of an integer or float, as they make it: false for anything else, and
// for the integer with no opposite (which the action refuses with overflow).
// even? and odd? (actions) of an integer, zero? (native) of an integer or float,
// not (native) of any value but unset.
ZOT_INLINE bool unary_fast(const Cell& fn, const Cell& a, Cell* out) {
  if (fn.is(T_ACTION)) {
    const u32 slot = fn.action_slot();
    if (slot == actions::kEven || slot == actions::kOdd) {
      if (!a.is(T_INTEGER)) return false;
      set_logic(out, (a.int_value() & 1) == (slot == actions::kOdd ? 1 : 0));
      return true;
    }
    if (a.is(T_INTEGER)) {
      const i32 v = a.int_value();
      if (v == integer::kMin) return false;
      set_integer(out, slot == actions::kNegate || v < 0 ? -v : v);
      return true;
    }
    if (!a.is(T_FLOAT)) return false;
    const double d = a.float_value();
    set_float(out, slot == actions::kNegate ? 0.0 - d : __builtin_fabs(d));
    return true;
  }
  if (fn.native_index() == natives::kZeroQ) {
    if (a.is(T_INTEGER)) set_logic(out, a.int_value() == 0);
    else if (a.is(T_FLOAT)) set_logic(out, a.float_value() == 0.0);
    else return false;
    return true;
  }
  if (fn.native_index() == natives::kNot) {
    // (An unset value is the native's to take.)
    if (a.is(T_UNSET)) return false;
    set_logic(out, logic::is_false(&a));
    return true;
  }
  double x;
  if (a.is(T_FLOAT)) x = a.float_value();
  else if (a.is(T_INTEGER)) x = double(a.int_value());
  else return false;
  switch (fn.native_index()) {
    case natives::kSquareRoot: x = float_::square_root(x); break;
    case natives::kExp: x = float_::exp_of(x); break;
    case natives::kLogE: x = float_::log_e(x); break;
    case natives::kLog10: x = float_::log_10(x); break;
    default: x = float_::log_2(x); break;
  }
  set_float(out, x);
  return true;
}
ZOT_INLINE bool unary_operation(const Cell& fn) {
  if (fn.is(T_ACTION)) {
    const u32 slot = fn.action_slot();
    return slot == actions::kAbsolute || slot == actions::kNegate || slot == actions::kEven || slot == actions::kOdd;
  }
  if (!fn.is(T_NATIVE)) return false;
  switch (fn.native_index()) {
    case natives::kSquareRoot: case natives::kExp: case natives::kLogE: case natives::kLog10: case natives::kLog2:
    case natives::kZeroQ: case natives::kNot:
      return true;
    default:
      return false;
  }
}

// The actions and natives number_fast runs, as bits by slot and index.
constexpr u64 kNumberActions = (1ull << actions::kAdd) | (1ull << actions::kSubtract) |
                               (1ull << actions::kMultiply) | (1ull << actions::kDivide) |
                               (1ull << actions::kRemainder) | (1ull << actions::kAnd) | (1ull << actions::kOr) |
                               (1ull << actions::kXor);
constexpr u64 kNumberNatives = (1ull << natives::kEqualQ) | (1ull << natives::kNotEqualQ) |
                               (1ull << natives::kStrictEqualQ) | (1ull << natives::kLesserQ) |
                               (1ull << natives::kGreaterQ) | (1ull << natives::kLesserOrEqualQ) |
                               (1ull << natives::kGreaterOrEqualQ);
static_assert(actions::kSlotCount <= 64 && natives::kGreaterOrEqualQ < 64, "number operations fit 64 bits");

// A callable that number_fast runs (arithmetic, comparison).
ZOT_INLINE bool number_operation(const Cell& fn) {
  if (fn.is(T_ACTION)) return fn.action_slot() < 64 && ((kNumberActions >> fn.action_slot()) & 1);
  return fn.is(T_NATIVE) && fn.native_index() < 64 && ((kNumberNatives >> fn.native_index()) & 1);
}

}  // namespace zot::interp
