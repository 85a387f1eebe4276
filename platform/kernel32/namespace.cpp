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
  if (!dir.valid() || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid() ||
      (st.st_mode & 0022) != 0) {
    set_error(ERROR_ACCESS_DENIED);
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

void reclaim_stale_entries(int dirfd) {
  int scan_fd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (scan_fd < 0)
    return;
  DIR *dir = ::fdopendir(scan_fd);
  if (!dir) {
    ::close(scan_fd);
    return;
  }
  while (struct dirent *item = ::readdir(dir)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
      continue;
    Fd entry(::openat(dirfd, item->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    FileId id;
    // Unlocked means no live process holds it: its holders died.
    if (entry.valid() && file_id_of(entry.get(), id) &&
        ::flock(entry.get(), LOCK_EX | LOCK_NB) == 0 && path_names(dirfd, item->d_name, id)) {
      if (is_delete_record(item->d_name))
        reclaim_delete_record(dirfd, item->d_name, entry.get());
      else
        ::unlinkat(dirfd, item->d_name, 0);
    }
  }
  ::closedir(dir);
}

void reclaim_stale_entries_at_first_use(int dirfd) {
  // Keyed by the directory's path: the namespace a process uses can change
  // with its runtime directory.
  static std::mutex mutex;
  static std::string swept;
  {
    std::string path = namespace_path();
    std::lock_guard<std::mutex> lock(mutex);
    if (path == swept)
      return;
    swept = std::move(path);
  }
  reclaim_stale_entries(dirfd);
}

void reclaim_delete_record_for(int dirfd, const FileId &file) {
  // The record's name as the file's delete-on-close holder gives it.
  char name[64];
  std::snprintf(name, sizeof name, "d-%llx-%llx", static_cast<unsigned long long>(file.dev),
                static_cast<unsigned long long>(file.ino));
  Fd record(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  FileId id;
  if (record.valid() && file_id_of(record.get(), id) &&
      ::flock(record.get(), LOCK_EX | LOCK_NB) == 0 && path_names(dirfd, name, id))
    reclaim_delete_record(dirfd, name, record.get());
}

} // namespace kernel32::detail
