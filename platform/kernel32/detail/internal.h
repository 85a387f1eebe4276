// SPDX-License-Identifier: MIT
// Internals shared by the kernel32 layer's areas: descriptor and lock
// wrappers, the handle table's object kinds, the backing-file state that
// mappings and views share, and the translation of errno values.
#pragma once

#include "platform/kernel32/kernel32.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace kernel32::detail {

// Sets the calling thread's last-error value; every area reports through it.
void SetError(DWORD code);

// Sets the last-error value with a sentence that says more about this very
// failure (which directory refused access, and whose it is). FormatMessageA
// adds it to the number's text while that value stands; the next error of the
// layer, or SetLastError with another number, drops it.
void SetErrorWithDetail(DWORD code, std::string detail);
// The detail of the standing last-error value when it is code, otherwise "".
const std::string &ErrorDetail(DWORD code);

// Whether st is a directory (not a symbolic link) that this user owns and no
// one else can write: what the namespace and the temporary directory must be.
bool IsPrivateDirectory(const struct stat &st);
// A directory that only this user may use, made 0700 when it is missing:
// true when path names a real directory (no symbolic link) that this user
// owns and no one else can write. Otherwise false with access denied, and a
// detail that names the directory, what it is for and its owner.
bool OwnPrivateDirectory(const std::string &path, const char *purpose);
// The sentence that says a directory is not this user's own, for the detail.
std::string ForeignDirectoryDetail(const std::string &path, const char *purpose, uid_t owner,
                                   mode_t mode);

// The directory of this user's temporary files, with a trailing '/', as the
// file system names it: $TMPDIR when it is set and the code page can name it,
// otherwise a private directory of the user's own; false with the last-error
// value set when it cannot be had.
bool UserTempDirectory(std::string &path);

// The directory that holds path: "." for a bare name, "/" for one in the root.
std::string ParentDirectory(const char *path);

// The last-error number closest to an errno value.
DWORD ErrorFromErrno(int err);

// An owned file descriptor, closed on destruction.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  Fd(Fd &&other) noexcept : fd_(other.Release()) {}
  Fd &operator=(Fd &&other) noexcept;
  ~Fd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();
  void Reset(int fd = -1);

private:
  int fd_ = -1;
};

