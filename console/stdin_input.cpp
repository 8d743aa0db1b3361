#include "console/stdin_input.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/string.h"
#include "platform/terminal.h"
#include "runtime/unicode.h"

namespace zot::console {

namespace {

namespace term = platform::terminal;

// Bytes read and not taken yet. From a regular file the input's offset is
// put back to the end of what was taken before each reader here returns;
// when something else moved it meanwhile (a child given the input), what is
// held here is stale and is dropped.
struct Held {
  static constexpr std::size_t kBlock = 64 * 1024;
  u8 bytes[kBlock];
  std::size_t pos = 0, end = 0;
  bool decided = false, file = false;
  long long end_offset = 0;  // in the file, where bytes[end] would be
  long long kernel = -1;     // where the input's offset is now
} g;

void begin() {
  if (!g.decided) {
    g.decided = true;
    g.file = term::input_is_file();
  }
  if (!g.file) return;
  long long at = term::input_position();
  if (at < 0) {
    g.file = false;
    return;
  }
  if (at != g.kernel) {
    g.pos = g.end = 0;
    g.end_offset = g.kernel = at;
  }
}

void finish() {
  if (!g.file) return;
  long long taken = g.end_offset - (long long)(g.end - g.pos);
  if (g.kernel != taken && term::set_input_position(taken)) g.kernel = taken;
}

// One read into `into`, past the bytes held: the count, 0 at the end of
// input, -1 on failure.
long read_more(u8* into, std::size_t n) {
  if (g.file && g.kernel != g.end_offset) {
    if (!term::set_input_position(g.end_offset)) return -1;
    g.kernel = g.end_offset;
  }
  long got = term::read_input(into, n);
  if (got > 0 && g.file) g.kernel = g.end_offset += got;
  return got;
}

// Reads more into the buffer after what it holds; false at the end of input.
bool refill() {
  if (g.pos > 0) {
    std::memmove(g.bytes, g.bytes + g.pos, g.end - g.pos);
    g.end -= g.pos;
    g.pos = 0;
  }
  long got = read_more(g.bytes + g.end, Held::kBlock - g.end);
  if (got <= 0) return false;
  g.end += std::size_t(got);
  return true;
}

// The next byte without taking it, or -1 at the end of input.
int peek() {
  if (g.pos == g.end && !refill()) return -1;
  return g.bytes[g.pos];
}

// The next code point, or -1 at the end of input. A malformed sequence gives
// U+FFFD; a byte that cannot continue it is left for what comes next.
i32 next_char() {
  int lead = peek();
  if (lead < 0) return -1;
  g.pos++;
  if (lead < 0x80) return lead;
  int length = unicode::utf8_sequence_length(u8(lead));
  if (length == 0 || lead > 0xF4) return i32(unicode::kReplacementChar);
  u8 bytes[4] = {u8(lead), 0, 0, 0};
  for (int i = 1; i < length; i++) {
    int b = peek();
    if (b < 0 || (b & 0xC0) != 0x80) return i32(unicode::kReplacementChar);
    g.pos++;
    bytes[i] = u8(b);
  }
  i32 cp;
  unicode::decode_utf8_char(bytes, bytes + length, cp);
  return cp < 0 ? i32(unicode::kReplacementChar) : cp;
}

// Each reader here runs between begin and finish, however it ends.
struct Reading {
  Reading() { begin(); }
  ~Reading() { finish(); }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
};

}  // namespace

bool read_stdin_line(const Cell* line) {
  Reading reading;
  Cell s = *line;
  bool any = false;
  for (;;) {
    if (peek() < 0) return any;
    any = true;
    // A run of plain ASCII goes in at once.
    const u8* from = g.bytes + g.pos;
    const u8* to = from;
    const u8* const end = g.bytes + g.end;
    while (to < end && *to < 0x80 && *to != '\n') to++;
    if (to > from) {
      g.pos += std::size_t(to - from);
      string::append_c_text_n(&s, reinterpret_cast<const char*>(from), std::size_t(to - from));
      continue;
    }
    i32 cp = next_char();
    if (cp == '\n') return true;
    string::append_char(string::buffer_of(&s), u32(cp));
  }
}

i32 read_stdin_bytes(const Cell* binary, i32 max) {
  if (max <= 0) return 0;
  Reading reading;
  if (g.pos < g.end) {
    std::size_t n = std::min(g.end - g.pos, std::size_t(max));
    // Taken before the write, which may allocate: the bytes stay where they are.
    g.pos += n;
    binary::write_bytes_at(binary, 0, g.bytes + g.pos - n, u32(n));
    return i32(n);
  }
  // One read gives what is there; a read never needs more room than this.
  constexpr i32 kMostAtOnce = 1 << 20;
  std::vector<u8> bytes(static_cast<std::size_t>(max < kMostAtOnce ? max : kMostAtOnce));
  long n = read_more(bytes.data(), bytes.size());
  if (n <= 0) return i32(n);
  binary::write_bytes_at(binary, 0, bytes.data(), u32(n));
  return i32(n);
}

}  // namespace zot::console
