// The files layer: read, write, query, delete and rename on file! values,
// directory listings, and the byte conversions that HTTP shares. Every
// operation opens, works and closes; the OS calls are in platform/files.h.
//
// Text on disk is UTF-8. Reading drops a leading byte-order mark and turns
// CR LF into LF; writing writes the text's LF line ends as they are.
#pragma once

#include <string>

#include "runtime/actions.h"
#include "runtime/base.h"
#include "runtime/cell.h"

namespace zot::simple_io {

// Written text and the lines of write/lines end with LF (Linux text files);
// true writes every LF as CR LF instead (unless /binary).
constexpr bool kWriteCrlf = false;

// A name from the OS is bytes, most often UTF-8 but not always. As text, a
// byte outside a well-formed UTF-8 sequence is the character U+DC00 plus
// its value (U+DC80-U+DCFF: surrogates, which no UTF-8 text holds), so the
// text turns back into the same bytes and valid names stay as they are.
constexpr u32 kByteEscape = 0xDC00;
ZOT_INLINE bool is_byte_escape(u32 cp) { return cp - (kByteEscape + 0x80) < 0x80; }

// The bytes of a text for the OS, from its index: its UTF-8, each byte
// escape the one byte it stands for.
std::string os_bytes(const Cell* text);
// The OS path of a file! (on Linux its os_bytes); false when they hold a
// NUL, which no OS path can.
bool os_path(const Cell* file, std::string* out);
// out becomes a text value of the given type (file! or string!) of bytes
// from the OS, each byte outside a well-formed UTF-8 sequence escaped.
Cell* from_os_bytes(Cell* out, const char* bytes, std::size_t n, u32 type);
// A path that names a directory by its text: it ends with "/", or it is "."
// or "..", or it ends with "/." or "/..".
bool dir_path(const Cell* file);

// The content of a file, pushed: string! (UTF-8 decoded), binary!, or with
// lines a block! of strings; a directory path gives its listing. part and
// seek (integer! cells, or null) limit the bytes read. access/cannot-open
// when the file cannot be read.
Cell* read(Cell* file, const actions::ReadOptions& o);
// The entries of a directory as a block! of file! (directories end with "/",
// no "." or ".."; names from_os_bytes), pushed; access/cannot-open when it
// cannot be listed.
Cell* read_dir(Cell* dir);
// Writes the data: a string! as UTF-8, a binary! as its bytes, any other
// value molded; with lines each value of a block (or the one value) followed
// by a line end. Without append or seek the whole file is replaced
// (platform::replace_file says how); append and seek write in place, seek
// from a byte offset of 0 or more (a negative one raises script/invalid-arg,
// writing nothing). access/cannot-open when it cannot be written.
void write(Cell* file, Cell* data, const actions::WriteOptions& o);
// The last modification time as a date! (UTC), or none when the path names
// nothing (or ends with "/" and names no directory); pushed.
Cell* query(Cell* file);
// Removes a file, or an empty directory when the path ends with "/".
bool remove(const Cell* file);
bool rename(const Cell* from, const Cell* to);
bool exists(const Cell* file);
// Creates one directory level.
bool make_dir(const Cell* file);

// Bytes as text: UTF-8 decoded, a leading byte-order mark dropped, CR LF
// made LF (a lone CR stays). Malformed UTF-8 raises access/invalid-utf8.
Cell* bytes_to_string(Cell* out, std::string bytes);
// Bytes as a block! of lines (strings): each LF ends a line, a CR before it
// dropped; text after the last LF is a last line, an LF at the very end
// adds no empty one.
Cell* split_lines(Cell* out, std::string bytes);

}  // namespace zot::simple_io
