// SPDX-License-Identifier: MIT
// CreateFileA, share modes across processes and delete-on-close lifetime.
//
// A path comes in the process's code page and is opened under its file
// system name (UTF-8); the path a handle records is that name.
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
#include "platform/kernel32/detail/file_names.h"
#include "platform/kernel32/detail/internal.h"
#include "platform/kernel32/detail/other_users.h"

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

constexpr off_t kLockBase = std::numeric_limits<off_t>::max() - 64;
enum LockByte : off_t {
  kAccessRead,
  kAccessWrite,
  kAccessDelete,
  kDenyRead,
  kDenyWrite,
  kDenyDelete,
  kDeleteOnCloseMark,
};

struct flock LockRequest(short type, LockByte byte) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + byte;
  fl.l_len = 1;
  return fl;
}

bool Hold(int fd, LockByte byte) {
  struct flock fl = LockRequest(F_RDLCK, byte);
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool HeldByOthers(int fd, LockByte byte) {
  struct flock fl = LockRequest(F_WRLCK, byte);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    return false;
  }
  return fl.l_type != F_UNLCK;
}

// Takes this open's share-mode locks and reports whether it may proceed.
bool TakeShareLocks(int fd, bool read, bool write, bool del, DWORD share) {
  struct Kind {
    bool wanted;
    bool shared;
    LockByte access;
    LockByte deny;
  };
  const Kind kinds[] = {
      {read, (share & FILE_SHARE_READ) != 0, kAccessRead, kDenyRead},
      {write, (share & FILE_SHARE_WRITE) != 0, kAccessWrite, kDenyWrite},
      {del, (share & FILE_SHARE_DELETE) != 0, kAccessDelete, kDenyDelete},
  };
  for (const Kind &k : kinds) {
    if ((k.wanted && !Hold(fd, k.access)) || (!k.shared && !Hold(fd, k.deny))) {
      return true; // this descriptor cannot carry locks: share modes are not enforced for it
    }
  }
  for (const Kind &k : kinds) {
    if ((k.wanted && HeldByOthers(fd, k.deny)) || (!k.shared && HeldByOthers(fd, k.access))) {
      return false;
    }
  }
  return true;
}

std::string AbsolutePathOf(int fd, const char *fallback) {
  char target[PATH_MAX];
  ssize_t n = ::readlink(ProcFdPath(fd).c_str(), target, sizeof target - 1);
  if (n <= 0) {
    return fallback;
  }
  return std::string(target, static_cast<std::size_t>(n));
}

