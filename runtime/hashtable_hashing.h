// Hashing of values for the hash tables: MurmurHash3 over bytes, text by code
// point with optional case folding, and any cell by its datatype. A value's
// hash never depends on the table it is put in; symbol interning hashes names
// with murmur_hash_lower, its comparison lives with the symbol table.
#pragma once

#include "runtime/base.h"
#include "runtime/cell.h"

namespace zot::hashtable {

// The seed of every MurmurHash3 computation; fixed before the first table.
extern u32 g_hash_seed;

// MurmurHash3 x86 32-bit.
u32 murmur3_32(const void* bytes, u32 length, u32 seed);
// The same with the hash seed.
ZOT_INLINE u32 murmur_hash(const void* bytes, u32 length) { return murmur3_32(bytes, length, g_hash_seed); }
// MurmurHash3 with the hash seed of the bytes with A-Z lowered (nothing else
// changes), computed without a copy.
u32 murmur_hash_lower(const u8* bytes, u32 length);

// The MurmurHash3 finalizer.
ZOT_INLINE u32 hash_int(u32 h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// A-Z lowered, every other byte as it is.
ZOT_INLINE u8 lower_ascii(u8 b) { return (b >= 0x41 && b <= 0x5A) ? u8(b | 0x60) : b; }

// A scrambled word into the text hash.
ZOT_INLINE u32 mix_scrambled(u32 h, u32 scrambled) {
  h ^= scrambled;
  return ((h << 13) | (h >> 19)) * 5 + 0xE6546B64u;
}

// Each byte's code point scrambled for the text hash, as it is and upper-case
// folded: byte text, the common case, hashes by one table read per unit.
struct ByteScrambles {
  u32 exact[256];
  u32 folded[256];
  ByteScrambles();
};
extern const ByteScrambles g_byte_scrambles;

// hash_text of count one-byte units, in line for the callers that hold byte
// text already (map lookups).
ZOT_INLINE u32 hash_bytes(const u8* text, u32 count, bool case_sensitive) {
  const u32* table = case_sensitive ? g_byte_scrambles.exact : g_byte_scrambles.folded;
  u32 h = g_hash_seed;
  for (u32 i = 0; i < count; i++) h = mix_scrambled(h, table[text[i]]);
  return hash_int(h ^ (count * 4));
}

// count code points stored in the unit (1, 2 as little-endian, or 4) at text,
// each upper-case folded unless case_sensitive, hashed as UTF-32LE. A unit
// other than 1, 2 or 4 is fatal runtime error 101.
u32 hash_text(const u8* text, u32 unit, u32 count, bool case_sensitive);
// The code points of a text series value from its index to the tail.
u32 hash_string(const Cell* value, bool case_sensitive);
// A `symbol!` cell: its UTF-8 name with A-Z lowered.
u32 hash_symbol(const Cell* symbol);
// Any value, by datatype; text case-insensitively unless case_sensitive.
u32 hash_any(const Cell* value, bool case_sensitive);
// The same, with the most common keys (integers) hashed in line.
ZOT_INLINE u32 hash_value(const Cell* value, bool case_sensitive) {
  if (value->is(T_INTEGER)) return hash_int(u32(value->int_value()));
  return hash_any(value, case_sensitive);
}
// True for the values whose hash reads a node or context handle.
bool address_keyed(const Cell* value);

}  // namespace zot::hashtable
