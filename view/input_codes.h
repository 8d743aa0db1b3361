// The numbers the View backend gives input: event type codes, special-key
// codes and event flag bits, as the event values read them.
#pragma once

#include "runtime/base.h"

namespace zot::view {

// Event type codes.
enum EventType : i32 {
  kEventDown = 1,
  kEventUp = 2,
  kEventMidDown = 3,
  kEventMidUp = 4,
  kEventAltDown = 5,
  kEventAltUp = 6,
  kEventClick = 9,
  kEventDblClick = 10,
  kEventWheel = 11,
  kEventOver = 12,
  kEventKey = 13,
  kEventKeyDown = 14,
  kEventFocus = 17,
  kEventUnfocus = 18,
  kEventSelect = 25,
  kEventChange = 26,
  kEventResize = 30,
  kEventTime = 33,
};

// Special-key codes (a key event whose flags hold kFlagSpecial).
enum SpecialKey : i32 {
  kKeyUp = -20,
  kKeyDown = -21,
  kKeyRight = -22,
  kKeyLeft = -23,
  kKeyEnd = -24,
  kKeyHome = -25,
  kKeyInsert = -26,
  kKeyDelete = -27,
  kKeyPageUp = -28,
  kKeyPageDown = -29,
  kKeyF1 = -31,
  kKeyF12 = -42,
};

// The key that raw mode gives for Ctrl+C.
constexpr i32 kCtrlC = 3;

// Event flag bits. Bit 0 marks a special key.
constexpr u32 kFlagSpecial = 0x1;
constexpr u32 kFlagAway = 0x04000000;
constexpr u32 kFlagDown = 0x02000000;
constexpr u32 kFlagControl = 0x10000000;
constexpr u32 kFlagShift = 0x20000000;
constexpr u32 kFlagAlt = 0x40000000;

}  // namespace zot::view
