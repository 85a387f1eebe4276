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
#include "platform/kernel32/detail/internal.h"

#include <algorithm>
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

constexpr char kEntryMagic[16] = "tessel-mapping3";
constexpr std::uint32_t kKindPageFile = 1;
constexpr std::uint32_t kKindFile = 2;

// The header's fixed part; a file-backed object's path follows it.
struct EntryHeader {
  char magic[16];
  std::uint32_t kind;
  std::uint32_t writable;
  std::uint64_t size;
  std::uint64_t dataOffset;
  std::uint64_t backingDev;
  std::uint64_t backingIno;
  std::uint32_t nameLength;
  char name[kMaxCanonicalNameBytes + 1]; // in UTF-8
  std::uint32_t pathLength;
};

// The header rounded up to whole pages, so that the memory after it can be
// mapped: one page for any path shorter than about 3.7 KiB.
std::uint64_t HeaderSpace(std::size_t pathLength) {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return (sizeof(EntryHeader) + pathLength + page - 1) / page * page;
}

bool ReadHeader(int fd, EntryHeader &header) {
  return ::pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
         std::memcmp(header.magic, kEntryMagic, sizeof kEntryMagic) == 0;
}

std::nullptr_t Fail(DWORD code) {
  SetError(code);
  return nullptr;
}

// Grows page-file memory or a backing file to its object's size with the space
// reserved, so that running out shows here and not as a fault in a view.
DWORD Reserve(int fd, std::uint64_t from, std::uint64_t to, DWORD whenFull) {
  if (to <= from) {
    return ERROR_SUCCESS;
  }
  if (to > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return whenFull;
  }
  int err = ::posix_fallocate(fd, static_cast<off_t>(from), static_cast<off_t>(to - from));
  if (err == 0) {
    return ERROR_SUCCESS;
  }
  if (::ftruncate(fd, static_cast<off_t>(from)) != 0) {
    // Nothing more can be done: the file keeps the unreserved length.
  }
  return err == ENOSPC || err == EDQUOT || err == EFBIG ? whenFull : ErrorFromErrno(err);
}

// The bytes page-file memory of size takes after a header of dataOffset,
// saturated: no request wraps round to a small one.
std::uint64_t PageFileBytes(std::uint64_t dataOffset, std::uint64_t size) {
  return size > std::numeric_limits<std::uint64_t>::max() - dataOffset
             ? std::numeric_limits<std::uint64_t>::max()
             : dataOffset + size;
}

struct Request {
  bool writable = false;
  std::uint64_t size = 0;
  std::shared_ptr<FileState> file; // null for page-file memory
};

// Fills the new object's memory: the file grown to size, or page-file memory
// in MemoryFd() after the given offset.
DWORD PrepareMemory(Request &request, int memoryFd, std::uint64_t dataOffset) {
  if (request.file) {
    struct stat st;
    if (::fstat(request.file->fd.Get(), &st) != 0) {
      return ErrorFromErrno(errno);
    }
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    if (request.size == 0) {
      if (fileSize == 0) {
        return ERROR_FILE_INVALID;
      }
      request.size = fileSize;
    }
    // Only a writable object grows its file, as on the platform: a read-only
    // one larger than the file is refused whatever the file's handle allows.
    if (request.size > fileSize && !request.writable) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    return Reserve(request.file->fd.Get(), fileSize, request.size, ERROR_DISK_FULL);
  }
  // The header's page is reserved with the memory: it is written next anyway.
  return Reserve(memoryFd, 0, PageFileBytes(dataOffset, request.size), ERROR_COMMITMENT_LIMIT);
}

// The section of a new handle. Views map the handle's own descriptor (see
// MappingObject::MemoryFd()); only an unnamed object brings one of its own.
std::shared_ptr<Section> SectionFor(const Request &request, Fd memory, std::uint64_t dataOffset) {
  auto section = std::make_shared<Section>();
  section->size = request.size;
  section->writable = request.writable;
  section->backing = request.file;
  section->memory = std::move(memory);
  section->dataOffset = request.file ? 0 : dataOffset;
  return section;
}

HANDLE HandOut(std::shared_ptr<Section> section, bool canWrite, Fd entry = Fd(),
               std::string entryName = {}, FileId entryId = {}) {
  auto object = std::make_shared<MappingObject>();
  object->canRead = true;
  object->canWrite = canWrite;
  object->section = std::move(section);
  object->entry = std::move(entry);
  object->entryName = std::move(entryName);
  object->entryId = entryId;
  return AddHandle(std::move(object));
}

