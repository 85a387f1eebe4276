// SPDX-License-Identifier: MIT
#include "walk.h"

#include "bus_recorder.h"
#include "desktop/startup.h"
#include "messages/messages.h"
#include "platform/automation/call_timeout.h"
#include "platform/forms/app_title.h"
#include "platform/forms/status_bar.h"
#include "platform/forms/test_seam.h"
#include "reader/callback_link.h"
#include "reader/frm_memory_mapped_file.h"
#include "tests/support/bus_probes.h"
#include "tests/support/started_writer.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <array>
#include <csignal>
#include <memory>
#include <random>
#include <sstream>

namespace hands {
namespace {

// Plays generated user actions on the writer's and the reader's window and compares the result of
// each step with a small model. Generate makes the actions from a seed, Run plays them in a fresh
// World, and Shrink looks for a shorter list that still fails. Inside a World, Step hands the
// action to Do; button presses pass through ModelledClick, which updates the model from the line
// the writer shows, and Check then compares the buttons and the recorded bus messages with it. The
// first failure ends the run.
constexpr int kDeliveryDeadlineMs = 8000;
// Steps the relay stays stopped before the walk lets it go on by itself, so
// that a run stays short.
constexpr int kLongestPause = 3;

// The index is the button number used in actions, in ModelledClick's switch and in Check's table
// of states, so the order must stay the same in all of them.
const char *const kButtons[] = {"cmdOpenMMFile", "cmdWriteMMFile", "cmdReadMMFile",
                                "cmdCloseMMFile"};
const char *const kBoxes[] = {"txtFileSize",     "txtMMFileName",        "txtStartPosition",
                              "txtBytesToMap",   "txtOffsetMappedBytes", "txtPermanentFileName",
                              "txtToWriteMMFile"};

// What may be typed into each box: mostly what opens, sometimes what does not.
std::vector<QString> Values(int box) {
  // The cases follow the order of kBoxes. A value listed twice is drawn more often. Callers take
  // the index modulo the list's size: 5 on the five file sizes gives entry 0, "128".
  switch (box) {
  case 0:
    return {"128", "64", "256", "1", "128"};
  case 1:
    return {"A", " A ", "B", "", "A"};
  case 2:
    return {"1", "0", "2", "1"};
  case 3:
    return {"64", "8", "128", "64"};
  case 4:
    return {"0", "5", "8", "40", "65533", "0"};
  case 5:
    return {"<default>"};
  default:
    return {"hello", "", "  spaced out  ", "<sample>", "<long>", "x"};
  }
}

std::int64_t Number(const QString &text) {
  bool ok = false;
  const std::int64_t value = text.trimmed().toLongLong(&ok);
  return ok ? value : -1;
}

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
std::int64_t Padded(std::int64_t length) {
  return (length + 3) / 4 * 4;
}

// The request of an open, in bytes.
struct Request {
  // ModelledClick fills these from the boxes: size and bytes count in units of 1024, the start in
  // units of 65536.
  std::int64_t fileSize = 0;
  std::int64_t start = 0;
  std::int64_t bytes = 0;
};

// The request check of an open or a copy of length bytes at offset.
bool Fits(const Request &r, std::int64_t offset, std::int64_t length, bool opening) {
  // With a file of 131072 bytes and a start of 65536, a mapping of 65536 bytes just fits, while
  // one of 131072 would end at 196608 and is refused.
  if (r.start >= r.fileSize || r.fileSize < r.start + r.bytes || r.bytes > r.fileSize - offset) {
    return false;
  }
  if (opening) {
    // An open copies nothing, so the offset may lie as far as the very end of the mapped bytes.
    return offset <= r.bytes;
  }
  // In a mapping of 65536 bytes, "hello" padded to 8 may start at 65528 at the latest, so the
  // offset 65533 is refused.
  if (offset > r.bytes - length) {
    return false;
  }
  // The copy begins at the next multiple of four: offset 5 becomes 8, and a length of 8 then ends
  // at 16.
  const std::int64_t rounded = (offset + 3) / 4 * 4;
  return offset >= 0 && rounded + length <= r.bytes;
}

QStringList DirectoryEntries(const QString &path, const QStringList &filters = {}) {
  return QDir(path).entryList(filters, QDir::Files | QDir::Hidden | QDir::System);
}

// Descriptors of this process that name something in the directory.
int DescriptorsInto(const QString &directory) {
  int count = 0;
  // The links under /proc hold resolved paths, so the directory is resolved before comparing. A
  // directory that does not exist gives an empty path and a count of zero.
  const QString canonical = QFileInfo(directory).canonicalFilePath();
  for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System)) {
    const QString target = fd.symLinkTarget();
    // The added slash keeps out a neighbour whose name merely begins the same, such as /tmp2
    // beside /tmp.
    if (!canonical.isEmpty() && target.startsWith(canonical + QLatin1Char('/'))) {
      ++count;
    }
  }
  return count;
}

