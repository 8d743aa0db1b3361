/*
 * Runs the file operations behind file! values and keeps the text ⇄ OS-bytes conversion in one
 * place. Each operation turns the file! into a path with os_path, calls into platform/files.h, and
 * raises access/cannot-open when either step fails. read and write pass the whole content through
 * one std::string: reading decodes it with bytes_to_string or split_lines, and writing builds it
 * with put_value and hands it over in one platform call. Results are pushed on the argument stack,
 * and helpers that push scratch cells set stack::g_top back to them before returning.
 */
#include "datatypes/file_io.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/date.h"
#include "datatypes/file.h"
#include "datatypes/registry.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "platform/files.h"
#include "runtime/actions.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace zot::simple_io {

namespace {

// Largest i32: caps counts handed to the series makers and serves as "no limit" for molding.
constexpr i32 kNoLimit = 0x7FFFFFFF;
constexpr const char* kLineEnd = kWriteCrlf ? "\r\n" : "\n";

Cell* push_none() { return stack::push(&datatype::g_none); }

ZOT_NORETURN void cannot_open(const Cell* file) { raise_error(Err::AccessCannotOpen, file); }

// A path holding a NUL raises access/cannot-open here instead of being cut short at the NUL.
std::string path_or_fail(const Cell* file) {
  std::string path;
  if (!os_path(file, &path)) cannot_open(file);
  return path;
}

// The integer of a /part or /seek argument, -1 when absent.
i64 int_refinement(const char* name, const Cell* arg) {
  // A refinement given as anything other than integer! raises through series::bad_refine.
  if (!arg) return -1;
  if (!arg->is(T_INTEGER)) series::bad_refine(name, arg);
  return arg->int_value();
}

bool ends_with_slash(const Cell* file) {
  // The last character counts from the value's index, so an empty text or one at its tail gives
  // false.
  Cell f = *file;
  const i32 n = string::length_at(&f);
  return n > 0 && string::char_at(&f, string::index_of(&f) + n - 1) == '/';
}

// Malformed UTF-8 raises access/invalid-utf8 with its bytes.
void check_utf8(const std::string& bytes) {
  // ASCII bytes are stepped over one at a time; only a lead byte goes to the decoder, and its
  // whole bad sequence (p to next) goes into the error.
  const u8* p = reinterpret_cast<const u8*>(bytes.data());
  const u8* end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      p++;
      continue;
    }
    i32 cp;
    const u8* next = unicode::decode_utf8_char(p, end, cp);
    if (cp < 0) unicode::raise_invalid_utf8(p, std::size_t(next - p));
    p = next;
  }
}

// Appends the text's UTF-8 (at most part characters; part < 0: all).
void put_text(std::string& out, const Cell* text, i64 part, bool binary) {
  // part is clamped to kNoLimit before the narrowing so a huge /part cannot wrap negative and turn
  // into "all".
  const i32 p = part < 0 ? -1 : i32(std::min<i64>(part, kNoLimit));
  const std::size_t at = out.size();
  out.resize(at + unicode::utf8_size_of(text, p));
  unicode::write_utf8(text, reinterpret_cast<u8*>(out.data() + at), p, false);
  if constexpr (kWriteCrlf) {
    if (!binary) {
      // Only the newly appended tail is rewritten, so line ends already in out are not doubled;
      // "a\nb" becomes "a\r\nb".
      std::string tail = out.substr(at);
      out.resize(at);
      for (char c : tail) {
        if (c == '\n') out += '\r';
        out += c;
      }
    }
  } else {
    (void)binary;
  }
}

// Appends the bytes a value is written as: a string! as UTF-8, a binary! as
// its bytes, any other value molded (at most part characters or bytes).
void put_value(std::string& out, const Cell* value, i64 part, bool binary) {
  // Copying the cell keeps the reads below on one value even if the argument slot changes.
  Cell v = *value;
  if (v.is(T_STRING)) {
    put_text(out, &v, part, binary);
  } else if (v.is(T_BINARY)) {
    // Straight from the buffer: nothing here allocates a series.
    const i64 len = std::max(binary::length_at(&v), 0);
    // A negative index or length is treated as 0; a part of 0 or more that is below the length
    // cuts the bytes.
    const u8* b = mem::series_of(v.series_node())->head_ptr() + std::max(v.series_index(), 0);
    out.append(reinterpret_cast<const char*>(b), std::size_t(part >= 0 && part < len ? part : len));
  } else {
    // Molding needs a string! to write into, so one is pushed as scratch and molded with no limit;
    // part is applied when the text becomes UTF-8.
    Cell* text = push_none();
    string::make_at(text, 64);
    actions::lookup<actions::kMold>(v.type())(&v, text, actions::MoldOptions{}, kNoLimit);
    put_text(out, text, part, binary);
    stack::g_top = text;
  }
}

}  // namespace

