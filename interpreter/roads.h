// Which roads the evaluator took: a counter for each way an expression, a
// call or a hand-over to the walker can run, counted in debug builds (where
// NDEBUG is not defined) so that tests can say a road was taken; a release
// build counts nothing and the marks cost nothing.
#pragma once

#include "runtime/base.h"

// ZOT_ROAD_LIST(name, what runs on it)
#define ZOT_ROAD_LIST(X)                                                                                          \
  /* Expressions. */                                                                                              \
  X(kWalkExpression, "an expression by the walker (eval_expression)")                                             \
  X(kWalkNumber, "a number operator computed by the walker's infix loop itself (infix_loop)")                    \
  X(kCompiledBlock, "a block's expressions by its compiled form (compiled::run)")                                 \
  X(kEffectNode, "a node with effects of a compiled form (Run::exec)")                                            \
  X(kPureTree, "a pure leaf (a literal, a slot's value) read in place (Run::pure)")                              \
  X(kFlatCode, "flat register code (Run::flat)")                                                                  \
  X(kLoneOperation, "a lone operation on leaves, or a word's or path's read: its instruction run in place (Run::lone)") \
  X(kBlockValue, "a block of one pure expression computed with no frame (compiled::block_value)")                \
  X(kGivenReduce, "the values of a block given to reduce, each by the block's form (compiled::reduce_block)")      \
  X(kLoopKernel, "a loop's rounds in a row by their flat code (counted_rounds, while_rounds)")                    \
  X(kSharedForm, "a copied body's expressions by the form its group of copies shares (compiled::run)")           \
  X(kPathStep, "a path of a word and one step read from the cells its form keeps (Run::path_step)")          \
  /* Calls. */                                                                                                    \
  X(kCallGeneral, "a call by the general walk over the spec (call_in_general)")                                   \
  X(kCallLean, "a function! called by the walker's lean road (call_lean)")                                        \
  X(kCallOperator, "an operator called without the walk over its spec (call_operator)")                           \
  X(kCallNative, "a native!, action! or routine! called by the walker's lean road (call_native_from_code)")       \
  X(kLeanFunction, "a function! called by a compiled call node, path of fields or of refinements (function_road)") \
  X(kLeanNative, "a native! or action! called by a compiled call node (run_lean_native)")                         \
  X(kPureCall, "a function's pure body computed with no frame (pure_value_of)")                                   \
  X(kLeanCallback, "a function! called back from C++ with its parameters filled from its shape (call_callback)")  \
  X(kInlineCall, "a function's one pure expression inlined into the caller's form (Run::inline_call)")            \
  X(kPureHere, "a function's pure body computed in its own frame by its code (Run::body_here)")                  \
  /* Hand-overs to the walker. */                                                                                 \
  X(kHandExpression, "an expression handed to the walker at its start (Run::walk)")                               \
  X(kHandInfix, "the operators after a value handed to the walker (eval_infix)")                                  \
  X(kHandRest, "the rest of a block handed to the walker (Run::walk_rest)")                                       \
  X(kHandRoot, "a block's or body's rest from the root its flat code failed in (rest_of_block, body_rest)")       \
  X(kHandBranches, "a conditional's branches handed to the walker after its condition (conditional_branches)")    \
  X(kHandNativeLoop, "the rest of all, any, reduce or case handed to the native's loop")                           \
  X(kHandRoom, "a block run on the walk's roads for want of room (WalkHere)")

namespace zot::interp::roads {

// Each road is numbered by its place in ZOT_ROAD_LIST, from 0 upward, so kRoads equals the number
// of roads and sizes g_counts and the name and description tables built from the same list; adding
// one entry to the list adds its enumerator, name and description together, always in step.
enum Road : u32 {
// The description is swallowed by the variadic part, leaving only the name as the enumerator.
#define ZOT_ENUM(name, ...) name,
  ZOT_ROAD_LIST(ZOT_ENUM)
#undef ZOT_ENUM
  kRoads
};

// Returns the road's name as spelled in the list, for example "kWalkExpression" for road 0, and
// "?" for any number at or beyond kRoads; what() does the same with the road's description.
const char* name(u32 road);
const char* what(u32 road);

#ifndef NDEBUG
// The same switch as NDEBUG, given as a constant so that code can ask at compile time whether
// ZOT_ROAD marks are counted.
constexpr bool kCounted = true;
extern u64 g_counts[kRoads];
// Takes a bare enumerator and qualifies it fully, so a mark can be written in any namespace; the
// increment has no bound check, so the argument must name a Road, and the void cast lets the mark
// stand as a statement or inside an expression.
#define ZOT_ROAD(road) (void(++::zot::interp::roads::g_counts[::zot::interp::roads::road]))
#else
constexpr bool kCounted = false;
// In a release build the mark expands to a no-op, so its argument is neither evaluated nor checked
// to name a road.
#define ZOT_ROAD(road) ((void)0)
#endif

// The times the road was taken since the last reset (0 in a release build).
u64 count(u32 road);
// Sets every counter to zero, so a count read afterwards covers only what ran since; in a release
// build it does nothing.
void reset();

}  // namespace zot::interp::roads
