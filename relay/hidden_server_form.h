// SPDX-License-Identifier: MIT
// The relay's hidden form.
//
// The relay has no window. What stands for its hidden form is an object that
// owns the delivery timer: it exists from start-up until a reader unregisters,
// and is made again by the next registration; the process may end only while
// it does not exist.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace relay {

/// frmHiddenServer: no window, only the timer timTesselServer.
class HiddenServerForm : public QObject {
  Q_OBJECT
public:
  /// The form's caption, kept although nothing shows it.
  static constexpr const char *kCaption = "Hidden Server Form";
  /// Interval of timTesselServer in milliseconds.
  static constexpr int kTimerInterval = 300;

  /// Creates the form; its timer runs from now on.
  explicit HiddenServerForm(QObject *parent = nullptr);

  QString caption() const { return QString::fromLatin1(kCaption); }
  /// The delivery timer.
  QTimer &timTesselServer() { return timer_; }

private:
  QTimer timer_;
};

} // namespace relay