QString NamespaceDirectory() {
  return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/tessel-kernel32");
}

// One run: the windows, the relay as the walk left it, and the model.
class World {
public:
  World() {
    // Counts the worlds of the whole process, so that each one uses mapping names of its own: "A"
    // becomes W1_A in the first and W2_A in the second.
    static int worlds = 0;
    prefix_ = QStringLiteral("W%1_").arg(++worlds);
    // A call to a stopped relay gets no answer, so the timeout is kept short for the walk. The
    // destructor puts the default back.
    automation::SetCallTimeouts(std::chrono::milliseconds(300), automation::kDefaultCreateTimeout);
    writer_ = std::make_unique<writer_test::StartedWriter>();
    // A permanent file of its own, as long as the window's own name of it: a
    // mapping that an earlier walk of this process left open may still hold
    // the one before.
    writer_->Box("txtPermanentFileName")
        ->setText(QDir::tempPath() +
                  QStringLiteral("/T%1.Fil").arg(worlds % (36 * 36 * 36), 3, 36, QLatin1Char('0')));
    forms::SetAppTitle(desktop::kReaderAppTitle);
    reader_ = std::make_unique<reader::frmMemoryMappedFile>(link_);
    reader_->Load();
    reader_->show();
    exposed_ = QTest::qWaitForWindowExposed(reader_.get());
    writer_->Window()->activateWindow();
    // The baselines are taken once both windows are up, so that nothing from the start-up is
    // charged to the first step. Sync comes first, because a start-up message recorded later would
    // otherwise count there.
    recorder_.Sync();
    sendsSeen_ = recorder_.Sends().size();
    files_ = DirectoryEntries(QDir::tempPath(), {"MM_*"}).size();
    entries_ = DirectoryEntries(NamespaceDirectory()).size();
    descriptors_ = DescriptorsInto(NamespaceDirectory()) + DescriptorsInto(QDir::tempPath());
  }

  ~World() {
    // The relay must run again before the writer closes; while stopped it could not pass the
    // writer's last messages on to the reader.
    Resume();
    if (writer_->Mapped()) {
      QTest::mouseClick(writer_->Button("cmdCloseMMFile"), Qt::LeftButton);
    }
    writer_->Close();
    // END unloads the reader; one that no relay told is closed by hand.
    if (!QTest::qWaitFor([&] { return !reader_->IsLoaded(); }, kDeliveryDeadlineMs)) {
      reader_->close();
    }
    reader_.reset();
    writer_.reset();
    automation::SetCallTimeouts(automation::kDefaultCallTimeout, automation::kDefaultCreateTimeout);
  }

  // Why the world cannot be walked, or empty.
  std::string NotReady() const {
    if (!recorder_.Started()) {
      return "the recording peer did not start";
    }
    if (!exposed_ || !reader_->IsLoaded()) {
      return "the reader's window did not load";
    }
    return {};
  }

  // The step, then the invariants; the first one broken, or empty.
  std::string Step(const Action &action) {
    failure_.clear();
    stepOpens_ = stepCloses_ = stepCleanUps_ = 0;
    // Taken before the automatic Resume below, so a step that begins with a stopped relay counts
    // as unhealthy to its end, and Check accepts fewer messages for it.
    healthy_ = !paused_;
    // The step that pauses sets the count to 0; the next three steps leave the relay stopped, and
    // the fourth resumes it before its own action.
    if (paused_ && ++pausedSteps_ > kLongestPause) {
      Resume();
    }
    Do(action);
    if (failure_.empty()) {
      Check();
    }
    return failure_;
  }

