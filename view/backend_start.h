// The backend's start-up: the View core's readers of faces, panes and
// facets installed into the lower half (the look of a face, the children of
// a widget, the handlers of an event, the loop's questions), the services
// that event! values use, the colour depth, and the collector's marking.
#pragma once

#include "runtime/base.h"

namespace zot::view {

// Starts the backend once (later calls do nothing): every hook installed,
// the colour depth from the terminal's variables.
void start_backend();
bool backend_started();
// Installs the View core's readers and handlers into the lower half and the
// services (start_backend does it once; tests that replaced them call it).
void install_hooks();

// 4 (true colour) when COLORTERM says so, else 2 (the 256-colour palette),
// whatever TERM holds (null: unset).
i32 colour_support(const char* colorterm, const char* term);

}  // namespace zot::view
