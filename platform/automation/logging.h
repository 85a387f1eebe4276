// SPDX-License-Identifier: MIT
// The automation layer's logging category, tessel.automation: warnings and
// above by default (QT_LOGGING_RULES turns on the rest). A failure that the
// layer does not pass on to a caller is logged here with its number and text.
//
// Also the one way the layers above log such a failure in their own category.
#pragma once

#include <QLoggingCategory>

namespace automation {

Q_DECLARE_LOGGING_CATEGORY(lcAutomation)

/// Inside a catch block: logs the exception being handled as a warning in the
/// category, as "<what>: error 0x80004005: <text>" (FailureOf gives the number
/// and the text).
void WarnCaughtFailure(const QLoggingCategory &category, const char *what);

} // namespace automation
