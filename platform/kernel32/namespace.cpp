// SPDX-License-Identifier: MIT
// The per-user namespace of named objects: a directory only this user can
// write, checked before every use, and the encoding of object names into file
// names that cannot reach outside it.
#include "platform/kernel32/detail/internal.h"
#include "platform/kernel32/detail/other_users.h"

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

constexpr std::size_t kMaxNameLength = 259;
// Longer encodings are replaced by a hash; the entry records the full name.
constexpr std::size_t kMaxEncodedLength = 200;

// The effective user, read once: every use of the namespace checks its owner.
uid_t EffectiveUser() {
  static const uid_t kUser = ::geteuid();
  return kUser;
}

std::string NamespacePath() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    return std::string(runtime) + "/tessel-kernel32";
  }
  return "/dev/shm/tessel-kernel32-" + std::to_string(EffectiveUser());
}

// The object name as Unicode, in UTF-8: what it names does not depend on the
// code page of the process that spells it. Each byte of a single-byte page is
// one character of the Basic Multilingual Plane.
// False when the page cannot read it (then the caller's last-error value
// stands as the conversion set it).
bool Utf8Name(std::string_view narrow, std::string &utf8) {
  std::u16string wide(narrow.size(), u'\0');
  const int units = MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()),
                                        wide.data(), static_cast<int>(wide.size()));
  if (units <= 0) {
    return false;
  }
  wide.resize(static_cast<std::size_t>(units));
  utf8.clear();
  utf8.reserve(wide.size() * 3);
  for (char16_t unit : wide) {
    if (unit < 0x80) {
      utf8 += static_cast<char>(unit);
    } else if (unit < 0x800) {
      utf8 += static_cast<char>(0xC0 | (unit >> 6));
      utf8 += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (unit >> 12));
      utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return true;
}

std::uint64_t Fnv1a(std::string_view text, std::uint64_t seed) {
  std::uint64_t hash = seed;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

} // namespace

Fd OpenNamespace() {
  const std::string path = NamespacePath();
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  // Made only when it is missing, which is once: every use pays for the open.
  Fd dir(::open(path.c_str(), kFlags));
  if (!dir.Valid() && errno == ENOENT) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      // A runtime directory that is named but missing is a missing path.
      SetError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
      return Fd();
    }
    dir.Reset(::open(path.c_str(), kFlags));
  }
  struct stat st;
  // A symbolic link, another user's directory or one that others can write
  // could let someone else see, replace or plant our objects.
  if (!dir.Valid() || ::fstat(dir.Get(), &st) != 0) {
    RefuseDirectory(path, "named objects"); // another user's that we cannot open says whose
    return Fd();
  }
  // Without a runtime directory the name is in /dev/shm, where another user
  // can take it first: the text says whose directory is in the way.
  if (!IsPrivateDirectory(st)) {
    SetErrorWithDetail(ERROR_ACCESS_DENIED,
                       ForeignDirectoryDetail(path, "named objects", st.st_uid, st.st_mode));
    return Fd();
  }
  return dir;
}