// ENOENT means "file not found" only when the directory exists.
DWORD MissingFileError(const char *path) {
  struct stat st;
  if (::stat(ParentDirectory(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return ERROR_FILE_NOT_FOUND;
  }
  return ERROR_PATH_NOT_FOUND;
}

HANDLE Fail(DWORD code) {
  SetError(code);
  return INVALID_HANDLE_VALUE;
}

// A readable descriptor of the same open file for the share-mode locks of a
// write-only open; invalid when the file cannot be read.
Fd ReadableTwin(int fd) {
  return Reopen(fd, O_RDONLY | O_NOCTTY | O_NONBLOCK);
}

} // namespace

bool DeletePending(int lockFd) {
  return HeldByOthers(lockFd, kDeleteOnCloseMark);
}
bool MarkDeletePending(int lockFd) {
  return Hold(lockFd, kDeleteOnCloseMark);
}

bool IsDeleteRecord(const char *name) {
  return std::strncmp(name, "d-", 2) == 0;
}

std::string DeleteRecordName(const FileId &file) {
  char name[64];
  std::snprintf(name, sizeof name, "d-%llx-%llx", static_cast<unsigned long long>(file.dev),
                static_cast<unsigned long long>(file.ino));
  return name;
}

void HoldDeleteRecord(FileState &state) {
  Fd dir = OpenNamespace();
  if (!dir.Valid()) {
    return;
  }
  const std::string name = DeleteRecordName(state.id);
  for (int attempt = 0; attempt < 10; ++attempt) {
    Fd record(::openat(dir.Get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    FileId recordId;
    if (!record.Valid() || !LockShared(record.Get()) || !FileIdOf(record.Get(), recordId)) {
      return;
    }
    if (!PathNames(dir.Get(), name.c_str(), recordId)) {
      continue; // reclaimed meanwhile
    }
    struct stat st;
    if (::fstat(record.Get(), &st) == 0 && st.st_size == 0 &&
        ::pwrite(record.Get(), state.path.data(), state.path.size(), 0) !=
            static_cast<ssize_t>(state.path.size())) {
      return;
    }
    state.deleteRecord = std::move(record);
    state.deleteRecordName = name;
    state.deleteRecordId = recordId;
    return;
  }
}

void ReclaimDeleteRecord(int dirfd, const char *name, int record) {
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
  if (!file.Valid() || !FileIdOf(file.Get(), found) || !(found == id)) {
    ::unlinkat(dirfd, name, 0); // the file is gone already
    return;
  }
  // Any live holder of the file keeps it (and the record, for a later look).
  if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0 && PathNames(AT_FDCWD, path, id)) {
    ::unlink(path);
    ::unlinkat(dirfd, name, 0);
  }
}

FileState::~FileState() {
  if (!fd.Valid()) {
    return;
  }
  if (deleteOnClose && ReleaseAndCheckLast(fd.Get())) {
    if (PathNames(AT_FDCWD, path.c_str(), id)) {
      ::unlink(path.c_str());
    }
    if (deleteRecord.Valid() && ReleaseAndCheckLast(deleteRecord.Get())) {
      Fd dir = OpenNamespace();
      if (dir.Valid() && PathNames(dir.Get(), deleteRecordName.c_str(), deleteRecordId)) {
        ::unlinkat(dir.Get(), deleteRecordName.c_str(), 0);
      }
    }
  }
}

std::shared_ptr<FileState> OpenBackingFile(const std::string &path, const FileId &id,
                                           bool writable) {
  auto state = std::make_shared<FileState>();
  state->fd.Reset(::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW |
                                           O_NOCTTY | O_NONBLOCK));
  if (!state->fd.Valid() || !FileIdOf(state->fd.Get(), state->id) || !(state->id == id)) {
    SetError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (!LockShared(state->fd.Get()) || !PathNames(AT_FDCWD, path.c_str(), id)) {
    SetError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  state->path = path;
  state->readable = true;
  state->writable = writable;
  if (DeletePending(state->fd.Get())) {
    state->deleteOnClose = true;
    MarkDeletePending(state->fd.Get());
    HoldDeleteRecord(*state);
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
  bool deleteOnClose = false;
  DWORD share = 0;
  DWORD disposition = 0;
  DWORD attributes = 0;
  int flags = 0; // open(2) flags without O_CREAT
  bool mayCreate = false;
};

DWORD ParseRequest(LPCSTR path, DWORD access, DWORD share, DWORD disposition, DWORD attributes,
                   OpenRequest &request) {
  if (!path || !*path) {
    return ERROR_PATH_NOT_FOUND;
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    return ERROR_INVALID_PARAMETER;
  }
  constexpr DWORD kGenericAll = 0x10000000;
  request.read = (access & (GENERIC_READ | kGenericAll)) != 0;
  request.write = (access & (GENERIC_WRITE | kGenericAll)) != 0;
  request.deleteOnClose = (attributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  request.del = request.deleteOnClose || (access & (DELETE | kGenericAll)) != 0;
  if (disposition == TRUNCATE_EXISTING && !request.write) {
    return ERROR_INVALID_PARAMETER;
  }
  request.share = share;
  request.disposition = disposition;
  request.attributes = attributes;
  const int mode = request.read && request.write ? O_RDWR : (request.write ? O_WRONLY : O_RDONLY);
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused afterwards.
  request.flags = mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  request.mayCreate =
      disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  return ERROR_SUCCESS;
}

enum class Opened { Yes, Vanished, Failed };

// Creates the file or opens the one that is there, as the disposition says;
// vanished when it went away between the two tries.
Opened OpenOrCreate(LPCSTR path, const OpenRequest &request, Fd &fd, bool &created, DWORD &error) {
  created = false;
  if (request.mayCreate) {
    // A new file is the user's own: no one else may read it. With the
    // read-only attribute it has no write permission; this open still gets
    // the access it asked for.
    const mode_t permissions = (request.attributes & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;
    fd.Reset(::open(path, request.flags | O_CREAT | O_EXCL, permissions));
    if (fd.Valid()) {
      created = true;
      return Opened::Yes;
    }
    if (errno != EEXIST || request.disposition == CREATE_NEW) {
      error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
      return Opened::Failed;
    }
  }
  fd.Reset(::open(path, request.flags));
  if (fd.Valid()) {
    return Opened::Yes;
  }
  if (errno == ENOENT && request.mayCreate) {
    return Opened::Vanished;
  }
  error = errno == ENOENT ? MissingFileError(path) : ErrorFromErrno(errno);
  return Opened::Failed;
}

// Refuses what is not a regular file, and writing to a file that has no write
// permission (the read-only attribute; the superuser would otherwise write
// through it).
DWORD CheckOpened(int fd, const OpenRequest &request, bool created, struct stat &st) {
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return ERROR_ACCESS_DENIED;
  }
  if (request.write && !created && (st.st_mode & 0222) == 0) {
    return ERROR_ACCESS_DENIED;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return ERROR_SUCCESS;
}

// Share modes, truncation and delete-on-close of an open file whose holder
// lock is taken.
DWORD ApplyRequest(FileState &state, const OpenRequest &request, bool created) {
  if (!state.readable) {
    state.lockFd = ReadableTwin(state.fd.Get());
  }
  const int lockFd = state.ShareLockFd();
  if (!TakeShareLocks(lockFd, request.read, request.write, request.del, request.share)) {
    return ERROR_SHARING_VIOLATION;
  }
  if (!created &&
      (request.disposition == CREATE_ALWAYS || request.disposition == TRUNCATE_EXISTING) &&
      ::ftruncate(state.fd.Get(), 0) != 0) {
    return ErrorFromErrno(errno);
  }
  if (request.deleteOnClose || DeletePending(lockFd)) {
    MarkDeletePending(lockFd);
    state.deleteOnClose = true;
    HoldDeleteRecord(state);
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
  if (DWORD err = ParseRequest(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                               dwFlagsAndAttributes, request)) {
    return Fail(err);
  }
  // The name comes in the code page; the file system knows it in UTF-8.
  const std::string name = FileSystemName(lpFileName);
  const char *const path = name.c_str();

  // A retry happens only when the file went away between open and lock.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Fd fd;
    bool created = false;
    DWORD err = ERROR_SUCCESS;
    const Opened opened = OpenOrCreate(path, request, fd, created, err);
    if (opened == Opened::Vanished) {
      continue;
    }
    if (opened == Opened::Failed) {
      return Fail(err);
    }
    struct stat st;
    if (DWORD refused = CheckOpened(fd.Get(), request, created, st)) {
      return Fail(refused);
    }
    if (request.write && !created && RefusePlantedFile(path, st)) {
      return INVALID_HANDLE_VALUE;
    }

    auto state = std::make_shared<FileState>();
    state->id = {st.st_dev, st.st_ino};
    if (!LockShared(fd.Get())) {
      return Fail(ERROR_SHARING_VIOLATION);
    }
    if (!PathNames(AT_FDCWD, path, state->id)) {
      continue;
    }
    state->path = AbsolutePathOf(fd.Get(), path);
    state->readable = (request.flags & O_ACCMODE) != O_WRONLY;
    state->writable = (request.flags & O_ACCMODE) != O_RDONLY;
    state->fd = std::move(fd);
    if (DWORD refused = ApplyRequest(*state, request, created)) {
      return Fail(refused);
    }
    auto object = std::make_shared<FileObject>();
    object->file = std::move(state);
    HANDLE handle = AddHandle(std::move(object));
    const bool existed = !created && (dwCreationDisposition == OPEN_ALWAYS ||
                                      dwCreationDisposition == CREATE_ALWAYS);
    SetError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  }
  return Fail(ERROR_SHARING_VIOLATION);
}

} // namespace kernel32