  // What must hold once the walk ends: everything closed leaves nothing.
  std::string Finish() {
    failure_.clear();
    Resume();
    healthy_ = true;
    // Cleared as in Step, so that the last close is checked against its own messages only.
    stepOpens_ = stepCloses_ = stepCleanUps_ = 0;
    if (model_.mapped) {
      ModelledClick(3, [&] { QTest::mouseClick(Button(3), Qt::LeftButton); });
    }
    if (failure_.empty()) {
      Check();
    }
    if (failure_.empty()) {
      CheckNothingLeft();
    }
    return failure_;
  }

  std::string Summary() const {
    return std::to_string(model_.opens) + " opens, " + std::to_string(model_.closes) + " closes, " +
           std::to_string(recorder_.Sends().size()) + " messages sent, " +
           std::to_string(seam_.messageBoxes.size()) + " message boxes";
  }

private:
  struct Model {
    // True from a successful open until a close or a refused copy; it decides which buttons Check
    // expects to be enabled.
    bool mapped = false;
    Request request;
    // Mappings still open in the engine behind an entry state: a failed
    // request check of a write or read leaves them so, as designed.
    int behind = 0;
    int opens = 0;
    int closes = 0;
  };

  QPushButton *Button(int index) const { return writer_->Button(kButtons[index]); }

  void Fail(const std::string &what) {
    if (failure_.empty()) {
      failure_ = what;
    }
  }

  // Only button presses go through the model. Typing and options just change the window, and the
  // next ModelledClick reads the boxes afresh.
  void Do(const Action &action) {
    switch (action.kind) {
    case Kind::Click:
      ModelledClick(action.a, [&] { QTest::mouseClick(Button(action.a), Qt::LeftButton); });
      break;
    case Kind::DoubleClick:
      // The halves are modelled separately, because the first may change the state: after a
      // successful Open the second press meets a disabled button, from which the model expects
      // nothing.
      ModelledClick(action.a, [&] { QTest::mouseClick(Button(action.a), Qt::LeftButton); });
      ModelledClick(action.a, [&] { DoubleClickSecondHalf(Button(action.a)); });
      break;
    case Kind::NestedClick:
      NestedClick(action.a, action.b);
      break;
    case Kind::Option:
      QTest::mouseClick(writer_->Option(action.a), Qt::LeftButton);
      break;
    case Kind::Type:
      Type(action.a, action.b);
      break;
    case Kind::ReturnKey:
      ModelledClick(action.a, [&] {
        QPushButton *button = Button(action.a);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
      });
      break;
    case Kind::TabKey:
      // The focus may be in the reader's window or nowhere; the walk sends Tab to the writer's
      // window only.
      if (QWidget *focus = QApplication::focusWidget();
          focus && focus->window() == writer_->Window()) {
        QTest::keyClick(focus, Qt::Key_Tab);
      }
      break;
    case Kind::Pause:
      if (!paused_ && test_support::RelayPid() > 0) {
        // The pid is kept so that Resume continues the very process that was stopped.
        relayPid_ = test_support::RelayPid();
        ::kill(relayPid_, SIGSTOP);
        paused_ = true;
        pausedSteps_ = 0;
        // Step set healthy_ before this action ran, so it is corrected here for the current step.
        healthy_ = false;
      }
      break;
    case Kind::Resume:
      Resume();
      break;
    case Kind::Kill:
      // SIGKILL ends a stopped process too, which leaves nothing to resume. The wait lets the name
      // go first, so that the next action does not meet the dying relay.
      if (const pid_t pid = test_support::RelayPid(); pid > 0) {
        ::kill(pid, SIGKILL);
        paused_ = false;
        if (!QTest::qWaitFor([] { return !test_support::RelayRunning(); }, kDeliveryDeadlineMs)) {
          Fail("the killed relay kept its name");
        }
      }
      break;
    }
  }

  void Resume() {
    if (paused_) {
      ::kill(relayPid_, SIGCONT);
      paused_ = false;
    }
  }

