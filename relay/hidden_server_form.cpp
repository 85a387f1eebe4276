// SPDX-License-Identifier: MIT
#include "relay/hidden_server_form.h"

namespace relay {

HiddenServerForm::HiddenServerForm(QObject *parent)
    : QObject(parent), timer_(this), phase_(std::chrono::steady_clock::now()) {
  setObjectName(QStringLiteral("frmHiddenServer"));
  timer_.setObjectName(QStringLiteral("timTesselServer"));
  timer_.setSingleShot(true);
  // A coarse timer may fire 5 % late, which a message stored just after a tick
  // would wait on top of the interval.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { ++wakeUps_; });
}

void HiddenServerForm::armTick() {
  if (timer_.isActive()) {
    return;
  }
  using namespace std::chrono;
  const auto interval = milliseconds(kTimerInterval);
  const auto since = steady_clock::now() - phase_;
  // The first tick of the phase strictly after now, as a periodic timer
  // started with the form would take it.
  const auto next = (since / interval + 1) * interval;
  timer_.start(ceil<milliseconds>(next - since));
}

} // namespace relay
