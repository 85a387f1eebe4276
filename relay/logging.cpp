// SPDX-License-Identifier: MIT
#include "relay/logging.h"

namespace relay {
Q_LOGGING_CATEGORY(lcRelay, "tessel.relay", QtWarningMsg)
} // namespace relay
