// The cases of `switch`, found by a jump table instead of a search: made
// once for each version of a cases block (its node and stamp), holding the
// integers and words among the cases with the position of the block each
// selects. A case matches as switch compares (same type, equal: an integer
// by its value, a word in any case), the first one of a value winning, so
// the table gives what the search gives. Other values (strings, chars...)
// are searched.
#pragma once

#include "runtime/cell.h"

namespace zot::interp {

// What the cases select for a value: kSwitchSearch when no table serves its
// type (the caller searches), kSwitchNoMatch when no case matches, else the
// position in the cases' series of the first case equal to the value.
constexpr i64 kSwitchSearch = -2;
constexpr i64 kSwitchNoMatch = -1;
i64 switch_case(const Cell& value, const Cell& cases);

// The block the cases select for the value, as switch selects it: the first
// block after the first case of the value's type equal to it (found by the
// table where it serves). False when no case matches, or no block follows.
// at (when given): the block's position in the cases' series.
bool switch_body(const Cell& value, const Cell& cases, Cell* body, u32* at = nullptr);

}  // namespace zot::interp