  static void DoubleClickSecondHalf(QPushButton *button) {
    // Qt delivers the second press of a double click as its own event type, MouseButtonDblClick.
    // The caller has already sent the first press and release, so only the second pair is sent
    // here.
    const QPointF at = QRectF(button->rect()).center();
    QMouseEvent press(QEvent::MouseButtonDblClick, at, button->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
  }

  void NestedClick(int first, int second) {
    bool clicking = false;
    bool nested = false;
    QTimer timer;
    timer.setSingleShot(true);
    // The timer fires as soon as events are served. If the first button's handler does so while it
    // waits, the second click lands inside it, and clicking is still true.
    QObject::connect(&timer, &QTimer::timeout, [&] {
      nested = clicking;
      // This click goes past the model: the step is judged by the first click, so an effect of the
      // second can show up in Check as a wrong button state or message count.
      QTest::mouseClick(Button(second), Qt::LeftButton);
    });
    timer.start(0);
    ModelledClick(first, [&] {
      clicking = true;
      QTest::mouseClick(Button(first), Qt::LeftButton);
      clicking = false;
    });
    // Not nested: the first handler did not wait, and the second click is an
    // ordinary one after it.
    if (!nested && timer.isActive()) {
      timer.stop();
      ModelledClick(second, [&] { QTest::mouseClick(Button(second), Qt::LeftButton); });
    }
  }

  void Type(int box, int value) {
    const std::vector<QString> values = Values(box);
    QString text = values[static_cast<std::size_t>(value) % values.size()];
    if (box == 1) {
      // Spaces around the letter stay outside the name: " A " becomes " W1_A ". The prefix
      // contains neither letter, so the second replacement leaves the first one's result alone.
      text.replace(QStringLiteral("A"), prefix_ + QStringLiteral("A"))
          .replace(QStringLiteral("B"), prefix_ + QStringLiteral("B"));
    }
    if (box == 6) {
      QPlainTextEdit *edit = writer_->TextToWrite();
      if (text == QStringLiteral("<sample>")) {
        text = QStringLiteral("These are the times that try men's souls.");
      } else if (text == QStringLiteral("<long>")) {
        text = QString(3000, QLatin1Char('y'));
      }
      edit->setPlainText(text);
      return;
    }
    // The permanent file keeps the name that the constructor gave it.
    if (box == 5) {
      return;
    }
    QLineEdit *edit = writer_->Box(kBoxes[box]);
    if (!edit->isEnabled()) {
      return;
    }
    edit->setFocus();
    // Selecting and deleting first makes the new text replace the old, and lets an empty value
    // really empty the box.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    // Leaving the box normalises it, as the user's next click would.
    edit->clearFocus();
  }

  // Removes plain spaces only; QString::trimmed would also take tabs and line breaks.
  QString Trimmed(const QString &text) const {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ') {
      ++begin;
    }
    while (end > begin && text[end - 1] == u' ') {
      --end;
    }
    return text.mid(begin, end - begin);
  }

