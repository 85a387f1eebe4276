// SPDX-License-Identifier: MIT
// Texts between the end-to-end tests and the remote controls: UTF-8 as hex
// digits, so spaces, quotes and line breaks pass through a line-based pipe
// as one word ("-" is the empty text).
#pragma once

#include <QByteArray>
#include <QString>

namespace e2e {

inline QString ToWire(const QString &text) {
  if (text.isEmpty()) {
    { return QStringLiteral("-"); }
  }
  return QString::fromLatin1(text.toUtf8().toHex());
}

inline QString FromWire(const QString &word) {
  if (word == QStringLiteral("-")) {
    { return QString(); }
  }
  return QString::fromUtf8(QByteArray::fromHex(word.toLatin1()));
}

} // namespace e2e
