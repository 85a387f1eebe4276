// SPDX-License-Identifier: MIT
// tessel_reader as the server of its own class: --register writes the
// activation file, creating the class then starts a reader that serves it,
// and --unregister removes the file again.
#include "platform/automation/error.h"
#include "platform/automation/object.h"
#include "platform/automation/registration.h"
#include "reader/self_registration.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString kBusName = QString::fromLatin1(reader::kTesselClientClass.busName.data(),
                                             reader::kTesselClientClass.busName.size());

int RunReader(const QStringList &args) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(QStringLiteral(TESSEL_READER_EXE), args);
  if (!process.waitForFinished(30000)) {
    return -1;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(ReaderSelfRegistration, ServesItsMappedFileClassOnceRegistered) {
  const QString activationFile = automation::ActivationFilePath(kBusName);
  ASSERT_EQ(RunReader({"--register"}), 0);
  ASSERT_TRUE(QFile::exists(activationFile));

  {
    automation::Object mm = automation::Object::Create(reader::kTesselClientClass);
    mm.SetProperty("MapStartRegion", 1);
    mm.SetProperty("MapBytesToMap", 64);
    QVariantList args{QVariant::fromValue(std::u16string(u"Nowhere"))};
    EXPECT_FALSE(mm.InvokeByRef("OpenAlreadyMappedFile", args).toBool());
    EXPECT_EQ(mm.GetProperty("LastMMErrorNumber").toInt(), -2147220292);
    EXPECT_EQ(mm.GetProperty("LastMMErrorSource").toString(),
              "CreateMemoryMappedFile.OpenAlreadyMappedFile");

    // Without a view, a read of any length is refused before anything is
    // allocated or copied.
    QVariantList buffer{QVariant::fromValue(std::u16string(4, u' '))};
    EXPECT_FALSE(mm.InvokeByRef("ReadAlreadyOpenedMMFile", buffer).toBool());
    EXPECT_EQ(mm.GetProperty("LastMMErrorNumber").toInt(), -2147220400);
    EXPECT_TRUE(mm.Invoke("CloseAlreadyOpenFile").toBool());

    EXPECT_THROW(mm.GetProperty("MapOffset"), automation::Error) << "the sizes are write-only";
  }

  // The reader that the bus started is an ordinary reader; end it.
  QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
  const uint pid = bus->servicePid(kBusName);
  ASSERT_GT(pid, 0u);
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bus->isServiceRegistered(kBusName).value(); }, 20000));

  ASSERT_EQ(RunReader({"--unregister"}), 0);
  EXPECT_FALSE(QFile::exists(activationFile));
  EXPECT_EQ(RunReader({"--unregister"}), 0) << "nothing to remove is no failure";
  EXPECT_EQ(RunReader({"--bogus"}), 2);
}

} // namespace
