/*
 * Turns values into 32-bit hashes for the tables: byte runs go through MurmurHash3 with the shared
 * seed, text goes code point by code point, and hash_any picks a recipe for each datatype. Text of
 * any unit width feeds each code point to the hash as one four-byte block, so the same characters
 * stored in one-, two- or four-byte units give one hash. g_byte_scrambles lets byte text replace
 * the scramble step with a table read. address_keyed names the datatypes whose hash reads a node
 * or context handle.
 */
#include "runtime/hashtable_hashing.h"

#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/symbol.h"
#include "runtime/unicode.h"

namespace zot::hashtable {

u32 g_hash_seed = 0x5A07C0DEu;

namespace {

constexpr u32 kMoneySign = 0x4000u;  // header bit 14 of a money! value

// Called only with 15 here; r must lie in 1..31, since a shift by 32 is undefined.
ZOT_INLINE u32 rotl(u32 x, int r) { return (x << r) | (x >> (32 - r)); }

// A block's word before it enters the hash.
ZOT_INLINE u32 scramble(u32 k) {
  // Every block and tail word passes through this multiply, rotate and multiply; ByteScrambles
  // runs it once for each byte value up front.
  k *= 0xCC9E2D51u;
  k = rotl(k, 15);
  return k * 0x1B873593u;
}

ZOT_INLINE u32 mix_block(u32 h, u32 k) { return mix_scrambled(h, scramble(k)); }

// The last one to three bytes are xored in after scrambling, without the rotate and multiply a
// full block gets; the finalizer then spreads them.
ZOT_INLINE u32 mix_tail(u32 h, u32 k) { return h ^ scramble(k); }

// Reads the bytes as a little-endian word whatever the host byte order, so one byte string hashes
// alike on every host.
ZOT_INLINE u32 load_le32(const u8* p) {
  return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// lower_ascii of four bytes at once: a byte below 0x80 whose low seven bits
// reach 'A' (0x41) but not past 'Z' (0x5A) gets bit 5.
ZOT_INLINE u32 lower_ascii4(u32 x) {
  // No carry crosses a byte, since seven bits plus 0x3F stay below 0x100. For 'A' (0x41): from_a
  // is 0x80 and past_z is 0x66, so bit 7 survives, shifts to 0x20 and gives 0x61; for '[' (0x5B),
  // past_z reaches 0x80 and the byte is left as it is.
  const u32 low7 = x & 0x7F7F7F7Fu;
  const u32 from_a = low7 + 0x3F3F3F3Fu;
  const u32 past_z = low7 + 0x25252525u;
  return x | ((from_a & ~past_z & ~x & 0x80808080u) >> 2);
}

// With Lower, the hash equals that of a copy with A-Z lowered, done block by block and byte by
// byte without building the copy.
template <bool Lower>
ZOT_INLINE u32 murmur_impl(const u8* data, u32 length, u32 seed) {
  u32 h = seed;
  u32 blocks = length / 4;
  for (u32 i = 0; i < blocks; i++) {
    const u8* p = data + i * 4;
    u32 k;
    if constexpr (Lower) {
      k = lower_ascii4(load_le32(p));
    } else {
      k = load_le32(p);
    }
    h = mix_block(h, k);
  }
  const u8* tail = data + blocks * 4;
  u32 k = 0;
  auto byte = [](u8 b) -> u32 { return Lower ? lower_ascii(b) : b; };
  switch (length & 3u) {
    case 3:
      k ^= byte(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= byte(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= byte(tail[0]);
      h = mix_tail(h, k);
      break;
    default:
      break;
  }
  // Mixing in the length keeps apart inputs that differ only by trailing zero bytes: "a" and "a\0"
  // build the same tail word but finalize with lengths 1 and 2.
  return hash_int(h ^ length);
}

template <class Read>
ZOT_INLINE u32 hash_code_points(const u8* text, u32 count, u32 unit, bool case_sensitive, Read read) {
  // Each code point is one full block and the length mixed in is count * 4, so three code points
  // finalize with h ^ 12, as murmur3_32 over their twelve UTF-32LE bytes would.
  u32 h = g_hash_seed;
  for (u32 i = 0; i < count; i++) {
    u32 cp = read(text + i * unit);
    if (!case_sensitive) cp = case_::fold_char(cp, true);
    h = mix_block(h, cp);
  }
  return hash_int(h ^ (count * 4));
}
}  // namespace

// hash_bytes reads exact[b] or folded[b] where hash_code_points would scramble the code point, so
// one-byte text hashes the same either way.
ByteScrambles::ByteScrambles() {
  for (u32 b = 0; b < 256; b++) {
    exact[b] = scramble(b);
    folded[b] = scramble(case_::fold_char(b, true));
  }
}
const ByteScrambles g_byte_scrambles;

u32 murmur3_32(const void* bytes, u32 length, u32 seed) {
  return murmur_impl<false>(static_cast<const u8*>(bytes), length, seed);
}

u32 murmur_hash_lower(const u8* bytes, u32 length) { return murmur_impl<true>(bytes, length, g_hash_seed); }

u32 hash_text(const u8* text, u32 unit, u32 count, bool cs) {
  switch (unit) {
    case 1:
      return hash_bytes(text, count, cs);
    case 2:
      return hash_code_points(text, count, 2, cs, [](const u8* p) { return u32(p[0]) | (u32(p[1]) << 8); });
    case 4:
      return hash_code_points(text, count, 4, cs, [](const u8* p) { return load_le32(p); });
    default:
      runtime::quit(runtime::kFatalNoSwitch, ZOT_CALLER_ADDRESS());
  }
}

u32 hash_string(const Cell* value, bool case_sensitive) {
  mem::Series* s = mem::series_of(value->series_node());
  u32 unit = s->unit();
  if (unit != 1 && unit != 2 && unit != 4) runtime::quit(runtime::kFatalNoSwitch, ZOT_CALLER_ADDRESS());
  i64 index = value->series_index();
  i64 length = s->length();
  // A negative index is read as 0, and an index at or past the tail hashes as empty text: index 5
  // in a three-unit series gives count 0.
  if (index < 0) index = 0;
  u32 count = index < length ? u32(length - index) : 0;
  return hash_text(s->head_ptr() + index * unit, unit, count, case_sensitive);
}

u32 hash_symbol(const Cell* symbol) {
  mem::Series* s = mem::series_of(symbol->symbol_bytes());
  // Only ASCII letters fold here, so names differing in other case still hash apart.
  return murmur_hash_lower(s->head_ptr(), s->bytes_used());
}

u32 hash_any(const Cell* value, bool case_sensitive) {
  switch (value->type()) {
    case T_INTEGER:
      return hash_int(u32(value->int_value()));
    case T_CHAR:
      return hash_int(value->char_value());
    case T_WORD:
    case T_SET_WORD:
    case T_LIT_WORD:
    case T_GET_WORD:
    case T_REFINEMENT:
    case T_ISSUE:
      // Words of these six datatypes hash alike when they resolve to one symbol; comparison alone
      // tells them apart.
      return hash_int(symbol::resolve(value->word_symbol()));
    case T_SYMBOL:
      return hash_symbol(value);
    case T_STRING:
    case T_FILE:
    case T_URL:
    case T_TAG:
    case T_EMAIL:
    case T_REF:
      return hash_string(value, case_sensitive);
    case T_FLOAT:
    case T_PERCENT:
    case T_TIME:
    case T_PAIR:
      return murmur_hash(&value->w2, 8);
    case T_POINT2D:
      return murmur_hash(&value->w1, 8);
    case T_POINT3D:
    case T_OP:
    case T_FUNCTION:
    case T_TYPESET:
    case T_TRIPLE:
    case T_DATE:
      return murmur_hash(&value->w1, 12);
    case T_NONE:
      return u32(-1);
    case T_UNSET:
      return u32(-2);
    case T_MONEY: {
      // The copy's header keeps only the type and the sign bit, so no other header bit changes a
      // money value's hash.
      Cell c = *value;
      c.header = T_MONEY | (value->header & kMoneySign);
      return murmur_hash(&c, sizeof c);
    }
    case T_BINARY: {
      mem::Series* s = mem::series_of(value->series_node());
      i64 index = value->series_index();
      i64 length = s->bytes_used();
      if (index < 0) index = 0;
      u32 count = index < length ? u32(length - index) : 0;
      return murmur_hash(s->head_ptr() + index, count);
    }
    case T_TUPLE: {
      // The header's tuple length is cut to 12 bytes from w1, so lengths 13 to 15 hash only their
      // first 12 bytes.
      u32 count = (value->header >> 19) & 0xFu;
      return murmur_hash(&value->w1, count > 12 ? 12 : count);
    }
    case T_OBJECT:
    case T_ERROR:
    case T_PORT:
      return hash_int(value->object_context());
    case T_LOGIC:
      return hash_int(value->w1);
    case T_DATATYPE:
      return hash_int(value->datatype_id());
    case T_NATIVE:
    case T_ACTION:
      return hash_int(value->function_more());
    case T_MAP:
      return hash_int(value->map_block());
    case T_HANDLE:
    case T_EVENT:
      return hash_int(value->w2);
    case T_BLOCK:
    case T_PAREN:
    case T_HASH:
    case T_PATH:
    case T_LIT_PATH:
    case T_SET_PATH:
    case T_GET_PATH:
    case T_IMAGE:
      return murmur_hash(&value->w1, 8);
    // Every datatype not listed hashes to 0, so all of them share one probe sequence.
    default:
      return 0;
  }
}

// hash_put stamps a table when one of these goes in, and hash_find keeps probing after an equal
// hit for them.
bool address_keyed(const Cell* value) {
  switch (value->type()) {
    case T_BLOCK:
    case T_PAREN:
    case T_NATIVE:
    case T_ACTION:
    case T_OP:
    case T_FUNCTION:
    case T_PATH:
    case T_LIT_PATH:
    case T_SET_PATH:
    case T_GET_PATH:
    case T_OBJECT:
    case T_ERROR:
    case T_HASH:
    case T_MAP:
    case T_PORT:
    case T_IMAGE:
    case T_EVENT:
      return true;
    default:
      return false;
  }
}

}  // namespace zot::hashtable
