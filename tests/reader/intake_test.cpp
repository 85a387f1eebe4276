// SPDX-License-Identifier: MIT
// The reader's intake without the window: how an information message becomes
// MapInfo, and how the callback hands a message on, drops it, or retries a
// refused hand-over.
#include "messages/messages.h"
#include "platform/automation/error.h"
#include "reader/callback_link.h"
#include "reader/class_callback.h"
#include "reader/map_info.h"

#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

using reader::MapInfo;

std::u16string Info(std::u16string_view name, std::int32_t fileSize, std::int32_t start,
                    std::int32_t view, std::int32_t length, std::int32_t offset) {
  return messages::InfoMessage(name, fileSize, start, view, length, offset);
}

// Takes the sizes in the units MapInfo holds, not in the bytes that Info takes.
void ExpectRecord(const MapInfo &info, std::u16string_view name, std::int32_t fileSize,
                  std::int32_t start, std::int32_t view, std::int32_t length, std::int32_t offset) {
  EXPECT_EQ(info.NameMMFile, name);
  EXPECT_EQ(info.FileSize, fileSize);
  EXPECT_EQ(info.StartRegion, start);
  EXPECT_EQ(info.BytesToMap, view);
  EXPECT_EQ(info.BytesToRead, length);
  EXPECT_EQ(info.OffsetMappedBytes, offset);
}

TEST(MapInfo, BytesBecomeTheWindowsUnits) {
  MapInfo info;
  reader::TakeInfoMessage(Info(u"Shared", 131072, 65536, 65536, 12, 8), info);
  // 131072 / 1024 is 128, 65536 / 65536 is region 1 and 65536 / 1024 is 64; length and offset stay
  // in bytes.
  ExpectRecord(info, u"Shared", 128, 1, 64, 12, 8);

  // Integer divisions drop the fraction toward zero.
  reader::TakeInfoMessage(Info(u"  Two words  ", 1500, 65535, 1023, 0, -4), info);
  ExpectRecord(info, u"Two words", 1, 0, 0, 0, -4);
  reader::TakeInfoMessage(Info(u"Neg", -1500, -65536, -2048, -1, 0), info);
  // -1500 / 1024 gives -1, where rounding down would give -2.
  ExpectRecord(info, u"Neg", -1, -1, -2, -1, 0);
}

TEST(MapInfo, AFieldThatIsMissingOrNotANumberKeepsTheEarlierValue) {
  const std::u16string nul(1, u'\0');
  struct Case {
    const char *what;
    std::u16string message;
    std::int32_t fileSize, start, view, length, offset;
    std::u16string_view name;
  };
  // The expected values start from the first message's 128, 1, 64, 12 and 8. A text without NUL is
  // all last field, so "40" changes the offset alone, and in "two fields" the 2048 is an offset as
  // well, not a file size. Among the words, 131072 / 65536 moves the start to 2 and the empty last
  // field keeps offset 8. The eleven-digit size does not parse and leaves 128, while its
  // neighbours are still taken.
  const Case cases[] = {
      {"no NUL, not a number", u"xyz", 128, 1, 64, 12, 8, u"Shared"},
      {"no NUL, a number: only the offset", u"40", 128, 1, 64, 12, 40, u"Shared"},
      {"empty text", u"", 128, 1, 64, 12, 8, u"Shared"},
      {"two fields", u"Other" + nul + u"2048", 128, 1, 64, 12, 2048, u"Other"},
      {"words among numbers",
       u"Other" + nul + u"big" + nul + u"131072" + nul + u"x" + nul + u"4" + nul + u"", 128, 2, 64,
       4, 8, u"Other"},
      {"out of 32 bits",
       u"Shared" + nul + u"99999999999" + nul + u"0" + nul + u"1024" + nul + u"16" + nul + u"0",
       128, 0, 1, 16, 0, u"Shared"},
  };
  for (const Case &c : cases) {
    MapInfo info;
    // Every case first gets a full record, so that a kept value can be told from a default one.
    reader::TakeInfoMessage(Info(u"Shared", 131072, 65536, 65536, 12, 8), info);
    reader::TakeInfoMessage(c.message, info);
    SCOPED_TRACE(c.what);
    ExpectRecord(info, c.name, c.fileSize, c.start, c.view, c.length, c.offset);
  }
}

// The callback's hand-over, through its link, without a bus: the receiver
// stands in for the window.
class CallbackHandOver : public testing::Test {
protected:
  void SetUp() override {
    link_.CallbackActive = true;
    // The call is counted and its text stored before anything is thrown, so refused calls show in
    // calls_ too. Refusals come first; failure_ runs only on a call that is not refused.
    link_.receiver = [this](const std::u16string &text) {
      ++calls_;
      received_ = text;
      if (calls_ <= refusals_) {
        throw automation::Error(automation::hresult::RPC_E_CALL_REJECTED, "busy");
      }
      if (failure_) {
        failure_();
      }
    };
  }

