// SPDX-License-Identifier: MIT
#include "platform/automation/exported_check.h"

#include "platform/automation/detail/description.h"
#include "platform/automation/logging.h"

#include <QXmlStreamReader>

namespace automation {

bool isExportedObject(const ObjectRef &ref) {
  if (ref.isEmpty()) {
    return false;
  }
  const Description description = describe(ref);
  if (!description.answered) {
    qCWarning(lcAutomation, "%s has no object at %s", qPrintable(ref.service),
              qPrintable(ref.path));
    return false;
  }
  if (description.tooLong) {
    // Only an object describes itself at such length; nothing there is not one.
    return true;
  }
  // Only the described node's own interfaces count; child nodes are other
  // objects. (A description without the node around it is one node too.)
  QXmlStreamReader xml(description.text);
  int nodes = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      if (xml.name() == QLatin1String("node")) {
        ++nodes;
      } else if (nodes <= 1 && xml.name() == QLatin1String("interface") &&
                 !xml.attributes()
                      .value(QLatin1String("name"))
                      .startsWith(QLatin1String("org.freedesktop.DBus."))) {
        return true;
      }
    } else if (xml.isEndElement() && xml.name() == QLatin1String("node")) {
      --nodes;
    }
  }
  qCWarning(lcAutomation, "%s exports nothing at %s", qPrintable(ref.service),
            qPrintable(ref.path));
  return false;
}

} // namespace automation
