// SPDX-License-Identifier: MIT
// The kernel32 layer's log. The layer is POSIX-level C++ without Qt, so instead
// of a QLoggingCategory it has this one hook: a warning goes to standard error
// as one line "tessel.kernel32: <text>", the shape the other layers' categories
// take under Qt's default message handler. Only failures that the layer does
// not report through the last-error value are logged.
#pragma once

namespace kernel32::detail {

/// Writes one warning line (printf-style format) to standard error.
void LogWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kernel32::detail
