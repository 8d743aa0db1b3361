// Scans over text units: the loops behind find on text and binary and
// behind parse's to/thru. Either side may hold 1, 2 or 4 bytes a unit;
// units compare as code points, folded to upper case on both sides when
// asked. Nothing here allocates.
#pragma once

#include "datatypes/bitset.h"
#include "runtime/base.h"

namespace zot::string {

// Units of a buffer from some position: where they start, how wide each is.
struct UnitRun {
  const u8* p;
  u32 unit;
};

// The first start s in [from, last] where the klen units of key equal the
// text's units s .. s + klen - 1, or -1. The caller keeps last + klen within
// the text. An empty key matches at from (when from <= last).
i64 find_units(UnitRun text, i64 from, i64 last, UnitRun key, u32 klen, bool fold);
// The same from last down to from: the last such start.
i64 find_units_back(UnitRun text, i64 from, i64 last, UnitRun key, u32 klen, bool fold);

// The same for a key of one byte in byte-wide text: the first position in
// [from, last] holding it (folded: any byte of its case), or -1.
i64 find_byte(const u8* text, i64 from, i64 last, u8 byte, bool fold);

// The first i below n where a's and b's units differ as code points (folded
// to upper case on both sides when asked), or n.
u32 first_difference(UnitRun a, UnitRun b, u32 n, bool fold);

// The first (or the last) position in [from, to) whose unit is in the set, or -1.
i64 find_in_set(UnitRun text, i64 from, i64 to, const bitset::Members& set);
i64 find_in_set_back(UnitRun text, i64 from, i64 to, const bitset::Members& set);

}  // namespace zot::string
