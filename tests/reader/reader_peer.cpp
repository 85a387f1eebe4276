// The other side of the reader's tests, in a process of its own.
//
// "reader_peer writer" drives the writer's real engine: it creates mappings,
// writes into them and sends messages through the relay exactly as the
// writer's window does, and can call a callback object directly as a client
// that is not the relay. "reader_peer reader" is a second reader: it registers
// its own callback with the relay through the reader's own classes and reports
// every message it receives.
//
// Commands come one per line on standard input; every command is answered
// with one line ("ok", "fail ..." or a result), and a reader also prints
// "received <hex>" for each message. Texts travel as hex (wire_hex.h).
#include "engine/create_memory_mapped_file.h"
#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "reader/callback_link.h"
#include "reader/create_memory_mapped_file.h"
#include "tests/support/wire_hex.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QVariant>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

using test_support::FromHex;
using test_support::ToHex;

void Reply(const QString &line) {
  QTextStream out(stdout);
  out << line << "\n";
  out.flush();
}

QString Failure(const engine::CreateMemoryMappedFile &mm) {
  return QStringLiteral("fail %1 %2")
      .arg(mm.LastMMErrorNumber)
      .arg(QString::fromStdU16String(mm.LastMMErrorDescription));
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
      mm_.setMapFileSize(words[3].toInt());
      mm_.setMapStartRegion(words[4].toInt());
      mm_.setMapBytesToMap(words[5].toInt());
      std::u16string name = FromHex(words[2]);
      std::u16string path = words.size() > 6 ? FromHex(words[6]) : std::u16string();
      Reply(mm_.OpenMMFile(words[1].toInt(), path, name) ? "ok" : Failure(mm_));
    } else if (command == "offset" && words.size() == 2) {
      mm_.setMapOffset(words[1].toInt());
      Reply("ok");
    } else if (command == "write" && words.size() == 2) {
      std::u16string text = FromHex(words[1]);
      Reply(mm_.WriteMMFile(text) ? "ok" : Failure(mm_));
    } else if (command == "close") {
      Reply(mm_.CloseMMFile() ? "ok" : Failure(mm_));
    } else if (command == "send" && words.size() == 2) {
      std::u16string error;
      Reply(mm_.SendDataMsgServer(FromHex(words[1]), error)
                ? "ok"
                : "fail " + QString::fromStdU16String(error));
    } else if (command == "call" && words.size() == 4) {
      // call <unique name> <path> <text hex>: ReceiveData as a foreign client.
      try {
        automation::Object callback = automation::Object::bind({words[1], words[2]});
        callback.invoke("ReceiveData", {QVariant::fromValue(FromHex(words[3]))});
        Reply("ok");
      } catch (const automation::Error &error) {
        Reply(QStringLiteral("error %1").arg(error.number()));
      }
    } else {
      Reply("fail unknown command");
    }
  }

private:
  engine::CreateMemoryMappedFile mm_;
};

class ReaderPeer {
public:
  ReaderPeer() : mm_(link_) {
    link_.Receiver = [](const std::u16string &text) { Reply("received " + ToHex(text)); };
  }

  void Handle(const QStringList &words) {
    const QString command = words.value(0);
    bool status = command == "register";
    if (command == "register" || command == "unregister") {
      try {
        Reply(QStringLiteral("%1 %2").arg(command).arg(mm_.SetCallbackStatus(status) ? 1 : 0));
      } catch (const automation::Error &error) {
        Reply(QStringLiteral("error %1").arg(error.number()));
      }
    } else {
      Reply("fail unknown command");
    }
  }

private:
  reader::CallbackLink link_;
  reader::CreateMemoryMappedFile mm_;
};

} // namespace

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  const QString mode = app.arguments().value(1);
  std::unique_ptr<WriterPeer> writer;
  std::unique_ptr<ReaderPeer> reader;
  if (mode == "writer")
    writer = std::make_unique<WriterPeer>();
  else if (mode == "reader")
    reader = std::make_unique<ReaderPeer>();
  else
    return 2;

  // Read straight from the descriptor, taking what has arrived: a buffered
  // reader would wait for more than one line.
  QByteArray pending;
  QSocketNotifier notifier(0, QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    char chunk[4096];
    const ssize_t got = ::read(0, chunk, sizeof chunk);
    if (got <= 0) {
      notifier.setEnabled(false);
      QCoreApplication::quit();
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
        QCoreApplication::quit();
      } else if (writer) {
        writer->Handle(words);
      } else {
        reader->Handle(words);
      }
    }
  });
  return QCoreApplication::exec();
}