  // Runs a click (or key) on a button with what the model expects of it.
  template <typename Press> void ModelledClick(int index, Press press) {
    QPushButton *button = Button(index);
    // A disabled button is pressed all the same, but nothing is expected of it and the model stays
    // as it is.
    if (!button->isEnabled()) {
      press();
      return;
    }
    // Everything the expectation rests on is read before the press, because the handler may change
    // the window and the reader's mapping.
    const QString text = writer_->TextToWrite()->toPlainText();
    const std::int64_t offset = Number(writer_->Box("txtOffsetMappedBytes")->text());
    const QString name = Trimmed(writer_->Box("txtMMFileName")->text());
    const Request request{Number(writer_->Box("txtFileSize")->text()) * 1024,
                          Number(writer_->Box("txtStartPosition")->text()) * 65536,
                          Number(writer_->Box("txtBytesToMap")->text()) * 1024};
    const bool readerHoldsName =
        reader_->MappingOpen() && QString::fromStdU16String(reader_->MapInfo().NameMMFile) == name;
    press();
    const QString info = writer_->Info();
    const bool error = info.startsWith(QStringLiteral("Error #"));
    std::ostringstream what;
    switch (index) {
    case 0: {
      // The line in the window says what happened, and the model judges it. Success needs a
      // request that fits; an error with "-- " is accepted for any request; another error is
      // accepted only if the request does not fit or something may still hold the name or file.
      const bool fits = Fits(request, offset, 0, true) && !name.isEmpty();
      if (info == QStringLiteral("Successfully opened memory-mapped file.")) {
        if (!fits) {
          Fail("an open that the request check refuses succeeded");
        }
        model_.mapped = true;
        model_.request = request;
        ++model_.opens;
        ++stepOpens_;
      } else if (!error) {
        Fail("Open showed neither its success nor an error line: " + info.toStdString());
      } else if (info.contains(QStringLiteral("-- "))) {
        // A failed system call: the clean-up of the open announces CLOSE.
        ++stepCleanUps_;
      } else if (fits && !readerHoldsName && model_.behind == 0) {
        // A mapping left open behind the entry state may hold the name or
        // the permanent file (shared for reading only).
        Fail("Open shows an error for a request that opens: " + info.toStdString());
      }
      break;
    }
    case 1:
    case 2: {
      // Only a write drops the outer spaces. "  spaced out  " counts 10 characters padded to 12
      // when written, but 14 padded to 16 when read.
      const QString used = index == 1 ? Trimmed(text) : text;
      const std::int64_t length = Padded(used.size());
      const bool fits = !used.isEmpty() && Fits(model_.request, offset, length, false);
      const QString success = index == 1
                                  ? QStringLiteral("Successfully wrote to memory-mapped file.")
                                  : QStringLiteral("Read the following text: \"");
      if (info.startsWith(success)) {
        if (!fits) {
          Fail("a copy that the request check refuses succeeded: " + info.left(80).toStdString());
        }
        if (index == 1 && healthy_) {
          // The padding reaches the reader as spaces: "hello" is expected in quotes with three
          // spaces after it. With a stopped relay the text may not arrive, so only healthy steps
          // are checked.
          ExpectReaderShows(QLatin1Char('"') + used +
                            QString(length - used.size(), QLatin1Char(' ')) + QLatin1Char('"'));
        }
      } else if (!error) {
        Fail("a copy showed neither its success nor an error line: " + info.toStdString());
      } else if (fits) {
        Fail("a copy shows an error for a request that fits: " + info.toStdString());
      } else {
        // The window returns to the entry state; the mapping stays open.
        model_.mapped = false;
        // Nothing lowers this count, so the checks for leftovers stay off for the rest of the run.
        ++model_.behind;
      }
      break;
    }
    default:
      if (info != QStringLiteral("Successfully closed memory-mapped file.")) {
        Fail("Close of an open mapping shows: " + info.toStdString());
      }
      model_.mapped = false;
      ++model_.closes;
      ++stepCloses_;
      // The reader lives in this process too, so what it still holds could be counted as left
      // over. The check therefore waits until its mapping is gone.
      if (healthy_ && model_.behind == 0) {
        recorder_.Sync();
        if (!QTest::qWaitFor([&] { return !reader_->MappingOpen(); }, kDeliveryDeadlineMs)) {
          Fail("the reader kept its mapping after the writer's close");
        }
        CheckNothingLeft();
      }
      break;
    }
  }

  void ExpectReaderShows(const QString &expected) {
    // The text comes by way of the relay, some time after the writer reports success, so events
    // are served until it is there.
    if (!QTest::qWaitFor([&] { return reader_->txtMMFile()->toPlainText() == expected; },
                         kDeliveryDeadlineMs)) {
      Fail("the reader shows " + reader_->txtMMFile()->toPlainText().left(60).toStdString() +
           " instead of " + expected.left(60).toStdString() + " (status: " +
           reader_->stsbarReadTessel()->PanelByKey("Panel2")->text().toStdString() + ")");
    }
  }

  void CheckNothingLeft() {
    if (model_.behind > 0) {
      return;
    }
    // Compared with the counts taken by the constructor and not with zero, since files of earlier
    // walks may still be there.
    const auto files = DirectoryEntries(QDir::tempPath(), {"MM_*"});
    if (files.size() != files_) {
      Fail("Delete-On-Close files left after the close: " + files.join(' ').toStdString());
    }
    const auto entries = DirectoryEntries(NamespaceDirectory());
    if (entries.size() != entries_) {
      Fail("namespace entries left after the close: " + entries.join(' ').toStdString());
    }
    const int descriptors =
        DescriptorsInto(NamespaceDirectory()) + DescriptorsInto(QDir::tempPath());
    if (descriptors != descriptors_) {
      Fail("descriptors left after the close: " + std::to_string(descriptors) + " instead of " +
           std::to_string(descriptors_));
    }
  }

