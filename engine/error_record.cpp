// SPDX-License-Identifier: MIT
#include "engine/error_record.h"

namespace engine {

// Fills or resets the three public error fields together, so they describe one failure.
void ErrorRecord::ClearErrorRecord() {
  LastMMErrorNumber = 0;
  LastMMErrorSource.clear();
  LastMMErrorDescription.clear();
}

void ErrorRecord::SetError(std::int32_t number, const char16_t *operation,
                           std::u16string description) {
  LastMMErrorNumber = number;
  // The caller passes the bare operation name: "OpenMMFile" becomes
  // "CreateMemoryMappedFile.OpenMMFile".
  LastMMErrorSource = std::u16string(u"CreateMemoryMappedFile.") + operation;
  LastMMErrorDescription = std::move(description);
}

} // namespace engine
