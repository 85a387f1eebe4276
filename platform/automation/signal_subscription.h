// SPDX-License-Identifier: MIT
// Hearing the signals of one object in another process.
//
// A subscription names the object by its reference (owner's unique name and
// path), so only that owner's signals arrive: a program that merely claims the
// same interface cannot forge them.
#pragma once

#include "platform/automation/object_ref.h"

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>

namespace automation {

/// Calls a handler with the arguments of each signal of one member that one
/// object sends (ObjectRef and counted texts as the layer's own types); ends
/// when destroyed.
class SignalSubscription : public QObject {
  Q_OBJECT
public:
  using Handler = std::function<void(const QVariantList &arguments)>;

  SignalSubscription(const ObjectRef &from, const QString &interfaceName, const QString &member,
                     Handler handler, QObject *parent = nullptr);
  ~SignalSubscription() override;

private slots:
  void deliver(const QDBusMessage &message);

private:
  ObjectRef from_;
  QString interface_;
  QString member_;
  Handler handler_;
  bool connected_ = false;
};

} // namespace automation
