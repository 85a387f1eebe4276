// SPDX-License-Identifier: MIT
// The relay's class before any activation file names it, its
// self-registration, and its interface description against the constants
// that clients carry. Runs on a bus that does not know the relay (NO_RELAY).
#include "messages/tessel_messages_class.h"
#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "platform/automation/registration.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// The size goes along with the data, so the view needs no terminating NUL.
QString Str(std::string_view text) {
  return QString::fromLatin1(text.data(), text.size());
}

// Gives the number of the error that creation throws, or 0 when it succeeds. The object is a
// temporary and is let go within the same statement.
std::int32_t CreateError() {
  try {
    automation::Object::Create(messages::kTesselMessagesClass);
  } catch (const automation::Error &error) {
    return error.Number();
  }
  return 0;
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. A relay still
// running after 20 seconds therefore fails the test without ending it.
int RunRelay(const QString &option) {
  QProcess relay;
  relay.start(QStringLiteral(RELAY_PATH), {option});
  EXPECT_TRUE(relay.waitForFinished(20000));
  return relay.exitCode();
}

TEST(RelayRegistration, NotRegisteredUntilItRegistersItself) {
  // This has to come before --register, which makes the class known to the bus.
  EXPECT_EQ(CreateError(), automation::hresult::REGDB_E_CLASSNOTREG);

  ASSERT_EQ(RunRelay(QStringLiteral("--register")), 0);
  QFile file(automation::ActivationFilePath(Str(messages::kTesselMessagesClass.busName)));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Compared as a whole, final newline included, so an added or reordered key fails too.
  EXPECT_EQ(QString::fromUtf8(file.readAll()),
            QStringLiteral("[D-BUS Service]\nName=org.tessel.TesselMessageServer\nExec=" RELAY_PATH
                           "\n"));
  file.close();
  {
    // The inner scope lets go of the object before the relay is unregistered. The message is built
    // from a character list because a plain literal would end at its leading NUL.
    automation::Object object = automation::Object::Create(messages::kTesselMessagesClass);
    const std::u16string message{u'\0', u'\x7F', u'E', u'N', u'D'};
    object.SetProperty(Str(messages::members::kMMFileInfo), QVariant::fromValue(message));
    EXPECT_EQ(object.GetProperty(Str(messages::members::kMMFileInfo)).value<std::u16string>(),
              message);
  }

  ASSERT_EQ(RunRelay(QStringLiteral("--unregister")), 0);
  // Asks the file system afresh by name, so the closed QFile can still be used.
  EXPECT_FALSE(file.exists());
  EXPECT_NE(RunRelay(QStringLiteral("--bogus")), 0);
}

TEST(RelayInterface, DescriptionAgreesWithTheClassConstants) {
  QFile file(QStringLiteral(RELAY_XML_PATH));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  QStringList interfaces;
  QStringList members;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) {
      continue;
    }
    const QString name = xml.attributes().value(QLatin1String("name")).toString();
    if (xml.name() == QLatin1String("interface")) {
      interfaces << name;
    } else if (xml.name() == QLatin1String("method") || xml.name() == QLatin1String("property")) {
      // Methods and properties share one list in document order, so moving a member in the XML
      // fails the comparison as well. Other elements, such as arguments, are passed over.
      members << name;
    }
  }
  // The loop also ends on a parse error, so this must precede the comparisons, which would
  // otherwise judge half-read lists.
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(interfaces, QStringList{Str(messages::kTesselMessagesClass.interfaceName)});
  EXPECT_EQ(members,
            (QStringList{Str(messages::members::kAddObjectReference),
                         Str(messages::members::kDropObjectReference),
                         Str(messages::members::kMMFileInfo), Str(messages::members::kIsServer),
                         Str(messages::members::kClientAutomagic)}));
}

} // namespace
