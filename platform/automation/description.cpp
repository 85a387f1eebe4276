// SPDX-License-Identifier: MIT
#include "platform/automation/detail/description.h"

#include "platform/automation/call_timeout.h"
#include "platform/automation/detail/call_wait.h"
#include "platform/automation/logging.h"

#include <QDBusMessage>
#include <deque>
#include <map>
#include <utility>

namespace automation {
namespace {

// Objects whose answers are kept; when full, the oldest are dropped.
constexpr std::size_t kMaxDescribedObjects = 256;

} // namespace

Description describe(const ObjectRef &ref) {
  static std::map<std::pair<QString, QString>, Description> kept;
  static std::deque<std::pair<QString, QString>> order;
  const auto key = std::make_pair(ref.service, ref.path);
  if (const auto it = kept.find(key); it != kept.end()) {
    return it->second;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      ref.service, ref.path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
      QStringLiteral("Introspect"));
  call.setAutoStartService(false);
  const QDBusMessage reply = callAndWait(call, callTimeout());
  Description description;
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    description.answered = true;
    QString text = reply.arguments().constFirst().toString();
    if (text.size() <= kMaxDescriptionChars) {
      description.text = std::move(text);
    } else {
      description.tooLong = true;
      qCWarning(lcAutomation, "the description of %s %s has %lld characters; not read",
                qUtf8Printable(ref.service), qUtf8Printable(ref.path),
                static_cast<long long>(text.size()));
    }
  }
  // A nested call may have asked the same while this one waited.
  if (kept.emplace(key, description).second) {
    order.push_back(key);
    if (order.size() > kMaxDescribedObjects) {
      kept.erase(order.front());
      order.pop_front();
    }
  }
  return description;
}

} // namespace automation
