// SPDX-License-Identifier: MIT
// GetTempPathA and GetTempFileNameA: the temporary directory and unique,
// freshly created file names in it. Both speak the code page; the files are
// made under the file system's (UTF-8) names.
#include "platform/kernel32/detail/file_names.h"
#include "platform/kernel32/detail/internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace kernel32 {
namespace {

std::string TempFileName(const std::string &dir, const std::string &prefix, unsigned unique) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += prefix;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%x", unique & 0xFFFF);
  return path + digits + ".tmp";
}

} // namespace

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  // The user's own, as on the original platform: files in a directory that
  // everyone may write could be read, or planted, by another user. It is one
  // the code page can name (the layer's own directory otherwise).
  std::string directory;
  if (!detail::UserTempDirectory(directory)) {
    return 0;
  }
  const std::optional<std::string> named = detail::CodePageName(directory);
  if (!named) {
    detail::SetErrorWithDetail(
        ERROR_INVALID_NAME, detail::ShownName(directory) +
                                ", the directory of this user's temporary files, has a name that "
                                "code page " +
                                std::to_string(GetACP()) + " cannot hold.");
    return 0;
  }
  const std::string &path = *named;
  const auto length = static_cast<DWORD>(path.size());
  if (!lpBuffer || nBufferLength < length + 1) {
    return length + 1; // the size needed, NUL included
  }
  std::memcpy(lpBuffer, path.c_str(), path.size() + 1);
  return length;
}

UINT GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                      LPSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The caller's directory and prefix are in the code page, and so is the
  // name it gets back; the file is made under the file system's name of it.
  const std::string dir(lpPathName);
  const std::string prefix =
      lpPrefixString ? std::string(lpPrefixString, strnlen(lpPrefixString, 3)) : std::string();
  const std::string fileSystemDir = detail::FileSystemName(dir.c_str());
  const std::string fileSystemPrefix = detail::FileSystemName(prefix.c_str());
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
    if (!fits(TempFileName(dir, prefix, uUnique))) {
      return 0;
    }
    detail::SetError(ERROR_SUCCESS);
    return uUnique;
  }

  struct stat st;
  if (dir.empty() || ::stat(fileSystemDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    detail::SetError(ERROR_DIRECTORY);
    return 0;
  }
  // Start somewhere different in every process and call, then count up.
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned start = static_cast<unsigned>(now.tv_nsec ^ (::getpid() << 8)) & 0xFFFF;
  for (unsigned step = 0; step < 0x10000; ++step) {
    unsigned unique = (start + step) & 0xFFFF;
    if (unique == 0) {
      continue;
    }
    const std::string path = TempFileName(dir, prefix, unique);
    if (path.size() + 1 > MAX_PATH) {
      detail::SetError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    const std::string made = TempFileName(fileSystemDir, fileSystemPrefix, unique);
    int fd = ::open(made.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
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
