// SPDX-License-Identifier: MIT
// relay_peer: another client process of the relay for its tests.
//
//   relay_peer reader               registers a callback of its own; prints
//                                   "registered 0|1", then "received HEX" for
//                                   each message; on the input line "drop"
//                                   unregisters and prints "dropped 0|1"
//   relay_peer add|drop SERVICE PATH  calls AddObjectReference or
//                                   DropObjectReference with that (foreign)
//                                   reference; prints "result 0|1"
//   relay_peer hold                 holds an object; prints "relay-pid PID"
//   relay_peer bloated CHARS        exports a callback that fails every call
//                                   as an unknown method and describes itself
//                                   in CHARS characters; prints "callback
//                                   SERVICE PATH", then "call" for each call
//                                   and "introspected" for each description
//   relay_peer callback MS          exports a callback that anyone may call,
//                                   prints "callback SERVICE PATH", then
//                                   "received HEX" for each message, and answers
//                                   each call only MS milliseconds later
#include "messages/tessel_messages_class.h"
#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "tests/support/receiver.h"
#include "tests/support/wire_hex.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

QString Str(std::string_view text) {
  return QString::fromLatin1(text.data(), text.size());
}

void Say(const std::string &line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Hex(const std::u16string &text) {
  return test_support::ToHex(text).toStdString();
}

// A callback that no call reaches and that describes itself at any length.
class BloatedCallback : public QDBusVirtualObject {
public:
  explicit BloatedCallback(qsizetype chars) {
    const QString method = QStringLiteral("<method name=\"Padding\"/>");
    description_ = QStringLiteral("<interface name=\"org.tessel.test.Bloated\">");
    while (description_.size() < chars) {
      description_ += method;
    }
    description_ += QStringLiteral("</interface>");
  }
  QString introspect(const QString &) const override {
    Say("introspected");
    return description_;
  }
  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (message.member() == QLatin1String("Introspect")) {
      connection.send(message.createReply(introspect(message.path())));
      return true;
    }
    Say("call");
    connection.send(
        message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method here")));
    return true;
  }

private:
  QString description_;
};

bool CallWithRef(automation::Object &relayObject, std::string_view member,
                 const automation::ObjectRef &ref) {
  QVariantList args{QVariant::fromValue(ref)};
  return relayObject.InvokeByRef(Str(member), args).toBool();
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString mode = args.value(1);
  if (mode == QLatin1String("bloated") && args.size() == 3) {
    BloatedCallback callback(args[2].toLongLong());
    const QString path = QStringLiteral("/tessel/peer/Bloated");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(path, &callback)) {
      Say("error registering " + path.toStdString());
      return 1;
    }
    Say(("callback " + bus.baseService() + " " + path).toStdString());
    return app.exec();
  }
  if (mode == QLatin1String("callback") && args.size() == 3) {
    // No relay object: a relay that a test runs in its own process calls this.
    const int answerAfterMs = args[2].toInt();
    testing_support::Receiver receiver;
    const automation::ObjectRef ref = receiver.ExportAt(QStringLiteral("/tessel/peer/Callback"));
    receiver.onReceive = [answerAfterMs](const std::u16string &message) {
      Say("received " + Hex(message));
      QEventLoop wait;
      QTimer::singleShot(answerAfterMs, &wait, &QEventLoop::quit);
      wait.exec();
    };
    Say(("callback " + ref.service + " " + ref.path).toStdString());
    return app.exec();
  }
  try {
    automation::Object relayObject = automation::Object::Create(messages::kTesselMessagesClass);
    if (mode == QLatin1String("reader")) {
      testing_support::Receiver receiver;
      const automation::ObjectRef ref = receiver.ExportAt(QStringLiteral("/tessel/peer/Callback"));
      receiver.AcceptCallsOnlyFrom(relayObject.Ref().service);
      receiver.onReceive = [](const std::u16string &message) { Say("received " + Hex(message)); };
      Say(std::string("registered ") +
          (CallWithRef(relayObject, messages::members::kAddObjectReference, ref) ? "1" : "0"));
      QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
      QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
          app.quit();
          return;
        }
        if (std::string(buffer, static_cast<std::size_t>(got)).rfind("drop", 0) == 0) {
          Say(std::string("dropped ") +
              (CallWithRef(relayObject, messages::members::kDropObjectReference, ref) ? "1" : "0"));
        }
      });
      return app.exec();
    }
    if ((mode == QLatin1String("add") || mode == QLatin1String("drop")) && args.size() == 4) {
      const automation::ObjectRef foreign{args[2], args[3]};
      const auto member = mode == QLatin1String("add") ? messages::members::kAddObjectReference
                                                       : messages::members::kDropObjectReference;
      Say(std::string("result ") + (CallWithRef(relayObject, member, foreign) ? "1" : "0"));
      return 0;
    }
    if (mode == QLatin1String("hold")) {
      const uint pid =
          QDBusConnection::sessionBus().interface()->servicePid(relayObject.Ref().service).value();
      Say("relay-pid " + std::to_string(pid));
      return app.exec();
    }
  } catch (const automation::Error &error) {
    Say("error " + std::to_string(error.Number()) + " " + error.what());
    return 1;
  }
  std::fprintf(stderr, "usage: relay_peer reader | add SERVICE PATH | drop SERVICE PATH | hold | "
                       "callback MS | bloated CHARS\n");
  return 2;
}
