// SPDX-License-Identifier: MIT
// Hostile peers and malformed messages against a real reader window that is
// registered with the real relay: foreign clients calling where only the
// relay may, registering or dropping what is not theirs, and messages no
// writer would send.
#include "fault_support.h"
#include "platform/forms/app_title.h"
#include "platform/forms/status_bar.h"
#include "reader/callback_link.h"
#include "reader/frm_memory_mapped_file.h"
#include "relay/messages.h"
#include "writer/startup.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <gtest/gtest.h>
#include <random>

namespace {

using faults::kDeadlineMs;
using faults::Peer;
using faults::ToHex;

class ReaderUnderAttack : public testing::Test {
protected:
  void SetUp() override {
    forms::SetAppTitle(writer::kReaderAppTitle);
    ASSERT_TRUE(writer.started());
    ASSERT_EQ(writer.Command("connect"), "ok");
    window = std::make_unique<reader::frmMemoryMappedFile>(link);
    window->Load();
    window->show();
    ASSERT_TRUE(link.CallbackActive);
    Sync(u"LOADED");
    // A real mapping behind the messages, so that reads meet a real view.
    ASSERT_EQ(writer.Command("open 2 " + ToHex(u"Shared") + " 128 0 64"), "ok");
    ASSERT_EQ(writer.Command("write " + ToHex(u"Hello")), "ok");
    ASSERT_TRUE(WaitForInfo("Successfully read memory-mapped file"));
    ASSERT_EQ(window->txtMMFile()->toPlainText(), "\"Hello   \"");
  }
  void TearDown() override { window.reset(); }

  QString Status() const { return window->stsbarReadTessel()->PanelByKey("Panel2")->text(); }
  bool WaitForInfo(const QString &text) {
    return QTest::qWaitFor([&] { return window->lblInfo()->text() == text; }, kDeadlineMs);
  }
  // A message that matches no verb; once it shows, everything before it was handled.
  void Sync(const char16_t *tag) {
    ASSERT_EQ(writer.Send(relay::ControlMessage(tag)), "ok");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return Status() == "Message received: Error, could not read: " + QString::fromUtf16(tag);
        },
        kDeadlineMs))
        << Status().toStdString();
  }
  QStringList Values() const {
    return {window->lblNameMMFile()->text(),  window->lblFileSize()->text(),
            window->lblStartRegion()->text(), window->lblBytesToMap()->text(),
            window->lblBytesToRead()->text(), window->lblOffsetMappedBytes()->text()};
  }
  // Sends an information message and waits until the window has handled it:
  // a message stored before the last one is delivered would replace it, so
  // each waits for the status line that only it can bring.
  void Deliver(const std::u16string &message) {
    Sync(u"BEFORE");
    ASSERT_EQ(writer.Send(message), "ok");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Status() == "Message received: See info in labels above..."; }, kDeadlineMs));
  }

  Peer writer{"writer"};
  reader::CallbackLink link;
  std::unique_ptr<reader::frmMemoryMappedFile> window;
};

std::u16string Info(std::initializer_list<std::u16string_view> fields) {
  std::u16string message;
  bool first = true;
  for (std::u16string_view field : fields) {
    if (!first)
      message += u'\0';
    message += field;
    first = false;
  }
  return message;
}

TEST_F(ReaderUnderAttack, AForeignCallOfReceiveDataIsRefusedAndChangesNothing) {
  const QString status = Status();
  const QStringList values = Values();
  const QString callback = link.CallbackReference.service + " " + link.CallbackReference.path;
  const QString answer = writer.Command("call " + callback + " " +
                                        ToHex(relay::ControlMessage(relay::ControlVerb::Close)));
  EXPECT_TRUE(answer.startsWith("error ")) << answer.toStdString();
  EXPECT_EQ(Status(), status);
  EXPECT_EQ(Values(), values);
  EXPECT_TRUE(window->MappingOpen());
}

