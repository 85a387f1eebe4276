// SPDX-License-Identifier: MIT
// CreateFileA, share modes across processes and delete-on-close lifetime.
//
// Share modes are open file description locks on bytes far past any file's
// end: an open holds a shared lock on the byte of each access it has and on
// the byte of each access it does not share, then looks for locks of other
// opens that conflict. Taking before looking means two racing opens can at
// worst both fail, never both succeed. Such locks belong to the open file
// description, so they last while a mapping or view of the descriptor does.
//
// Every holder of a file also keeps a shared flock; a delete-on-close file is
// removed by the holder that can turn its lock exclusive, which is the last one
// anywhere. An open that finds another one's delete-on-close mark inherits it,
// so the file goes with whichever holder goes last.
#include "platform/kernel32/internal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kernel32 {
namespace detail {
namespace {

constexpr off_t lock_base = std::numeric_limits<off_t>::max() - 64;
enum LockByte : off_t {
  access_read,
  access_write,
  access_delete,
  deny_read,
  deny_write,
  deny_delete,
  delete_on_close_mark,
};

struct flock lock_request(short type, LockByte byte) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = lock_base + byte;
  fl.l_len = 1;
  return fl;
}

bool hold(int fd, LockByte byte) {
  struct flock fl = lock_request(F_RDLCK, byte);
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool held_by_others(int fd, LockByte byte) {
  struct flock fl = lock_request(F_WRLCK, byte);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
    return false;
  return fl.l_type != F_UNLCK;
}

// Takes this open's share-mode locks and reports whether it may proceed.
bool take_share_locks(int fd, bool read, bool write, bool del, DWORD share) {
  struct Kind {
    bool wanted;
    bool shared;
    LockByte access;
    LockByte deny;
  };
  const Kind kinds[] = {
      {read, (share & FILE_SHARE_READ) != 0, access_read, deny_read},
      {write, (share & FILE_SHARE_WRITE) != 0, access_write, deny_write},
      {del, (share & FILE_SHARE_DELETE) != 0, access_delete, deny_delete},
  };
  for (const Kind &k : kinds) {
    if ((k.wanted && !hold(fd, k.access)) || (!k.shared && !hold(fd, k.deny)))
      return true; // this descriptor cannot carry locks: share modes are not enforced for it
  }
  for (const Kind &k : kinds) {
    if ((k.wanted && held_by_others(fd, k.deny)) || (!k.shared && held_by_others(fd, k.access)))
      return false;
  }
  return true;
}

std::string absolute_path_of(int fd, const char *fallback) {
  char target[PATH_MAX];
  ssize_t n = ::readlink(proc_fd_path(fd).c_str(), target, sizeof target - 1);
  if (n <= 0)
    return fallback;
  return std::string(target, static_cast<std::size_t>(n));
}

// ENOENT means "file not found" only when the directory exists.
DWORD missing_file_error(const char *path) {
  std::string dir(path);
  auto slash = dir.find_last_of('/');
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

HANDLE fail(DWORD code) {
  set_error(code);
  return INVALID_HANDLE_VALUE;
}

// A readable descriptor of the same open file for the share-mode locks of a
// write-only open; invalid when the file cannot be read.
Fd readable_twin(int fd) {
  return reopen(fd, O_RDONLY | O_NOCTTY | O_NONBLOCK);
}

} // namespace

bool delete_pending(int lock_fd) {
  return held_by_others(lock_fd, delete_on_close_mark);
}
bool mark_delete_pending(int lock_fd) {
  return hold(lock_fd, delete_on_close_mark);
}

bool is_delete_record(const char *name) {
  return std::strncmp(name, "d-", 2) == 0;
}

std::string delete_record_name(const FileId &file) {
  char name[64];
  std::snprintf(name, sizeof name, "d-%llx-%llx", static_cast<unsigned long long>(file.dev),
                static_cast<unsigned long long>(file.ino));
  return name;
}

void hold_delete_record(FileState &state) {
  Fd dir = open_namespace();
  if (!dir.valid())
    return;
  const std::string name = delete_record_name(state.id);
  for (int attempt = 0; attempt < 10; ++attempt) {
    Fd record(::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    FileId record_id;
    if (!record.valid() || !lock_shared(record.get()) || !file_id_of(record.get(), record_id))
      return;
    if (!path_names(dir.get(), name.c_str(), record_id))
      continue; // reclaimed meanwhile
    struct stat st;
    if (::fstat(record.get(), &st) == 0 && st.st_size == 0 &&
        ::pwrite(record.get(), state.path.data(), state.path.size(), 0) !=
            static_cast<ssize_t>(state.path.size()))
      return;
    state.delete_record = std::move(record);
    state.delete_record_name = name;
    state.delete_record_id = record_id;
    return;
  }
}

void reclaim_delete_record(int dirfd, const char *name, int record) {
  unsigned long long dev = 0, ino = 0;
  char path[PATH_MAX];
  ssize_t n = ::pread(record, path, sizeof path - 1, 0);
  if (std::sscanf(name, "d-%llx-%llx", &dev, &ino) != 2 || n <= 0) {
    ::unlinkat(dirfd, name, 0);
    return;
  }
  path[n] = '\0';
  const FileId id{static_cast<dev_t>(dev), static_cast<ino_t>(ino)};
  Fd file(::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  FileId found;
  if (!file.valid() || !file_id_of(file.get(), found) || !(found == id)) {
    ::unlinkat(dirfd, name, 0); // the file is gone already
    return;
  }
  // Any live holder of the file keeps it (and the record, for a later look).
  if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0 && path_names(AT_FDCWD, path, id)) {
    ::unlink(path);
    ::unlinkat(dirfd, name, 0);
  }
}

FileState::~FileState() {
  if (!fd.valid())
    return;
  if (delete_on_close && release_and_check_last(fd.get())) {
    if (path_names(AT_FDCWD, path.c_str(), id))
      ::unlink(path.c_str());
    if (delete_record.valid() && release_and_check_last(delete_record.get())) {
      Fd dir = open_namespace();
      if (dir.valid() && path_names(dir.get(), delete_record_name.c_str(), delete_record_id))
        ::unlinkat(dir.get(), delete_record_name.c_str(), 0);
    }
  }
}

std::shared_ptr<FileState> open_backing_file(const std::string &path, const FileId &id,
                                             bool writable) {
  auto state = std::make_shared<FileState>();
  state->fd.reset(::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW |
                                           O_NOCTTY | O_NONBLOCK));
  if (!state->fd.valid() || !file_id_of(state->fd.get(), state->id) || !(state->id == id)) {
    set_error(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (!lock_shared(state->fd.get()) || !path_names(AT_FDCWD, path.c_str(), id)) {
    set_error(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  state->path = path;
  state->readable = true;
  state->writable = writable;
  if (delete_pending(state->fd.get())) {
    state->delete_on_close = true;
    mark_delete_pending(state->fd.get());
    hold_delete_record(*state);
  }
  return state;
}

} // namespace detail

namespace detail {
namespace {

// What a CreateFileA call asks for, taken apart.
struct OpenRequest {
  bool read = false;
  bool write = false;
  bool del = false; // delete access, which delete-on-close implies
  bool delete_on_close = false;
  DWORD share = 0;
  DWORD disposition = 0;
  DWORD attributes = 0;
  int flags = 0; // open(2) flags without O_CREAT
  bool may_create = false;
};

DWORD parse_request(LPCSTR path, DWORD access, DWORD share, DWORD disposition, DWORD attributes,
                    OpenRequest &request) {
  if (!path || !*path)
    return ERROR_PATH_NOT_FOUND;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
    return ERROR_INVALID_PARAMETER;
  constexpr DWORD generic_all = 0x10000000;
  request.read = (access & (GENERIC_READ | generic_all)) != 0;
  request.write = (access & (GENERIC_WRITE | generic_all)) != 0;
  request.delete_on_close = (attributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  request.del = request.delete_on_close || (access & (DELETE | generic_all)) != 0;
  if (disposition == TRUNCATE_EXISTING && !request.write)
    return ERROR_INVALID_PARAMETER;
  request.share = share;
  request.disposition = disposition;
  request.attributes = attributes;
  const int mode = request.read && request.write ? O_RDWR : (request.write ? O_WRONLY : O_RDONLY);
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused afterwards.
  request.flags = mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  request.may_create =
      disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  return ERROR_SUCCESS;
}

enum class Opened { yes, vanished, failed };

// Creates the file or opens the one that is there, as the disposition says;
// vanished when it went away between the two tries.
Opened open_or_create(LPCSTR path, const OpenRequest &request, Fd &fd, bool &created,
                      DWORD &error) {
  created = false;
  if (request.may_create) {
    // A new file is the user's own: no one else may read it. With the
    // read-only attribute it has no write permission; this open still gets
    // the access it asked for.
    const mode_t permissions = (request.attributes & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
    fd.reset(::open(path, request.flags | O_CREAT | O_EXCL, permissions));
    if (fd.valid()) {
      created = true;
      return Opened::yes;
    }
    if (errno != EEXIST || request.disposition == CREATE_NEW) {
      error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : error_from_errno(errno);
      return Opened::failed;
    }
  }
  fd.reset(::open(path, request.flags));
  if (fd.valid())
    return Opened::yes;
  if (errno == ENOENT && request.may_create)
    return Opened::vanished;
  error = errno == ENOENT ? missing_file_error(path) : error_from_errno(errno);
  return Opened::failed;
}

// Refuses what is not a regular file, and writing to a file that has no write
// permission (the read-only attribute; the superuser would otherwise write
// through it).
DWORD check_opened(int fd, const OpenRequest &request, bool created, struct stat &st) {
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return ERROR_ACCESS_DENIED;
  if (request.write && !created && (st.st_mode & 0222) == 0)
    return ERROR_ACCESS_DENIED;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return ERROR_SUCCESS;
}

// Share modes, truncation and delete-on-close of an open file whose holder
// lock is taken.
DWORD apply_request(FileState &state, const OpenRequest &request, bool created) {
  if (!state.readable)
    state.lock_fd = readable_twin(state.fd.get());
  const int lock_fd = state.share_lock_fd();
  if (!take_share_locks(lock_fd, request.read, request.write, request.del, request.share))
    return ERROR_SHARING_VIOLATION;
  if (!created &&
      (request.disposition == CREATE_ALWAYS || request.disposition == TRUNCATE_EXISTING) &&
      ::ftruncate(state.fd.get(), 0) != 0)
    return error_from_errno(errno);
  if (request.delete_on_close || delete_pending(lock_fd)) {
    mark_delete_pending(lock_fd);
    state.delete_on_close = true;
    hold_delete_record(state);
  }
  return ERROR_SUCCESS;
}

} // namespace
} // namespace detail

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE) {
  using namespace detail;
  OpenRequest request;
  if (DWORD err = parse_request(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                dwFlagsAndAttributes, request))
    return fail(err);

  // A retry happens only when the file went away between open and lock.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Fd fd;
    bool created = false;
    DWORD err = ERROR_SUCCESS;
    const Opened opened = open_or_create(lpFileName, request, fd, created, err);
    if (opened == Opened::vanished)
      continue;
    if (opened == Opened::failed)
      return fail(err);
    struct stat st;
    if (DWORD refused = check_opened(fd.get(), request, created, st))
      return fail(refused);
    if (request.write && !created && planted_in_shared_directory(lpFileName, st))
      return fail(ERROR_ACCESS_DENIED);

    auto state = std::make_shared<FileState>();
    state->id = {st.st_dev, st.st_ino};
    if (!lock_shared(fd.get()))
      return fail(ERROR_SHARING_VIOLATION);
    if (!path_names(AT_FDCWD, lpFileName, state->id))
      continue;
    state->path = absolute_path_of(fd.get(), lpFileName);
    state->readable = (request.flags & O_ACCMODE) != O_WRONLY;
    state->writable = (request.flags & O_ACCMODE) != O_RDONLY;
    state->fd = std::move(fd);
    if (DWORD refused = apply_request(*state, request, created))
      return fail(refused);
    auto object = std::make_shared<FileObject>();
    object->file = std::move(state);
    HANDLE handle = add_handle(std::move(object));
    const bool existed = !created && (dwCreationDisposition == OPEN_ALWAYS ||
                                      dwCreationDisposition == CREATE_ALWAYS);
    set_error(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  }
  return fail(ERROR_SHARING_VIOLATION);
}

} // namespace kernel32