  void Check() {
    const bool mapped = model_.mapped;
    // In the entry state only Open is enabled; with a mapping it is the other three.
    const bool states[] = {!mapped, mapped, mapped, mapped};
    for (int i = 0; i < 4; ++i) {
      if (Button(i)->isEnabled() != states[i]) {
        Fail(std::string(kButtons[i]) + (states[i] ? " is disabled" : " is enabled") +
             " although the model says " + (mapped ? "mapped" : "entry state"));
      }
    }
    // The messages that reached a relay: one OPEN per open and one CLOSE per
    // close of this step, none twice; fewer only while the relay was stopped.
    if (!recorder_.Sync()) {
      Fail("the recording peer fell behind");
      return;
    }
    const std::u16string open = messages::ControlMessage(messages::ControlVerb::Open);
    const std::u16string close = messages::ControlMessage(messages::ControlVerb::Close);
    int opens = 0;
    int closes = 0;
    const auto &sends = recorder_.Sends();
    // Starts where the last check stopped, so each message is charged to one step. One that is
    // still unanswered now is passed over for good, even if its answer comes later.
    for (std::size_t i = sendsSeen_; i < sends.size(); ++i) {
      if (sends[i].answered && sends[i].message == open) {
        ++opens;
      }
      if (sends[i].answered && sends[i].message == close) {
        ++closes;
      }
    }
    sendsSeen_ = sends.size();
    // Too many messages fail in any step, too few only if the relay ran throughout. After one
    // failed open with clean-up, no CLOSE or one CLOSE passes, and two fail.
    if (opens > stepOpens_ || closes > stepCloses_ + stepCleanUps_ ||
        (healthy_ && !paused_ && (opens != stepOpens_ || closes < stepCloses_))) {
      Fail("the relay took " + std::to_string(opens) + " OPEN and " + std::to_string(closes) +
           " CLOSE for " + std::to_string(stepOpens_) + " opens and " +
           std::to_string(stepCloses_) + " closes");
    }
  }

  QString prefix_;
  forms::TestSeam seam_;
  std::unique_ptr<writer_test::StartedWriter> writer_;
  // Declared before reader_, which is built with it, so that it is destroyed after it.
  reader::CallbackLink link_;
  std::unique_ptr<reader::frmMemoryMappedFile> reader_;
  BusRecorder recorder_;
  Model model_;
  std::size_t sendsSeen_ = 0;
  qsizetype files_ = 0;
  qsizetype entries_ = 0;
  int descriptors_ = 0;
  bool paused_ = false;
  int pausedSteps_ = 0;
  pid_t relayPid_ = 0;
  bool healthy_ = true;
  int stepOpens_ = 0;
  int stepCloses_ = 0;
  // Failed opens of this step whose clean-up may announce CLOSE.
  int stepCleanUps_ = 0;
  std::string failure_;
  bool exposed_ = false;
};

} // namespace

std::string Describe(const Action &action) {
  const auto button = [](int index) { return std::string(kButtons[index]); };
  switch (action.kind) {
  case Kind::Click:
    return "Click " + button(action.a);
  case Kind::DoubleClick:
    return "DoubleClick " + button(action.a);
  case Kind::NestedClick:
    return "NestedClick " + button(action.b) + " during " + button(action.a);
  case Kind::Option:
    return "Option optFileAttr(" + std::to_string(action.a) + ")";
  case Kind::Type: {
    // Picks the entry as Type does, but shows it as listed: without the world's prefix, and with
    // <long> not expanded.
    const std::vector<QString> values = Values(action.a);
    return "Type \"" + values[static_cast<std::size_t>(action.b) % values.size()].toStdString() +
           "\" into " + kBoxes[action.a];
  }
  case Kind::ReturnKey:
    return "Return on " + button(action.a);
  case Kind::TabKey:
    return "Tab";
  case Kind::Pause:
    return "Pause the relay";
  case Kind::Resume:
    return "Resume the relay";
  case Kind::Kill:
    return "Kill the relay";
  }
  return "?";
}

