#include "platform/automation/exported_check.h"

#include "platform/automation/call_timeout.h"
#include "platform/automation/detail/call_wait.h"
#include "platform/automation/logging.h"

#include <QDBusMessage>
#include <QXmlStreamReader>

namespace automation {

bool isExportedObject(const ObjectRef &ref) {
  if (ref.isEmpty()) {
    return false;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      ref.service, ref.path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
      QStringLiteral("Introspect"));
  call.setAutoStartService(false);
  const QDBusMessage reply = callAndWait(call, callTimeout());
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    qCWarning(lcAutomation, "%s has no object at %s (%s)", qPrintable(ref.service),
              qPrintable(ref.path), qPrintable(reply.errorName()));
    return false;
  }
  // Only the top node's own interfaces count; child nodes are other objects.
  QXmlStreamReader xml(reply.arguments().constFirst().toString());
  int depth = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      ++depth;
      if (depth == 2 && xml.name() == QLatin1String("interface") &&
          !xml.attributes()
               .value(QLatin1String("name"))
               .startsWith(QLatin1String("org.freedesktop.DBus."))) {
        return true;
      }
    } else if (xml.isEndElement()) {
      --depth;
    }
  }
  qCWarning(lcAutomation, "%s exports nothing at %s", qPrintable(ref.service),
            qPrintable(ref.path));
  return false;
}

} // namespace automation
