// Routines: library functions whose bodies are C++ code, kept in a registry
// and bound to routine! values by name.
#pragma once

#include "runtime/cell.h"

namespace zot::routines {

// A routine reads its arguments from the current frame (in spec order,
// refinements as logic values followed by their arguments) and leaves its
// result in the frame's first cell.
using EntryFn = void (*)();

// Registers an entry under a name; returns its 1-based index.
u32 register_entry(const char* name, EntryFn fn);

// What the compiled form needs of an entry that tests its one argument's
// type: the one type, or (type kTypesetTest) the test of a type against
// the typeset its word holds when asked. The entry itself stays the
// reference; these answer as it does.
constexpr u32 kTypesetTest = ~0u;
enum class TypesetAnswer : u8 { kNo, kYes, kUnknown };
struct TypeTest {
  u32 type = 0;
  // Allocates nothing; kUnknown until the routine has run once.
  TypesetAnswer (*in_typeset)(u32 type) = nullptr;
};
void set_type_test(u32 index, TypeTest test);
// The typeset tests by entry index, for flat code, which asks them with no
// look at the registry: valid for an index whose test is kTypesetTest.
extern TypesetAnswer (**g_typeset_tests)(u32 type);
ZOT_INLINE TypesetAnswer in_typeset_of(u32 index, u32 type) { return g_typeset_tests[index](type); }
// The test of the entry a routine! runs; null for any other routine.
const TypeTest* type_test_of(const Cell* routine);
const TypeTest* type_test(u32 index);
// The index of a named entry, 0 when none.
u32 find(const char* name);
EntryFn entry(u32 index);

// Pushes a routine! made from a spec block, a body block (or null: none)
// and a registered entry's name; an unknown name raises script/invalid-arg.
void push(const Cell* spec, const Cell* body, const char* name);
// Runs the routine whose arguments are on the current frame.
void call(const Cell* routine);

}  // namespace zot::routines
