#include "natives/registry.h"

#include <array>
#include <cstring>
#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/typeset.h"
#include "interpreter/lexer.h"
#include "runtime/actions.h"
#include "runtime/assert.h"
#include "runtime/errors.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"

namespace zot::natives {

EntryFn g_table[kTableSize + 1];
const char* g_names[kTableSize + 1];

namespace {

// The "name [spec]" text of each native, by index.
constexpr auto kNativeTexts = [] {
  std::array<const char*, kTableSize + 1> texts{};
#define ZOT_ACTION(slot, name, spec)
#define ZOT_NATIVE(id, index, name, spec) texts[index] = name " " spec;
#include "interpreter/natives.inc"
#undef ZOT_NATIVE
#undef ZOT_ACTION
  return texts;
}();

// Each native has an index of its own, within the table.
constexpr bool indexes_distinct() {
  std::array<bool, kTableSize + 1> seen{};
#define ZOT_ACTION(slot, name, spec)
#define ZOT_NATIVE(id, index, name, spec)                  \
  if ((index) < 1 || (index) > kTableSize || seen[index]) \
    return false;                                         \
  seen[index] = true;
#include "interpreter/natives.inc"
#undef ZOT_NATIVE
#undef ZOT_ACTION
  return true;
}
static_assert(indexes_distinct(), "two natives share an index, or one lies outside the table");

void set(u32 index, const char* name, EntryFn fn) {
  if (index >= 1 && index <= kTableSize) {
    g_table[index] = fn;
    g_names[index] = name;
  }
}

// Scans "name [spec]" into its word and spec block.
void scan_definition(const char* text, Cell* name, Cell* spec) {
  Rooted out;
  std::string copy(text);
  lexer::scan(&out, reinterpret_cast<const u8*>(copy.data()), u32(copy.size()), lexer::Options{});
  *name = *block::cell_at(&out, 0);
  *spec = *block::cell_at(&out, 1);
}

void define(u32 type, const char* text, u32 index) {
  Rooted name, spec;
  scan_definition(text, &name, &spec);
  Rooted v = function::make_native(type, &spec, index);
  context::set(&name, &v);
}

// The typesets that the natives' own specs name, so that they can be called
// before the library defines its typesets (it redefines these two as well).
void define_spec_typesets() {
  Cell all;
  make_cell(&all, T_TYPESET, ~0u, ~0u, ~0u);
  Cell w = word::load("any-type!");
  context::set(&w, &all);
  Cell blocks;
  typeset::clear(&blocks);
  for (u32 t : {T_BLOCK, T_PAREN, T_PATH, T_LIT_PATH, T_SET_PATH, T_GET_PATH, T_HASH}) runtime::typeset_add(&blocks, t);
  w = word::load("any-block!");
  context::set(&w, &blocks);
}

}  // namespace

// Each family's file registers its natives: register_control in control.cpp, ...
void register_control();
void register_values();
void register_transcode();
void register_sets();
void register_text();
void register_parse();
void register_context();
void register_print();
void register_math();
void register_checksum();
void register_compress();
void register_system();
void register_process();
void register_memory();

void init() {
  define_spec_typesets();
#define ZOT_ACTION(slot, name, spec) define(T_ACTION, name " " spec, actions::slot);
#define ZOT_NATIVE(id, index, name, spec)
#include "interpreter/natives.inc"
#undef ZOT_NATIVE
#undef ZOT_ACTION
  register_control();
  register_values();
  register_transcode();
  register_sets();
  register_text();
  register_parse();
  register_context();
  register_print();
  register_math();
  register_checksum();
  register_compress();
  register_system();
  register_process();
  register_memory();
  // Every native of the table has registered its function.
#define ZOT_ACTION(slot, name, spec)
#define ZOT_NATIVE(id, index, name, spec) ZOT_ASSERT(g_table[index]);
#include "interpreter/natives.inc"
#undef ZOT_NATIVE
#undef ZOT_ACTION
}

void define_native(u32 index, EntryFn fn) {
  ZOT_ASSERT(index <= kTableSize && kNativeTexts[index]);
  define_native(index, kNativeTexts[index], fn);
}

void define_native(u32 index, const char* text, EntryFn fn) {
  // A native of the table is defined as the table has it.
  ZOT_ASSERT(index > kTableSize || !kNativeTexts[index] || std::strcmp(text, kNativeTexts[index]) == 0);
  Rooted name, spec;
  scan_definition(text, &name, &spec);
  set(index, text, fn);
  Rooted v = function::make_native(T_NATIVE, &spec, index);
  context::set(&name, &v);
}

}  // namespace zot::natives
