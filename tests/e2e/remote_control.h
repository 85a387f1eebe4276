// SPDX-License-Identifier: MIT
// The remote control of a real program's window: a test in another process
// sends it commands on standard input, one per line, and reads one answer line
// for each on standard output. Controls are found by their object names; they
// are clicked and typed into with QTest's input events, as a person would.
//
//   text NAME          ok TEXT            what the control shows
//   enabled NAME       ok 1|0
//   wait NAME TEXT     ok | timeout TEXT  until the control shows TEXT
//   click NAME         ok                 a left click; answered once the handler returned
//   type NAME TEXT     ok                 selects all, then types TEXT
//   shown NAME         ok TEXT...         what a watched control painted since last asked
//   boxes              ok N TEXT...       the message boxes shown so far (answered at once)
//   close              ok                 closes the window, as its close box does
//
// Texts travel as wire text (wire_text.h); an unknown control or command is
// answered "fail ...". The end of the input closes the window.
#pragma once

#include "platform/forms/test_seam.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>

namespace e2e {

class PaintRecorder;

/// Serves the commands above for one window. The seam, installed before the
/// program's start-up, records the message boxes and answers them at once
/// instead of waiting for a person. The watched controls are recorded from
/// the start, before any message can reach the window.
class RemoteControl : public QObject {
public:
  RemoteControl(QWidget *window, const forms::TestSeam &seam, const QStringList &watched = {});
  ~RemoteControl() override;

  /// Writes one line to standard output at once.
  static void Say(const QString &line);

  /// After the program's event loop ended: one "final NAME TEXT" line for each
  /// of the named controls that still exists, and "final boxes N".
  void ReportFinal(const QStringList &names);

private:
  void ReadInput();
  QString Handle(const QStringList &words);
  QWidget *Find(const QString &name) const;

  QWidget *window_;
  const forms::TestSeam &seam_;
  QSocketNotifier notifier_;
  QByteArray pending_;
  std::map<QString, std::unique_ptr<PaintRecorder>> recorders_;
};

} // namespace e2e
