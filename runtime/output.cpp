/*
 * Collects console text as UTF-8 in one fixed buffer and hands it to a replaceable sink when the
 * buffer nears full, on flush, and through the runtime's flush hook. String cells go through a
 * list of printers. The default printer decodes the series' units and writes them between the
 * optional print fences. C text and formatted numbers go straight into the buffer and are then
 * reported to the listeners. init must run before any hook is added or any string printed, because
 * it creates the hook vectors.
 */
#include "runtime/output.h"

#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/unicode.h"

namespace zot::output {

namespace {

std::vector<StringPrinter>* g_printers = nullptr;
std::vector<RawListener>* g_listeners = nullptr;

char g_buffer[kBufferSize];
std::size_t g_fill = 0;

void write_stdout(const char* bytes, std::size_t n) { platform::write_all(1, bytes, n); }
Sink g_sink = write_stdout;
PrintFence g_before = nullptr;
PrintFence g_after = nullptr;
PrintFence g_input_fence = nullptr;

// Flushing at kFlushAt, before the write, keeps g_fill within kBufferSize.
ZOT_INLINE void put_byte(char c) {
  if (g_fill >= kFlushAt) flush();
  g_buffer[g_fill++] = c;
}

void put_code_point(u32 cp) {
  // A UTF-8 sequence takes at most four bytes, so flushing when four would pass kFlushAt keeps
  // every write inside the buffer; with g_fill at 1017, 1021 > 1020 flushes first.
  if (g_fill + 4 > kFlushAt) flush();
  if (cp < 0x80) {
    g_buffer[g_fill++] = char(cp);
  } else {
    g_fill += unicode::encode_utf8_char(cp, reinterpret_cast<u8*>(g_buffer + g_fill));
  }
}

void put_bytes(const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; i++) put_byte(s[i]);
}

void flush_at_exit() { flush(); }

}  // namespace

// Calling init again keeps the vectors and the single flush hook and only resets the lists,
// leaving default_printer as the only printer.
void init() {
  if (!g_printers) {
    g_printers = new std::vector<StringPrinter>;
    g_listeners = new std::vector<RawListener>;
    g_printers->reserve(5);
    g_listeners->reserve(5);
    runtime::add_flush_hook(flush_at_exit);
  }
  g_printers->clear();
  g_listeners->clear();
  g_printers->push_back(default_printer);
}

void add_hooks(StringPrinter printer, RawListener listener) {
  if (printer) g_printers->push_back(printer);
  if (listener) g_listeners->push_back(listener);
}

// Only the first matching entry in each list is removed. add_hooks never stores null, so a null
// argument removes nothing from its list.
void remove_hooks(StringPrinter printer, RawListener listener) {
  for (auto it = g_printers->begin(); it != g_printers->end(); ++it)
    if (*it == printer) {
      g_printers->erase(it);
      break;
    }
  for (auto it = g_listeners->begin(); it != g_listeners->end(); ++it)
    if (*it == listener) {
      g_listeners->erase(it);
      break;
    }
}

void print_string(const Cell* str, bool new_line) {
  // A printer may add or remove hooks: walk by index over a stable count.
  std::size_t n = g_printers->size();
  for (std::size_t i = 0; i < n && i < g_printers->size(); i++) (*g_printers)[i](str, new_line);
}

void notify_listeners(const char* text, std::size_t len, u32 extra) {
  std::size_t n = g_listeners->size();
  for (std::size_t i = 0; i < n && i < g_listeners->size(); i++) (*g_listeners)[i](text, len, extra);
}

void set_print_fences(PrintFence before, PrintFence after) {
  g_before = before;
  g_after = after;
}

void set_input_fence(PrintFence fence) { g_input_fence = fence; }

void before_input() {
  if (g_input_fence) g_input_fence();
}

void default_printer(const Cell* str, bool new_line) {
  if (g_before) g_before();
  mem::Series* s = mem::series_of(str->series_node());
  u32 unit = s->unit();
  u32 len = s->length();
  // An index past the tail is clamped to the length; index 7 of a 5-unit string gives head 5 and
  // writes nothing but the optional LF.
  u32 head = u32(str->series_index()) < len ? u32(str->series_index()) : len;
  if (unit == 1 || unit == 2 || unit == 4) {
    write_text(s->head_ptr() + std::size_t(head) * unit, len - head, unit, new_line);
  } else {
    char msg[64];
    int n = std::snprintf(msg, sizeof msg, "Error: unknown string encoding: %u\n", unit);
    put_bytes(msg, std::size_t(n));
  }
  // Each string is flushed before the after fence runs, so it is out before that fence.
  flush();
  if (g_after) g_after();
}

void write_text(const void* text, std::size_t count, u32 unit, bool new_line) {
  const u8* p = static_cast<const u8*>(text);
  switch (unit) {
    case 1:
      for (std::size_t i = 0; i < count; i++) put_code_point(p[i]);
      break;
    case 2:
      // Two-byte units are assembled little-endian byte by byte and never paired into surrogates.
      for (std::size_t i = 0; i < count; i++) put_code_point(u32(p[2 * i]) | (u32(p[2 * i + 1]) << 8));
      break;
    case 4:
      for (std::size_t i = 0; i < count; i++) {
        u32 cp;
        std::memcpy(&cp, p + 4 * i, 4);
        // Four-byte values above 0x10FFFF are written as U+FFFD.
        put_code_point(cp <= 0x10FFFF ? cp : 0xFFFD);
      }
      break;
    default:
      break;
  }
  if (new_line) put_byte('\n');
}

void print_c_text(const char* text) {
  std::size_t n = std::strlen(text);
  put_bytes(text, n);
  notify_listeners(text, n, 0);
}

namespace {
void print_formatted(const char* buf, int n) {
  // A negative count from snprintf writes nothing and tells no listener.
  if (n < 0) return;
  put_bytes(buf, std::size_t(n));
  notify_listeners(buf, std::size_t(n), 0);
}
}  // namespace

void print_integer(i64 v) {
  char buf[32];
  print_formatted(buf, std::snprintf(buf, sizeof buf, "%lld", (long long)v));
}
void print_byte_hex(u8 v) {
  char buf[8];
  print_formatted(buf, std::snprintf(buf, sizeof buf, "%02X", v));
}
void print_hex(u32 v) {
  char buf[16];
  print_formatted(buf, std::snprintf(buf, sizeof buf, "%08X", v));
}
void print_float(double v) {
  char buf[64];
  print_formatted(buf, std::snprintf(buf, sizeof buf, "%.16g", v));
}
void print_float32(float v) {
  char buf[64];
  print_formatted(buf, std::snprintf(buf, sizeof buf, "%.7g", double(v)));
}

void flush() {
  // An empty buffer makes no call to the sink.
  if (g_fill) {
    std::size_t n = g_fill;
    g_fill = 0;
    g_sink(g_buffer, n);
  }
}

void set_sink(Sink sink) {
  // Bytes already held go to the old sink before it is replaced; null restores standard output.
  flush();
  g_sink = sink ? sink : write_stdout;
}

}  // namespace zot::output
