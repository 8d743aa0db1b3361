#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace zot::platform {

namespace {

constexpr std::size_t kChunk = 65536;

// A descriptor closed when the scope ends.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Closes now; false when the close reports a failure (a write that did
  // not reach the file).
  bool close() {
    int f = fd;
    fd = -1;
    return ::close(f) == 0;
  }
};

bool write_all_fd(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

// Reads until n bytes or the end of the file; -1 on failure.
i64 read_up_to(int fd, char* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += std::size_t(r);
  }
  return i64(got);
}

// The directory part of a path ("." when it has none).
std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A new file beside the target, made with O_EXCL under a name nobody else
// uses; -1 when the directory refuses it.
int make_temporary(const std::string& dir, std::string* name) {
  static u32 counter = 0;
  for (int attempt = 0; attempt < 100; attempt++) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    u32 mix = u32(ts.tv_nsec) ^ (u32(getpid()) << 16) ^ (++counter * 2654435761u);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%08x", mix);
    *name = dir + "/.zot-write-" + suffix;
    int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool starts_with(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// The directory part resolved to its real path; empty when it cannot be.
std::string real_directory_of(const std::string& path) {
  char* real = realpath(directory_of(path).c_str(), nullptr);
  if (!real) return std::string();
  std::string dir = real;
  free(real);
  return dir;
}

// Names in /dev and /proc stand for devices, descriptors and kernel state,
// not for files of their own that a rename could replace.
bool system_directory(const std::string& dir) {
  return dir == "/dev" || starts_with(dir, "/dev/") || dir == "/proc" || starts_with(dir, "/proc/");
}

// The descriptor of this process that an entry of a real directory names:
// NAME in /proc/PID/fd or /proc/PID/task/TID/fd of this process; -1 else.
int own_descriptor(const std::string& dir, const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return -1;
  char own[32];
  std::snprintf(own, sizeof own, "/proc/%ld/", long(getpid()));
  if (!starts_with(dir, own)) return -1;
  const std::string rest = dir.substr(std::strlen(own));
  if (rest != "fd" && !(starts_with(rest, "task/") && rest.size() > 8 && rest.compare(rest.size() - 3, 3, "/fd") == 0))
    return -1;
  return std::atoi(name.c_str());
}

// Where a whole write lands, symbolic links followed one by one.
struct WriteTarget {
  enum Kind : u8 {
    kReplace,     // a regular file of one name: replaced by a rename
    kCreate,      // nothing there yet: made by a rename too
    kInPlace,     // opened and written where it stands
    kDescriptor,  // a descriptor of this process: written through it
  } kind;
  std::string path;  // the file itself (links followed), or as given
  int fd;
  struct stat st;  // kReplace: the file's own
};

WriteTarget write_target(const char* path) {
  WriteTarget t{WriteTarget::kInPlace, path, -1, {}};
  bool through_system = false;  // a link on the way lies in /dev or /proc
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT && !through_system) t = {WriteTarget::kCreate, p, -1, {}};
      return t;  // else the open says why it cannot be written
    }
    const std::string dir = real_directory_of(p);
    if (dir.empty()) return t;
    if (!S_ISLNK(st.st_mode)) {
      if (S_ISREG(st.st_mode) && st.st_nlink == 1 && !through_system && !system_directory(dir))
        t = {WriteTarget::kReplace, p, -1, st};
      return t;
    }
    const std::size_t slash = p.rfind('/');
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (int fd = own_descriptor(dir, name); fd >= 0) return {WriteTarget::kDescriptor, p, fd, {}};
    through_system = through_system || system_directory(dir);
    char link[4096];
    const ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
    if (n < 0) return t;
    link[n] = 0;
    p = link[0] == '/' ? std::string(link) : (dir == "/" ? "" : dir) + "/" + link;
  }
  return t;  // a loop of links: the open refuses it
}

