// Scans over text units. Each pair of unit widths gets its own loop, so the
// units are read without a width test per character. Byte text against a key
// whose units all fit a byte compares bytes: through the C library's search
// when the comparison is exact (or the key holds no letter a fold could match
// otherwise), else through a table of byte classes.
#include "datatypes/string_search.h"

#include <algorithm>
#include <cstring>

#include "runtime/unicode.h"

namespace zot::string {

namespace {

template <class T>
ZOT_INLINE u32 load_unit(const u8* p, i64 i) {
  T v;
  std::memcpy(&v, p + i * i64(sizeof(T)), sizeof(T));
  return u32(v);
}

template <bool Fold>
ZOT_INLINE u32 folded(u32 c) {
  if constexpr (Fold) return case_::upper_char(c);
  else return c;
}

// Starts from..last, upwards (or from last down to from when Back): the
// first whose klen units match.
template <class A, class K, bool Fold, bool Back>
i64 scan_units(const u8* text, i64 from, i64 last, const u8* key, u32 klen) {
  const u32 first = folded<Fold>(load_unit<K>(key, 0));
  const i64 step = Back ? -1 : 1;
  for (i64 i = Back ? last : from; Back ? i >= from : i <= last; i += step) {
    if (folded<Fold>(load_unit<A>(text, i)) != first) continue;
    u32 k = 1;
    while (k < klen && folded<Fold>(load_unit<A>(text, i + k)) == folded<Fold>(load_unit<K>(key, k))) k++;
    if (k == klen) return i;
  }
  return -1;
}

template <class A, class K, bool Back>
i64 scan_by_fold(const u8* text, i64 from, i64 last, const u8* key, u32 klen, bool fold) {
  return fold ? scan_units<A, K, true, Back>(text, from, last, key, klen)
              : scan_units<A, K, false, Back>(text, from, last, key, klen);
}

template <class A, bool Back>
i64 scan_by_key(const u8* text, i64 from, i64 last, UnitRun key, u32 klen, bool fold) {
  switch (key.unit) {
    case 1: return scan_by_fold<A, u8, Back>(text, from, last, key.p, klen, fold);
    case 2: return scan_by_fold<A, u16, Back>(text, from, last, key.p, klen, fold);
    default: return scan_by_fold<A, u32, Back>(text, from, last, key.p, klen, fold);
  }
}

// Folding between bytes: each byte's class (the least byte with the same
// upper case), whether it is alone in it, when a folded comparison with it
// is an exact one, and its partner when the class has two bytes (else
// itself; no class of bytes has more).
struct ByteFolds {
  u8 cls[256];
  bool alone[256];
  u8 partner[256];
  bool pairs_only = true;
  ByteFolds() {
    // The first byte seen with each upper case (a byte's lies below 0x400;
    // past that the earlier bytes are asked one by one).
    constexpr u32 kUppers = 0x400;
    u16 first[kUppers];
    std::fill(first, first + kUppers, u16(0xFFFF));
    u32 upper[256];
    u32 members[256] = {};
    for (u32 b = 0; b < 256; b++) {
      const u32 up = upper[b] = case_::upper_char(b);
      u32 least = b;
      if (up < kUppers) {
        if (first[up] == 0xFFFF) first[up] = u16(b);
        least = first[up];
      } else {
        for (u32 c = 0; c < b && least == b; c++)
          if (upper[c] == up) least = c;
      }
      cls[b] = u8(least);
      partner[b] = u8(b);
      members[least]++;
    }
    for (u32 b = 0; b < 256; b++) {
      alone[b] = members[cls[b]] == 1;
      if (members[cls[b]] > 2) pairs_only = false;
      if (cls[b] != b) {  // the second of a pair: the two name each other
        partner[b] = cls[b];
        partner[cls[b]] = u8(b);
      }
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

// Byte positions of a word read from memory count from its low end.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte scans read words from their low end");

typedef u8 Bytes16 __attribute__((vector_size(16)));

// The offset (0-15) of the first lane set in a comparison mask, or 16.
ZOT_INLINE u32 first_lane(const Bytes16& m) {
  u64 lo, hi;
  std::memcpy(&lo, &m, 8);
  std::memcpy(&hi, reinterpret_cast<const u8*>(&m) + 8, 8);
  if (lo) return u32(__builtin_ctzll(lo)) >> 3;
  if (hi) return 8 + (u32(__builtin_ctzll(hi)) >> 3);
  return 16;
}

// The first position in [from, last] of text (a buffer's head) holding
// byte a or byte b, or -1: sixteen bytes at a time, the last sixteen of the
// range read once more (overlapping) instead of one by one.
i64 find_either(const u8* text, i64 from, i64 last, u8 a, u8 b) {
  const i64 end = last + 1;
  if (end - from >= 16) {
    const Bytes16 va = Bytes16{} + a, vb = Bytes16{} + b;
    for (i64 i = from;; i += 16) {
      if (i + 16 > end) i = end - 16;
      Bytes16 w;
      std::memcpy(&w, text + i, 16);
      const Bytes16 hit = Bytes16((w == va) | (w == vb));
      const u32 lane = first_lane(hit);
      if (lane < 16) return i + lane;
      if (i + 16 == end) return -1;
    }
  }
  if (from >= end) return -1;
  if (end >= 16) {
    // A short range at the end of a longer text (a search going on past a
    // first try): the sixteen bytes ending with it read at once, the lanes
    // before from passed over. (text is the buffer's head: they are its.)
    const Bytes16 va = Bytes16{} + a, vb = Bytes16{} + b;
    constexpr Bytes16 kLanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const i64 i = end - 16;
    Bytes16 w;
    std::memcpy(&w, text + i, 16);
    const Bytes16 hit = Bytes16((w == va) | (w == vb)) & Bytes16(kLanes >= Bytes16{} + u8(from - i));
    const u32 lane = first_lane(hit);
    return lane < 16 ? i + lane : -1;
  }
  for (i64 i = from; i < end; i++)
    if (text[i] == a || text[i] == b) return i;
  return -1;
}

// Whether n bytes agree by their classes: whole words compared exactly while
// they agree (text of the same case), the bytes after a difference by class.
// The bytes before the first that differs are skipped; the last few are read
// as the last eight (those read before agree).
ZOT_INLINE bool same_by_class(const u8* x, const u8* y, u32 n) {
  u32 k = 0;
  u64 p = 0, q = 0;
  for (; k + 8 <= n; k += 8) {
    std::memcpy(&p, x + k, 8);
    std::memcpy(&q, y + k, 8);
    if (p != q) break;
  }
  if (k + 8 > n && k < n && n >= 8) {
    k = n - 8;
    std::memcpy(&p, x + k, 8);
    std::memcpy(&q, y + k, 8);
    if (p == q) return true;
  }
  if (k + 8 <= n) k += u32(__builtin_ctzll(p ^ q)) >> 3;
  const u8* cls = g_byte_folds.cls;
  for (; k < n; k++)
    if (x[k] != y[k] && cls[x[k]] != cls[y[k]]) return false;
  return true;
}

template <bool Back>
i64 scan_bytes_folded(const u8* text, i64 from, i64 last, const u8* key, u32 klen) {
  const u8* cls = g_byte_folds.cls;
  const u8 first = cls[key[0]];
  if (!Back && g_byte_folds.pairs_only) {
    // Jump to each byte of the first one's class, then compare the rest.
    const u8 a = key[0], b = g_byte_folds.partner[key[0]];
    for (i64 i = find_either(text, from, last, a, b); i >= 0; i = find_either(text, i + 1, last, a, b))
      if (same_by_class(text + i + 1, key + 1, klen - 1)) return i;
    return -1;
  }
  const i64 step = Back ? -1 : 1;
  for (i64 i = Back ? last : from; Back ? i >= from : i <= last; i += step) {
    if (cls[text[i]] == first && same_by_class(text + i + 1, key + 1, klen - 1)) return i;
  }
  return -1;
}

template <bool Back>
i64 scan_bytes(const u8* text, i64 from, i64 last, const u8* key, u32 klen, bool fold) {
  if (fold && !caseless(key, klen)) return scan_bytes_folded<Back>(text, from, last, key, klen);
  if constexpr (Back) {
    return scan_units<u8, u8, false, true>(text, from, last, key, klen);
  } else {
    const void* at = klen == 1 ? std::memchr(text + from, key[0], std::size_t(last - from) + 1)
                               : memmem(text + from, std::size_t(last - from) + klen, key, klen);
    return at ? static_cast<const u8*>(at) - text : -1;
  }
}

// A key of wider units whose code points all fit a byte, as bytes (into buf,
// room for kNarrowKey); false when one does not fit or the key is too long.
constexpr u32 kNarrowKey = 64;
bool narrow_key(UnitRun key, u32 klen, u8* buf) {
  if (klen > kNarrowKey) return false;
  for (u32 k = 0; k < klen; k++) {
    const u32 c = key.unit == 2 ? load_unit<u16>(key.p, k) : load_unit<u32>(key.p, k);
    if (c > 0xFF) return false;
    buf[k] = u8(c);
  }
  return true;
}

template <bool Back>
i64 find_in(UnitRun text, i64 from, i64 last, UnitRun key, u32 klen, bool fold) {
  if (from > last) return -1;
  if (klen == 0) return Back ? last : from;
  if (text.unit == 1) {
    if (key.unit == 1) return scan_bytes<Back>(text.p, from, last, key.p, klen, fold);
    u8 bytes[kNarrowKey];
    if (narrow_key(key, klen, bytes)) return scan_bytes<Back>(text.p, from, last, bytes, klen, fold);
  }
  switch (text.unit) {
    case 1: return scan_by_key<u8, Back>(text.p, from, last, key, klen, fold);
    case 2: return scan_by_key<u16, Back>(text.p, from, last, key, klen, fold);
    default: return scan_by_key<u32, Back>(text.p, from, last, key, klen, fold);
  }
}

template <class A, bool Back>
i64 scan_set(const u8* text, i64 from, i64 last, const bitset::Members& set) {
  const i64 step = Back ? -1 : 1;
  for (i64 i = Back ? last : from; Back ? i >= from : i <= last; i += step)
    if (set.has(load_unit<A>(text, i))) return i;
  return -1;
}

template <bool Back>
i64 set_in(UnitRun text, i64 from, i64 last, const bitset::Members& set) {
  switch (text.unit) {
    case 1: return scan_set<u8, Back>(text.p, from, last, set);
    case 2: return scan_set<u16, Back>(text.p, from, last, set);
    default: return scan_set<u32, Back>(text.p, from, last, set);
  }
}

template <class A, class B, bool Fold>
u32 differ_at(const u8* a, const u8* b, u32 n) {
  u32 i = 0;
  while (i < n && folded<Fold>(load_unit<A>(a, i)) == folded<Fold>(load_unit<B>(b, i))) i++;
  return i;
}

template <class A, class B>
u32 differ_by_fold(const u8* a, const u8* b, u32 n, bool fold) {
  return fold ? differ_at<A, B, true>(a, b, n) : differ_at<A, B, false>(a, b, n);
}

template <class A>
u32 differ_by_b(const u8* a, UnitRun b, u32 n, bool fold) {
  switch (b.unit) {
    case 1: return differ_by_fold<A, u8>(a, b.p, n, fold);
    case 2: return differ_by_fold<A, u16>(a, b.p, n, fold);
    default: return differ_by_fold<A, u32>(a, b.p, n, fold);
  }
}

}  // namespace

u32 first_difference(UnitRun a, UnitRun b, u32 n, bool fold) {
  if (a.unit == 1 && b.unit == 1) {
    if (!fold) {
      u32 i = 0;
      // Whole stretches at a time while they agree.
      for (constexpr u32 kStretch = 64; i + kStretch <= n && std::memcmp(a.p + i, b.p + i, kStretch) == 0;)
        i += kStretch;
      while (i < n && a.p[i] == b.p[i]) i++;
      return i;
    }
    // Whole words while they agree exactly, then byte by byte by class.
    u32 i = 0;
    for (; i + 8 <= n; i += 8) {
      u64 p, q;
      std::memcpy(&p, a.p + i, 8);
      std::memcpy(&q, b.p + i, 8);
      if (p != q) break;
    }
    const u8* cls = g_byte_folds.cls;
    while (i < n && (a.p[i] == b.p[i] || cls[a.p[i]] == cls[b.p[i]])) i++;
    return i;
  }
  switch (a.unit) {
    case 1: return differ_by_b<u8>(a.p, b, n, fold);
    case 2: return differ_by_b<u16>(a.p, b, n, fold);
    default: return differ_by_b<u32>(a.p, b, n, fold);
  }
}

i64 find_byte(const u8* text, i64 from, i64 last, u8 byte, bool fold) {
  if (from > last) return -1;
  // As scan_bytes takes a key of one byte, with its look-ups made once.
  if (!fold || g_byte_folds.alone[byte]) {
    const void* at = std::memchr(text + from, byte, std::size_t(last - from) + 1);
    return at ? static_cast<const u8*>(at) - text : -1;
  }
  if (g_byte_folds.pairs_only) return find_either(text, from, last, byte, g_byte_folds.partner[byte]);
  return scan_bytes_folded<false>(text, from, last, &byte, 1);
}

i64 find_units(UnitRun text, i64 from, i64 last, UnitRun key, u32 klen, bool fold) {
  return find_in<false>(text, from, last, key, klen, fold);
}

i64 find_units_back(UnitRun text, i64 from, i64 last, UnitRun key, u32 klen, bool fold) {
  return find_in<true>(text, from, last, key, klen, fold);
}

i64 find_in_set(UnitRun text, i64 from, i64 to, const bitset::Members& set) {
  return set_in<false>(text, from, to - 1, set);
}

i64 find_in_set_back(UnitRun text, i64 from, i64 to, const bitset::Members& set) {
  return set_in<true>(text, from, to - 1, set);
}

}  // namespace zot::string
