// Files and directories. Paths and names are the OS's bytes: UTF-8 as a
// rule, though a name may hold any byte but "/" and NUL (NUL-terminated:
// callers refuse a path that holds a NUL). Every operation opens, works and
// closes: nothing stays open between calls.
#pragma once

#include <string>
#include <vector>

#include "runtime/base.h"

namespace zot::platform {

enum class PathKind : u8 { kMissing, kFile, kDirectory, kOther };

// What the path names, and the size in bytes of a file.
PathKind path_kind(const char* path, i64* size);

// True when this process may read the file.
bool readable(const char* path);

enum class ReadResult : u8 { kOk, kFailed, kTooBig };

// The whole content of a file, at most limit bytes.
ReadResult read_file(const char* path, std::size_t limit, std::string* out);

// Bytes of a file from the offset seek (below 0 counts as 0), at most part
// of them (part < 0: to the end). A file whose size the system does not
// report (a device, a pipe, most of /proc) is read in chunks to its end, or
// until the range is in. More than limit bytes to hand back, or memory
// running out on the way, gives kTooBig: a source that never ends (/dev/zero)
// stops there.
ReadResult read_file_range(const char* path, i64 seek, i64 part, std::size_t limit, std::string* out);

// Replaces the content of a file. A regular file of one name (symbolic links
// followed, none of them in /dev or /proc) is replaced all at once: the
// bytes go to a new file in the same directory, which is then renamed over
// it, so a failure leaves it as it was; the new file keeps its mode and
// owner, and a link stays a link. A missing file is made the same way. One
// that this process may not write is refused. Anything else is written where
// it stands: a file of several names (each sees the new content), a device
// or pipe, a file reached through /dev or /proc; and a descriptor of this
// process named there (/dev/stdout, /dev/fd/N, /proc/self/fd/N ...) is
// written through that descriptor, at its position, so nothing before is
// lost. False on failure.
bool replace_file(const char* path, const void* data, std::size_t n);

// Writes into the file where it stands (created when missing), never
// cutting it: at the byte offset seek (below 0 counts as 0) over what is
// there, or at its end with append (a descriptor of this process named
// through /dev or /proc: through that descriptor). False on failure.
bool write_file_at(const char* path, const void* data, std::size_t n, i64 seek, bool append);

bool remove_file(const char* path);
// Removes an empty directory.
bool remove_dir(const char* path);
// False, changing nothing, when the target exists.
bool rename_path(const char* from, const char* to);
// Creates one directory level; false on failure.
bool make_dir(const char* path);

// The last modification time of what the path names, in seconds since
// 1970-01-01 UTC and nanoseconds; false when it cannot be read.
bool modified_time(const char* path, bool* is_dir, i64* seconds, i32* nanoseconds);

struct DirEntry {
  std::string name;  // the bytes as the directory holds them
  bool directory;  // a directory, or a link to one
};
// The entries of a directory in name order, without "." and ".."; false
// when the directory cannot be read.
bool list_dir(const char* path, std::vector<DirEntry>* out);

}  // namespace zot::platform
