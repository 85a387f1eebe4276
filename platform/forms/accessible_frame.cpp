// SPDX-License-Identifier: MIT
#include "platform/forms/accessible_frame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace forms {
namespace {

constexpr char kFrameProperty[] = "tesselAccessibleFrame";

QAccessibleInterface *FrameFactory(const QString &, QObject *object) {
  if (!object || !object->isWidgetType() || !object->property(kFrameProperty).toBool()) {
    return nullptr;
  }
  // The role that the bridge to the desktop's accessibility bus reports as a frame.
  return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
}

} // namespace

void ExposeAsFrame(QWidget *window) {
  static const bool kInstalled = [] {
    QAccessible::installFactory(FrameFactory);
    return true;
  }();
  (void)kInstalled;
  window->setProperty(kFrameProperty, true);
}

} // namespace forms
