// SPDX-License-Identifier: MIT
#include "bus_recorder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QTest>

namespace hands {
namespace {

// Runs dbus-monitor as a child process and turns its text output into a list of property writes,
// each with its outcome. Collect is called as output arrives while events are served, cuts it into
// lines, and Parse gathers the lines of one message into a block. Sync sends a numbered marker
// signal and waits until Parse meets it in the monitor's output.
const QString kMarkerInterface = QStringLiteral("org.tessel.test.Walk");

// "sender=:1.5 -> destination=:1.6 serial=8" → ":1.5 8", the key of a call;
// for an answer, the destination and reply_serial name the call.
std::string Field(const QString &line, const QString &name) {
  const QRegularExpression pattern(name + QStringLiteral("=([^ ;]+)"));
  const QRegularExpressionMatch match = pattern.match(line);
  return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

} // namespace

BusRecorder::BusRecorder() {
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { Collect(); });
  // Line-buffered: a pipe would otherwise hold the monitor's output back
  // until a block is full.
  process_.start(QStringLiteral("stdbuf"),
                 {QStringLiteral("-oL"), QStringLiteral("dbus-monitor"),
                  QStringLiteral("type='method_call',member='Set'"),
                  QStringLiteral("type='method_return'"), QStringLiteral("type='error'"),
                  QStringLiteral("type='signal',interface='%1'").arg(kMarkerInterface)});
  // The monitor sees nothing until it has become one: markers go until one
  // comes back.
  started_ = process_.waitForStarted(10000);
  // Up to 100 rounds of 100 ms, about ten seconds. Each round sends a fresh marker, since one sent
  // before the monitor was listening never shows up.
  for (int tries = 0; started_ && tries < 100; ++tries) {
    if (Sync(100)) {
      return;
    }
  }
  started_ = false;
}

BusRecorder::~BusRecorder() {
  process_.kill();
  process_.waitForFinished(5000);
}

bool BusRecorder::Sync(int deadlineMs) {
  const int marker = nextMarker_++;
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/tessel/test/Walk"),
                                                   kMarkerInterface, QStringLiteral("Step"));
  signal << marker;
  QDBusConnection::sessionBus().send(signal);
  // The wait serves events, without which Collect would not be called.
  return QTest::qWaitFor([&] { return seenMarker_ >= marker; }, deadlineMs);
}

void BusRecorder::Collect() {
  buffer_ += process_.readAllStandardOutput();
  qsizetype end = 0;
  // A line may arrive in two reads; its first half stays in the buffer until the newline comes.
  while ((end = buffer_.indexOf('\n')) >= 0) {
    Parse(QString::fromUtf8(buffer_.left(end)));
    buffer_.remove(0, end + 1);
  }
}

void BusRecorder::Parse(const QString &line) {
  if (!line.startsWith(QLatin1Char(' '))) {
    // A new message: the one before it is complete.
    if (block_ == Block::Set && blockIsInfo_) {
      // Keeps an index, as growing the vector may move its elements. A write is recorded only when
      // the next message's header arrives; a marker sent after it provides one.
      pending_[blockKey_] = sends_.size();
      sends_.push_back({blockText_, false, false});
    }
    block_ = Block::None;
    blockIsInfo_ = false;
    blockText_.clear();
    if (line.startsWith(QStringLiteral("method call")) &&
        line.contains(QStringLiteral("member=Set"))) {
      block_ = Block::Set;
      blockKey_ =
          Field(line, QStringLiteral("sender")) + ' ' + Field(line, QStringLiteral("serial"));
    } else if (line.startsWith(QStringLiteral("method return")) ||
               line.startsWith(QStringLiteral("error"))) {
      const std::string key = Field(line, QStringLiteral("destination")) + ' ' +
                              Field(line, QStringLiteral("reply_serial"));
      // The monitor reports answers to other calls too; those find no entry here and are dropped.
      if (const auto call = pending_.find(key); call != pending_.end()) {
        (line.startsWith(QStringLiteral("error")) ? sends_[call->second].failed
                                                  : sends_[call->second].answered) = true;
        pending_.erase(call);
      }
    } else if (line.startsWith(QStringLiteral("signal")) && line.contains(kMarkerInterface)) {
      block_ = Block::Marker;
    }
    return;
  }
  const QString value = line.trimmed();
  if (block_ == Block::Set) {
    if (value == QStringLiteral("string \"MMFileInfo\"")) {
      blockIsInfo_ = true;
    }
    if (value.startsWith(QStringLiteral("uint16 "))) {
      // The text comes as one number per UTF-16 unit: "uint16 72" adds 'H'.
      blockText_.push_back(static_cast<char16_t>(value.mid(7).toUInt()));
    }
  } else if (block_ == Block::Marker && value.startsWith(QStringLiteral("int32 "))) {
    // Keeps the highest marker, so a late older one cannot set the count back.
    seenMarker_ = std::max(seenMarker_, value.mid(6).toInt());
  }
}

} // namespace hands
