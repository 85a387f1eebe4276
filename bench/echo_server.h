// SPDX-License-Identifier: MIT
// The trivial server that a bare QtDBus call is measured against: one object
// with one method that takes a counted text ('aq') and does nothing with it.
#pragma once

#include "bench/echo_names.h"

#include <QList>
#include <QObject>

namespace bench {

/// The exported object.
class EchoObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.tessel.BenchEcho")
public slots:
  /// Takes a text and returns at once.
  void Take(const QList<ushort> &text) { Q_UNUSED(text); }
};

} // namespace bench
