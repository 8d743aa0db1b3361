#include "view/input_decoder.h"

#include <cstring>

#include "runtime/unicode.h"

namespace zot::view {

namespace {

constexpr u8 kEsc = 27;

DecodedInput key(i32 code, u32 flags) {
  DecodedInput in{};
  in.kind = DecodedInput::kKey;
  in.code = code;
  in.flags = flags;
  return in;
}

// Keys of ESC [ <letter> (nothing between the bracket and the letter).
i32 csi_letter_key(u8 final) {
  switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'F': return kKeyEnd;
    case 'H': return kKeyHome;
    default: return 0;
  }
}

// Keys of ESC [ <number> ~ (a modifier parameter after the number is ignored).
// Home and End come as 1 and 4 from some terminals, 7 and 8 from others.
i32 csi_tilde_key(i32 number) {
  switch (number) {
    case 1:
    case 7: return kKeyHome;
    case 4:
    case 8: return kKeyEnd;
    case 3: return kKeyDelete;
    case 5: return kKeyPageUp;
    case 6: return kKeyPageDown;
    case 15: return -35;
    case 17: return -36;
    case 18: return -37;
    case 19: return -38;
    case 20: return -39;
    case 21: return -40;
    case 23: return -41;
    case 24: return -42;
    default: return 0;
  }
}

// A lead byte that well-formed UTF-8 can continue.
bool utf8_lead(u8 b) { return b >= 0xC2 && b <= 0xF4; }

}  // namespace

void InputDecoder::append(const u8* bytes, std::size_t n) {
  if (n == 0) return;
  std::memcpy(reserve(n), bytes, n);
  commit(n);
}

u8* InputDecoder::reserve(std::size_t n) {
  reserved_at_ = bytes_.size();
  bytes_.resize(reserved_at_ + n);
  return bytes_.data() + reserved_at_;
}

void InputDecoder::commit(std::size_t n) { bytes_.resize(reserved_at_ + n); }

void InputDecoder::clear() {
  bytes_.clear();
  position_ = 0;
  incomplete_ = false;
  esc_run_end_ = SIZE_MAX;
  generation_++;
}

bool InputDecoder::take_cursor_report() {
  const std::size_t size = bytes_.size();
  for (std::size_t at = position_; at + 1 < size; at++) {
    if (bytes_[at] != kEsc || bytes_[at + 1] != '[') continue;
    i32 n[2] = {0, 0};
    int count = 0;
    bool digits = false;
    std::size_t i = at + 2;
    for (; i < size && count < 2; i++) {
      u8 c = bytes_[i];
      if (c >= '0' && c <= '9' && n[count] < 100000) {
        n[count] = n[count] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && count == 0 && digits) {
        count = 1;
        digits = false;
      } else if (c == 'R' && count == 1 && digits) {
        count = 2;
      } else {
        break;
      }
    }
    if (count != 2) continue;
    origin_row = n[0] - 1;
    origin_column = n[1] - 1;
    bytes_.erase(bytes_.begin() + std::ptrdiff_t(at), bytes_.begin() + std::ptrdiff_t(i));
    esc_run_end_ = SIZE_MAX;
    // A run decoding these bytes stops: what it held moved.
    generation_++;
    return true;
  }
  return false;
}

void InputDecoder::finish_run(std::size_t unfinished_at) {
  std::size_t size = bytes_.size();
  // An ESC that waits for the byte after it may still follow an Esc key.
  bool run = esc_run_end_ == unfinished_at;
  esc_run_end_ = SIZE_MAX;
  if (incomplete_ && size - unfinished_at <= kMaxPending) {
    std::memmove(bytes_.data(), bytes_.data() + unfinished_at, size - unfinished_at);
    bytes_.resize(size - unfinished_at);
    if (run) esc_run_end_ = 0;
  } else {
    bytes_.clear();
    incomplete_ = false;
  }
  position_ = 0;
  generation_++;
}

void InputDecoder::decode(Handler handler, void* context) {
  u32 generation = generation_;
  incomplete_ = false;
  std::size_t unfinished_at = 0;
  while (position_ < bytes_.size()) {
    std::size_t at = position_;
    u8 b = bytes_[at];
    DecodedInput in{};
    bool gives = false;
    std::size_t length;
    if (b == kEsc) {
      if (bytes_.size() == 1) {
        length = 1;
        in = key(27, 0);
        gives = true;
      } else {
        length = escape(at, &in, &gives);
      }
    } else if (b < 32 || b == 127) {
      length = 1;
      i32 code = b == 8 ? 127 : b == 10 ? 13 : b;
      in = key(code, 0);
      gives = code != 0;  // key 0 sends nothing
    } else {
      i32 cp;
      const u8* start = bytes_.data() + at;
      const u8* end = bytes_.data() + bytes_.size();
      const u8* next = unicode::decode_utf8_char(start, end, cp);
      if (cp < 0 && next == end && utf8_lead(*start) && end - start < unicode::utf8_sequence_length(*start)) {
        length = 0;  // cut off by the end of the read
      } else {
        // A byte that is not UTF-8 is dropped: kept, it would hold up every
        // key typed after it.
        length = std::size_t(next - start);
        if (cp >= 0) {
          in = key(cp, 0);
          gives = true;
        }
      }
    }
    if (length == 0) {
      incomplete_ = true;
      unfinished_at = at;
      break;
    }
    position_ = at + length;
    if (gives) {
      handler(context, in);
      if (generation_ != generation) return;  // another run took the buffer over
    }
  }
  finish_run(unfinished_at);
}

