// SPDX-License-Identifier: MIT
#include "engine/tmp_name_path.h"

#include "engine/single_byte_text.h"
#include "platform/kernel32/kernel32.h"

#include <cstring>

namespace engine {

namespace {
constexpr kernel32::DWORD kPathBufferSize = 260;
}

std::u16string TmpNamePath::GetTmpNamePath() const {
  char directory[kPathBufferSize + 1] = {};
  const kernel32::DWORD length = kernel32::GetTempPathA(kPathBufferSize, directory);
  // A result beyond the buffer is the size the path would need: nothing usable
  // was written.
  if (length == 0 || length > kPathBufferSize) {
    return {};
  }
  directory[length] = '\0';
  char name[kPathBufferSize + 1] = {};
  if (kernel32::GetTempFileNameA(directory, "MM_", 0, name) == 0) {
    return {};
  }
  return detail::FromSingleByte(name, strnlen(name, kPathBufferSize));
}

} // namespace engine
