// SPDX-License-Identifier: MIT
// When the relay is missing, its registered program is gone, or it does not
// start: both windows keep their message boxes and texts, add the remedy as
// the box's second paragraph, and write the failure with the layer's number
// and text to standard error. The session of this test has no relay of its
// own; each case registers what it needs, and one adds a system-wide
// activation file that only this process reads.
#include "engine/system_calls.h"
#include "messages/tessel_messages_class.h"
#include "platform/automation/error.h"
#include "platform/automation/registration.h"
#include "platform/forms/status_bar.h"
#include "platform/forms/test_seam.h"
#include "reader/callback_link.h"
#include "reader/frm_memory_mapped_file.h"
#include "tests/support/bus_probes.h"
#include "tests/support/started_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace hr = automation::hresult;

using test_support::RelayBusName;

// Collects what the process writes to standard error while it lives.
class StandardErrorCapture {
public:
  StandardErrorCapture() {
    file_.open();
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_.handle(), STDERR_FILENO);
  }
  ~StandardErrorCapture() { Restore(); }
  QString Text() {
    Restore();
    QFile read(file_.fileName());
    read.open(QIODevice::ReadOnly);
    return QString::fromUtf8(read.readAll());
  }

private:
  void Restore() {
    if (saved_ < 0) {
      return;
    }
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  QTemporaryFile file_;
  int saved_ = -1;
};

struct Case {
  const char *what;
  QString program;          // registered as the relay; empty: nothing registered
  QString installedProgram; // named by a system-wide activation file; empty: none
  std::int32_t number;      // what the link fails with
  QStringList remedySays;   // parts of the remedy
  QStringList remedyLacks;  // advice that would not help here
};

std::vector<Case> Cases() {
  const QString missing = QDir::tempPath() + QStringLiteral("/gone/tessel_relay");
  const QString ownFile = automation::ActivationFilePath(RelayBusName());
  return {
      {"not registered",
       QString(),
       QString(),
       hr::REGDB_E_CLASSNOTREG,
       {"not installed or not registered", "tessel_relay --register"},
       {"Install Tessel again"}},
      {"registered program missing",
       missing,
       QString(),
       hr::CO_E_SERVER_EXEC_FAILURE,
       {missing, ownFile, "tessel_relay --register", "tessel_relay --unregister"},
       {"Install Tessel again"}},
      {"own registration hides the installed relay",
       missing,
       QStringLiteral("/bin/true"),
       hr::CO_E_SERVER_EXEC_FAILURE,
       {missing, ownFile, "Run \"tessel_relay --unregister\"", "(/bin/true, by "},
       {"Install Tessel", "--register"}},
      {"does not start",
       QStringLiteral("/bin/false"),
       QString(),
       hr::CO_E_SERVER_EXEC_FAILURE,
       {"(/bin/false)", "journalctl --user"},
       {"Install Tessel"}},
  };
}

QString LayerText(std::int32_t number) {
  return QString::fromStdU16String(engine::SystemErrorText(static_cast<kernel32::DWORD>(number)));
}

class RelayRemedy : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    if (!GetParam().program.isEmpty()) {
      automation::RegisterServer(RelayBusName(), GetParam().program);
    } else {
      automation::UnregisterServer(RelayBusName());
    }
    // A system-wide activation file, as a package installs it: in a data
    // directory of its own, which only this process reads (the bus keeps its
    // own list of directories, so it never starts what this file names).
    savedDataDirs_ = qgetenv("XDG_DATA_DIRS");
    if (!GetParam().installedProgram.isEmpty()) {
      const QString services = systemData_.path() + QStringLiteral("/dbus-1/services");
      ASSERT_TRUE(QDir().mkpath(services));
      QFile file(services + QLatin1Char('/') + RelayBusName() + QStringLiteral(".service"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(
          automation::ActivationFileText(RelayBusName(), GetParam().installedProgram).toUtf8());
      qputenv("XDG_DATA_DIRS", systemData_.path().toUtf8());
    }
  }
  void TearDown() override {
    qputenv("XDG_DATA_DIRS", savedDataDirs_);
    automation::UnregisterServer(RelayBusName());
  }

  void ExpectRemedy(const QString &remedy, const QString &afterwards) {
    for (const QString &part : GetParam().remedySays) {
      EXPECT_TRUE(remedy.contains(part))
          << remedy.toStdString() << "\nlacks " << part.toStdString();
    }
    for (const QString &part : GetParam().remedyLacks) {
      EXPECT_FALSE(remedy.contains(part))
          << remedy.toStdString() << "\nsays " << part.toStdString();
    }
    EXPECT_TRUE(remedy.endsWith(afterwards)) << remedy.toStdString();
  }
  void ExpectReported(const QString &errors, const char *category) {
    const std::int32_t number = GetParam().number;
    const QString line = QStringLiteral("%1: could not OPEN the cross-process message server: "
                                        "error 0x%2 (%3): %4")
                             .arg(QString::fromLatin1(category))
                             .arg(static_cast<quint32>(number), 8, 16, QLatin1Char('0'))
                             .arg(number)
                             .arg(LayerText(number));
    EXPECT_TRUE(errors.contains(line, Qt::CaseInsensitive))
        << errors.toStdString() << "\nlacks " << line.toStdString();
  }

private:
  QTemporaryDir systemData_;
  QByteArray savedDataDirs_;
};

TEST_P(RelayRemedy, TheWritersBoxesSayWhatToDo) {
  forms::TestSeam seam;
  QCoreApplication::setApplicationName(QStringLiteral("tessel_writer"));
  StandardErrorCapture errors;
  writer_test::StartedWriter writer;
  const QString reported = errors.Text();
  ASSERT_EQ(seam.messageBoxes.size(), 2u);
  // The box's own text stays as it was: the number's text follows the prompt.
  EXPECT_EQ(seam.messageBoxes[0].prompt, "Critical error, could not OPEN the  cross-process "
                                         "message server.  " +
                                             LayerText(GetParam().number));
  for (const forms::ShownMessageBox &box : seam.messageBoxes) {
    ExpectRemedy(box.remedy, "The writer then links to it at its next Open MM File, without a "
                             "restart.");
  }
  ExpectReported(reported, "tessel.writer");
}

TEST_P(RelayRemedy, TheReadersBoxAndStatusBarSayWhatToDo) {
  forms::TestSeam seam;
  QCoreApplication::setApplicationName(QStringLiteral("tessel_reader"));
  reader::CallbackLink link;
  reader::frmMemoryMappedFile window(link);
  StandardErrorCapture errors;
  window.Load();
  const QString reported = errors.Text();
  ASSERT_EQ(seam.messageBoxes.size(), 1u);
  EXPECT_EQ(seam.messageBoxes[0].prompt,
            "Critical error, could not OPEN the cross-process message server.");
  ExpectRemedy(seam.messageBoxes[0].remedy,
               "Then start the reader again: it registers with the message server only as it "
               "starts.");
  ExpectReported(reported, "tessel.reader");
  EXPECT_EQ(window.stsbarReadTessel()->PanelByKey("Panel2")->text(),
            "No link to the cross-process message server.");
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayRemedy, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           std::string name = info.param.what;
                           for (char &c : name) {
                             if (c == ' ')
                               c = '_';
                           }
                           return name;
                         });

} // namespace
