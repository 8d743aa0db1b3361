/*
 * Builds the script/expect-arg error from the calling word, the value's datatype and the
 * parameter's word, then raises it or leaves it pending. The rest are small numeric helpers:
 * float-to-integer with a range check, setting a typeset bit, and folding an angle before
 * converting it.
 */
#include "runtime/helpers.h"

#include <cmath>
#include <numbers>

#include "runtime/errors.h"
#include "runtime/services.h"
#include "runtime/stack.h"

namespace zot::runtime {

namespace {

// Without an argument_word service the parameter's word is none, so the error still gets three
// arguments.
Cell argument_word(int index) {
  if (g_services.argument_word) return g_services.argument_word(index);
  Cell none;
  set_none(&none);
  return none;
}

}  // namespace

namespace {

// The error's arguments: the calling function, the value's datatype, the
// parameter's word.
struct ExpectArg {
  Cell fn, dt, word;
  ExpectArg(u32 type, int param_index) : fn(stack::calling_word()), word(argument_word(param_index)) {
    set_datatype(&dt, type);
  }
};

}  // namespace

void raise_expect_arg(u32 type, int param_index) {
  ExpectArg a(type, param_index);
  raise_error(Err::ScriptExpectArg, &a.fn, &a.dt, &a.word);
}

void pend_expect_arg(u32 type, int param_index) {
  ExpectArg a(type, param_index);
  pend_error(Err::ScriptExpectArg, &a.fn, &a.dt, &a.word);
}

i32 float_to_int(const Cell* value) {
  if (!value->is(T_FLOAT)) return value->int_value();
  double d = value->float_value();
  // The negated test also rejects NaN, which fails both comparisons.
  if (!(d >= -2147483648.0 && d < 2147483648.0)) raise_error(Err::ScriptOutOfRange, value);
  return i32(d);
}

void typeset_add(Cell* typeset, u32 type) {
  u8* bits = typeset->typeset_bytes();
  // Bits run most significant first: type 10 sets 0x20 in byte 1.
  bits[type >> 3] |= u8(0x80u >> (type & 7));
}

const Cell* check_arg_type(const Cell* typeset, int param_index, const Cell* value) {
  if (ZOT_UNLIKELY(!typeset_has(typeset, value->type()))) raise_expect_arg(value->type(), param_index);
  return value;
}

double degrees_to_radians(double x, int mode) {
  // fmod keeps the sign, so -200 stays -200 and then becomes 160.
  x = std::fmod(x, 360.0);
  if (x > 180.0) x -= 360.0;
  else if (x < -180.0) x += 360.0;
  if (x > 90.0 || x < -90.0) {
    // For 120 degrees, mode 0 gives -60 and mode 2 gives 60.
    if (mode == 0) x = x > 0 ? x - 180.0 : x + 180.0;
    else if (mode == 2) x = x > 0 ? 180.0 - x : -180.0 - x;
  }
  return x * std::numbers::pi / 180.0;
}

}  // namespace zot::runtime
