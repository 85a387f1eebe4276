// SPDX-License-Identifier: MIT
// The per-user namespace of named objects: a directory only this user can
// write, checked before every use, and the encoding of object names into file
// names that cannot reach outside it.
#include "platform/kernel32/internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kernel32::detail {
namespace {

constexpr std::size_t max_name_length = 259;
// Longer encodings are replaced by a hash; the entry records the full name.
constexpr std::size_t max_encoded_length = 200;

std::string namespace_path() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/')
    return std::string(runtime) + "/tessel-kernel32";
  return "/dev/shm/tessel-kernel32-" + std::to_string(::geteuid());
}

std::uint64_t fnv1a(std::string_view text, std::uint64_t seed) {
  std::uint64_t hash = seed;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

} // namespace

Fd open_namespace() {
  const std::string path = namespace_path();
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  // Made only when it is missing, which is once: every use pays for the open.
  Fd dir(::open(path.c_str(), flags));
  if (!dir.valid() && errno == ENOENT) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      // A runtime directory that is named but missing is a missing path.
      set_error(errno == ENOENT ? ERROR_PATH_NOT_FOUND : error_from_errno(errno));
      return Fd();
    }
    dir.reset(::open(path.c_str(), flags));
  }
  struct stat st;
  // A symbolic link, another user's directory or one that others can write
  // could let someone else see, replace or plant our objects.
  if (!dir.valid() || ::fstat(dir.get(), &st) != 0) {
    set_error(ERROR_ACCESS_DENIED);
    return Fd();
  }
  // Without a runtime directory the name is in /dev/shm, where another user
  // can take it first: the text says whose directory is in the way.
  if (st.st_uid != ::geteuid() || (st.st_mode & 0022) != 0) {
    set_error_with_detail(ERROR_ACCESS_DENIED,
                          foreign_directory_detail(path, "named objects", st.st_uid, st.st_mode));
    return Fd();
  }
  return dir;
}

