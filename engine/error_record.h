// SPDX-License-Identifier: MIT
// The error record that every mapped-file class carries, the writer's engine
// and the reader's class alike: the three public fields a caller reads after an
// operation returned false, and the two ways an operation fills them.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

/// What the last operation of a mapped-file class reported.
struct ErrorRecord {
  /// Number of the failure that the last operation reported; 0 when it succeeded.
  std::int32_t LastMMErrorNumber = 0;
  /// "CreateMemoryMappedFile." followed by the name of the operation that failed.
  std::u16string LastMMErrorSource;
  /// Text of the failure.
  std::u16string LastMMErrorDescription;

protected:
  void ClearErrorRecord();
  /// Records a failure of the named operation.
  void SetError(std::int32_t number, const char16_t *operation, std::u16string description);
};

} // namespace engine