std::size_t InputDecoder::escape(std::size_t at, DecodedInput* out, bool* gives) {
  std::size_t size = bytes_.size();
  if (at + 1 >= size) return 0;
  u8 b = bytes_[at + 1];
  // An ESC before another escape sequence is the Esc key, read together with
  // what came right after it (a second Esc, a report): taken as Alt, the
  // Esc would be lost and the sequence after it typed as text.
  if (b == kEsc) {
    *out = key(27, 0);
    *gives = true;
    esc_run_end_ = at + 1;
    return 1;
  }
  if (b == 'P' || b == ']') {
    for (std::size_t i = at + 2; i + 1 < size; i++) {
      if (bytes_[i] == kEsc && bytes_[i + 1] == '\\') return i + 2 - at;
    }
    return 0;
  }
  if (b == '[') return control_sequence(at, out, gives);
  if (b == 'O') {
    if (at + 2 >= size) return 0;
    u8 c = bytes_[at + 2];
    // Application cursor mode sends Home and End this way too.
    i32 code = c >= 'P' && c <= 'S' ? kKeyF1 - (c - 'P') : c == 'H' ? kKeyHome : c == 'F' ? kKeyEnd : 0;
    if (code != 0) {
      *out = key(code, kFlagSpecial);
      *gives = true;
    }
    return 3;
  }
  // After Esc keys typed in a row, this ESC is one more and the byte after
  // it a key of its own; otherwise it is Alt with a key, which gives nothing.
  if (esc_run_end_ == at) {
    *out = key(27, 0);
    *gives = true;
    return 1;
  }
  return 2;
}

std::size_t InputDecoder::control_sequence(std::size_t at, DecodedInput* out, bool* gives) {
  constexpr i32 kParameterLimit = 1 << 20;
  std::size_t size = bytes_.size();
  i32 params[4] = {0, 0, 0, 0};
  int count = 0;        // parameters closed so far (room for four)
  i32 value = 0;
  bool open = false;    // digits or a ';' since the last parameter closed
  std::size_t i = at + 2;
  for (; i < size; i++) {
    u8 c = bytes_[i];
    if (c == kEsc) return i - at;  // abandoned; the ESC starts anew
    // Other bytes ("<" of an SGR mouse report, "?", intermediates) only
    // stand between the parameters.
    if (c >= '0' && c <= '9') {
      value = value < kParameterLimit ? value * 10 + (c - '0') : value;
      open = true;
    } else if (c == ';') {
      if (count < 4) params[count] = value;
      count++;
      value = 0;
      open = true;
    } else if (c >= 64 && c <= 126 && c != '[') {
      break;
    }
  }
  if (i >= size) return 0;
  u8 final = bytes_[i];
  if (open) {
    if (count < 4) params[count] = value;
    count++;
  }
  std::size_t length = i + 1 - at;
  if ((final == 'M' || final == 'm') && count == 3) {
    mouse_report(params, final == 'm', out, gives);
    return length;
  }
  if (final == 'R' && count == 2) {
    origin_row = params[0] - 1;
    origin_column = params[1] - 1;
    *out = DecodedInput{};
    out->kind = DecodedInput::kCursorReport;
    out->x = float(origin_column);
    out->y = float(origin_row);
    *gives = true;
    return length;
  }
  u8 first = bytes_[at + 2];
  i32 code = 0;
  u32 flags = kFlagSpecial;
  if (i == at + 2) {
    if (final == 'Z') {
      code = 9;
      flags = kFlagShift;
    } else {
      code = csi_letter_key(final);
    }
  } else if (final == '~' && first >= '0' && first <= '9') {
    code = csi_tilde_key(params[0]);
  }
  if (code != 0) {
    *out = key(code, flags);
    *gives = true;
  }
  return length;
}

void InputDecoder::mouse_report(const i32* p, bool release, DecodedInput* out, bool* gives) {
  i32 b = p[0];
  DecodedInput in{};
  in.kind = DecodedInput::kPointer;
  in.x = float(p[1] - 1);
  in.y = float(p[2] - origin_row - 1);
  if (b & 4) in.flags |= kFlagShift;
  if (b & 8) in.flags |= kFlagAlt;
  if (b & 16) in.flags |= kFlagControl;
  i32 button = (b & 3) + ((b & 64) ? 4 : 0);
  if (button <= 2) {
    if (release != released_) {
      released_ = release;
      in.type = 1 + 2 * button + (release ? 1 : 0);
    } else {
      in.flags |= kFlagDown;
      in.type = kEventOver;
    }
  } else if (button == 3) {
    in.type = kEventOver;
  } else if (button == 4 || button == 5) {
    in.type = kEventWheel;
    in.delta = button == 4 ? 1.0f : -1.0f;
  } else {
    return;
  }
  *out = in;
  *gives = true;
}

}  // namespace zot::view