std::shared_ptr<const Fd> held_namespace() {
  struct Held {
    std::mutex mutex;
    std::shared_ptr<const Fd> dir;
    std::string path;
    FileId id;
  };
  // Never destroyed: handles closed during the process's exit still use it.
  static Held *const held = new Held;
  std::string path = namespace_path();
  std::lock_guard<std::mutex> lock(held->mutex);
  struct stat st;
  // The same checks as at the opening, on what the path names now: the held
  // directory is used only while the path still leads to it.
  if (held->dir && path == held->path && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::geteuid() && (st.st_mode & 0022) == 0 &&
      FileId{st.st_dev, st.st_ino} == held->id)
    return held->dir;
  Fd dir = open_namespace();
  FileId id;
  if (!dir.valid())
    return nullptr;
  if (!file_id_of(dir.get(), id)) {
    set_error(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  held->dir = std::make_shared<const Fd>(std::move(dir));
  held->path = std::move(path);
  held->id = id;
  return held->dir;
}

std::string entry_file_name(const char *name, std::string &canonical) {
  std::string_view rest(name);
  if (rest.size() > max_name_length) {
    set_error(ERROR_FILENAME_EXCED_RANGE);
    return {};
  }
  // A session's directory ("Session\1\"), then "Local\" or "Global\": all
  // select this user's one namespace.
  constexpr std::string_view session = "Session\\";
  if (rest.substr(0, session.size()) == session) {
    const std::size_t digits = rest.find_first_not_of("0123456789", session.size());
    const std::size_t count = digits == std::string_view::npos ? 0 : digits - session.size();
    if (count > 0 && rest[digits] == '\\' && (count == 1 || rest[session.size()] != '0'))
      rest.remove_prefix(digits + 1);
  }
  for (std::string_view prefix : {std::string_view("Local\\"), std::string_view("Global\\")}) {
    if (rest.substr(0, prefix.size()) == prefix) {
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  if (rest.find('\\') != std::string_view::npos) {
    set_error(ERROR_PATH_NOT_FOUND);
    return {};
  }
  if (rest.empty()) {
    set_error(ERROR_INVALID_NAME);
    return {};
  }
  canonical.assign(rest);
  // The "m-" prefix keeps every file name apart from "." and "..", and
  // escaping leaves no slash or control byte.
  std::string encoded = "m-";
  for (unsigned char c : rest) {
    if (c >= 0x20 && c < 0x7f && c != '/' && c != '%') {
      encoded += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      encoded += escape;
    }
  }
  if (encoded.size() > max_encoded_length) {
    char hashed[40];
    std::snprintf(hashed, sizeof hashed, "h-%016llx%016llx",
                  static_cast<unsigned long long>(fnv1a(rest, 0xcbf29ce484222325ULL)),
                  static_cast<unsigned long long>(fnv1a(rest, 0x84222325cbf29ce4ULL)));
    encoded = hashed;
  }
  return encoded;
}

namespace {

// Entries looked at in one slice: a few microseconds each, so that a process's
// first create costs about as much as a later one whatever the namespace
// holds. Later slices are larger and come every so many creates and opens,
// so that a process that lives long sweeps too, at a fraction of an entry
// per call.
constexpr int first_slice_entries = 4;
constexpr int later_slice_entries = 16;
constexpr unsigned sweep_every_calls = 64;
// Where the last slice of any process stopped: the directory position of the
// next entry to look at, kept on the directory itself so that the namespace
// holds nothing but entries and records.
constexpr char sweep_cursor_attribute[] = "user.tessel-sweep";

void reclaim_if_stale(int dirfd, const char *name) {
  Fd entry(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  FileId id;
  // Unlocked means no live process holds it: its holders died. (Most entries
  // are live: the lock is tried first.)
  if (entry.valid() && ::flock(entry.get(), LOCK_EX | LOCK_NB) == 0 &&
      file_id_of(entry.get(), id) && path_names(dirfd, name, id)) {
    if (is_delete_record(name))
      reclaim_delete_record(dirfd, name, entry.get());
    else
      ::unlinkat(dirfd, name, 0);
  }
}

// A fresh reading position in the directory: each slice reads through a
// descriptor of its own, and going round starts on a new one (some file
// systems do not read a directory again after a seek back to its start).
Fd scan_from(int dirfd, off_t position) {
  Fd scan(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (scan.valid() && position != 0 && ::lseek(scan.get(), position, SEEK_SET) < 0)
    scan.reset(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return scan;
}

// Looks at up to `entries` entries from the directory position cursor on,
// going round to the start once at the end, and leaves cursor at the next one.
void sweep_slice(int dirfd, off_t &cursor, int entries) {
  const off_t start = cursor;
  bool wrapped = false;
  int seen = 0;
  Fd scan = scan_from(dirfd, cursor);
  off_t here = cursor;
  alignas(struct dirent64) char buffer[2048];
  while (scan.valid() && seen < entries) {
    const ssize_t length = ::getdents64(scan.get(), buffer, sizeof buffer);
    if (length < 0)
      return;
    if (length == 0) {
      if (wrapped || start == 0)
        break;
      wrapped = true;
      here = cursor = 0;
      scan = scan_from(dirfd, 0);
      continue;
    }
    for (ssize_t at = 0; at < length && seen < entries;) {
      const auto *item = reinterpret_cast<const struct dirent64 *>(buffer + at);
      at += item->d_reclen;
      if (wrapped && here >= start)
        return; // round once: every entry has been looked at
      if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
        reclaim_if_stale(dirfd, item->d_name);
        ++seen;
      }
      here = cursor = item->d_off;
    }
  }
}

} // namespace

void reclaim_stale_entries_slice(int dirfd) {
  struct Sweep {
    std::mutex mutex;
    std::string path; // keyed by path: the namespace can change with the runtime directory
    unsigned calls = 0;
    off_t cursor = 0;
  };
  static Sweep *const sweep = new Sweep; // never destroyed: creates during exit may still use it
  std::string path = namespace_path();
  std::lock_guard<std::mutex> lock(sweep->mutex);
  if (path != sweep->path) {
    sweep->path = std::move(path);
    sweep->calls = 0;
  }
  const unsigned call = sweep->calls++;
  if (call % sweep_every_calls != 0)
    return;
  off_t shared = 0;
  if (::fgetxattr(dirfd, sweep_cursor_attribute, &shared, sizeof shared) == sizeof shared)
    sweep->cursor = shared;
  sweep_slice(dirfd, sweep->cursor, call == 0 ? first_slice_entries : later_slice_entries);
  // Without extended attributes each process goes on from its own position.
  ::fsetxattr(dirfd, sweep_cursor_attribute, &sweep->cursor, sizeof sweep->cursor, 0);
}

void reclaim_delete_record_for(int dirfd, const FileId &file) {
  const std::string name = delete_record_name(file);
  Fd record(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  FileId id;
  if (record.valid() && file_id_of(record.get(), id) &&
      ::flock(record.get(), LOCK_EX | LOCK_NB) == 0 && path_names(dirfd, name.c_str(), id))
    reclaim_delete_record(dirfd, name.c_str(), record.get());
}

} // namespace kernel32::detail
