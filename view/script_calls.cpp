/*
 * Runs script functions for the backend and reads the global words it needs. call_guarded saves
 * the stack pointers, calls the function under try-all and catch frames, sorts out how it ended
 * and restores the pointers. A halt thrown out of the call sets a flag that pass_halt_on later
 * turns into a real halt. global_word caches loaded words for global_field, system_field and
 * call_helper, and AutoSyncOff saves and restores system/view/auto-sync? around a scope.
 */
#include "view/script_calls.h"

#include <string>
#include <unordered_map>

#include "datatypes/context.h"
#include "interpreter/call.h"
#include "interpreter/eval.h"
#include "runtime/rooted.h"
#include "runtime/services.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "view/face_facets.h"

namespace zot::view {

namespace {

bool g_halt_held = false;

// Global words, loaded once (loading roots them).
const Cell& global_word(const char* text) {
  // Keyed by text; each word is loaded once, and the cached cell is returned by reference from
  // then on.
  static std::unordered_map<std::string, Cell> words;
  auto it = words.find(text);
  if (it == words.end()) it = words.emplace(text, word::load(text)).first;
  return it->second;
}

Cell none_cell() {
  Cell n;
  set_none(&n);
  return n;
}

Cell* auto_sync_cell() {
  static const char* const path[] = {"view"};
  Cell view = system_field(path, 1);
  // Null when system/view has no auto-sync? field.
  return field_of(&view, view_words().auto_sync_q);
}

}  // namespace

bool call_guarded(const Cell* fn, const Cell* frame_word, const Cell* args, u32 count, Cell* answer) {
  static const u32 halt_request = canonical("halt-request");
  static const u32 console = canonical("console");
  // The stack pointers are saved first because a throw leaves frames on the stacks; they are put
  // back however the call ends.
  Cell* const base = stack::g_base;
  Cell* const top = stack::g_top;
  stack::Frame* const ctop = stack::g_ctop;
  const u32 call_pos = stack::g_saved_call_pos;
  bool returned = false;
  stack::push_try_all_frame(nullptr);
  try {
    // A throw that nothing in the code took lands here first: a halt is held
    // for the backend to pass on; any other stays the error it was.
    stack::push_catch_frame(nullptr);
    try {
      interp::CallbackOptions o;
      o.frame_word = frame_word;
      o.plain = true;
      *answer = interp::call_callback(fn, args, count, o);
      returned = true;
    } catch (const RuntimeThrow& t) {
      // Codes other than a throw go to the outer handler.
      if (t.code != kThrowThrow) throw;
      // The catch frame is on top, the thrown value and its name at its base.
      if (!is_word(stack::g_base, halt_request) || !is_word(stack::g_base + 1, console)) {
        if (!interp::g_throw_near.is(T_UNSET)) interp::g_near = interp::g_throw_near;
        stack::unwind_throw(kThrowThrow);
      }
      g_halt_held = true;
      set_none(answer);
    }
  } catch (const RuntimeThrow& t) {
    // Codes outside kThrowThrow to kThrowError leave unhandled. An error answers the value on top
    // of the stack when the stack holds one; anything else answers none.
    if (t.code < kThrowThrow || t.code > kThrowError) throw;
    runtime::g_thrown_code = 0;
    if (t.code == kThrowError && stack::g_top > stack::g_bottom) {
      *answer = *stack::top_value();
    } else {
      set_none(answer);
    }
  }
  // Pending work is taken and the thrown code cleared before the saved pointers are restored.
  runtime::take_pending();
  runtime::g_thrown_code = 0;
  stack::g_base = base;
  stack::g_top = top;
  stack::g_ctop = ctop;
  stack::g_saved_call_pos = call_pos;
  return returned;
}

bool halt_held() { return g_halt_held; }

void hold_halt() { g_halt_held = true; }

void pass_halt_on() {
  if (!g_halt_held) return;
  // Cleared before the halt is raised, so a held halt is passed on at most once.
  g_halt_held = false;
  interp::halt_on_interrupt();
}

// Words and symbols are made before any value cell is read: making them
// may allocate, and the cells read would move.
Cell global_field(const char* object_word, const char* field) {
  const Cell& w = global_word(object_word);
  const u32 sym = canonical(field);
  const Cell* obj = context::get(&w);
  const Cell* v = obj ? field_of(obj, sym) : nullptr;
  return v ? *v : none_cell();
}

Cell system_field(const char* const* path, int count) {
  constexpr int kMost = 4;
  u32 syms[kMost];
  // At most four fields are followed; further path entries are ignored.
  if (count > kMost) count = kMost;
  // Symbols are made before the system object is read, for the same reason as in global_field.
  for (int i = 0; i < count; i++) syms[i] = canonical(path[i]);
  const Cell& w = global_word("system");
  const Cell* v = context::get(&w);
  for (int i = 0; v && i < count; i++) v = field_of(v, syms[i]);
  return v ? *v : none_cell();
}

Cell call_helper(const char* name, const Cell* face) {
  Rooted fn(global_field("TUI-helpers", name));
  Rooted answer;
  // A missing or non-function helper answers none without a call.
  if (!fn.cell.is(T_FUNCTION)) return none_cell();
  Rooted arg(*face);
  if (!call_guarded(&fn.cell, &global_word(name), &arg.cell, 1, &answer.cell)) {
    // The error is printed only when a print_error service is installed.
    if (answer.cell.is(T_ERROR) && g_services.print_error) g_services.print_error(&answer.cell);
    return none_cell();
  }
  return answer.cell;
}

AutoSyncOff::AutoSyncOff() {
  // When the field is missing, nothing is saved or changed, and the destructor does nothing.
  if (Cell* c = auto_sync_cell()) {
    saved_ = *c;
    held_ = true;
    set_logic(c, false);
  }
}

AutoSyncOff::~AutoSyncOff() {
  if (!held_) return;
  // The cell is looked up again rather than kept, and restored only if the field still exists.
  if (Cell* c = auto_sync_cell()) *c = saved_;
}

}  // namespace zot::view
