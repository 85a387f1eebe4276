#include "platform/automation/logging.h"

namespace automation {
Q_LOGGING_CATEGORY(lcAutomation, "tessel.automation", QtWarningMsg)
} // namespace automation
