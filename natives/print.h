// What print leaves behind for other layers.
#pragma once

namespace zot::natives {

// The new-line flag of the last print (true) or prin (false).
extern bool g_last_new_line;

}  // namespace zot::natives
