/*
 * Gives each road a printable name and description, both tables expanded from ZOT_ROAD_LIST in the
 * enum's order so that a road's number indexes them; a number out of range reads as "?", and only
 * debug builds keep counts.
 */
#include "interpreter/roads.h"

namespace zot::interp::roads {

namespace {

#define ZOT_NAME(name, what) #name,
constexpr const char* kNames[] = {ZOT_ROAD_LIST(ZOT_NAME)};
#undef ZOT_NAME
#define ZOT_WHAT(name, what) what,
constexpr const char* kWhat[] = {ZOT_ROAD_LIST(ZOT_WHAT)};
#undef ZOT_WHAT

}  // namespace

const char* name(u32 road) { return road < kRoads ? kNames[road] : "?"; }
const char* what(u32 road) { return road < kRoads ? kWhat[road] : "?"; }

#ifndef NDEBUG
u64 g_counts[kRoads] = {};
u64 count(u32 road) { return road < kRoads ? g_counts[road] : 0; }
void reset() {
  for (u64& c : g_counts) c = 0;
}
#else
u64 count(u32) { return 0; }
void reset() {}
#endif

}  // namespace zot::interp::roads