std::shared_ptr<const Fd> HeldNamespace() {
  struct Held {
    std::mutex mutex;
    std::shared_ptr<const Fd> dir;
    std::string path;
    FileId id;
  };
  // Never destroyed: handles closed during the process's exit still use it.
  static Held *const kHeld = new Held;
  std::string path = NamespacePath();
  std::lock_guard<std::mutex> lock(kHeld->mutex);
  struct stat st;
  // The same checks as at the opening, on what the path names now: the held
  // directory is used only while the path still leads to it, a directory of
  // this user's that no one else may write (IsPrivateDirectory, with the user
  // read once).
  if (kHeld->dir && path == kHeld->path && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == EffectiveUser() && (st.st_mode & 0022) == 0 &&
      FileId{st.st_dev, st.st_ino} == kHeld->id) {
    return kHeld->dir;
  }
  Fd dir = OpenNamespace();
  FileId id;
  if (!dir.Valid()) {
    return nullptr;
  }
  if (!FileIdOf(dir.Get(), id)) {
    SetError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  kHeld->dir = std::make_shared<const Fd>(std::move(dir));
  kHeld->path = std::move(path);
  kHeld->id = id;
  return kHeld->dir;
}

std::string EntryFileName(const char *name, std::string &canonical) {
  std::string_view rest(name);
  if (rest.size() > kMaxNameLength) {
    SetError(ERROR_FILENAME_EXCED_RANGE);
    return {};
  }
  // A session's directory ("Session\1\"), then "Local\" or "Global\": all
  // select this user's one namespace.
  constexpr std::string_view kSession = "Session\\";
  if (rest.substr(0, kSession.size()) == kSession) {
    const std::size_t digits = rest.find_first_not_of("0123456789", kSession.size());
    const std::size_t count = digits == std::string_view::npos ? 0 : digits - kSession.size();
    if (count > 0 && rest[digits] == '\\' && (count == 1 || rest[kSession.size()] != '0')) {
      rest.remove_prefix(digits + 1);
    }
  }
  for (std::string_view prefix : {std::string_view("Local\\"), std::string_view("Global\\")}) {
    if (rest.substr(0, prefix.size()) == prefix) {
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  if (rest.find('\\') != std::string_view::npos) {
    SetError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  if (rest.empty()) {
    SetError(ERROR_INVALID_NAME);
    return {};
  }
  // Object names are Unicode, as on the platform: the same characters meet
  // under any two code pages that hold them, different ones never do.
  if (!Utf8Name(rest, canonical)) {
    SetError(ERROR_INVALID_NAME);
    return {};
  }
  // The "m-" prefix keeps every file name apart from "." and "..", and
  // escaping leaves no slash, control or non-ASCII byte.
  std::string encoded = "m-";
  for (unsigned char c : canonical) {
    if (c >= 0x20 && c < 0x7f && c != '/' && c != '%') {
      encoded += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      encoded += escape;
    }
  }
  if (encoded.size() > kMaxEncodedLength) {
    char hashed[40];
    std::snprintf(hashed, sizeof hashed, "h-%016llx%016llx",
                  static_cast<unsigned long long>(Fnv1a(canonical, 0xcbf29ce484222325ULL)),
                  static_cast<unsigned long long>(Fnv1a(canonical, 0x84222325cbf29ce4ULL)));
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
constexpr int kFirstSliceEntries = 4;
constexpr int kLaterSliceEntries = 16;
constexpr unsigned kSweepEveryCalls = 64;
// Where the last slice of any process stopped: the directory position of the
// next entry to look at, kept on the directory itself so that the namespace
// holds nothing but entries and records.
constexpr char kSweepCursorAttribute[] = "user.tessel-sweep";

void ReclaimIfStale(int dirfd, const char *name) {
  Fd entry(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  FileId id;
  // Unlocked means no live process holds it: its holders died. (Most entries
  // are live: the lock is tried first.)
  if (entry.Valid() && ::flock(entry.Get(), LOCK_EX | LOCK_NB) == 0 && FileIdOf(entry.Get(), id) &&
      PathNames(dirfd, name, id)) {
    if (IsDeleteRecord(name)) {
      ReclaimDeleteRecord(dirfd, name, entry.Get());
    } else {
      ::unlinkat(dirfd, name, 0);
    }
  }
}

// A fresh reading position in the directory: each slice reads through a
// descriptor of its own, and going round starts on a new one (some file
// systems do not read a directory again after a seek back to its start).
Fd ScanFrom(int dirfd, off_t position) {
  Fd scan(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (scan.Valid() && position != 0 && ::lseek(scan.Get(), position, SEEK_SET) < 0) {
    scan.Reset(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  return scan;
}

// Looks at up to `entries` entries from the directory position cursor on,
// going round to the start once at the end, and leaves cursor at the next one.
void SweepSlice(int dirfd, off_t &cursor, int entries) {
  const off_t start = cursor;
  bool wrapped = false;
  int seen = 0;
  Fd scan = ScanFrom(dirfd, cursor);
  off_t here = cursor;
  alignas(struct dirent64) char buffer[2048];
  while (scan.Valid() && seen < entries) {
    const ssize_t length = ::getdents64(scan.Get(), buffer, sizeof buffer);
    if (length < 0) {
      return;
    }
    if (length == 0) {
      if (wrapped || start == 0) {
        break;
      }
      wrapped = true;
      here = cursor = 0;
      scan = ScanFrom(dirfd, 0);
      continue;
    }
    for (ssize_t at = 0; at < length && seen < entries;) {
      const auto *item = reinterpret_cast<const struct dirent64 *>(buffer + at);
      at += item->d_reclen;
      if (wrapped && here >= start) {
        return; // round once: every entry has been looked at
      }
      if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
        ReclaimIfStale(dirfd, item->d_name);
        ++seen;
      }
      here = cursor = item->d_off;
    }
  }
}

} // namespace

void ReclaimStaleEntriesSlice(int dirfd) {
  struct Sweep {
    std::mutex mutex;
    std::string path; // keyed by path: the namespace can change with the runtime directory
    unsigned calls = 0;
    off_t cursor = 0;
  };
  static Sweep *const kSweep = new Sweep; // never destroyed: creates during exit may still use it
  std::string path = NamespacePath();
  std::lock_guard<std::mutex> lock(kSweep->mutex);
  if (path != kSweep->path) {
    kSweep->path = std::move(path);
    kSweep->calls = 0;
  }
  const unsigned call = kSweep->calls++;
  if (call % kSweepEveryCalls != 0) {
    return;
  }
  off_t shared = 0;
  if (::fgetxattr(dirfd, kSweepCursorAttribute, &shared, sizeof shared) == sizeof shared) {
    kSweep->cursor = shared;
  }
  SweepSlice(dirfd, kSweep->cursor, call == 0 ? kFirstSliceEntries : kLaterSliceEntries);
  // Without extended attributes each process goes on from its own position.
  ::fsetxattr(dirfd, kSweepCursorAttribute, &kSweep->cursor, sizeof kSweep->cursor, 0);
}

void ReclaimDeleteRecordFor(int dirfd, const FileId &file) {
  ReclaimIfStale(dirfd, DeleteRecordName(file).c_str());
}

} // namespace kernel32::detail