std::string os_bytes(const Cell* text) {
  Cell t = *text;
  // Text with one-byte units cannot hold the U+DC80-U+DCFF escapes, so its plain UTF-8 is already
  // the OS form.
  if (string::buffer_of(&t)->unit() == 1) return string::to_utf8(&t);  // no escapes in so narrow a text
  const i32 at = string::index_of(&t);
  const i32 n = string::length_at(&t);
  std::string out;
  out.reserve(std::size_t(n));
  for (i32 i = 0; i < n; i++) {
    const u32 c = string::char_at(&t, at + i);
    // An escape gives back its byte: U+DCE9 becomes the single byte 0xE9, not the three-byte UTF-8
    // of U+DCE9.
    if (is_byte_escape(c)) {
      out += char(c - kByteEscape);
      continue;
    }
    u8 utf8[4];
    out.append(reinterpret_cast<const char*>(utf8), std::size_t(unicode::encode_utf8_char(c, utf8)));
  }
  return out;
}

bool os_path(const Cell* file, std::string* out) {
  *out = os_bytes(file);
  // Only the NUL test can fail: every text has some byte form.
  return out->find('\0') == std::string::npos;
}

Cell* from_os_bytes(Cell* out, const char* bytes, std::size_t n, u32 type) {
  // n characters is room enough, since each byte yields at most one character.
  string::make_at(out, u32(std::min<std::size_t>(n, kNoLimit)));
  const u8* p = reinterpret_cast<const u8*>(bytes);
  const u8* end = p + n;
  while (p < end) {
    i32 cp;
    const u8* next = unicode::decode_utf8_char(p, end, cp);
    if (cp < 0) {
      cp = i32(kByteEscape + *p);  // the first byte alone: the next may begin a good sequence
      next = p + 1;
    }
    string::append_char(string::buffer_of(out), u32(cp));
    p = next;
  }
  return set_type(out, type);
}

bool dir_path(const Cell* file) {
  Cell f = *file;
  const i32 n = string::length_at(&f);
  if (n == 0) return false;
  const i32 at = string::index_of(&f);
  // Looking past the start yields "/", so "." reads like "/." and ".." like "/.."; "a/.." is a
  // directory path, "..." and "x." are not.
  auto c = [&](i32 back) { return back <= n ? string::char_at(&f, at + n - back) : u32('/'); };
  if (c(1) == '/') return true;
  if (c(1) != '.') return false;
  // "." or "/." at the end; ".." or "/.." at the end.
  return c(2) == '/' || (c(2) == '.' && c(3) == '/');
}

