// SPDX-License-Identifier: MIT
// CreateFileMappingA and OpenFileMappingA: mapping objects, unnamed or named
// in the per-user namespace.
//
// A named object is an entry file in the namespace. It starts with a header
// (what kind of memory, its size, the full name, and for a file-backed object
// the backing file's path and identity), one page unless the path is long;
// page-file memory follows it in the entry itself. An entry is published
// complete, with its creator's shared flock already on it, by linking an
// unnamed file into place, so no one ever sees a half-written entry. Every
// handle holds its own descriptor of the entry with a shared flock, and its
// views map that descriptor; the handle that closes last (it can take the lock
// exclusively) removes the name, while views keep the memory. An entry nobody
// holds a lock on was left by processes that died, and is replaced.
#include "platform/kernel32/internal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kernel32 {
namespace detail {
namespace {

constexpr char entry_magic[16] = "tessel-mapping2";
constexpr std::uint32_t kind_page_file = 1;
constexpr std::uint32_t kind_file = 2;

// The header's fixed part; a file-backed object's path follows it.
struct EntryHeader {
  char magic[16];
  std::uint32_t kind;
  std::uint32_t writable;
  std::uint64_t size;
  std::uint64_t data_offset;
  std::uint64_t backing_dev;
  std::uint64_t backing_ino;
  std::uint32_t name_length;
  char name[260];
  std::uint32_t path_length;
};

// The header rounded up to whole pages, so that the memory after it can be
// mapped: one page for any path shorter than about 3.7 KiB.
std::uint64_t header_space(std::size_t path_length) {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return (sizeof(EntryHeader) + path_length + page - 1) / page * page;
}

bool read_header(int fd, EntryHeader &header) {
  return ::pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
         std::memcmp(header.magic, entry_magic, sizeof entry_magic) == 0;
}

std::nullptr_t fail(DWORD code) {
  set_error(code);
  return nullptr;
}

// Grows page-file memory or a backing file to its object's size with the space
// reserved, so that running out shows here and not as a fault in a view.
DWORD reserve(int fd, std::uint64_t from, std::uint64_t to, DWORD when_full) {
  if (to <= from)
    return ERROR_SUCCESS;
  if (to > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return when_full;
  int err = ::posix_fallocate(fd, static_cast<off_t>(from), static_cast<off_t>(to - from));
  if (err == 0)
    return ERROR_SUCCESS;
  if (::ftruncate(fd, static_cast<off_t>(from)) != 0) {
    // Nothing more can be done: the file keeps the unreserved length.
  }
  return err == ENOSPC || err == EDQUOT || err == EFBIG ? when_full : error_from_errno(err);
}

struct Request {
  bool writable = false;
  std::uint64_t size = 0;
  std::shared_ptr<FileState> file; // null for page-file memory
};

// Fills the new object's memory: the file grown to size, or page-file memory
// in memory_fd after the given offset.
DWORD prepare_memory(Request &request, int memory_fd, std::uint64_t data_offset) {
  if (request.file) {
    struct stat st;
    if (::fstat(request.file->fd.get(), &st) != 0)
      return error_from_errno(errno);
    const auto file_size = static_cast<std::uint64_t>(st.st_size);
    if (request.size == 0) {
      if (file_size == 0)
        return ERROR_FILE_INVALID;
      request.size = file_size;
    }
    if (request.size > file_size && !request.file->writable)
      return ERROR_ACCESS_DENIED;
    return reserve(request.file->fd.get(), file_size, request.size, ERROR_DISK_FULL);
  }
  // The header's page is reserved with the memory: it is written next anyway.
  return reserve(memory_fd, 0, data_offset + request.size, ERROR_NOT_ENOUGH_MEMORY);
}

// The section of a new handle. Views map the handle's own descriptor (see
// MappingObject::memory_fd); only an unnamed object brings one of its own.
std::shared_ptr<Section> section_for(const Request &request, Fd memory, std::uint64_t data_offset) {
  auto section = std::make_shared<Section>();
  section->size = request.size;
  section->writable = request.writable;
  section->backing = request.file;
  section->memory = std::move(memory);
  section->data_offset = request.file ? 0 : data_offset;
  return section;
}

HANDLE hand_out(std::shared_ptr<Section> section, bool can_write, Fd entry = Fd(),
                std::string entry_name = {}, FileId entry_id = {}) {
  auto object = std::make_shared<MappingObject>();
  object->can_read = true;
  object->can_write = can_write;
  object->section = std::move(section);
  object->entry = std::move(entry);
  object->entry_name = std::move(entry_name);
  object->entry_id = entry_id;
  return add_handle(std::move(object));
}

HANDLE create_unnamed(Request &request) {
  Fd memory;
  if (!request.file) {
    memory.reset(::memfd_create("tessel-mapping", MFD_CLOEXEC));
    if (!memory.valid())
      return fail(error_from_errno(errno));
  }
  if (DWORD err = prepare_memory(request, memory.get(), 0))
    return fail(err);
  return hand_out(section_for(request, std::move(memory), 0), request.writable);
}

// An unnamed, locked file in the namespace to fill before it is linked in.
Fd new_entry_file(int dirfd, std::string &temp_name) {
  Fd fd(::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files here: a dot-name that no object name encodes to.
    static std::atomic<unsigned> counter{0};
    temp_name = ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    fd.reset(::openat(dirfd, temp_name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
  }
  if (fd.valid())
    ::flock(fd.get(), LOCK_SH);
  return fd;
}

enum class Outcome { done, retry, failed };

// The header of a new entry, or false with the last-error value set.
bool make_header(const std::string &name, const Request &request, std::uint64_t data_offset,
                 EntryHeader &header) {
  header = {};
  std::memcpy(header.magic, entry_magic, sizeof entry_magic);
  header.kind = request.file ? kind_file : kind_page_file;
  header.writable = request.writable;
  header.size = request.size;
  header.data_offset = data_offset;
  header.name_length = static_cast<std::uint32_t>(name.size());
  std::memcpy(header.name, name.data(), name.size());
  if (request.file) {
    if (request.file->path.size() >= PATH_MAX) {
      set_error(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    header.backing_dev = request.file->id.dev;
    header.backing_ino = request.file->id.ino;
    header.path_length = static_cast<std::uint32_t>(request.file->path.size());
  }
  return true;
}

// Links the filled unnamed entry under its name; the /proc path serves where
// linking a descriptor itself is not allowed.
int link_entry(int entry, int dirfd, const std::string &temp_name, const std::string &file_name) {
  if (!temp_name.empty())
    return ::linkat(dirfd, temp_name.c_str(), dirfd, file_name.c_str(), 0);
  if (::linkat(entry, "", dirfd, file_name.c_str(), AT_EMPTY_PATH) == 0)
    return 0;
  if (errno != EPERM && errno != ENOENT && errno != EINVAL)
    return -1;
  return ::linkat(AT_FDCWD, proc_fd_path(entry).c_str(), dirfd, file_name.c_str(),
                  AT_SYMLINK_FOLLOW);
}

// Creates and publishes a new entry; retry when another process published
// the name first.
Outcome publish(int dirfd, const std::string &file_name, const std::string &name, Request &request,
                HANDLE &result) {
  std::string temp_name;
  Fd entry = new_entry_file(dirfd, temp_name);
  if (!entry.valid()) {
    set_error(error_from_errno(errno));
    return Outcome::failed;
  }
  // A named stand-in for an unnamed file goes whatever happens.
  ScopeGuard remove_temp([&] {
    if (!temp_name.empty())
      ::unlinkat(dirfd, temp_name.c_str(), 0);
  });
  const std::string path = request.file ? request.file->path : std::string();
  const std::uint64_t data_offset = header_space(path.size());
  if (DWORD err = prepare_memory(request, entry.get(), data_offset)) {
    set_error(err);
    return Outcome::failed;
  }
  // After the memory is ready: a size of 0 takes the file's.
  EntryHeader header;
  if (!make_header(name, request, data_offset, header))
    return Outcome::failed;
  struct iovec parts[2] = {{&header, sizeof header},
                           {const_cast<char *>(path.data()), path.size()}};
  const auto written = static_cast<ssize_t>(sizeof header + path.size());
  if (::pwritev(entry.get(), parts, path.empty() ? 1 : 2, 0) != written) {
    set_error(ERROR_DISK_FULL);
    return Outcome::failed;
  }
  if (link_entry(entry.get(), dirfd, temp_name, file_name) != 0) {
    if (errno == EEXIST)
      return Outcome::retry;
    set_error(error_from_errno(errno));
    return Outcome::failed;
  }
  FileId id;
  file_id_of(entry.get(), id);
  result = hand_out(section_for(request, Fd(), data_offset), request.writable, std::move(entry),
                    file_name, id);
  return Outcome::done;
}

// An entry without a live holder, left by processes that died: removed while
// its path still leads to it, with the delete-on-close record of the file
// behind a file-backed object.
void reclaim_abandoned(int dirfd, const std::string &file_name, const Fd &entry, const FileId &id) {
  if (!path_names(dirfd, file_name.c_str(), id))
    return;
  EntryHeader header;
  const bool file_backed = read_header(entry.get(), header) && header.kind == kind_file;
  ::unlinkat(dirfd, file_name.c_str(), 0);
  if (file_backed)
    reclaim_delete_record_for(
        dirfd, {static_cast<dev_t>(header.backing_dev), static_cast<ino_t>(header.backing_ino)});
}

// Reads the header of an entry and a file-backed object's path; false when
// the entry is not one of our objects, or another name hashed to it.
bool read_own_header(int fd, const std::string &name, EntryHeader &header, std::string &path) {
  if (!read_header(fd, header) || header.path_length >= PATH_MAX)
    return false;
  if (header.kind == kind_file) {
    path.resize(header.path_length);
    if (::pread(fd, path.data(), path.size(), sizeof header) != static_cast<ssize_t>(path.size()))
      return false;
  }
  return header.name_length == name.size() &&
         std::memcmp(header.name, name.data(), name.size()) == 0;
}

// What one more holder of the object needs: its size and writability, and the
// backing file of a file-backed object opened again; false with the last-error
// value set.
bool request_to_join(const EntryHeader &header, const std::string &path, bool want_write,
                     Request &request) {
  request.writable = header.writable != 0;
  request.size = header.size;
  if (header.kind == kind_file) {
    request.file = open_backing_file(
        path, {static_cast<dev_t>(header.backing_dev), static_cast<ino_t>(header.backing_ino)},
        request.writable && want_write);
    if (!request.file)
      return false;
  }
  return true;
}

// Joins the existing entry as one more holder; retry when it turned out to
// be stale or removed meanwhile, failed with ERROR_FILE_NOT_FOUND when there is
// none. Asking to write a read-only object still gives a handle, as the
// platform does; only a write view of it is refused.
Outcome join(int dirfd, const std::string &file_name, const std::string &name, bool want_write,
             HANDLE &result) {
  Fd entry(::openat(dirfd, file_name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!entry.valid()) {
    set_error(errno == ENOENT ? ERROR_FILE_NOT_FOUND : error_from_errno(errno));
    return Outcome::failed;
  }
  FileId id;
  if (!file_id_of(entry.get(), id)) {
    set_error(ERROR_ACCESS_DENIED);
    return Outcome::failed;
  }
  if (::flock(entry.get(), LOCK_EX | LOCK_NB) == 0) {
    reclaim_abandoned(dirfd, file_name, entry, id);
    return Outcome::retry;
  }
  if (!lock_shared(entry.get()) || !path_names(dirfd, file_name.c_str(), id))
    return Outcome::retry;
  EntryHeader header;
  std::string path;
  if (!read_own_header(entry.get(), name, header, path)) {
    ::flock(entry.get(), LOCK_UN);
    set_error(ERROR_INVALID_HANDLE);
    return Outcome::failed;
  }
  Request request;
  if (!request_to_join(header, path, want_write, request)) {
    ::flock(entry.get(), LOCK_UN);
    return Outcome::failed;
  }
  result = hand_out(section_for(request, Fd(), header.data_offset), request.writable && want_write,
                    std::move(entry), file_name, id);
  return Outcome::done;
}

// What both calls need of a name before they look for its entry.
struct NamedTarget {
  std::string name;      // the object name without its session prefix
  std::string file_name; // its entry's name in the namespace
  std::shared_ptr<const Fd> dir;
};

// The entry name and the checked namespace for lpName, with a slice of the
// namespace's stale entries reclaimed; false with the last-error value set.
bool find_target(LPCSTR lpName, NamedTarget &target) {
  target.file_name = entry_file_name(lpName, target.name);
  if (target.file_name.empty())
    return false;
  target.dir = held_namespace();
  if (!target.dir)
    return false;
  reclaim_stale_entries_slice(target.dir->get());
  return true;
}

} // namespace

MappingObject::~MappingObject() {
  if (!entry.valid())
    return;
  if (!release_and_check_last(entry.get()))
    return; // not the last holder: its shared lock is gone already
  if (const auto dir = held_namespace()) {
    if (path_names(dir->get(), entry_name.c_str(), entry_id))
      ::unlinkat(dir->get(), entry_name.c_str(), 0);
    // Holders of the backing file that died leave its delete-on-close record
    // to the last one.
    if (section && section->backing)
      reclaim_delete_record_for(dir->get(), section->backing->id);
  }
  // Views may keep this open file description alive; the exclusive lock must
  // not. (A section no view holds any more goes with this handle, and the
  // close drops the lock.)
  if (section.use_count() > 1)
    ::flock(entry.get(), LOCK_UN);
}

} // namespace detail

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName) {
  using namespace detail;
  if (flProtect != PAGE_READONLY && flProtect != PAGE_READWRITE)
    return fail(ERROR_INVALID_PARAMETER);
  Request request;
  request.writable = flProtect == PAGE_READWRITE;
  request.size = (std::uint64_t{dwMaximumSizeHigh} << 32) | dwMaximumSizeLow;
  if (hFile == INVALID_HANDLE_VALUE) {
    if (request.size == 0)
      return fail(ERROR_INVALID_PARAMETER);
  } else {
    auto file = find_handle_of<FileObject>(hFile);
    if (!file)
      return fail(ERROR_INVALID_HANDLE);
    if (!file->file->readable || (request.writable && !file->file->writable))
      return fail(ERROR_ACCESS_DENIED);
    request.file = file->file;
  }
  if (!lpName || !*lpName) {
    HANDLE handle = create_unnamed(request);
    if (handle)
      set_error(ERROR_SUCCESS);
    return handle;
  }
  NamedTarget target;
  if (!find_target(lpName, target))
    return nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE handle = nullptr;
    Outcome outcome =
        join(target.dir->get(), target.file_name, target.name, request.writable, handle);
    if (outcome == Outcome::done) {
      set_error(ERROR_ALREADY_EXISTS);
      return handle;
    }
    if (outcome == Outcome::failed && GetLastError() != ERROR_FILE_NOT_FOUND)
      return nullptr;
    if (outcome == Outcome::retry)
      continue;
    outcome = publish(target.dir->get(), target.file_name, target.name, request, handle);
    if (outcome == Outcome::done) {
      set_error(ERROR_SUCCESS);
      return handle;
    }
    if (outcome == Outcome::failed)
      return nullptr;
  }
  return fail(ERROR_SHARING_VIOLATION);
}

HANDLE OpenFileMappingA(DWORD dwDesiredAccess, BOOL, LPCSTR lpName) {
  using namespace detail;
  if (!lpName)
    return fail(ERROR_INVALID_PARAMETER);
  if ((dwDesiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE)) == 0 ||
      (dwDesiredAccess & ~FILE_MAP_ALL_ACCESS) != 0)
    return fail(ERROR_INVALID_PARAMETER);
  if (!*lpName)
    return fail(ERROR_FILE_NOT_FOUND);
  NamedTarget target;
  if (!find_target(lpName, target))
    return nullptr;
  const DWORD saved = GetLastError();
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE handle = nullptr;
    Outcome outcome = join(target.dir->get(), target.file_name, target.name,
                           (dwDesiredAccess & FILE_MAP_WRITE) != 0, handle);
    if (outcome == Outcome::done) {
      set_error(saved);
      return handle;
    }
    if (outcome == Outcome::failed)
      return nullptr;
  }
  return fail(ERROR_FILE_NOT_FOUND);
}

} // namespace kernel32
