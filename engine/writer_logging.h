// SPDX-License-Identifier: MIT
// The writer's logging category, tessel.writer, for its engine and its window:
// warnings and above by default (QT_LOGGING_RULES turns on the rest). It lives
// with the engine because the engine is the writer's lowest part.
#pragma once

#include <QLoggingCategory>

namespace engine {
Q_DECLARE_LOGGING_CATEGORY(lcWriter)
} // namespace engine