// Runs a clean-up when the scope ends, unless dismissed once the work it undoes
// has been kept.
template <class F> class ScopeGuard {
public:
  explicit ScopeGuard(F cleanup) : cleanup_(std::move(cleanup)) {}
  ScopeGuard(const ScopeGuard &) = delete;
  ScopeGuard &operator=(const ScopeGuard &) = delete;
  ~ScopeGuard() {
    if (armed_) {
      {
        {
          {
            {
              {
                {
                  {
                    {
                      {
                        {
                          {
                            {
                              { cleanup_(); }
                            }
                          }
                        }
                      }
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
  }
  void Dismiss() { armed_ = false; }

private:
  F cleanup_;
  bool armed_ = true;
};

// The path under which the process's own descriptor fd can be opened again.
std::string ProcFdPath(int fd);
// A new open file description of what fd refers to, with the given flags
// (O_CLOEXEC is added); invalid when that cannot be opened.
Fd Reopen(int fd, int flags);

// The identity of a file, to check that a path still names the inode we hold.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId &) const = default;
};
bool FileIdOf(int fd, FileId &id);
bool PathNames(int dirfd, const char *path, const FileId &id);

// Takes a shared flock on fd, waiting a bounded time for a closer that holds it
// exclusively; false if it could not be had.
bool LockShared(int fd);

// Drops this holder's shared flock; true if it was the last holder anywhere
// (it then holds the lock exclusively until the descriptor is closed or
// unlocked).
bool ReleaseAndCheckLast(int fd);

// An open regular file, shared by a file handle, the mappings over it and
// their views. Each process holds its own descriptor with a shared flock, so
// whoever releases last can tell, and removes a delete-on-close file.
struct FileState {
  Fd fd;     // the descriptor that reads, writes and is mapped
  Fd lockFd; // a readable descriptor for share-mode locks, when fd is not readable
  std::string path;
  FileId id;
  bool readable = false;
  bool writable = false;
  bool deleteOnClose = false;
  // This holder's lock on the namespace record of a delete-on-close file,
  // which lets the file be removed even when every holder dies.
  Fd deleteRecord;
  std::string deleteRecordName;
  FileId deleteRecordId;

  FileState() = default;
  FileState(const FileState &) = delete;
  FileState &operator=(const FileState &) = delete;
  ~FileState();

  int ShareLockFd() const { return lockFd.Valid() ? lockFd.Get() : fd.Get(); }
};

// Opens a file that a named mapping of another process records, as one more
// holder of it (no share-mode check: the object, not a new open, holds it).
std::shared_ptr<FileState> OpenBackingFile(const std::string &path, const FileId &id,
                                           bool writable);

// Marks the file delete-on-close in the namespace as well, while this holder
// lives (best effort: without a usable namespace only the holders remove it).
void HoldDeleteRecord(FileState &state);
// Removes a delete-on-close file whose holders all died, and its record;
// dirfd is the namespace, record a locked record named name.
void ReclaimDeleteRecord(int dirfd, const char *name, int record);
bool IsDeleteRecord(const char *name);
// The namespace name of a file's delete-on-close record.
std::string DeleteRecordName(const FileId &file);

// Whether some open of the file, in any process, asked for delete-on-close.
bool DeletePending(int lockFd);
// Marks this open as one that asked for (or inherited) delete-on-close.
bool MarkDeletePending(int lockFd);

// The memory that a mapping object stands for. Views keep it alive: a mapping
// needs no descriptor once made, so views hold none, only the backing file's
// state (for its delete-on-close lifetime).
struct Section {
  std::uint64_t size = 0;
  bool writable = false;              // PAGE_READWRITE
  Fd memory;                          // an unnamed object's own memory (a memfd)
  std::uint64_t dataOffset = 0;       // where the object's first byte lies in memory
  std::shared_ptr<FileState> backing; // the backing file of a file-backed object
};

// Kinds of objects in the handle table.
class Object {
public:
  virtual ~Object() = default;
};

class FileObject : public Object {
public:
  std::shared_ptr<FileState> file;
};

class MappingObject : public Object {
public:
  ~MappingObject() override;
  bool canRead = false;
  bool canWrite = false;
  std::shared_ptr<Section> section;
  Fd entry; // this handle's own descriptor of the namespace entry (named objects)
  std::string entryName;
  FileId entryId;

  // What a view maps: the backing file, else the entry, which holds page-file
  // memory after its header, else the unnamed object's memory. One
  // descriptor per handle.
  int MemoryFd() const {
    if (section->backing) {
      {
        {
          {
            {
              {
                {
                  {
                    {
                      {
                        {
                          {
                            {
                              { return section->backing->fd.Get(); }
                            }
                          }
                        }
                      }
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
    return entry.Valid() ? entry.Get() : section->memory.Get();
  }
};

// Whether bytes more of page-file memory can be backed: ERROR_SUCCESS, else
// ERROR_COMMITMENT_LIMIT (or the error that kept it from being checked), with
// nothing allocated. dirfd is the namespace of a named object, whose file
// system holds the memory and whose entries, with this one, must stay within
// the user's limit; -1 for an unnamed one.
DWORD CheckPageFileCommit(int dirfd, std::uint64_t bytes);

// The process-wide handle table.
HANDLE AddHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> FindHandle(HANDLE handle);
template <class T> std::shared_ptr<T> FindHandleOf(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

// Releases every view's hold on its object at process exit.
void ReleaseViewsAtExit();

// The per-user namespace directory, opened and checked; -1 with the last-error
// value set when it cannot be used safely.
Fd OpenNamespace();
// The same directory held open for the process, checked again on every call
// against what its path names now (one lstat instead of an open and a close);
// null with the last-error value set when it cannot be used safely.
std::shared_ptr<const Fd> HeldNamespace();
// The longest object name in the namespace's own encoding (UTF-8): every
// character of a name of at most 259 may take three bytes.
constexpr std::size_t kMaxCanonicalNameBytes = 259 * 3;
// The file name inside the namespace for an object name in the process's code
// page, and in canonical the name without its session prefix in UTF-8; "" with
// the last-error value set for a name that cannot be used.
std::string EntryFileName(const char *name, std::string &canonical);
// Removes entries that no live process holds, a bounded slice of them at a
// time: one at a process's first use of the namespace and one every so many
// creates and opens after it, each slice going on where the last one of any
// process stopped. A stale entry is also reclaimed when its name is next used.
void ReclaimStaleEntriesSlice(int dirfd);
// Reclaims the delete-on-close record of a file, and the file, if no live
// process holds them.
void ReclaimDeleteRecordFor(int dirfd, const FileId &file);

} // namespace kernel32::detail