HANDLE CreateUnnamed(Request &request) {
  Fd memory;
  if (!request.file) {
    if (DWORD err = CheckPageFileCommit(-1, request.size)) {
      return Fail(err);
    }
    memory.Reset(::memfd_create("tessel-mapping", MFD_CLOEXEC));
    if (!memory.Valid()) {
      return Fail(ErrorFromErrno(errno));
    }
  }
  if (DWORD err = PrepareMemory(request, memory.Get(), 0)) {
    return Fail(err);
  }
  return HandOut(SectionFor(request, std::move(memory), 0), request.writable);
}

// An unnamed, locked file in the namespace to fill before it is linked in.
Fd NewEntryFile(int dirfd, std::string &tempName) {
  Fd fd(::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd.Valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files here: a dot-name that no object name encodes to.
    static std::atomic<unsigned> counter{0};
    tempName = ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    fd.Reset(::openat(dirfd, tempName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
  }
  if (fd.Valid()) {
    ::flock(fd.Get(), LOCK_SH);
  }
  return fd;
}

enum class Outcome { Done, Retry, Failed, Missing };

// The header of a new entry, or false with the last-error value set.
bool MakeHeader(const std::string &name, const Request &request, std::uint64_t dataOffset,
                EntryHeader &header) {
  header = {};
  std::memcpy(header.magic, kEntryMagic, sizeof kEntryMagic);
  header.kind = request.file ? kKindFile : kKindPageFile;
  header.writable = request.writable;
  header.size = request.size;
  header.dataOffset = dataOffset;
  header.nameLength = static_cast<std::uint32_t>(name.size());
  std::memcpy(header.name, name.data(), name.size());
  if (request.file) {
    if (request.file->path.size() >= PATH_MAX) {
      SetError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    header.backingDev = request.file->id.dev;
    header.backingIno = request.file->id.ino;
    header.pathLength = static_cast<std::uint32_t>(request.file->path.size());
  }
  return true;
}

// Links the filled unnamed entry under its name; the /proc path serves where
// linking a descriptor itself is not allowed.
int LinkEntry(int entry, int dirfd, const std::string &tempName, const std::string &fileName) {
  if (!tempName.empty()) {
    return ::linkat(dirfd, tempName.c_str(), dirfd, fileName.c_str(), 0);
  }
  if (::linkat(entry, "", dirfd, fileName.c_str(), AT_EMPTY_PATH) == 0) {
    return 0;
  }
  if (errno != EPERM && errno != ENOENT && errno != EINVAL) {
    return -1;
  }
  return ::linkat(AT_FDCWD, ProcFdPath(entry).c_str(), dirfd, fileName.c_str(), AT_SYMLINK_FOLLOW);
}

// Creates and publishes a new entry; retry when another process published
// the name first.
Outcome Publish(int dirfd, const std::string &fileName, const std::string &name, Request &request,
                HANDLE &result) {
  const std::string path = request.file ? request.file->path : std::string();
  const std::uint64_t dataOffset = HeaderSpace(path.size());
  if (!request.file) {
    if (DWORD err = CheckPageFileCommit(dirfd, PageFileBytes(dataOffset, request.size))) {
      SetError(err);
      return Outcome::Failed;
    }
  }
  std::string tempName;
  Fd entry = NewEntryFile(dirfd, tempName);
  if (!entry.Valid()) {
    SetError(ErrorFromErrno(errno));
    return Outcome::Failed;
  }
  // A named stand-in for an unnamed file goes whatever happens.
  ScopeGuard removeTemp([&] {
    if (!tempName.empty()) {
      ::unlinkat(dirfd, tempName.c_str(), 0);
    }
  });
  if (DWORD err = PrepareMemory(request, entry.Get(), dataOffset)) {
    SetError(err);
    return Outcome::Failed;
  }
  // After the memory is ready: a size of 0 takes the file's.
  EntryHeader header;
  if (!MakeHeader(name, request, dataOffset, header)) {
    return Outcome::Failed;
  }
  struct iovec parts[2] = {{&header, sizeof header},
                           {const_cast<char *>(path.data()), path.size()}};
  const auto written = static_cast<ssize_t>(sizeof header + path.size());
  if (::pwritev(entry.Get(), parts, path.empty() ? 1 : 2, 0) != written) {
    SetError(ERROR_DISK_FULL);
    return Outcome::Failed;
  }
  if (LinkEntry(entry.Get(), dirfd, tempName, fileName) != 0) {
    if (errno == EEXIST) {
      return Outcome::Retry;
    }
    SetError(ErrorFromErrno(errno));
    return Outcome::Failed;
  }
  // Before any handle exists: from here on the entry has its one name only
  // (what Join relies on).
  removeTemp.Dismiss();
  if (!tempName.empty()) {
    ::unlinkat(dirfd, tempName.c_str(), 0);
  }
  FileId id;
  FileIdOf(entry.Get(), id);
  result = HandOut(SectionFor(request, Fd(), dataOffset), request.writable, std::move(entry),
                   fileName, id);
  return Outcome::Done;
}

// An entry without a live holder, left by processes that died: removed while
// its path still leads to it, with the delete-on-close record of the file
// behind a file-backed object.
void ReclaimAbandoned(int dirfd, const std::string &fileName, const Fd &entry, const FileId &id) {
  if (!PathNames(dirfd, fileName.c_str(), id)) {
    return;
  }
  EntryHeader header;
  const bool fileBacked = ReadHeader(entry.Get(), header) && header.kind == kKindFile;
  ::unlinkat(dirfd, fileName.c_str(), 0);
  if (fileBacked) {
    ReclaimDeleteRecordFor(
        dirfd, {static_cast<dev_t>(header.backingDev), static_cast<ino_t>(header.backingIno)});
  }
}

// Reads the header of an entry of entryBytes and a file-backed object's path;
// false when the entry is not one of our objects (of a kind we do not know, or
// with less page-file memory than it claims), or another name hashed to it.
bool ReadOwnHeader(int fd, std::uint64_t entryBytes, const std::string &name, EntryHeader &header,
                   std::string &path) {
  if (!ReadHeader(fd, header) || header.pathLength >= PATH_MAX) {
    return false;
  }
  if (header.kind != kKindPageFile && header.kind != kKindFile) {
    return false;
  }
  // Views of page-file memory map the entry after its header: all of it must
  // be there, or a view would fault where the object promised memory.
  if (header.kind == kKindPageFile &&
      (header.size == 0 || header.dataOffset != HeaderSpace(0) ||
       header.size > entryBytes - std::min(entryBytes, header.dataOffset))) {
    return false;
  }
  if (header.kind == kKindFile) {
    path.resize(header.pathLength);
    if (::pread(fd, path.data(), path.size(), sizeof header) != static_cast<ssize_t>(path.size())) {
      return false;
    }
    // A path with a NUL inside is not the path recorded: the system would
    // open the part before it.
    if (path.empty() || path.find('\0') != std::string::npos) {
      return false;
    }
  }
  return header.nameLength == name.size() &&
         std::memcmp(header.name, name.data(), name.size()) == 0;
}

// What one more holder of the object needs: its size and writability, and the
// backing file of a file-backed object opened again; false with the last-error
// value set.
bool RequestToJoin(const EntryHeader &header, const std::string &path, bool wantWrite,
                   Request &request) {
  request.writable = header.writable != 0;
  request.size = header.size;
  if (header.kind == kKindFile) {
    request.file = OpenBackingFile(
        path, {static_cast<dev_t>(header.backingDev), static_cast<ino_t>(header.backingIno)},
        request.writable && wantWrite);
    if (!request.file) {
      return false;
    }
  }
  return true;
}

// Joins the existing entry as one more holder; retry when it turned out to
// be stale or removed meanwhile, missing when there is none. Asking to write
// a read-only object still gives a handle, as the platform does; only a write
// view of it is refused.
Outcome Join(int dirfd, const std::string &fileName, const std::string &name, bool wantWrite,
             HANDLE &result) {
  Fd entry(::openat(dirfd, fileName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!entry.Valid()) {
    if (errno == ENOENT) {
      return Outcome::Missing;
    }
    SetError(ErrorFromErrno(errno));
    return Outcome::Failed;
  }
  FileId id;
  if (::flock(entry.Get(), LOCK_EX | LOCK_NB) == 0) {
    if (FileIdOf(entry.Get(), id)) {
      ReclaimAbandoned(dirfd, fileName, entry, id);
    }
    return Outcome::Retry;
  }
  if (!LockShared(entry.Get())) {
    return Outcome::Retry;
  }
  // An entry is linked under its one name only, and unlinked only by a holder
  // of its exclusive lock, which no one can take while this shared one stands:
  // with a link left, the name still leads to it.
  struct stat st;
  if (::fstat(entry.Get(), &st) != 0) {
    SetError(ERROR_ACCESS_DENIED);
    return Outcome::Failed;
  }
  if (st.st_nlink == 0) {
    return Outcome::Retry;
  }
  id = {st.st_dev, st.st_ino};
  EntryHeader header;
  std::string path;
  if (!ReadOwnHeader(entry.Get(), static_cast<std::uint64_t>(st.st_size), name, header, path)) {
    ::flock(entry.Get(), LOCK_UN);
    SetError(ERROR_INVALID_HANDLE);
    return Outcome::Failed;
  }
  Request request;
  if (!RequestToJoin(header, path, wantWrite, request)) {
    ::flock(entry.Get(), LOCK_UN);
    return Outcome::Failed;
  }
  result = HandOut(SectionFor(request, Fd(), header.dataOffset), request.writable && wantWrite,
                   std::move(entry), fileName, id);
  return Outcome::Done;
}

// What both calls need of a name before they look for its entry.
struct NamedTarget {
  std::string name;     // the object name without its session prefix
  std::string fileName; // its entry's name in the namespace
  std::shared_ptr<const Fd> dir;
};

// The entry name and the checked namespace for lpName, with a slice of the
// namespace's stale entries reclaimed; false with the last-error value set.
bool FindTarget(LPCSTR lpName, NamedTarget &target) {
  target.fileName = EntryFileName(lpName, target.name);
  if (target.fileName.empty()) {
    return false;
  }
  target.dir = HeldNamespace();
  if (!target.dir) {
    return false;
  }
  ReclaimStaleEntriesSlice(target.dir->Get());
  return true;
}

} // namespace

MappingObject::~MappingObject() {
  if (!entry.Valid()) {
    return;
  }
  if (!ReleaseAndCheckLast(entry.Get())) {
    return; // not the last holder: its shared lock is gone already
  }
  if (const auto dir = HeldNamespace()) {
    if (PathNames(dir->Get(), entryName.c_str(), entryId)) {
      ::unlinkat(dir->Get(), entryName.c_str(), 0);
    }
    // Holders of the backing file that died leave its delete-on-close record
    // to the last one.
    if (section && section->backing) {
      ReclaimDeleteRecordFor(dir->Get(), section->backing->id);
    }
  }
  // Views may keep this open file description alive; the exclusive lock must
  // not. (A section no view holds any more goes with this handle, and the
  // close drops the lock.)
  if (section.use_count() > 1) {
    ::flock(entry.Get(), LOCK_UN);
  }
}

} // namespace detail

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName) {
  using namespace detail;
  if (flProtect != PAGE_READONLY && flProtect != PAGE_READWRITE) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  Request request;
  request.writable = flProtect == PAGE_READWRITE;
  request.size = (std::uint64_t{dwMaximumSizeHigh} << 32) | dwMaximumSizeLow;
  if (hFile == INVALID_HANDLE_VALUE) {
    if (request.size == 0) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
  } else {
    auto file = FindHandleOf<FileObject>(hFile);
    if (!file) {
      return Fail(ERROR_INVALID_HANDLE);
    }
    if (!file->file->readable || (request.writable && !file->file->writable)) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    request.file = file->file;
  }
  if (!lpName || !*lpName) {
    HANDLE handle = CreateUnnamed(request);
    if (handle) {
      SetError(ERROR_SUCCESS);
    }
    return handle;
  }
  NamedTarget target;
  if (!FindTarget(lpName, target)) {
    return nullptr;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE handle = nullptr;
    // The probe for an existing name: a failed lookup costs less than a
    // failed open, and most creates are of new names.
    struct stat st;
    Outcome outcome = Outcome::Failed;
    if (::fstatat(target.dir->Get(), target.fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT) {
      outcome = Join(target.dir->Get(), target.fileName, target.name, request.writable, handle);
      if (outcome == Outcome::Done) {
        SetError(ERROR_ALREADY_EXISTS);
        return handle;
      }
      // An object that exists but cannot be joined (its backing file gone) is
      // no name to take over.
      if (outcome == Outcome::Failed) {
        return nullptr;
      }
      if (outcome == Outcome::Retry) {
        continue;
      }
    }
    outcome = Publish(target.dir->Get(), target.fileName, target.name, request, handle);
    if (outcome == Outcome::Done) {
      SetError(ERROR_SUCCESS);
      return handle;
    }
    if (outcome == Outcome::Failed) {
      return nullptr;
    }
  }
  return Fail(ERROR_SHARING_VIOLATION);
}

HANDLE OpenFileMappingA(DWORD dwDesiredAccess, BOOL, LPCSTR lpName) {
  using namespace detail;
  if (!lpName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if ((dwDesiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE)) == 0 ||
      (dwDesiredAccess & ~FILE_MAP_ALL_ACCESS) != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (!*lpName) {
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  NamedTarget target;
  if (!FindTarget(lpName, target)) {
    return nullptr;
  }
  const DWORD saved = GetLastError();
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE handle = nullptr;
    Outcome outcome = Join(target.dir->Get(), target.fileName, target.name,
                           (dwDesiredAccess & FILE_MAP_WRITE) != 0, handle);
    if (outcome == Outcome::Done) {
      SetError(saved);
      return handle;
    }
    if (outcome == Outcome::Missing) {
      return Fail(ERROR_FILE_NOT_FOUND);
    }
    if (outcome == Outcome::Failed) {
      return nullptr;
    }
  }
  return Fail(ERROR_FILE_NOT_FOUND);
}

} // namespace kernel32
