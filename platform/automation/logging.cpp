// SPDX-License-Identifier: MIT
#include "platform/automation/logging.h"

#include "platform/automation/error.h"

#include <exception>

namespace automation {

// Logs failures that stop here instead of reaching a caller, as one warning line.
Q_LOGGING_CATEGORY(lcAutomation, "tessel.automation", QtWarningMsg)

void WarnCaughtFailure(const QLoggingCategory &category, const char *what) {
  // Checked first so that a silenced category costs no exception inspection or formatting.
  if (!category.isWarningEnabled()) {
    return;
  }
  // Works only while the exception is still being handled.
  const Failure failure = FailureOf(std::current_exception());
  QMessageLogger(nullptr, 0, nullptr, category.categoryName())
      .warning("%s: error 0x%08x: %s", what, static_cast<unsigned>(failure.number),
               failure.text.c_str());
}

} // namespace automation
