// SPDX-License-Identifier: MIT
// Descriptors, file identities and the shared flock that counts the holders
// of a file or a namespace entry across processes.
#include "platform/kernel32/detail/internal.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace kernel32::detail {

Fd &Fd::operator=(Fd &&other) noexcept {
  if (this != &other) {
    Reset(other.Release());
  }
  return *this;
}

int Fd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::Reset(int fd) {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = fd;
}

std::string ProcFdPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

Fd Reopen(int fd, int flags) {
  return Fd(::open(ProcFdPath(fd).c_str(), flags | O_CLOEXEC));
}

bool FileIdOf(int fd, FileId &id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    return false;
  }
  id = {st.st_dev, st.st_ino};
  return true;
}

bool PathNames(int dirfd, const char *path, const FileId &id) {
  struct stat st;
  if (::fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  return FileId{st.st_dev, st.st_ino} == id;
}

bool LockShared(int fd) {
  // An exclusive holder is a last closer removing the file, which takes
  // microseconds; anyone holding it longer is not one of us, and is treated
  // like an open that shares nothing.
  constexpr long kStepNs = 1'000'000;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
    struct timespec pause = {0, kStepNs};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

bool ReleaseAndCheckLast(int fd) {
  // A conversion that fails has already dropped this holder's shared lock:
  // the kernel removes the old lock before it tries the new one (flock(2)).
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

} // namespace kernel32::detail
