// SPDX-License-Identifier: MIT
#include "engine/writer_logging.h"

namespace engine {
Q_LOGGING_CATEGORY(lcWriter, "tessel.writer", QtWarningMsg)
} // namespace engine
