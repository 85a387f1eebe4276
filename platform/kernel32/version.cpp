// SPDX-License-Identifier: MIT
// GetVersionExA and Sleep. The system reports itself as the NT family, with
// the running kernel's version numbers.
#include "platform/kernel32/detail/internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/utsname.h>
#include <time.h>

namespace kernel32 {

BOOL GetVersionExA(OSVERSIONINFOA *lpVersionInformation) {
  if (!lpVersionInformation) {
    detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (lpVersionInformation->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
    detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  struct utsname name;
  unsigned major = 0, minor = 0, build = 0;
  if (::uname(&name) == 0) {
    std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
  }
  lpVersionInformation->dwMajorVersion = major;
  lpVersionInformation->dwMinorVersion = minor;
  lpVersionInformation->dwBuildNumber = build;
  lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
  return 1;
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == INFINITE) {
    for (;;) {
      struct timespec day = {86400, 0};
      ::nanosleep(&day, nullptr);
    }
  }
  struct timespec left = {static_cast<time_t>(dwMilliseconds / 1000),
                          static_cast<long>(dwMilliseconds % 1000) * 1'000'000L};
  // A signal interrupts nanosleep; the remaining time is slept on.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

} // namespace kernel32
