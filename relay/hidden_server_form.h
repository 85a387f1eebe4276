// SPDX-License-Identifier: MIT
// The relay's hidden form.
//
// The relay has no window. What stands for its hidden form is an object that
// owns the delivery timer: it exists from start-up until a reader unregisters,
// and is made again by the next registration; the process may end only while
// it does not exist.
//
// The timer's ticks keep the phase of the form's creation: they fall on whole
// intervals after it. A tick that would find nothing to do is not taken at
// all: the relay arms the timer for the next tick of the phase only while
// something waits for delivery, so an idle relay is never woken.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

namespace relay {

/// frmHiddenServer: no window, only the timer timTesselServer.
class HiddenServerForm : public QObject {
  Q_OBJECT
public:
  /// The form's caption, kept although nothing shows it.
  static constexpr const char *kCaption = "Hidden Server Form";
  /// Interval of timTesselServer in milliseconds.
  static constexpr int kTimerInterval = 300;

  /// Creates the form; the phase of its ticks starts now.
  explicit HiddenServerForm(QObject *parent = nullptr);

  QString caption() const { return QString::fromLatin1(kCaption); }
  /// The delivery timer; it fires once per armTick().
  QTimer &timTesselServer() { return timer_; }

  /// Arms the timer for the next tick of the phase, unless it is armed already.
  void armTick();
  /// Disarms the timer: no tick until the next armTick().
  void sleep() { timer_.stop(); }
  /// How often the timer has fired since the form was made (for tests).
  int wakeUps() const { return wakeUps_; }

private:
  QTimer timer_;
  std::chrono::steady_clock::time_point phase_;
  int wakeUps_ = 0;
};

} // namespace relay
