// The routines that come with event! (the View layer binds them):
//
//   send-event-os  event [event!] queued? [logic!]  -> logic! (hands the event
//                  to the window system; false when none takes it)
//   find-flag?     facet [any-type!] flag [any-word!] -> logic! (the facet is
//                  the flag word, or a block holding it as a word or lit-word)
//
// event? is one of the type predicates.
#pragma once

namespace zot::routines {

// Registers the entries above by name.
void register_events();

}  // namespace zot::routines
