#include "relay/hidden_server_form.h"

namespace relay {

HiddenServerForm::HiddenServerForm(QObject *parent) : QObject(parent), timer_(this) {
  setObjectName(QStringLiteral("frmHiddenServer"));
  timer_.setObjectName(QStringLiteral("timTesselServer"));
  timer_.setInterval(kTimerInterval);
  timer_.start();
}

} // namespace relay
