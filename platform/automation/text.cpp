// SPDX-License-Identifier: MIT
#include "platform/automation/text.h"

namespace automation {

// Copies text unit by unit between std::u16string and the bus's array form, so even an unpaired
// surrogate survives both directions.
WireText toWire(const std::u16string &text) {
  WireText units;
  units.reserve(static_cast<qsizetype>(text.size()));
  for (const char16_t unit : text) {
    units.append(static_cast<ushort>(unit));
  }
  return units;
}

std::u16string fromWire(const WireText &units) {
  std::u16string text;
  text.reserve(static_cast<std::size_t>(units.size()));
  for (const ushort unit : units) {
    text.push_back(static_cast<char16_t>(unit));
  }
  return text;
}

QString toQString(std::string_view name) {
  // The length is passed because a string_view need not end in NUL.
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace automation
