// SPDX-License-Identifier: MIT
#include "bench/echo_client.h"

#include "bench/echo_names.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>
#include <QVariant>

namespace bench {

// The process start and the wait for the bus name each get up to 10 s. If either runs out, ready_
// stays false and nothing is thrown, so Ready() is the only sign of failure.
EchoServerProcess::EchoServerProcess() {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QString::fromUtf8(TESSEL_BENCH_ECHO), QStringList{});
  if (!process_.waitForStarted(10000)) {
    return;
  }
  QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
  const QString name = QString::fromLatin1(kEchoService);
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    // The server exports its object before it claims the name, so a registered name means BareCall
    // can reach the method.
    if (bus && bus->isServiceRegistered(name).value()) {
      ready_ = true;
      return;
    }
    QThread::msleep(5);
  }
}

EchoServerProcess::~EchoServerProcess() {
  if (process_.state() == QProcess::NotRunning) {
    return;
  }
  // End of input makes the server's read return 0 and its event loop quit; terminate() is for one
  // still running 5 s later.
  process_.closeWriteChannel();
  if (!process_.waitForFinished(5000)) {
    process_.terminate();
    process_.waitForFinished(5000);
  }
}

bool BareCall(const QList<ushort> &text) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kEchoService), QString::fromLatin1(kEchoPath),
      QString::fromLatin1(kEchoInterface), QString::fromLatin1(kEchoMethod));
  call << QVariant::fromValue(text);
  return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

} // namespace bench