Cell* read(Cell* file, const actions::ReadOptions& o) {
  // A directory path is listed before /part and /seek are looked at, so they are ignored for it.
  if (dir_path(file)) return read_dir(file);
  const i64 limit = int_refinement("part", o.part);
  const i64 offset = int_refinement("seek", o.seek);
  const std::string path = path_or_fail(file);
  std::string bytes;
  // Absent refinements reach the platform as -1; cannot_open and raise_no_memory do not return, so
  // the cases need no break.
  switch (platform::read_file_range(path.c_str(), offset, limit, mem::kMaxSeriesBytes, &bytes)) {
    case platform::ReadResult::kOk: break;
    case platform::ReadResult::kFailed: cannot_open(file);
    case platform::ReadResult::kTooBig: raise_no_memory();
  }
  if (o.binary) return binary::push_bytes(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
  Cell* out = push_none();
  return o.lines ? split_lines(out, std::move(bytes)) : bytes_to_string(out, std::move(bytes));
}

Cell* read_dir(Cell* dir) {
  const std::string path = path_or_fail(dir);
  std::vector<platform::DirEntry> entries;
  if (!platform::list_dir(path.c_str(), &entries)) cannot_open(dir);
  Cell* out = push_none();
  block::make_at(out, i32(std::min<std::size_t>(entries.size(), kNoLimit)));
  Cell* name = push_none();
  for (platform::DirEntry& e : entries) {
    // The "/" goes on before conversion, so each listed directory comes back as a path dir_path
    // recognises.
    if (e.directory) e.name += '/';
    from_os_bytes(name, e.name.data(), e.name.size(), T_FILE);
    block::append_cell(out, name);
  }
  stack::g_top = name;
  return out;
}

void write(Cell* file, Cell* data, const actions::WriteOptions& o) {
  const i64 limit = int_refinement("part", o.part);
  // The negative /part check comes before the path is converted, so such a call neither raises nor
  // touches the file.
  if (o.part && limit < 0) return;  // a negative length writes nothing
  const i64 offset = int_refinement("seek", o.seek);
  if (o.seek && offset < 0) raise_error(Err::ScriptInvalidArg, o.seek);
  const std::string path = path_or_fail(file);
  std::string bytes;
  bool out_of_memory = false;
  try {
    // With /lines and a block, /part is ignored: each value goes in whole.
    if (o.lines && data->is(T_BLOCK)) {
      for (i32 i = 0;; i++) {
        // The block cell is copied afresh and its length read again on each pass, not held from
        // the first.
        Cell blk = *data;
        if (i >= block::length_at(&blk)) break;
        Cell v = *block::cell_at(&blk, blk.series_index() + i);
        put_value(bytes, &v, -1, o.binary);
        bytes += kLineEnd;
      }
    } else {
      put_value(bytes, data, limit, o.binary);
      if (o.lines) bytes += kLineEnd;
    }
  } catch (const std::bad_alloc&) {
    out_of_memory = true;  // raised below, once the bytes are given back
  }
  if (out_of_memory) {
    // Swapping with an empty string frees the buffer before the error is raised.
    std::string().swap(bytes);
    raise_no_memory();
  }
  // /append alone passes offset -1 together with the append flag.
  const bool ok = o.append || o.seek
                      ? platform::write_file_at(path.c_str(), bytes.data(), bytes.size(), offset, o.append)
                      : platform::replace_file(path.c_str(), bytes.data(), bytes.size());
  if (!ok) cannot_open(file);
}

Cell* query(Cell* file) {
  Cell* out = push_none();
  std::string path;
  bool is_dir;
  i64 seconds;
  i32 nanoseconds;
  // out starts as none, so a bad path or a missing entry returns none without raising.
  if (!os_path(file, &path) || !platform::modified_time(path.c_str(), &is_dir, &seconds, &nanoseconds)) return out;
  if (ends_with_slash(file) && !is_dir) return out;
  date::from_epoch(out, seconds);
  // Nanoseconds are cut to whole milliseconds: 123456789 ns adds 0.123 to the time part.
  out->set_float(date::time_of(out) + double(nanoseconds / 1000000) / 1000.0);
  return out;
}

bool remove(const Cell* file) {
  std::string path;
  // Unlike read and write, a path with a NUL gives false instead of raising.
  if (!os_path(file, &path)) return false;
  return ends_with_slash(file) ? platform::remove_dir(path.c_str()) : platform::remove_file(path.c_str());
}

bool rename(const Cell* from, const Cell* to) {
  std::string a, b;
  return os_path(from, &a) && os_path(to, &b) && platform::rename_path(a.c_str(), b.c_str());
}

bool exists(const Cell* file) {
  std::string path;
  // Any kind of entry other than missing, a directory included, counts as existing.
  return os_path(file, &path) && platform::path_kind(path.c_str(), nullptr) != platform::PathKind::kMissing;
}

bool make_dir(const Cell* file) {
  std::string path;
  return os_path(file, &path) && platform::make_dir(path.c_str());
}

Cell* bytes_to_string(Cell* out, std::string bytes) {
  // CR LF is folded before validation, so the error bytes and the decoded text both come from the
  // folded bytes.
  unicode::drop_cr_before_lf(bytes);
  check_utf8(bytes);
  mem::Node n = unicode::utf8_to_new_string(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), nullptr, false);
  return make_cell(out, T_STRING, 0, n, 0);
}

Cell* split_lines(Cell* out, std::string bytes) {
  // The whole text is decoded once; the lines are copied out of it.
  const i32 count = i32(std::count(bytes.begin(), bytes.end(), '\n'));
  Cell* text = push_none();
  bytes_to_string(text, std::move(bytes));
  block::make_at(out, count + 1);
  Cell* line = push_none();
  const i32 total = string::total_length(text);
  // Each pass takes [start, end) up to the next LF and resumes after it: "a\nb\n" (total 4) gives
  // "a" and "b", then start reaches 4 and stops; empty text gives an empty block.
  for (i32 start = 0; start < total;) {
    Cell rest = *text;
    rest.set_series_index(start);
    const i32 lf = string::find_char(&rest, '\n');
    const i32 end = lf < 0 ? total : start + lf;
    mem::Series* src = string::buffer_of(text);
    // The copy keeps the source's unit width, so wide text is not narrowed per line.
    mem::Series* copy = string::copy_widened(src, nullptr, src->unit(), 0, start, end, end - start);
    make_cell(line, T_STRING, 0, copy->node, 0);
    block::append_cell(out, line);
    start = end + 1;
  }
  stack::g_top = text;
  return out;
}

}  // namespace zot::simple_io
