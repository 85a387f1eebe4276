// SPDX-License-Identifier: MIT
// The reader's logging category, tessel.reader: warnings and above by default
// (QT_LOGGING_RULES turns on the rest). The reader passes no failure of its
// relay link to a caller, so each is logged here with its number and text.
#pragma once

#include <QLoggingCategory>

namespace reader {
Q_DECLARE_LOGGING_CATEGORY(lcReader)
} // namespace reader