// Opens with the flags and writes the bytes from the offset (0: where the
// open leaves it).
bool open_and_write(const char* path, int flags, i64 seek, const void* data, std::size_t n) {
  Fd f(::open(path, flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  if (f.fd < 0) return false;
  if (seek > 0 && lseek(f.fd, off_t(seek), SEEK_SET) < 0) return false;
  bool ok = write_all_fd(f.fd, data, n);
  return f.close() && ok;
}

// The bytes to a new file beside the target, renamed over it; exists: the
// target's own stat, whose mode and owner the new file takes.
bool replace_by_rename(const std::string& target, const struct stat* exists, const void* data, std::size_t n) {
  std::string temp;
  Fd f(make_temporary(directory_of(target), &temp));
  if (f.fd < 0) return false;
  bool ok = true;
  if (exists) {
    // Root may be writing someone else's file: it stays theirs (best effort).
    if (fchown(f.fd, exists->st_uid, exists->st_gid) != 0) errno = 0;
    ok = fchmod(f.fd, exists->st_mode & 07777) == 0;
  }
  ok = ok && write_all_fd(f.fd, data, n) && fdatasync(f.fd) == 0;
  ok = f.close() && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

ReadResult read_range(int fd, i64 seek, i64 part, std::size_t limit, std::string* out) {
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return ReadResult::kFailed;
  if (seek < 0) seek = 0;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    i64 size = i64(st.st_size);
    if (seek >= size) return ReadResult::kOk;
    i64 want = size - seek;
    if (part >= 0 && part < want) want = part;
    if (u64(want) > limit) return ReadResult::kTooBig;
    if (want == 0) return ReadResult::kOk;
    if (lseek(fd, off_t(seek), SEEK_SET) < 0) return ReadResult::kFailed;
    out->resize(std::size_t(want));
    i64 got = read_up_to(fd, out->data(), std::size_t(want));
    if (got < 0) return ReadResult::kFailed;
    out->resize(std::size_t(got));  // the file shrank meanwhile
    return ReadResult::kOk;
  }
  // Size unknown: go to the offset (where it cannot seek, a pipe or a
  // terminal, what comes before it is read and dropped), then read to the
  // end or as far as the range asks, one byte past the limit at most: a
  // device such as /dev/zero has no end.
  if (seek > 0 && lseek(fd, off_t(seek), SEEK_SET) < 0) {
    char skip[4096];
    for (u64 left = u64(seek); left > 0;) {
      i64 got = read_up_to(fd, skip, std::size_t(std::min<u64>(left, sizeof skip)));
      if (got < 0) return ReadResult::kFailed;
      if (got == 0) return ReadResult::kOk;
      left -= u64(got);
    }
  }
  const u64 enough = std::min<u64>(part >= 0 ? u64(part) : ~u64(0), u64(limit) + 1);
  while (out->size() < enough) {
    const std::size_t at = out->size();
    const std::size_t want = std::size_t(std::min<u64>(kChunk, enough - at));
    out->resize(at + want);
    i64 got = read_up_to(fd, out->data() + at, want);
    if (got < 0) return ReadResult::kFailed;
    out->resize(at + std::size_t(got));
    if (std::size_t(got) < want) break;  // the end
  }
  return out->size() > limit ? ReadResult::kTooBig : ReadResult::kOk;
}

}  // namespace

PathKind path_kind(const char* path, i64* size) {
  struct stat st;
  if (stat(path, &st) != 0) return PathKind::kMissing;
  if (size) *size = i64(st.st_size);
  if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
  return S_ISREG(st.st_mode) ? PathKind::kFile : PathKind::kOther;
}

bool readable(const char* path) { return access(path, R_OK) == 0; }

ReadResult read_file(const char* path, std::size_t limit, std::string* out) {
  return read_file_range(path, 0, -1, limit, out);
}

ReadResult read_file_range(const char* path, i64 seek, i64 part, std::size_t limit, std::string* out) {
  out->clear();
  Fd f(::open(path, O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return ReadResult::kFailed;
  ReadResult r;
  try {
    r = read_range(f.fd, seek, part, limit, out);
  } catch (const std::bad_alloc&) {
    r = ReadResult::kTooBig;
  }
  if (r != ReadResult::kOk) std::string().swap(*out);  // gives the memory back
  return r;
}

bool replace_file(const char* path, const void* data, std::size_t n) {
  const WriteTarget t = write_target(path);
  switch (t.kind) {
    case WriteTarget::kDescriptor:
      return write_all_fd(t.fd, data, n);
    case WriteTarget::kInPlace:
      return open_and_write(t.path.c_str(), O_TRUNC, 0, data, n);
    case WriteTarget::kCreate:
      return replace_by_rename(t.path, nullptr, data, n);
    case WriteTarget::kReplace: {
      // The rename asks only the directory's permission: the file's own
      // mode must allow the write too.
      Fd probe(::open(t.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
      if (probe.fd < 0) return false;
      probe.close();
      return replace_by_rename(t.path, &t.st, data, n);
    }
  }
  return false;
}

bool write_file_at(const char* path, const void* data, std::size_t n, i64 seek, bool append) {
  if (append) {
    const WriteTarget t = write_target(path);
    if (t.kind == WriteTarget::kDescriptor) return write_all_fd(t.fd, data, n);
    return open_and_write(path, O_APPEND, 0, data, n);
  }
  return open_and_write(path, 0, seek, data, n);
}

bool remove_file(const char* path) { return ::unlink(path) == 0; }

bool remove_dir(const char* path) { return ::rmdir(path) == 0; }

// Like the platform the language grew up on, a rename never replaces an
// existing target: the atomic no-replace rename where the kernel and file
// system have it, else a check for the target first.
bool rename_path(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  struct stat st;
  if (::lstat(to, &st) == 0) return false;
  return ::rename(from, to) == 0;
}

bool make_dir(const char* path) { return ::mkdir(path, 0777) == 0; }

bool modified_time(const char* path, bool* is_dir, i64* seconds, i32* nanoseconds) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *is_dir = S_ISDIR(st.st_mode);
  *seconds = i64(st.st_mtim.tv_sec);
  *nanoseconds = i32(st.st_mtim.tv_nsec);
  return true;
}

bool list_dir(const char* path, std::vector<DirEntry>* out) {
  out->clear();
  DIR* d = opendir(path);
  if (!d) return false;
  int dfd = dirfd(d);
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(d);
    if (!e) break;
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    bool dir = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      dir = fstatat(dfd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    out->push_back({name, dir});
  }
  bool ok = errno == 0;
  closedir(d);
  // Listings come in name order (byte order of the names), not in the
  // file system's own order, which differs from one disk to the next.
  std::sort(out->begin(), out->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return ok;
}

}  // namespace zot::platform
