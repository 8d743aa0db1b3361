// The set natives: unique, union, intersect, exclude and difference, over
// blocks (and hash!), strings, bitsets, typesets, and dates for difference.
#include "datatypes/bitset.h"
#include "datatypes/block_search.h"
#include "datatypes/date.h"
#include "datatypes/string_actions.h"
#include "datatypes/typeset.h"
#include "natives/registry.h"
#include "runtime/stack.h"
#include "natives/support.h"
#include "runtime/errors.h"

namespace zot::natives {

namespace {

// Each value reaches the per-type set routines below unchanged, as their operation code.
enum SetOp : int { kUnique = 8, kUnion = 9, kIntersect = 10, kExclude = 11, kDifference = 12 };

// block! and hash! count as one kind, so a block may meet a hash in either order.
ZOT_INLINE bool block_or_hash(u32 t) { return t == T_BLOCK || t == T_HASH; }


// refs: /case, /skip size.
template <int Op>
void n_set_op(const i32* refs) {
  Cell* a = stack::g_base;
  // unique takes one argument; the other four compare it with a second argument at base + 1.
  Cell* b = Op == kUnique ? nullptr : a + 1;
  u32 ta = a->type();
  if (b) {
    u32 tb = b->type();
    // For example, block with hash agrees, while string with block raises script/expect-val.
    bool agree = block_or_hash(ta) ? block_or_hash(tb) : ta == tb;
    if (!agree) {
      // What was expected is the first argument's kind.
      Cell got = datatype_cell(b->type());
      raise_with_type(Err::ScriptExpectVal, a->type(), &got);
    }
  }
  bool case_ = refs[0] >= 0;
  const Cell* skip = refs[1] >= 0 ? stack::g_base + refs[1] : nullptr;
  switch (ta) {
    case T_BLOCK: case T_HASH:
      block::set_operation(case_, skip, Op);
      break;
    case T_STRING:
      string::set_operation(case_, skip, Op);
      break;
    case T_BITSET:
      bitset::do_bitwise(Op);
      break;
    case T_TYPESET:
      // Typeset unique does nothing, so the typeset in the result slot comes back as it was.
      if (Op != kUnique) typeset::do_set_op(Op);
      break;
    case T_DATE:
      // For dates, only difference is supported; any other operation raises expect-arg naming
      // set1.
      if (Op != kDifference) expect_arg(a, "set1");
      date::difference(a, b);
      break;
    default:
      expect_arg(a, Op == kUnique ? "set" : "set1");
  }
  // The result is taken from the first argument's slot.
  stack::g_top = stack::g_base + 1;
}

}  // namespace

void register_sets() {
  // One template body serves all five natives, with Op fixed for each at compile time.
  define_native(Native::kUnion, n_set_op<SetOp::kUnion>);
  define_native(Native::kIntersect, n_set_op<SetOp::kIntersect>);
  define_native(Native::kUnique, n_set_op<SetOp::kUnique>);
  define_native(Native::kDifference, n_set_op<SetOp::kDifference>);
  define_native(Native::kExclude, n_set_op<SetOp::kExclude>);
}

}  // namespace zot::natives
