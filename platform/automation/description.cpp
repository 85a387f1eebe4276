// SPDX-License-Identifier: MIT
#include "platform/automation/detail/description.h"

#include "platform/automation/call_timeout.h"
#include "platform/automation/detail/call_wait.h"
#include "platform/automation/detail/kept_answers.h"
#include "platform/automation/logging.h"

#include <QDBusMessage>
#include <utility>

namespace automation {
namespace {

// Objects whose answers are kept; when full, the oldest are dropped.
constexpr std::size_t kMaxDescribedObjects = 256;

} // namespace

// Keeps one answer per service and path pair. A failed or overlong answer is kept too, as a
// Description without text, so asking again costs no bus call until newer entries push it out.
Description Describe(const ObjectRef &ref) {
  static KeptAnswers<std::pair<QString, QString>, Description, kMaxDescribedObjects> kept;
  const auto key = std::make_pair(ref.service, ref.path);
  if (const Description *known = kept.Find(key)) {
    return *known;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      ref.service, ref.path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
      QStringLiteral("Introspect"));
  // Without this, asking a name that has no owner could start its server just to describe it; now
  // the bus replies with an error and answered stays false.
  call.setAutoStartService(false);
  const QDBusMessage reply = CallAndWait(call, CallTimeout());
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
  // Incoming calls are served during the wait, so a nested Describe may have stored this key
  // already; Keep then leaves that entry in place.
  kept.Keep(key, description);
  return description;
}

} // namespace automation
