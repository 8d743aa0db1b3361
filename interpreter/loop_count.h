// The count of a counted loop (loop, repeat): an integer, or a float
// truncated toward zero and held within the integer range (NaN counts 0).
#pragma once

#include <cmath>

#include "runtime/cell.h"

namespace zot::interp {

ZOT_INLINE i64 loop_count(const Cell* c) {
  if (!c->is(T_FLOAT)) return c->int_value();
  const double d = c->float_value();
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return -2147483647 - 1;
  return i64(i32(d));
}

}  // namespace zot::interp
