// SPDX-License-Identifier: MIT
// The four buttons on success and failure against the real engine and relay:
// the exact info texts, the states they leave, what lands in the backing file,
// and the messages that reach the relay from load to unload.
#include "engine/platform_id.h"
#include "messages/messages.h"
#include "platform/forms/bounded_text.h"
#include "platform/forms/long_text_box.h"
#include "platform/forms/test_seam.h"
#include "tests/support/started_writer.h"
#include "writer/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using writer_test::Readable;
using writer_test::RelayWatcher;
using writer_test::StartedWriter;

std::u16string Control(messages::ControlVerb verb) {
  return messages::ControlMessage(verb);
}

void Click(StartedWriter &writer, const char *button) {
  QPushButton *control = writer.Button(button);
  ASSERT_TRUE(control->isEnabled()) << button;
  QTest::mouseClick(control, Qt::LeftButton);
}

TEST(WriterStartUp, RecordsThePlatformIdAndSendsStart) {
  forms::TestSeam seam;
  StartedWriter writer;
  EXPECT_EQ(engine::PlatformId, 2);
  EXPECT_TRUE(seam.messageBoxes.empty());
  EXPECT_TRUE(writer.Window()->isVisible());
  RelayWatcher relay;
  EXPECT_EQ(relay.Message(), Control(messages::ControlVerb::Start));
}

TEST(WriterHandlers, MessagesReachTheRelayInOrderFromLoadToUnload) {
  forms::TestSeam seam;
  StartedWriter writer;
  RelayWatcher relay;
  EXPECT_EQ(Readable(relay.Message()), Readable(Control(messages::ControlVerb::Start)));

  Click(writer, "cmdOpenMMFile");
  EXPECT_EQ(writer.Info(), "Successfully opened memory-mapped file.");
  EXPECT_TRUE(writer.Mapped());
  EXPECT_EQ(Readable(relay.Message()), Readable(Control(messages::ControlVerb::Open)));

  Click(writer, "cmdWriteMMFile");
  EXPECT_EQ(writer.Info(), "Successfully wrote to memory-mapped file.");
  EXPECT_TRUE(writer.Mapped());
  EXPECT_EQ(
      Readable(relay.Message()),
      Readable(messages::InfoMessage(u"Generic_MemMapped_File", 131072, 65536, 65536, 192, 0)));

  Click(writer, "cmdReadMMFile");
  EXPECT_EQ(writer.Info(), "Read the following text: \"" + writer::kSampleText + "\"");
  EXPECT_TRUE(writer.Mapped());

  Click(writer, "cmdCloseMMFile");
  EXPECT_EQ(writer.Info(), "Successfully closed memory-mapped file.");
  EXPECT_FALSE(writer.Mapped());
  EXPECT_EQ(Readable(relay.Message()), Readable(Control(messages::ControlVerb::Close)));

  writer.Close();
  EXPECT_EQ(Readable(relay.Message()), Readable(Control(messages::ControlVerb::End)));
  EXPECT_TRUE(seam.messageBoxes.empty());
}

