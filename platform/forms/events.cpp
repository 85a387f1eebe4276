// SPDX-License-Identifier: MIT
#include "platform/forms/events.h"

#include <QCoreApplication>
#include <QWidget>

namespace forms {

// Wraps Qt's immediate repaint, skipped for null, and one round of event processing.
void RepaintNow(QWidget *widget) {
  if (widget) {
    widget->repaint();
  }
}

void YieldOnce() {
  // User input is included, so handlers may run nested inside the caller.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace forms
