// SPDX-License-Identifier: MIT
// GetTempPathA and GetTempFileNameA: the temporary directory and unique,
// freshly created file names in it.
#include "platform/kernel32/detail/internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace kernel32 {
namespace {

std::string TempFileName(const std::string &dir, LPCSTR prefix, unsigned unique) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/')
    path += '/';
  if (prefix)
    path.append(prefix, strnlen(prefix, 3));
  char digits[8];
  std::snprintf(digits, sizeof digits, "%x", unique & 0xFFFF);
  return path + digits + ".tmp";
}

} // namespace

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  // The user's own, as on the original platform: files in a directory that
  // everyone may write could be read, or planted, by another user.
  std::string path;
  if (!detail::UserTempDirectory(path))
    return 0;
  const auto length = static_cast<DWORD>(path.size());
  if (!lpBuffer || nBufferLength < length + 1)
    return length + 1; // the size needed, NUL included
  std::memcpy(lpBuffer, path.c_str(), path.size() + 1);
  return length;
}

UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                      LPSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string dir(lpPathName);
  auto fits = [&](const std::string &path) {
    if (path.size() + 1 > MAX_PATH) {
      detail::SetError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    std::memcpy(lpTempFileName, path.c_str(), path.size() + 1);
    return true;
  };
  // Only the low 16 bits of a given number count; 0 there asks for a new file.
  uUnique &= 0xFFFF;
  if (uUnique != 0) {
    if (!fits(TempFileName(dir, lpPrefixString, uUnique)))
      return 0;
    detail::SetError(ERROR_SUCCESS);
    return uUnique;
  }

  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    detail::SetError(ERROR_DIRECTORY);
    return 0;
  }
  // Start somewhere different in every process and call, then count up.
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned start = static_cast<unsigned>(now.tv_nsec ^ (::getpid() << 8)) & 0xFFFF;
  for (unsigned step = 0; step < 0x10000; ++step) {
    unsigned unique = (start + step) & 0xFFFF;
    if (unique == 0)
      continue;
    const std::string path = TempFileName(dir, lpPrefixString, unique);
    if (path.size() + 1 > MAX_PATH) {
      detail::SetError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      fits(path);
      detail::SetError(ERROR_SUCCESS);
      return unique;
    }
    if (errno != EEXIST) {
      detail::SetError(detail::ErrorFromErrno(errno));
      return 0;
    }
  }
  detail::SetError(ERROR_FILE_EXISTS);
  return 0;
}

} // namespace kernel32