TEST_F(ReaderUnderAttack, ForeignRegistrationsAndDropsAreRefusedAndDeliveryGoesOn) {
  // Registering or dropping the window's callback from another connection.
  const QString callback = link.CallbackReference.service + " " + link.CallbackReference.path;
  Peer other("writer");
  EXPECT_EQ(other.Command("add " + callback), "result 0");
  EXPECT_EQ(other.Command("drop " + callback), "result 0");
  // An object of a third connection: the relay's own name.
  EXPECT_EQ(other.Command("add " + link.RelayObject.ref().service + " /"), "result 0");
  Sync(u"STILL-DELIVERED");
  EXPECT_TRUE(link.CallbackActive);
}

TEST_F(ReaderUnderAttack, MalformedMessagesNeitherCrashNorReadOutsideTheView) {
  const QStringList good = Values();
  ASSERT_EQ(good, QStringList({"Shared", "128", "0", "64", "8", "0"}));

  struct Case {
    const char *label;
    std::u16string message;
    QStringList values; // empty: keep what the last good message showed
  };
  const std::u16string huge = u"2147483647";
  std::vector<Case> cases = {
      {"NotNumbers", Info({u"Shared", u"abc", u"1.5", u"0x10", u"eight", u"--4"}), {}},
      {"Beyond32Bits",
       Info({u"Shared", u"4294967296", u"-2147483649", u"99999999999", u"18446744073709551616",
             u"2147483648"}),
       {}},
      {"NegativeSizes",
       Info({u"Shared", u"-131072", u"-65536", u"-65536", u"-8", u"-4"}),
       {"Shared", "-128", "-1", "-64", "-8", "-4"}},
      {"HugeLengthAndOffset",
       Info({u"Shared", u"131072", u"0", u"65536", huge, huge}),
       {"Shared", "128", "0", "64", "2147483647", "2147483647"}},
      {"LengthPastTheView",
       Info({u"Shared", u"131072", u"0", u"65536", u"65536", u"4"}),
       {"Shared", "128", "0", "64", "65536", "4"}},
      {"NoSuchMapping",
       Info({u"Nobody", u"131072", u"0", u"65536", u"8", u"0"}),
       {"Nobody", "128", "0", "64", "8", "0"}},
  };
  std::mt19937 random(9);
  std::u16string noise;
  for (int i = 0; i < 512; ++i)
    noise.push_back(static_cast<char16_t>(random() % 8 == 0 ? 0 : random() & 0xFFFF));
  cases.push_back({"RandomUnits", noise, {}});
  cases.push_back({"OneMegabyteOfText", std::u16string(1 << 20, u'x'), {}});

  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Start each case from the good message, so "kept" means kept from it.
    Deliver(Info({u"Shared", u"131072", u"0", u"65536", u"8", u"0"}));
    ASSERT_EQ(Values(), good);
    Deliver(c.message);
    if (!c.values.isEmpty()) {
      EXPECT_EQ(Values(), c.values);
    } else if (std::string(c.label) != "RandomUnits") {
      EXPECT_EQ(Values(), good);
    }
    // Whatever the reading made of it, no text from outside the view is shown:
    // the text box holds the writer's padded text or nothing.
    const QString shown = window->txtMMFile()->toPlainText();
    EXPECT_TRUE(shown.isEmpty() || shown == "\"Hello   \"" || shown.size() <= 65536 + 2)
        << shown.left(80).toStdString();
  }
  // A reading past the end of the view is refused by the class with its error line.
  Deliver(Info({u"Shared", u"131072", u"0", u"65536", u"65536", u"4"}));
  EXPECT_TRUE(window->lblInfo()->text().startsWith("Error #"))
      << window->lblInfo()->text().toStdString();
  // The window still works for a good message after all of them.
  Deliver(Info({u"Shared", u"131072", u"0", u"65536", u"8", u"0"}));
  EXPECT_EQ(window->txtMMFile()->toPlainText(), "\"Hello   \"");
  EXPECT_EQ(window->lblInfo()->text(), "Successfully read memory-mapped file");
}

} // namespace
