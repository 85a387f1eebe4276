// The automation layer's logging category, tessel.automation: warnings and
// above by default (QT_LOGGING_RULES turns on the rest). A failure that the
// layer does not pass on to a caller is logged here with its number and text.
#pragma once

#include <QLoggingCategory>

namespace automation {
Q_DECLARE_LOGGING_CATEGORY(lcAutomation)
} // namespace automation