// Uses the raw numbers of mt19937, whose sequence the C++ standard fixes, instead of a library
// distribution, which may differ between implementations. A seed therefore names the same walk
// everywhere.
std::vector<Action> Generate(std::uint32_t seed, int count) {
  std::mt19937 random(seed);
  // How often each kind comes, of 100.
  const std::pair<Kind, int> weights[] = {
      {Kind::Click, 32}, {Kind::DoubleClick, 8}, {Kind::NestedClick, 14}, {Kind::Option, 6},
      {Kind::Type, 20},  {Kind::ReturnKey, 6},   {Kind::TabKey, 6},       {Kind::Pause, 3},
      {Kind::Resume, 2}, {Kind::Kill, 3},
  };
  std::vector<Action> actions;
  for (int i = 0; i < count; ++i) {
    int pick = static_cast<int>(random() % 100);
    Kind kind = Kind::Click;
    for (const auto &[candidate, weight] : weights) {
      // Walks down the weights, which add up to 100. A pick of 45 loses 32 and then 8, and the
      // remaining 5 is below 14, so it is a NestedClick.
      if (pick < weight) {
        kind = candidate;
        break;
      }
      pick -= weight;
    }
    // Values in braces are evaluated from left to right, so the two draws keep their order.
    Action action{kind, static_cast<int>(random() % 4), static_cast<int>(random() % 6)};
    // Half the nested clicks are a fast second click on the same button.
    if (kind == Kind::NestedClick) {
      action.b = random() % 2 == 0 ? action.a : action.b % 4;
    }
    if (kind == Kind::Option) {
      // Drawn again because the range differs: three options here and seven boxes below, against
      // four buttons.
      action.a = static_cast<int>(random() % 3);
    }
    if (kind == Kind::Type) {
      action.a = static_cast<int>(random() % 7);
    }
    actions.push_back(action);
  }
  return actions;
}

// Returns the first failure, or nothing if the walk held. A world that did not start counts as a
// failure too. The World is destroyed on every way out, which resumes the relay and closes the
// windows before the next run.
std::optional<std::string> Run(const std::vector<Action> &actions) {
  World world;
  if (std::string why = world.NotReady(); !why.empty()) {
    return why;
  }
  for (std::size_t i = 0; i < actions.size(); ++i) {
    std::string failure;
    // An exception becomes an ordinary failure, so that it is reported with its step and the list
    // can still be shrunk.
    try {
      failure = world.Step(actions[i]);
    } catch (const std::exception &error) {
      failure = error.what();
    }
    if (!failure.empty()) {
      return "step " + std::to_string(i + 1) + " (" + Describe(actions[i]) + "): " + failure;
    }
  }
  if (std::string failure = world.Finish(); !failure.empty()) {
    return "after the last step: " + failure;
  }
  qInfo("walk of %zu steps: %s", actions.size(), world.Summary().c_str());
  return std::nullopt;
}

// Leaves out one piece of the list at a time and keeps a shorter list as soon as it still fails.
// The given list is taken to fail and is not tried itself, so the result is either that list or
// the last one for which fails returned true.
std::vector<Action> Shrink(std::vector<Action> failing,
                           const std::function<bool(const std::vector<Action> &)> &fails,
                           int budget) {
  std::size_t parts = 2;
  while (failing.size() >= 2 && budget > 0) {
    // Rounded up, so that the pieces cover the whole list: 10 actions in 4 parts give pieces of 3,
    // 3, 3 and 1.
    const std::size_t chunk = (failing.size() + parts - 1) / parts;
    bool reduced = false;
    for (std::size_t begin = 0; begin < failing.size() && budget > 0; begin += chunk) {
      std::vector<Action> rest(failing.begin(), failing.begin() + static_cast<long>(begin));
      rest.insert(rest.end(),
                  failing.begin() + static_cast<long>(std::min(failing.size(), begin + chunk)),
                  failing.end());
      // The budget counts calls of fails, since each may be a whole walk with new windows.
      --budget;
      if (fails(rest)) {
        failing = std::move(rest);
        // One piece is gone, so one part fewer keeps the piece size: 8 actions in 4 parts become 6
        // in 3, still 2 each.
        parts = std::max<std::size_t>(parts - 1, 2);
        reduced = true;
        break;
      }
    }
    if (!reduced) {
      // The pieces were single actions already, so there is nothing finer to try. Otherwise the
      // number of parts doubles, at most to one per action.
      if (parts >= failing.size()) {
        break;
      }
      parts = std::min(parts * 2, failing.size());
    }
  }
  return failing;
}

} // namespace hands
