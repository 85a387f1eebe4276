// SPDX-License-Identifier: MIT
// The client side of the trivial server: starting it, and the bare QtDBus call
// that the relay's MMFileInfo write is compared with.
#pragma once

#include <QList>
#include <QProcess>

namespace bench {

/// Starts tessel_bench_echo and waits until it owns its name; it ends when
/// this object goes (its input is closed).
class EchoServerProcess {
public:
  EchoServerProcess();
  ~EchoServerProcess();
  /// True once the server owns its bus name.
  bool Ready() const { return ready_; }

private:
  QProcess process_;
  bool ready_ = false;
};

/// One blocking method call with one 'aq' argument to the trivial server, as a
/// plain QtDBus client makes it. True when the reply was not an error.
bool BareCall(const QList<ushort> &text);

} // namespace bench