  reader::CallbackLink link_;
  int calls_ = 0;
  // How many calls, counted from the first, are refused: with 3, calls 1 to 3 throw and call 4
  // gets through.
  int refusals_ = 0;
  std::function<void()> failure_;
  std::u16string received_;
};

TEST_F(CallbackHandOver, AMessageIsHandedOnWhileRegisteredOnly) {
  const std::u16string message = messages::ControlMessage(messages::ControlVerb::Start);
  reader::classCallback::ReceiveMessage(link_, message);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(received_, message);

  link_.CallbackActive = false;
  reader::classCallback::ReceiveMessage(link_, message);
  EXPECT_EQ(calls_, 1) << "dropped while not registered";
}

TEST_F(CallbackHandOver, ARefusedHandOverIsRetriedAfterPauses) {
  refusals_ = 3;
  reader::classCallback::ReceiveMessage(link_, u"text");
  EXPECT_EQ(calls_, 4);
}

TEST_F(CallbackHandOver, TwentyRetriesThenTheMessageIsDropped) {
  // Far more refusals than there are retries, so the retry limit ends the loop: one first call and
  // 20 retries make 21.
  refusals_ = 1000;
  EXPECT_NO_THROW(reader::classCallback::ReceiveMessage(link_, u"text"));
  EXPECT_EQ(calls_, 21);
}

TEST_F(CallbackHandOver, AnyOtherErrorDropsTheMessageQuietly) {
  const std::function<void()> failures[] = {
      [] { throw automation::Error(automation::hresult::E_FAIL, "other"); },
      [] { throw std::invalid_argument("Invalid procedure call or argument"); },
  };
  for (const auto &fail : failures) {
    calls_ = 0;
    failure_ = fail;
    EXPECT_NO_THROW(reader::classCallback::ReceiveMessage(link_, u"text"));
    // One call only: a refusal is the one error that is worth trying again.
    EXPECT_EQ(calls_, 1);
  }
}

// The warnings logged while it lives, as "category: text".
class WarningLog {
public:
  // The list is shared by all instances and outlives them, so each log starts by emptying it; two
  // logs alive at once would mix their lines.
  WarningLog() : previous_(qInstallMessageHandler(&WarningLog::Record)) { Lines().clear(); }
  ~WarningLog() { qInstallMessageHandler(previous_); }
  // Static because Qt takes a plain function pointer as handler, which cannot carry an object.
  static QStringList &Lines() {
    static QStringList recorded;
    return recorded;
  }

private:
  // Stands in for the previous handler without calling it, so messages of other kinds are
  // swallowed while a log lives.
  static void Record(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtWarningMsg) {
      Lines() << QString::fromLatin1(context.category) + QStringLiteral(": ") + text;
    }
  }
  QtMessageHandler previous_;
};

TEST_F(CallbackHandOver, ADroppedMessageIsLoggedWithItsNumberAndText) {
  struct Case {
    std::function<void()> fail;
    int refused;
    QString expected;
  };
  // An exception that carries no number of its own is logged as 0x80004005, the value of E_FAIL.
  // The last case checks the number of the refusal, 0x80010001, and leaves the text after it open.
  const Case cases[] = {
      {[] { throw automation::Error(automation::hresult::E_FAIL, "other"); }, 0,
       "tessel.reader: a message from the relay was dropped: error 0x80004005: other"},
      {[] { throw std::invalid_argument("Invalid procedure call or argument"); }, 0,
       "tessel.reader: a message from the relay was dropped: error 0x80004005: Invalid procedure "
       "call or argument"},
      {nullptr, 1000, "tessel.reader: a message from the relay was dropped: error 0x80010001: "},
  };
  for (const Case &c : cases) {
    WarningLog log;
    failure_ = c.fail;
    refusals_ = c.refused;
    // calls_ is not reset between cases. It stands at 2 when the last one begins, and 1000
    // refusals still cover the 21 calls that follow.
    reader::classCallback::ReceiveMessage(link_, u"text");
    ASSERT_EQ(WarningLog::Lines().size(), 1) << c.expected.toStdString();
    EXPECT_TRUE(WarningLog::Lines().front().startsWith(c.expected))
        << WarningLog::Lines().front().toStdString();
  }
}

TEST_F(CallbackHandOver, RetriesGoOnEvenIfTheReaderUnregistersDuringAPause) {
  refusals_ = 2;
  // The capture copies the old receiver before the assignment replaces it, so inner is the
  // fixture's function and not this one.
  link_.receiver = [this, inner = link_.receiver](const std::u16string &text) {
    // Set before inner throws, so the flag is already off at the first pause. Three calls then
    // show that it is not looked at again before a retry.
    link_.CallbackActive = false;
    inner(text);
  };
  reader::classCallback::ReceiveMessage(link_, u"text");
  EXPECT_EQ(calls_, 3);
}

} // namespace
