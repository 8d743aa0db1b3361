/*
 * Keeps a process-wide table of C++ entry functions under names, each reached by a 1-based index
 * in which 0 means none, and turns those indices into routine! values. register_entry adds or
 * replaces an entry, and push looks the entry up by name and builds a routine from a spec and a
 * body. It stores the index as an integer in the routine's code cell and its arity in the header.
 * call reads that integer back and runs the entry. set_type_test records an entry's type test and
 * keeps the global g_typeset_tests array pointing at the registry's current buffer.
 */
#include "interpreter/routines.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/string.h"
#include "runtime/errors.h"
#include "runtime/stack.h"

namespace zot::routines {

namespace {

struct Entry {
  std::string name;
  EntryFn fn;
  bool tests_type = false;
  TypeTest test;
};

// Hashes a name held or looked for without a copy.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Registry {
  std::vector<Entry> entries;
  // Indexed by the entry's 1-based index directly, so slot 0 stays null.
  std::vector<TypesetAnswer (*)(u32)> typeset_tests;  // by entry index (0: none)
  // The transparent hash and equal_to let find look up a string_view without building a
  // std::string.
  std::unordered_map<std::string, u32, NameHash, std::equal_to<>> index;  // name -> entry index
};

Registry& registry() {
  // Allocated and never deleted, so the registry is never destroyed when static objects are torn
  // down at exit.
  static auto* r = new Registry;
  return *r;
}

}  // namespace

u32 register_entry(const char* name, EntryFn fn) {
  Registry& r = registry();
  // Registering a name again keeps its index, swaps the function and drops any type test set
  // before.
  if (u32 i = find(name)) {
    r.entries[i - 1].fn = fn;
    r.entries[i - 1].tests_type = false;
    return i;
  }
  r.entries.push_back({name, fn, false, {}});
  // The size after the push, so the first entry gets 1 and 0 is left free to mean none.
  const u32 index = u32(r.entries.size());
  r.index.emplace(name, index);
  return index;
}

u32 find(const char* name) {
  const Registry& r = registry();
  auto it = r.index.find(std::string_view(name));
  return it == r.index.end() ? 0 : it->second;
}

EntryFn entry(u32 index) {
  const std::vector<Entry>& e = registry().entries;
  return index >= 1 && index <= e.size() ? e[index - 1].fn : nullptr;
}

TypesetAnswer (**g_typeset_tests)(u32 type) = nullptr;

void set_type_test(u32 index, TypeTest test) {
  Registry& r = registry();
  std::vector<Entry>& e = r.entries;
  if (index < 1 || index > e.size()) return;
  e[index - 1].tests_type = true;
  e[index - 1].test = test;
  // For example, index 3 on an empty vector grows it to size 4, with slots 0 to 2 null.
  if (r.typeset_tests.size() <= index) r.typeset_tests.resize(index + 1, nullptr);
  r.typeset_tests[index] = test.in_typeset;
  // A resize can move the buffer, so the global pointer is refreshed on every call.
  g_typeset_tests = r.typeset_tests.data();
}

const TypeTest* type_test(u32 index) {
  const std::vector<Entry>& e = registry().entries;
  return index >= 1 && index <= e.size() && e[index - 1].tests_type ? &e[index - 1].test : nullptr;
}

const TypeTest* type_test_of(const Cell* routine) {
  if (!routine->is(T_ROUTINE)) return nullptr;
  Cell r = *routine;
  const Cell* code = function::more_cell(&r, function::kMoreCode);
  return code->is(T_INTEGER) ? type_test(u32(code->int_value())) : nullptr;
}

void push(const Cell* spec, const Cell* body, const char* name) {
  u32 index = find(name);
  if (!index) {
    Cell n;
    string::make_from_utf8(&n, name, std::strlen(name));
    raise_error(Err::ScriptInvalidArg, &n);
  }
  Cell s = *spec;
  // Taken before function::push, so it points at the cell that push fills.
  Cell* top = stack::g_top;
  function::push(&s, body, 0, 0, 0);
  Cell r = *top;
  // Arity: the number of plain word parameters.
  u32 arity = 0;
  mem::Series* sp = mem::series_of(s.series_node());
  // Only words before the first refinement count: for the spec [a b /only c], arity is 2.
  for (u32 i = u32(s.series_index()); i < sp->length(); i++) {
    if (sp->cells()[i].is(T_REFINEMENT)) break;
    if (sp->cells()[i].is(T_WORD)) arity++;
  }
  // Replaces the header that function::push set, keeping the arity in bits 25 and up, masked to
  // five bits.
  r.header = T_ROUTINE | ((arity & 31) << 25);
  set_integer(function::more_cell(&r, function::kMoreCode), i32(index));
  *context::owner_cell(r.function_context()) = r;
  *top = r;
}

void call(const Cell* routine) {
  Cell r = *routine;
  const Cell* code = function::more_cell(&r, function::kMoreCode);
  // A code cell that holds no integer, or an index outside the registry, gives null and raises
  // internal/not-done.
  EntryFn fn = code->is(T_INTEGER) ? entry(u32(code->int_value())) : nullptr;
  if (!fn) raise_error(Err::InternalNotDone);
  fn();
}

}  // namespace zot::routines
