/*
 * Provides two event routines that read their arguments from the stack base and overwrite the
 * first argument's cell with a logic answer; register_events binds them by name.
 */
#include "natives/events.h"

#include "interpreter/routines.h"
#include "runtime/memory.h"
#include "runtime/services.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"

namespace zot::routines {

namespace {

void send_event_os() {
  const Cell* event = stack::g_base;
  const Cell* queued = stack::g_base + 1;
  // Only a logic true in the second argument queues the event; any other value sends it at once.
  const bool at_once = !(queued->is(T_LOGIC) && queued->logic_value());
  bool taken = false;
  // A non-event argument or an absent send_event service leaves the answer false.
  if (event->is(T_EVENT) && g_services.send_event) taken = g_services.send_event(event, !at_once);
  set_logic(stack::g_base, taken);
}

// Words compare by canonical symbol, so letter case does not matter.
void find_flag() {
  const Cell facet = stack::g_base[0];
  const Cell flag = stack::g_base[1];
  bool found = false;
  if (is_any_word(flag.type())) {
    const u32 sym = symbol::resolve(flag.word_symbol());
    if (facet.is(T_WORD)) {
      found = symbol::resolve(facet.word_symbol()) == sym;
    } else if (facet.is(T_BLOCK)) {
      const mem::Series* s = mem::series_of(facet.series_node());
      // The scan starts at the block's index and stops at the first match.
      for (u32 i = u32(facet.series_index()); i < s->length() && !found; i++) {
        const Cell* c = s->cells() + i;
        found = (c->is(T_WORD) || c->is(T_LIT_WORD)) && symbol::resolve(c->word_symbol()) == sym;
      }
    }
  }
  set_logic(stack::g_base, found);
}

}  // namespace

void register_events() {
  register_entry("send-event-os", send_event_os);
  register_entry("find-flag?", find_flag);
}

}  // namespace zot::routines
