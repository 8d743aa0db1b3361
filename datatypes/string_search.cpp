// Forward scans over text units. Each pair of unit widths gets its own loop,
// so the units are read without a width test per character; byte text
// against a byte key compared exactly (or holding no letter a fold could
// match otherwise) goes to the C library's search.
#include "datatypes/string_search.h"

#include <cstring>

#include "runtime/unicode.h"

namespace zot::string {

namespace {

template <class T>
ZOT_INLINE u32 unit_at(const u8* p, i64 i) {
  T v;
  std::memcpy(&v, p + i * i64(sizeof(T)), sizeof(T));
  return u32(v);
}

template <bool Fold>
ZOT_INLINE u32 folded(u32 c) {
  if constexpr (Fold) return case_::upper_char(c);
  else return c;
}

template <class A, class K, bool Fold>
i64 scan(const u8* text, i64 from, i64 last, const u8* key, u32 klen) {
  const u32 first = folded<Fold>(unit_at<K>(key, 0));
  for (i64 i = from; i <= last; i++) {
    if (folded<Fold>(unit_at<A>(text, i)) != first) continue;
    u32 k = 1;
    while (k < klen && folded<Fold>(unit_at<A>(text, i + k)) == folded<Fold>(unit_at<K>(key, k))) k++;
    if (k == klen) return i;
  }
  return -1;
}

template <class A, class K>
i64 scan_by_fold(const u8* text, i64 from, i64 last, const u8* key, u32 klen, bool fold) {
  return fold ? scan<A, K, true>(text, from, last, key, klen) : scan<A, K, false>(text, from, last, key, klen);
}

template <class A>
i64 scan_by_key(const u8* text, i64 from, i64 last, UnitRun key, u32 klen, bool fold) {
  switch (key.unit) {
    case 1: return scan_by_fold<A, u8>(text, from, last, key.p, klen, fold);
    case 2: return scan_by_fold<A, u16>(text, from, last, key.p, klen, fold);
    default: return scan_by_fold<A, u32>(text, from, last, key.p, klen, fold);
  }
}

// Folding between bytes: each byte's class (the least byte with the same
// upper case), and whether it is alone in it, when a folded comparison with
// it is an exact one.
struct ByteFolds {
  u8 cls[256];
  bool alone[256];
  ByteFolds() {
    for (u32 b = 0; b < 256; b++) {
      u32 least = b;
      for (u32 c = 0; c < b && least == b; c++)
        if (case_::upper_char(c) == case_::upper_char(b)) least = c;
      cls[b] = u8(least);
    }
    for (u32 b = 0; b < 256; b++) {
      alone[b] = true;
      for (u32 c = 0; c < 256; c++)
        if (c != b && cls[c] == cls[b]) alone[b] = false;
    }
  }
};
// Built at start-up from the case tables, which are constants.
const ByteFolds g_byte_folds;

bool caseless(const u8* key, u32 klen) {
  for (u32 k = 0; k < klen; k++)
    if (!g_byte_folds.alone[key[k]]) return false;
  return true;
}

i64 scan_bytes_folded(const u8* text, i64 from, i64 last, const u8* key, u32 klen) {
  const u8* cls = g_byte_folds.cls;
  const u8 first = cls[key[0]];
  for (i64 i = from; i <= last; i++) {
    if (cls[text[i]] != first) continue;
    u32 k = 1;
    while (k < klen && cls[text[i + k]] == cls[key[k]]) k++;
    if (k == klen) return i;
  }
  return -1;
}

template <class A>
i64 scan_set(const u8* text, i64 from, i64 to, const bitset::Members& set) {
  for (i64 i = from; i < to; i++)
    if (set.has(unit_at<A>(text, i))) return i;
  return -1;
}

}  // namespace

i64 find_units(UnitRun text, i64 from, i64 last, UnitRun key, u32 klen, bool fold) {
  if (from > last) return -1;
  if (klen == 0) return from;
  if (text.unit == 1 && key.unit == 1) {
    if (fold && !caseless(key.p, klen)) return scan_bytes_folded(text.p, from, last, key.p, klen);
    const void* at = memmem(text.p + from, std::size_t(last - from) + klen, key.p, klen);
    return at ? static_cast<const u8*>(at) - text.p : -1;
  }
  switch (text.unit) {
    case 1: return scan_by_key<u8>(text.p, from, last, key, klen, fold);
    case 2: return scan_by_key<u16>(text.p, from, last, key, klen, fold);
    default: return scan_by_key<u32>(text.p, from, last, key, klen, fold);
  }
}

i64 find_in_set(UnitRun text, i64 from, i64 to, const bitset::Members& set) {
  switch (text.unit) {
    case 1: return scan_set<u8>(text.p, from, to, set);
    case 2: return scan_set<u16>(text.p, from, to, set);
    default: return scan_set<u32>(text.p, from, to, set);
  }
}

}  // namespace zot::string
