// Natives over text and bytes: the base codecs (debase, enbase), percent
// codecs (dehex, enhex), case changes, and to-hex.
#include <algorithm>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/binary_codecs.h"
#include "datatypes/context.h"
#include "datatypes/registry.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/url_text.h"
#include "natives/registry.h"
#include "natives/support.h"
#include "runtime/errors.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"
#include "runtime/unicode.h"

namespace zot::natives {

namespace {

ZOT_INLINE Cell* ref_arg(const i32* refs, int i) { return refs[i] < 0 ? nullptr : stack::g_base + refs[i]; }

void set_only_result(const Cell* v) {
  Cell c = *v;
  *base() = c;
  stack::g_top = base() + 1;
}

// The /base argument: 64 when absent; a base without a codec raises invalid-arg.
i32 base_arg(const i32* refs) {
  Cell* b = ref_arg(refs, 0);
  if (!b) return 64;
  i32 n = b->int_value();
  if (!binary::known_base(n)) raise_error(Err::ScriptInvalidArg, b);
  return n;
}

// debase [value /base base-value]: refs /base.
void n_debase(const i32* refs) {
  i32 radix = base_arg(refs);
  Cell text = *base();
  string::length_at(&text);  // an index past the tail comes back to it
  const mem::Series* s = series::buffer_of(&text);
  u32 unit = s->unit();
  i32 from = std::max(series::index_of(&text), 0);
  std::vector<u8> bytes;
  bool ok = binary::decode(radix, s->head_ptr() + u64(from) * unit, s->length() - u32(from), unit, bytes);
  if (!ok) {
    set_none(base());
    stack::g_top = base() + 1;
    return;
  }
  set_only_result(binary::push_bytes(bytes.data(), u32(bytes.size())));
}

// enbase [value /base base-value]: refs /base.
void n_enbase(const i32* refs) {
  i32 radix = base_arg(refs);
  Cell v = *base();
  std::vector<u8> bytes;
  if (v.is(T_BINARY)) bytes = binary::bytes_of(&v);
  else binary::value_bytes(&v, -1, false, binary::BytesMode::kStrict, bytes);
  u64 size = binary::encoded_size(radix, bytes.size());
  if (size > mem::kMaxSeriesBytes) raise_error(Err::ScriptTooLong);
  Cell* out = stack::push(&datatype::g_none);
  string::make_at(out, u32(size));
  mem::Series* s = series::buffer_of(out);
  u8* end = binary::encode(radix, s->head_ptr(), bytes.data(), u32(bytes.size()));
  s->tail = s->head + u32(end - s->head_ptr());
  set_only_result(out);
}

void n_dehex(const i32*) {
  Cell text = *base();
  Cell* out = stack::push(&datatype::g_none);
  string::make_at(out, u32(std::max(string::length_at(&text), 1)));
  url::decode(&text, out);
  set_only_result(out);
}

void n_enhex(const i32*) {
  Cell text = *base();
  Cell* out = stack::push(&datatype::g_none);
  string::make_at(out, u32(std::max(string::length_at(&text), 1)));
  url::encode(&text, out, text.is(T_STRING) ? url::Keep::kUnreserved : url::Keep::kUrlSafe);
  set_only_result(out);
}

// Maps the count units from p in place, each whose mapping fits the unit
// (T); returns how many it got through before one that does not.
template <class T>
i32 change_units(u8* p, i32 count, bool upper) {
  i32 i = 0;
  if constexpr (sizeof(T) == 1) {
    // ASCII text (most text): its letters map to each other by one bit,
    // without the table, eight at a time. In a word with a byte from 128 on
    // the table road takes over from that word.
    constexpr u64 ones = 0x0101010101010101ull;
    constexpr u64 highs = ones * 0x80;
    const u8 first = upper ? 'a' : 'A';
    // Each byte below 128 plus these carries into its high bit exactly when
    // it is at least first, or past the last letter.
    const u64 from_first = ones * u64(0x80 - first);
    const u64 past_last = ones * u64(0x80 - (first + 26));
    auto map_eight = [&](u8* at) {
      u64 w;
      std::memcpy(&w, at, 8);
      if (w & highs) return false;
      w ^= ((w + from_first) & ~(w + past_last) & highs) >> 2;
      std::memcpy(at, &w, 8);
      return true;
    };
    while (i + 8 <= count && map_eight(p + i)) i += 8;
    // The last few as the last eight: those mapped already map to themselves.
    if (i < count && count >= 8 && i + 8 > count && map_eight(p + count - 8)) i = count;
    for (; i < count && p[i] < 0x80; i++) p[i] = u8(p[i] ^ (u8(u8(p[i] - first) < 26) << 5));
  }
  for (; i < count; i++) {
    T c;
    std::memcpy(&c, p + std::size_t(i) * sizeof(T), sizeof(T));
    const u32 to = case_::fold_char(c, upper);
    if (to == c) continue;
    if (to > T(~T(0))) return i;
    const T t = T(to);
    std::memcpy(p + std::size_t(i) * sizeof(T), &t, sizeof(T));
  }
  return count;
}

i32 change_units_of(mem::Series* s, i32 from, i32 count, bool upper) {
  u8* p = s->head_ptr() + u64(from) * s->unit();
  switch (s->unit()) {
    case 1: return change_units<u8>(p, count, upper);
    case 2: return change_units<u16>(p, count, upper);
    default: return change_units<u32>(p, count, upper);
  }
}

// uppercase and lowercase [string /part limit]: in place.
void change_case(const i32* refs, bool upper) {
  Cell* v = base();
  if (v->is(T_CHAR)) {
    v->set_char_value(case_::fold_char(v->char_value(), upper));
    stack::g_top = v + 1;
    return;
  }
  i32 n = string::length_at(v);
  if (Cell* part = ref_arg(refs, 0)) {
    i32 limit;
    if (part->is(T_INTEGER)) {
      limit = part->int_value();
    } else if (part->type() == v->type() && part->series_node() == v->series_node()) {
      limit = part->series_index() - v->series_index();
    } else {
      series::bad_refine("part", part);
    }
    n = std::clamp(limit, 0, n);
  }
  i32 from = std::max(series::index_of(v), 0);
  bool owned = series::ownership_check(v, series::Change::kChange, nullptr, from, n);
  mem::Series* s = series::buffer_of(v);
  n = std::min(n, i32(s->length()) - from);
  // A mapping too wide for the unit widens the buffer, and the rest goes on in the new unit.
  for (i32 i = change_units_of(s, from, n, upper); i < n; i += change_units_of(s, from + i, n - i, upper)) {
    const u32 cp = string::get_char(s->head_ptr() + u64(from + i) * s->unit(), s->unit());
    s = string::poke_char(s, from + i, case_::fold_char(cp, upper));
    i++;
  }
  if (owned) series::ownership_done(v, series::Change::kChanged, nullptr, from, n);
  stack::g_top = v + 1;
}
void n_uppercase(const i32* refs) { change_case(refs, true); }
void n_lowercase(const i32* refs) { change_case(refs, false); }

// to-hex [value /size len]: the issue of the upper-case hex digits.
void n_to_hex(const i32* refs) {
  i32 v = base()->int_value();
  i32 digits = 8;
  if (Cell* size = ref_arg(refs, 0)) {
    digits = size->int_value();
    if (digits <= 0) raise_error(Err::ScriptInvalidArg, size);
    if (digits > 8) digits = 8;
  }
  const char* hex = string::to_hex(v, false);
  u32 sym = symbol::make(hex + (8 - digits));
  Cell r;
  set_word(&r, T_ISSUE, sym, context::g_global, -1);
  set_only_result(&r);
}

}  // namespace

void register_text() {
  define_native(kDehex, n_dehex);
  define_native(kEnhex, n_enhex);
  define_native(kToHex, n_to_hex);
  define_native(kUppercase, n_uppercase);
  define_native(kLowercase, n_lowercase);
  define_native(kDebase, n_debase);
  define_native(kEnbase, n_enbase);
}

}  // namespace zot::natives
