// SPDX-License-Identifier: MIT
#include "engine/platform_id.h"

#include "platform/kernel32/kernel32.h"

namespace engine {

// Holds the program-wide platform identifier; the query below returns the system's value without
// storing it here.
std::int32_t PlatformId = 0;

std::int32_t SystemPlatformId() {
  kernel32::OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!kernel32::GetVersionExA(&version)) {
    return 0;
  }
  return static_cast<std::int32_t>(version.dwPlatformId);
}

} // namespace engine