TEST(WriterHandlers, EntryAndMappedStatesLockTheRequest) {
  StartedWriter writer;
  const char *request[] = {"txtFileSize", "txtMMFileName",  "txtStartPosition", "txtBytesToMap",
                           "Label1(1)",   "Label1(2)",      "Label1(3)",        "Label1(4)",
                           "Frame1",      "optFileAttr(0)", "optFileAttr(1)",   "optFileAttr(2)"};
  const char *alwaysOn[] = {
      "txtOffsetMappedBytes", "Label1(5)", "txtToWriteMMFile", "Label1(0)", "Label2", "lblInfo"};

  QTest::mouseClick(writer.Option(0), Qt::LeftButton);
  Click(writer, "cmdOpenMMFile");
  ASSERT_TRUE(writer.Mapped()) << writer.Info().toStdString();
  for (const char *name : request) {
    EXPECT_FALSE(writer.Find<QWidget>(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(writer.Box("txtPermanentFileName")->isEnabled());
  EXPECT_FALSE(writer.Label("Label1(6)")->isEnabled());
  for (const char *name : alwaysOn) {
    EXPECT_TRUE(writer.Find<QWidget>(name)->isEnabled()) << name;
  }

  Click(writer, "cmdCloseMMFile");
  EXPECT_FALSE(writer.Mapped());
  EXPECT_TRUE(writer.Button("cmdOpenMMFile")->isEnabled());
  for (const char *name : request) {
    EXPECT_TRUE(writer.Find<QWidget>(name)->isEnabled()) << name;
  }
  // Regular is still the option, so its file name comes back too.
  EXPECT_TRUE(writer.Box("txtPermanentFileName")->isEnabled());
  EXPECT_TRUE(writer.Label("Label1(6)")->isEnabled());
  for (const char *name : alwaysOn) {
    EXPECT_TRUE(writer.Find<QWidget>(name)->isEnabled()) << name;
  }
}

TEST(WriterHandlers, WritingAtOffsetFiveLandsAtEightInTheRegularFile) {
  StartedWriter writer;
  RelayWatcher relay;
  const QString path = QDir::tempPath() + "/Temp.Fil";
  QFile::remove(path);
  QTest::mouseClick(writer.Option(0), Qt::LeftButton);
  Click(writer, "cmdOpenMMFile");
  ASSERT_TRUE(writer.Mapped()) << writer.Info().toStdString();

  writer.Box("txtOffsetMappedBytes")->setText("5");
  writer.TextToWrite()->setPlainText("  Hello World ");
  Click(writer, "cmdWriteMMFile");
  EXPECT_EQ(writer.Info(), "Successfully wrote to memory-mapped file.");
  EXPECT_EQ(writer.Box("txtOffsetMappedBytes")->text(), "5");
  // Trimmed, padded with one NUL to 12, at the offset rounded up to 8.
  EXPECT_EQ(
      Readable(relay.Message()),
      Readable(messages::InfoMessage(u"Generic_MemMapped_File", 131072, 65536, 65536, 12, 8)));

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.size(), 131072);
  const QByteArray bytes = file.readAll();
  EXPECT_EQ(bytes.mid(65536 + 8, 12), QByteArray("Hello World\0", 12));
  EXPECT_EQ(bytes.mid(65536, 8), QByteArray(8, '\0'));

  // Reading back at offset 5 reads from 8 as many characters as the box holds.
  Click(writer, "cmdReadMMFile");
  // The padding NULs show as spaces.
  EXPECT_EQ(writer.Info(), "Read the following text: \"Hello World" + QString(5, u' ') + "\"");
  EXPECT_EQ(writer.Box("txtOffsetMappedBytes")->text(), "5");

  Click(writer, "cmdCloseMMFile");
  EXPECT_EQ(writer.Info(), "Successfully closed memory-mapped file.");
  // A regular file is kept.
  EXPECT_TRUE(QFile::exists(path));
}

TEST(WriterHandlers, APasted16MiBTextIsWrittenWholeAndReadBackIntoABoundedInfoBox) {
  StartedWriter writer;
  RelayWatcher relay;
  QTest::mouseClick(writer.Option(2), Qt::LeftButton);
  writer.Box("txtFileSize")->setText("32768");
  writer.Box("txtStartPosition")->setText("0");
  writer.Box("txtBytesToMap")->setText("16448");
  QString text(16 * 1024 * 1024, QChar(u'x'));
  for (qsizetype i = 5; i < text.size(); i += 1000) {
    text[i] = u' ';
  }
  QApplication::clipboard()->setText(text);
  writer.TextToWrite()->selectAll();
  writer.TextToWrite()->paste();
  auto *box = qobject_cast<forms::LongTextBox *>(writer.TextToWrite());
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->toPlainText() == text);

  Click(writer, "cmdOpenMMFile");
  ASSERT_TRUE(writer.Mapped()) << writer.Info().toStdString();
  Click(writer, "cmdWriteMMFile");
  EXPECT_EQ(writer.Info(), "Successfully wrote to memory-mapped file.");
  EXPECT_EQ(Readable(relay.Message()),
            Readable(messages::InfoMessage(u"Generic_MemMapped_File", 33554432, 0, 16842752,
                                           16 * 1024 * 1024, 0)));

  // The whole text is read; the Info box shows its beginning and says so,
  // counting the characters read.
  Click(writer, "cmdReadMMFile");
  EXPECT_EQ(writer.Info(), "Read the following text: \"" + text.left(1024) +
                               "\" [... cut: 1024 of 16777216 characters shown]");
  Click(writer, "cmdCloseMMFile");
}

TEST(WriterHandlers, OpenFailuresShowTheErrorLineAndStayInTheEntryState) {
  StartedWriter writer;
  RelayWatcher relay;
  const struct {
    const char *box;
    const char *text;
    QString info;
  } cases[] = {
      {"txtStartPosition", "2",
       "Error #-2147220294, from CreateMemoryMappedFile.OpenMMFile.  User-defined error -- the "
       "starting 64k segment of the mapped file is greater than or equal to the size of the file."},
      {"txtBytesToMap", "65",
       "Error #-2147220293, from CreateMemoryMappedFile.OpenMMFile.  User-defined error -- the "
       "location of the starting 64k segment pluse the bytes requested to map is greater than the "
       "file size."},
      {"txtMMFileName", "   ",
       "Error #-2147220302, from CreateMemoryMappedFile.OpenMMFile.  User-defined error -- passed "
       "a blank name for the memory-mapped file."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.box);
    QLineEdit *box = writer.Box(c.box);
    const QString before = box->text();
    box->setText(c.text);
    Click(writer, "cmdOpenMMFile");
    EXPECT_EQ(writer.Info(), c.info);
    EXPECT_FALSE(writer.Mapped());
    EXPECT_TRUE(writer.Box("txtFileSize")->isEnabled());
    // A failed open sends no OPEN.
    EXPECT_EQ(Readable(relay.Message()), Readable(Control(messages::ControlVerb::Start)));
    box->setText(before);
  }
}

TEST(WriterHandlers, TextThatIsNoNumberWhenOpenIsPressedIsReported) {
  StartedWriter writer;
  const struct {
    const char *box;
    const char *text;
    const char *caption;
  } cases[] = {
      {"txtFileSize", "12a", "File Size (K)"},
      {"txtBytesToMap", "", "Bytes to map (K)"},
      {"txtStartPosition", "-", "Start Region (0 or 64k increments)"},
      {"txtOffsetMappedBytes", "x1", "Offset into mapped bytes (on 4-byte boundery)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.box);
    QLineEdit *box = writer.Box(c.box);
    const QString before = box->text();
    // As pasted (no key filter), and Open pressed without the box losing its
    // focus first (so no normalisation).
    box->setText(c.text);
    writer.Button("cmdOpenMMFile")->click();
    EXPECT_EQ(writer.Info(), QString("Error #13, from frmMemoryMappedFile.cmdOpenMMFile.  Type "
                                     "mismatch -- \"%1\" in %2 is not a whole number.")
                                 .arg(c.text, c.caption));
    EXPECT_FALSE(writer.Mapped());
    box->setText(before);
  }
  // The program goes on: the same window opens with good values.
  Click(writer, "cmdOpenMMFile");
  EXPECT_EQ(writer.Info(), "Successfully opened memory-mapped file.");
  EXPECT_TRUE(writer.Mapped());

  // So do Write and Read with a bad offset, which change nothing else.
  writer.Box("txtOffsetMappedBytes")->setText("4x");
  writer.Button("cmdWriteMMFile")->click();
  EXPECT_EQ(writer.Info(), "Error #13, from frmMemoryMappedFile.cmdWriteMMFile.  Type mismatch -- "
                           "\"4x\" in Offset into mapped bytes (on 4-byte boundery) is not a whole "
                           "number.");
  EXPECT_TRUE(writer.Mapped());
  writer.Button("cmdReadMMFile")->click();
  EXPECT_TRUE(writer.Info().startsWith("Error #13, from frmMemoryMappedFile.cmdReadMMFile.  "));
  EXPECT_TRUE(writer.Mapped());
  writer.Box("txtOffsetMappedBytes")->setText("0");
  Click(writer, "cmdCloseMMFile");
}

TEST(WriterHandlers, FailedReadAndWriteReturnToTheEntryStateWithTheMappingOpen) {
  StartedWriter writer;
  RelayWatcher relay;
  // A name of its own: this test leaves a mapping open behind the window.
  writer.Box("txtMMFileName")->setText("Opened_Twice");
  Click(writer, "cmdOpenMMFile");
  ASSERT_TRUE(writer.Mapped());

  writer.TextToWrite()->setPlainText("");
  Click(writer, "cmdReadMMFile");
  EXPECT_EQ(writer.Info(), "Error #-2147220403, from CreateMemoryMappedFile.ReadMMFile.  "
                           "User-defined error -- passed empty text string to write to "
                           "memory-mapped file.");
  EXPECT_FALSE(writer.Mapped());
  EXPECT_TRUE(writer.Button("cmdOpenMMFile")->isEnabled());
  // The mapping is still open: no CLOSE went out.
  EXPECT_EQ(Readable(relay.Message()), Readable(Control(messages::ControlVerb::Open)));

  // Open again while the earlier mapping is open, then a write that fails
  // validation (offset beyond the view).
  Click(writer, "cmdOpenMMFile");
  ASSERT_TRUE(writer.Mapped()) << writer.Info().toStdString();
  writer.TextToWrite()->setPlainText("abcd");
  writer.Box("txtOffsetMappedBytes")->setText("65533");
  Click(writer, "cmdWriteMMFile");
  EXPECT_EQ(writer.Info(), "Error #-2147220295, from CreateMemoryMappedFile.WriteMMFile.  "
                           "User-defined error -- the offset into the mapped file is greater "
                           "than the size of the bytes mapped.");
  EXPECT_FALSE(writer.Mapped());
  EXPECT_EQ(writer.Box("txtOffsetMappedBytes")->text(), "65533");
  // Refused by validation: no information message.
  EXPECT_EQ(Readable(relay.Message()), Readable(Control(messages::ControlVerb::Open)));
}

TEST(WriterHandlers, UnloadWithAMappingOpenSendsEndAndNoClose) {
  StartedWriter writer;
  RelayWatcher relay;
  writer.Box("txtMMFileName")->setText("Left_Open_At_Unload");
  Click(writer, "cmdOpenMMFile");
  ASSERT_TRUE(writer.Mapped());
  writer.Close();
  EXPECT_EQ(Readable(relay.Message()), Readable(Control(messages::ControlVerb::End)));
  EXPECT_EQ(static_cast<writer::frmMemoryMappedFile *>(writer.Window())->Engine(), nullptr);
}

} // namespace

// Under windows-1252: a clean write shows the success text alone; text with
// characters the code page lacks adds a line that counts them.
TEST(WriterHandlers, TheInfoBoxCountsTheCharactersNotWrittenAsTyped) {
  StartedWriter writer;
  Click(writer, "cmdOpenMMFile");
  ASSERT_TRUE(writer.Mapped()) << writer.Info().toStdString();
  const struct {
    QString text;
    QString info;
  } cases[] = {
      {QStringLiteral("Grüße, café — 5 €"),
       QStringLiteral("Successfully wrote to memory-mapped file.")},
      {QStringLiteral("Ā and 日"),
       QStringLiteral(
           "Successfully wrote to memory-mapped file.\n2 characters could not be written "
           "as typed: the single-byte code page has no byte for them.")},
      {QStringLiteral("Привет"),
       QStringLiteral(
           "Successfully wrote to memory-mapped file.\n6 characters could not be written "
           "as typed: the single-byte code page has no byte for them.")},
      {QStringLiteral("x \U0001F600"),
       QStringLiteral("Successfully wrote to memory-mapped file.\n1 character could not be written "
                      "as typed: the single-byte code page has no byte for it.")},
  };
  for (const auto &c : cases) {
    writer.TextToWrite()->setPlainText(c.text);
    Click(writer, "cmdWriteMMFile");
    EXPECT_EQ(writer.Info(), c.info) << c.text.toStdString();
  }
}
