// Value sets: the values at chosen positions of one block, for one
// operation. An entry holds a stored value's hash and its position; lookups
// probe linearly and compare the values of the entries whose hash is the
// key's. The entries live on the heap and go with the set, however the
// operation ends.
#include <algorithm>
#include <vector>

#include "runtime/hashtable_core.h"

namespace zot::hashtable {

ValueSet::ValueSet(Node block, u32 expected) : block_(block) {
  // At most half full: a lookup that misses ends at a free entry soon.
  const u32 size = std::max<u32>(round_up_pow2(std::max<u32>(expected, 4) * 2), 8);
  entries_.assign(size, Entry{0, kFree});
  mask_ = size - 1;
}

void ValueSet::add(u32 position, u32 hash) {
  if ((count_ + 1) * 2 > entries_.size()) grow();
  u32 i = hash & mask_;
  while (entries_[i].position != kFree) i = (i + 1) & mask_;
  entries_[i] = Entry{hash, position};
  count_++;
}

bool ValueSet::has(const Cell* key, u32 hash, i32 op) const {
  const Entry* entries = entries_.data();
  const mem::Series* s = mem::series_of(block_);
  for (u32 i = hash & mask_;; i = (i + 1) & mask_) {
    const Entry e = entries[i];
    if (e.position == kFree) return false;
    if (e.hash != hash || e.position >= s->length()) continue;
    if (values_equal(s->cells() + e.position, key, op)) return true;
    s = mem::series_of(block_);  // a comparison may allocate: the buffer may have moved
  }
}

void ValueSet::grow() {
  std::vector<Entry> old;
  old.swap(entries_);
  const u32 size = u32(old.size()) * 2;
  entries_.assign(size, Entry{0, kFree});
  mask_ = size - 1;
  for (const Entry& e : old) {
    if (e.position == kFree) continue;
    u32 i = e.hash & mask_;
    while (entries_[i].position != kFree) i = (i + 1) & mask_;
    entries_[i] = e;
  }
}

}  // namespace zot::hashtable
