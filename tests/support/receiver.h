// SPDX-License-Identifier: MIT
// A callback object exported by a test process: records every text that
// ReceiveData admits, and counts every call, admitted or not.
#pragma once

#include "platform/automation/exported_object.h"
#include "platform/automation/text.h"

#include <QList>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class Receiver : public automation::ExportedObject {
  Q_OBJECT
public:
  /// Runs at the start of every call, admitted or not; a nested call may be
  /// made from here.
  std::function<void()> onCall;
  /// Runs inside each admitted call, before it returns; a nested call may be
  /// made from here.
  std::function<void(const std::u16string &)> onReceive;
  /// When set, admitted calls are answered with this error name.
  QString failWith;

  int calls = 0;
  std::vector<std::u16string> received;

public slots:
  void ReceiveData(const automation::WireText &text) {
    ++calls;
    if (onCall) {
      onCall();
    }
    if (!admitCall()) {
      return;
    }
    const std::u16string message = automation::fromWire(text);
    if (onReceive) {
      onReceive(message);
    }
    if (!failWith.isEmpty()) {
      sendErrorReply(failWith, QStringLiteral("failing on purpose"));
      return;
    }
    received.push_back(message);
  }
};

} // namespace testing_support
