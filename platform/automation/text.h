// SPDX-License-Identifier: MIT
// Counted 16-bit text on the bus.
//
// D-Bus strings cannot carry NUL, so texts that must travel unchanged travel as
// arrays of 16-bit units ('aq'). QtDBus exports a slot only when it knows each
// parameter type by the name it is spelt with: QList<ushort>, or WireText /
// automation::WireText, which RegisterTypes() makes known (QList<quint16> is
// silently not exported). These helpers convert between that and the
// std::u16string the rest of the program uses; ToQString turns the names that
// the program spells as std::string_view (bus names, paths, members) into the
// QString that QtDBus takes.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <string>
#include <string_view>

namespace automation {

/// The units of a text as QtDBus carries 'aq'.
using WireText = QList<ushort>;

/// Converts a text to its 'aq' form; every unit, NUL included, is kept.
WireText ToWire(const std::u16string &text);
/// Converts an 'aq' value back to a text.
std::u16string FromWire(const WireText &units);

/// A name spelt as std::string_view (UTF-8; every bus name is ASCII) as a QString.
QString ToQString(std::string_view name);

} // namespace automation

Q_DECLARE_METATYPE(std::u16string)
