// SPDX-License-Identifier: MIT
// Counted 16-bit text on the bus.
//
// D-Bus strings cannot carry NUL, so texts that must travel unchanged travel as
// arrays of 16-bit units ('aq'). QtDBus exports a slot only when it knows each
// parameter type by the name it is spelt with: QList<ushort>, or WireText /
// automation::WireText, which registerTypes() makes known (QList<quint16> is
// silently not exported). These helpers convert between that and the
// std::u16string the rest of the program uses.
#pragma once

#include <QList>
#include <QMetaType>
#include <string>

namespace automation {

/// The units of a text as QtDBus carries 'aq'.
using WireText = QList<ushort>;

/// Converts a text to its 'aq' form; every unit, NUL included, is kept.
WireText toWire(const std::u16string &text);
/// Converts an 'aq' value back to a text.
std::u16string fromWire(const WireText &units);

} // namespace automation

Q_DECLARE_METATYPE(std::u16string)
