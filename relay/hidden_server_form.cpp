// SPDX-License-Identifier: MIT
#include "relay/hidden_server_form.h"

namespace relay {

HiddenServerForm::HiddenServerForm(QObject *parent) : QObject(parent), timer_(this) {
  setObjectName(QStringLiteral("frmHiddenServer"));
  timer_.setObjectName(QStringLiteral("timTesselServer"));
  timer_.setInterval(kTimerInterval);
  // A coarse timer may fire 5 % late, which a message stored just after a tick
  // would wait on top of the interval.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.start();
}

} // namespace relay
