// SPDX-License-Identifier: MIT
// The error line: how the main windows show a failure of their mapped-file
// class in their info label.
#pragma once

#include <QString>
#include <cstdint>

namespace desktop {

/// "Error #", the number in signed decimal, ", from ", the source, ".  " and
/// the description.
inline QString ErrorLine(std::int32_t number, const QString &source, const QString &description) {
  return QStringLiteral("Error #") + QString::number(number) + QStringLiteral(", from ") + source +
         QStringLiteral(".  ") + description;
}

} // namespace desktop
