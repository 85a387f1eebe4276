// SPDX-License-Identifier: MIT
#include "reader/logging.h"

namespace reader {
Q_LOGGING_CATEGORY(lcReader, "tessel.reader", QtWarningMsg)
} // namespace reader
