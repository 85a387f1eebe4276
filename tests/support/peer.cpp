// SPDX-License-Identifier: MIT
// tessel_test_peer: a writer or a reader in a process of its own, for tests
// that need a second party, or one they can kill or freeze for real.
//
// "tessel_test_peer writer" drives the writer's real engine and its relay
// link; "tessel_test_peer reader" registers with the relay through the
// reader's own classes and can open and read a mapping with the reader's
// class. It prints "ready <pid>" once it runs. Commands come one per line on
// standard input and each is answered with one line ("ok", "fail <number>
// <text>" or a result); a reader also prints "received <hex>" for every
// message ("slow <ms>" makes it take that long over each, and then print
// "handled <hex>"); "quit", or the end of the input, ends it. Texts travel as hex
// (tests/support/wire_hex.h), so NUL and DEL pass a line-based pipe.
#include "engine/create_memory_mapped_file.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "reader/callback_link.h"
#include "reader/create_memory_mapped_file.h"
#include "reader/self_registration.h"
#include "tests/support/wire_hex.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using test_support::FromHex;
using test_support::ToHex;

void Reply(const QString &line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

template <class MM> QString Failure(const MM &mm) {
  return QStringLiteral("fail %1 %2")
      .arg(mm.LastMMErrorNumber)
      .arg(QString::fromStdU16String(mm.LastMMErrorDescription));
}

// A property value of a bus type chosen by the test: "<kind> <text>" with kind
// b (0/1), i, s, au (comma-separated numbers) or aq (hex text).
QVariant TypedValue(const QString &kind, const QString &text) {
  if (kind == "b") {
    return text == "1";
  }
  if (kind == "i") {
    return text.toInt();
  }
  if (kind == "s") {
    return text;
  }
  if (kind == "au") {
    QList<uint> numbers;
    for (const QString &number : text.split(',', Qt::SkipEmptyParts)) {
      numbers << number.toUInt();
    }
    return QVariant::fromValue(numbers);
  }
  if (kind == "aq") {
    return QVariant::fromValue(FromHex(text == "-" ? QString() : text));
  }
  return {};
}

QString ErrorAnswer(const automation::Error &error) {
  return QStringLiteral("error %1").arg(error.Number());
}

class WriterPeer {
public:
  void Handle(const QStringList &words) {
    const QString command = words.value(0);
    if (command == "connect") {
      std::int32_t error = 0;
      Reply(mm_.OpenSendData(error) ? "ok" : QStringLiteral("fail %1").arg(error));
    } else if (command == "open" && words.size() >= 6) {
      // open <kind> <name hex> <file K> <start region> <bytes to map K> [<file path hex>]
      mm_.SetMapFileSize(words[3].toInt());
      mm_.SetMapStartRegion(words[4].toInt());
      mm_.SetMapBytesToMap(words[5].toInt());
      std::u16string name = FromHex(words[2]);
      std::u16string path = words.size() > 6 ? FromHex(words[6]) : std::u16string();
      Reply(mm_.OpenMMFile(words[1].toInt(), path, name) ? "ok" : Failure(mm_));
    } else if (command == "offset" && words.size() == 2) {
      mm_.SetMapOffset(words[1].toInt());
      Reply("ok");
    } else if (command == "write" && words.size() == 2) {
      std::u16string text = FromHex(words[1]);
      Reply(mm_.WriteMMFile(text) ? "ok" : Failure(mm_));
    } else if (command == "write-counted" && words.size() == 2) {
      // As write, and how many characters were not written as typed.
      std::u16string text = FromHex(words[1]);
      Reply(mm_.WriteMMFile(text) ? QStringLiteral("ok %1").arg(mm_.CharactersNotWrittenAsTyped())
                                  : Failure(mm_));
    } else if (command == "read" && words.size() == 2) {
      std::u16string buffer(static_cast<std::size_t>(words[1].toInt()), u' ');
      Reply(mm_.ReadMMFile(buffer) ? "text " + ToHex(buffer) : Failure(mm_));
    } else if (command == "close") {
      Reply(mm_.CloseMMFile() ? "ok" : Failure(mm_));
    } else if (command == "send" && words.size() == 2) {
      std::u16string error;
      Reply(mm_.SendDataMsgServer(FromHex(words[1]), error)
                ? "ok"
                : "fail " + QString::fromStdU16String(error));
    } else if (command == "flood" && words.size() == 3) {
      // flood <tag> <ms>: stores "<tag> <n>" as fast as the relay takes it.
      QElapsedTimer clock;
      clock.start();
      int sent = 0;
      int failed = 0;
      std::u16string error;
      while (clock.elapsed() < words[2].toInt()) {
        const std::u16string message = (words[1] + ' ' + QString::number(sent)).toStdU16String();
        if (mm_.SendDataMsgServer(message, error)) {
          ++sent;
        } else {
          ++failed;
        }
      }
      Reply(QStringLiteral("flooded %1 %2").arg(sent).arg(failed));
    } else if (command == "call" && words.size() == 4) {
      // call <unique name> <path> <text hex>: ReceiveData as a client that is
      // not the relay.
      try {
        automation::Object callback = automation::Object::Bind({words[1], words[2]});
        callback.Invoke("ReceiveData", {QVariant::fromValue(FromHex(words[3]))});
        Reply("ok");
      } catch (const automation::Error &error) {
        Reply(QStringLiteral("error %1").arg(error.Number()));
      }
    } else if ((command == "add" || command == "drop") && words.size() == 3) {
      // add|drop <unique name> <path>: the relay's registration members with a
      // reference that is not this connection's.
      try {
        automation::Object relayObject = automation::Object::Create(messages::kTesselMessagesClass);
        QVariantList args{QVariant::fromValue(automation::ObjectRef{words[1], words[2]})};
        const auto member = command == "add" ? messages::members::kAddObjectReference
                                             : messages::members::kDropObjectReference;
        const bool result =
            relayObject.InvokeByRef(QString::fromLatin1(member.data(), member.size()), args)
                .toBool();
        Reply(QStringLiteral("result %1").arg(result ? 1 : 0));
      } catch (const automation::Error &error) {
        Reply(QStringLiteral("error %1").arg(error.Number()));
      }
    } else if (command == "disconnect") {
      std::int32_t error = 0;
      mm_.CloseSendData(error);
      Reply("ok");
    } else if (command == "whoami") {
      Reply("name " + QDBusConnection::sessionBus().baseService());
    } else if (command == "objects" && words.size() == 3) {
      // objects relay|client <n>: creates up to n more objects of the relay's or
      // the reader's class and holds them; answers how many it holds and the
      // error number of the creation that failed (0 when none did).
      const automation::ClassId &classId =
          words[1] == "client" ? reader::kTesselClientClass : messages::kTesselMessagesClass;
      std::int32_t failed = 0;
      for (int i = 0; i < words[2].toInt(); ++i) {
        try {
          held_.push_back(
              std::make_unique<automation::Object>(automation::Object::Create(classId)));
        } catch (const automation::Error &error) {
          failed = error.Number();
          break;
        }
      }
      Reply(QStringLiteral("objects %1 %2").arg(held_.size()).arg(failed));
    } else if (command == "release") {
      held_.clear();
      Reply("ok");
    } else if (command == "set" && words.size() == 4) {
      // set <property> <kind> <value>: writes a property of the last object held.
      try {
        held_.at(held_.size() - 1)->SetProperty(words[1], TypedValue(words[2], words[3]));
        Reply("ok");
      } catch (const automation::Error &error) {
        Reply(ErrorAnswer(error));
      } catch (const std::out_of_range &) {
        Reply("fail no object");
      }
    } else if (command == "get" && words.size() == 2) {
      try {
        const QVariant value = held_.at(held_.size() - 1)->GetProperty(words[1]);
        Reply(value.metaType() == QMetaType::fromType<std::u16string>()
                  ? "value " + ToHex(value.value<std::u16string>())
                  : "value " + value.toString());
      } catch (const automation::Error &error) {
        Reply(ErrorAnswer(error));
      } catch (const std::out_of_range &) {
        Reply("fail no object");
      }
    } else if (command == "clientopen" && words.size() == 2) {
      // clientopen <name hex>: every reader-class object held opens the mapping
      // (start region 0, 64 K); answers how many opened it.
      int opened = 0;
      for (const auto &object : held_) {
        try {
          object->SetProperty("MapStartRegion", 0);
          object->SetProperty("MapBytesToMap", 64);
          QVariantList args{QVariant::fromValue(FromHex(words[1]))};
          opened += object->InvokeByRef("OpenAlreadyMappedFile", args).toBool() ? 1 : 0;
        } catch (const automation::Error &) {
        }
      }
      Reply(QStringLiteral("opened %1").arg(opened));
    } else if (command == "clientregister") {
      // The reader class's SetCallbackStatus(True) on the last object held.
      try {
        QVariantList args{true};
        Reply(QStringLiteral("result %1")
                  .arg(held_.at(held_.size() - 1)->InvokeByRef("SetCallbackStatus", args).toBool()
                           ? 1
                           : 0));
      } catch (const automation::Error &error) {
        Reply(ErrorAnswer(error));
      } catch (const std::out_of_range &) {
        Reply("fail no object");
      }
    } else {
      Reply("fail unknown command");
    }
  }

private:
  engine::CreateMemoryMappedFile mm_;
  std::vector<std::unique_ptr<automation::Object>> held_;
};

class ReaderPeer {
public:
  ReaderPeer() : mm_(link_) {
    link_.receiver = [this](const std::u16string &text) {
      Reply("received " + ToHex(text));
      if (slowMs_ > 0) {
        // Handles the message as a window that takes its time would: the
        // relay's call is answered only after this, events go on meanwhile.
        QEventLoop wait;
        QTimer::singleShot(slowMs_, &wait, &QEventLoop::quit);
        wait.exec();
        Reply("handled " + ToHex(text));
      }
    };
  }

  void Handle(const QStringList &words) {
    const QString command = words.value(0);
    if (command == "register" || command == "unregister") {
      bool status = command == "register";
      try {
        Reply(QStringLiteral("%1 %2").arg(command).arg(mm_.SetCallbackStatus(status) ? 1 : 0));
      } catch (const automation::Error &error) {
        Reply(QStringLiteral("error %1").arg(error.Number()));
      }
    } else if (command == "slow" && words.size() == 2) {
      // slow <ms>: every later message takes that long to handle.
      slowMs_ = words[1].toInt();
      Reply("ok");
    } else if (command == "callback") {
      Reply("callback " + link_.callbackReference.service + " " + link_.callbackReference.path);
    } else if (command == "map" && words.size() == 4) {
      // map <name hex> <start region> <bytes to map K>
      mm_.SetMapStartRegion(words[2].toInt());
      mm_.SetMapBytesToMap(words[3].toInt());
      std::u16string name = FromHex(words[1]);
      Reply(mm_.OpenAlreadyMappedFile(name) ? "ok" : Failure(mm_));
    } else if (command == "read" && words.size() == 3) {
      mm_.SetMapOffset(words[1].toInt());
      std::u16string buffer(static_cast<std::size_t>(words[2].toInt()), u' ');
      Reply(mm_.ReadAlreadyOpenedMMFile(buffer) ? "text " + ToHex(buffer) : Failure(mm_));
    } else if (command == "unmap") {
      Reply(mm_.CloseAlreadyOpenFile() ? "ok" : Failure(mm_));
    } else {
      Reply("fail unknown command");
    }
  }

private:
  reader::CallbackLink link_;
  reader::CreateMemoryMappedFile mm_;
  int slowMs_ = 0;
};

} // namespace

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  const QString mode = app.arguments().value(1);
  std::function<void(const QStringList &)> handle;
  WriterPeer writer;
  ReaderPeer reader;
  if (mode == "writer") {
    handle = [&](const QStringList &words) { writer.Handle(words); };
  } else if (mode == "reader") {
    handle = [&](const QStringList &words) { reader.Handle(words); };
  } else {
    std::fprintf(stderr, "usage: tessel_test_peer writer|reader\n");
    return 2;
  }
  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
      input.setEnabled(false);
      app.quit();
      return;
    }
    pending.append(chunk, got);
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(pending.left(end)).trimmed();
      pending.remove(0, end + 1);
      const QStringList words = line.split(' ', Qt::SkipEmptyParts);
      if (words.value(0) == "quit") {
        Reply("ok");
        input.setEnabled(false);
        app.quit();
        return;
      }
      handle(words);
    }
  });
  Reply("ready " + QString::number(::getpid()));
  return app.exec();
}
