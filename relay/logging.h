// SPDX-License-Identifier: MIT
// The relay's logging category, tessel.relay: warnings and above by default
// (QT_LOGGING_RULES turns on the rest).
#pragma once

#include <QLoggingCategory>

namespace relay {
Q_DECLARE_LOGGING_CATEGORY(lcRelay)
} // namespace relay
