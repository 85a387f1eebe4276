// SPDX-License-Identifier: MIT
#include "writer/main_window.h"

#include "desktop/error_line.h"
#include "desktop/relay_remedy.h"
#include "desktop/splash_window.h"
#include "engine/relay_object.h"
#include "engine/system_calls.h"
#include "engine/writer_logging.h"
#include "messages/messages.h"
#include "platform/automation/error.h"
#include "platform/forms/accessible_frame.h"
#include "platform/forms/appearance.h"
#include "platform/forms/bounded_text.h"
#include "platform/forms/events.h"
#include "platform/forms/feedback.h"
#include "platform/forms/fixed_form.h"
#include "platform/forms/keyboard.h"
#include "platform/forms/long_text_box.h"
#include "platform/forms/message_box.h"
#include "platform/forms/readable_colour.h"
#include "platform/forms/twips.h"

#include <QCloseEvent>
#include <QDir>
#include <QFocusEvent>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <limits>

namespace writer {

const QString kSampleText = [] {
  const QString sentence = QStringLiteral("These are the times that try men's souls. You must be "
                                          "bitten by the bytes. Christmas is coming.");
  return sentence + QStringLiteral("  ") + sentence;
}();

namespace {

// The form's outer place and size in twips, 1440 to the inch. At 96 dpi, 15 twips to the pixel,
// 6540 by 5100 comes to 436 by 340 pixels.
constexpr int kOuterLeft = 5310;
constexpr int kOuterTop = 1560;
constexpr int kOuterWidth = 6540;
constexpr int kOuterHeight = 5100;
// Space kept between the lowest and rightmost controls and the client edge.
constexpr int kClientMarginTwips = 90;

// Failures of the window's own conversions, numbered as the language runtime
// numbers them, so that they read like the engine's error line.
constexpr std::int32_t kTypeMismatch = 13;
// Shown when a mapping setter throws OverflowError; kTypeMismatch is for box text that does not
// parse.
constexpr std::int32_t kOverflow = 6;

// A text without spaces at either end comes back shared, not copied: the
// text box's text may be as large as the view.
QString TrimSpaces(const QString &text) {
  const std::u16string_view view(reinterpret_cast<const char16_t *>(text.utf16()),
                                 static_cast<std::size_t>(text.size()));
  const std::u16string_view trimmed = messages::TrimSpaces(view);
  if (trimmed.empty()) {
    return QString();
  }
  return text.mid(static_cast<qsizetype>(trimmed.data() - view.data()),
                  static_cast<qsizetype>(trimmed.size()));
}

QString FromEngine(const std::u16string &text) {
  return QString::fromStdU16String(text);
}

std::u16string ToEngine(const QString &text) {
  return text.toStdU16String();
}

// The Info box's second line after a write that the code page could not
// hold as typed.
QString NotWrittenAsTypedLine(std::size_t count) {
  return count == 1 ? QStringLiteral("1 character could not be written as typed: the single-byte "
                                     "code page has no byte for it.")
                    : QStringLiteral("%1 characters could not be written as typed: the single-byte "
                                     "code page has no byte for them.")
                          .arg(count);
}

// The Info box's line after a write whose announcement the relay did not
// take: the write stands, but the reader does not show it.
QString NotToldLine(const engine::SendOutcome &announced) {
  const QString why = QString::fromStdU16String(announced.failure);
  // A relay that did not answer in time may still take the message.
  if (announced.number == automation::hresult::RPC_E_TIMEOUT) {
    return QStringLiteral("The reader may not have been told of this write: ") + why;
  }
  return QStringLiteral("The reader was not told of this write: ") + why;
}

// The permanent file starts in the user's own temporary directory, where no
// other user can read it or plant one in its place.
QString DefaultPermanentFile() {
  // The array has one byte more than the size passed to the call. A length of 0 means failure and
  // one above MAX_PATH means the path did not fit; in both cases the buffer is not used and Qt's
  // temporary directory takes its place.
  char directory[kernel32::MAX_PATH + 1] = {};
  const kernel32::DWORD length = kernel32::GetTempPathA(kernel32::MAX_PATH, directory);
  if (length == 0 || length > kernel32::MAX_PATH) {
    qCWarning(
        engine::lcWriter,
        "no temporary directory of the user's own (error %u); the permanent file starts in %s",
        static_cast<unsigned>(kernel32::GetLastError()), qPrintable(QDir::tempPath()));
    return QDir::cleanPath(QDir::tempPath() + QStringLiteral("/Temp.Fil"));
  }
  // The file name is appended without a separator, since GetTempPathA's result ends in one;
  // QDir::tempPath() does not, so the fallback above adds its own slash.
  return QDir::cleanPath(QString::fromLocal8Bit(directory, length) + QStringLiteral("Temp.Fil"));
}

QString Caption(const QLabel *label) {
  QString caption = label->text();
  if (caption.endsWith(u':')) {
    caption.chop(1);
  }
  return caption;
}

QLabel *CaptionLabel(QWidget *parent, const QString &name, const QString &caption) {
  auto *label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  forms::KeepTextColour(label, forms::kDarkBlue);
  return label;
}

// A label that sizes itself keeps its left and top and takes its text's size.
void PlaceAutoSized(QLabel *label, int left, int top) {
  label->move(forms::TwipsToPixelsX(left), forms::TwipsToPixelsY(top));
  label->adjustSize();
}

void PlaceFixed(QWidget *control, int left, int top, int width, int height) {
  control->setGeometry(forms::TwipsRect(left, top, width, height));
}

// The length limit is set before the text, and QLineEdit cuts text to its limit, so the caller
// must pass a maxLength that covers the initial text.
QLineEdit *TextBox(QWidget *parent, const QString &name, const QString &text, int maxLength,
                   QLabel *label) {
  auto *box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setMaxLength(maxLength);
  box->setText(text);
  box->setAccessibleName(Caption(label));
  label->setBuddy(box);
  return box;
}

QLineEdit *NumberBox(QWidget *parent, const QString &name, const QString &text, int maxLength,
                     QLabel *label) {
  QLineEdit *box = TextBox(parent, name, text, maxLength, label);
  box->setAlignment(Qt::AlignCenter);
  return box;
}

QPushButton *Button(QWidget *parent, const QString &name, const QString &caption) {
  auto *button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAccessibleName(caption);
  button->setAutoDefault(false);
  return button;
}

} // namespace

// Marks a handler as running for as long as it lives; see runningHandlers_.
class HandlerScope {
public:
  explicit HandlerScope(frmMemoryMappedFile &form) : form_(form) { ++form_.runningHandlers_; }
  // The last handler to finish frees the engine if Unload ran in the meantime. If the window
  // closes while cmdOpenMMFile_Click is showing a message box, for instance, Unload only sets
  // releasePending_, and the engine stays valid until that handler returns. Counting, rather than
  // a flag, keeps this right when handlers nest.
  ~HandlerScope() {
    if (--form_.runningHandlers_ == 0 && form_.releasePending_) {
      form_.releasePending_ = false;
      form_.engine_.reset();
    }
  }
  HandlerScope(const HandlerScope &) = delete;
  HandlerScope &operator=(const HandlerScope &) = delete;

private:
  // Held by reference and used in the destructor, so the form must outlive every scope made on it.
  frmMemoryMappedFile &form_;
};

// The controls must exist before Load, which enables and disables them and fills the text box.
frmMemoryMappedFile::frmMemoryMappedFile() {
  forms::ExposeAsFrame(this);
  BuildControls();
  Load();
}

// Does nothing more if closeEvent has already run Unload.
frmMemoryMappedFile::~frmMemoryMappedFile() {
  Unload();
}

// The request's labels and boxes, in tab order: each label with the box it
// names. A label that sizes itself keeps its place and takes its text's size;
// a two-line label keeps its size and wraps.
struct RequestRow {
  // Index into Label1, also used in the object name, as in "Label1(2)". The rows stand in tab
  // order, so these numbers are not in sequence.
  int label;
  const char *caption;
  QRect labelTwips; // width and height 0: sizes itself
  // A pointer to member, through which the loop in BuildRequest stores the new box in the form's
  // own field.
  QLineEdit *frmMemoryMappedFile::*box;
  const char *name;
  // Null stands for the path from DefaultPermanentFile, which is known only at run time.
  const char *text;
  int maxLength;
  // Selects a centred NumberBox and nothing else. Key filtering and normalising come from the
  // event filter, so a new number row must also be added to the filter list at the end of
  // BuildRequest and to IsNumberBox.
  bool digitsOnly;
  QRect boxTwips;
};

// FinishLayout comes last because it links all the boxes and buttons in tab order and measures the
// finished controls.
void frmMemoryMappedFile::BuildControls() {
  setObjectName("frmMemoryMappedFile");
  setWindowTitle("Create Memory Mapped Files");
  setAccessibleName("Create Memory Mapped Files");
  setWindowIcon(QIcon(":/icons/tessel_writer.png"));
  setFont(forms::WindowFont());
  BuildRequest();
  BuildFileAttribute();
  BuildTextAndButtons();
  BuildInfo();
  FinishLayout();
}

void frmMemoryMappedFile::BuildRequest() {
  // A POSIX path in the user's temporary directory stands where a drive-letter
  // path would mean nothing. The box holds at least that whole path, even in a
  // temporary directory with a long name.
  const QString permanentFile = DefaultPermanentFile();
  // clang-format off
  const RequestRow rows[] = {
      {2, "File Size (K):", {480, 150, 0, 0}, &frmMemoryMappedFile::txtFileSize_,
       "txtFileSize", "128", 6, true, {1500, 120, 885, 285}},
      {1, "Name MM File:", {300, 540, 0, 0}, &frmMemoryMappedFile::txtMMFileName_,
       "txtMMFileName", "Generic_MemMapped_File", 40, false, {1500, 510, 3015, 285}},
      {6, "Name Permanent File:", {120, 840, 1245, 405}, &frmMemoryMappedFile::txtPermanentFileName_,
       "txtPermanentFileName", nullptr, 40, false, {1500, 900, 3015, 285}},
      {3, "Start Region (0 or 64k increments):", {60, 1290, 1305, 465},
       &frmMemoryMappedFile::txtStartPosition_, "txtStartPosition", "1", 2, true,
       {1500, 1320, 375, 285}},
      {4, "Bytes to map (K):", {2310, 1380, 0, 0}, &frmMemoryMappedFile::txtBytesToMap_,
       "txtBytesToMap", "64", 6, true, {3660, 1320, 885, 285}},
      {5, "Offset into mapped bytes (on 4-byte boundery):", {210, 1830, 0, 0},
       &frmMemoryMappedFile::txtOffsetMappedBytes_, "txtOffsetMappedBytes", "0", 8, true,
       {3660, 1770, 885, 285}},
  };
  // clang-format on
  for (const RequestRow &row : rows) {
    QLabel *label = CaptionLabel(this, QStringLiteral("Label1(%1)").arg(row.label), row.caption);
    if (row.labelTwips.width() == 0) {
      PlaceAutoSized(label, row.labelTwips.x(), row.labelTwips.y());
    } else {
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      PlaceFixed(label, row.labelTwips.x(), row.labelTwips.y(), row.labelTwips.width(),
                 row.labelTwips.height());
    }
    Label1_[row.label] = label;
    const QString text = row.text ? QString::fromLatin1(row.text) : permanentFile;
    QLineEdit *box = row.digitsOnly ? NumberBox(this, row.name, text, row.maxLength, label)
                                    : TextBox(this, row.name, text,
                                              std::max<int>(row.maxLength, text.size()), label);
    PlaceFixed(box, row.boxTwips.x(), row.boxTwips.y(), row.boxTwips.width(),
               row.boxTwips.height());
    this->*row.box = box;
  }
  for (QLineEdit *box : {txtFileSize_, txtStartPosition_, txtBytesToMap_, txtOffsetMappedBytes_}) {
    box->installEventFilter(this);
  }
}

void frmMemoryMappedFile::BuildFileAttribute() {
  Frame1_ = new QGroupBox("File Attribute", this);
  Frame1_->setObjectName("Frame1");
  Frame1_->setAccessibleName("File Attribute");
  PlaceFixed(Frame1_, 4620, 150, 1785, 1365);
  struct OptionPlace {
    const char *caption;
    int left, top, width, height;
  };
  constexpr OptionPlace kOptions[3] = {
      {" Regular", 150, 300, 1185, 255},
      {" Delete-On-Close", 150, 630, 1575, 255},
      {" Page File", 150, 960, 1155, 285},
  };
  for (int index = 0; index < 3; ++index) {
    const OptionPlace &place = kOptions[index];
    auto *option = new QRadioButton(QString::fromLatin1(place.caption), Frame1_);
    option->setObjectName(QStringLiteral("optFileAttr(%1)").arg(index));
    option->setAccessibleName(TrimSpaces(option->text()));
    PlaceFixed(option, place.left, place.top, place.width, place.height);
    optFileAttr_[index] = option;
  }
  optFileAttr_[1]->setChecked(true);
  for (int index = 0; index < 3; ++index) {
    connect(optFileAttr_[index], &QRadioButton::toggled, this, [this, index](bool checked) {
      if (!checked) {
        return;
      }
      // While a handler waits, the group takes no click, as if disabled: the
      // option that was selected is selected again.
      if (runningHandlers_ > 0) {
        if (index != selectedFileAttr_) {
          optFileAttr_[selectedFileAttr_]->setChecked(true);
        }
        return;
      }
      selectedFileAttr_ = index;
      optFileAttr_Click(index);
    });
  }
  const std::array<QAbstractButton *, 3> group{optFileAttr_[0], optFileAttr_[1], optFileAttr_[2]};
  forms::TabToSelectedOption(group);
}

void frmMemoryMappedFile::BuildTextAndButtons() {
  Label1_[0] = CaptionLabel(this, "Label1(0)", "Text to Write:");
  Label1_[0]->setWordWrap(true);
  Label1_[0]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  PlaceFixed(Label1_[0], 150, 2340, 585, 405);
  // Takes a pasted text of any size without laying out more than it shows.
  txtToWriteMMFile_ = new forms::LongTextBox(this);
  txtToWriteMMFile_->setObjectName("txtToWriteMMFile");
  txtToWriteMMFile_->setAccessibleName(Caption(Label1_[0]));
  txtToWriteMMFile_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txtToWriteMMFile_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txtToWriteMMFile_->setTabChangesFocus(true);
  Label1_[0]->setBuddy(txtToWriteMMFile_);
  PlaceFixed(txtToWriteMMFile_, 810, 2340, 5265, 945);

  struct ButtonRow {
    QPushButton *frmMemoryMappedFile::*button;
    const char *name;
    const char *caption;
    int left;
    void (frmMemoryMappedFile::*click)();
  };
  const ButtonRow buttons[] = {
      {&frmMemoryMappedFile::cmdOpenMMFile_, "cmdOpenMMFile", "Open MM File", 510,
       &frmMemoryMappedFile::cmdOpenMMFile_Click},
      {&frmMemoryMappedFile::cmdWriteMMFile_, "cmdWriteMMFile", "Write MM File", 2010,
       &frmMemoryMappedFile::cmdWriteMMFile_Click},
      {&frmMemoryMappedFile::cmdReadMMFile_, "cmdReadMMFile", "Read MM File", 3360,
       &frmMemoryMappedFile::cmdReadMMFile_Click},
      {&frmMemoryMappedFile::cmdCloseMMFile_, "cmdCloseMMFile", "Close MM File", 4860,
       &frmMemoryMappedFile::cmdCloseMMFile_Click},
  };
  for (const ButtonRow &row : buttons) {
    QPushButton *button = Button(this, row.name, row.caption);
    PlaceFixed(button, row.left, 3450, 1245, 375);
    connect(button, &QPushButton::clicked, this, row.click);
    forms::PressOnReturn(button);
    this->*row.button = button;
  }
}

void frmMemoryMappedFile::BuildInfo() {
  Label2_ = CaptionLabel(this, "Label2", "Info:");
  PlaceAutoSized(Label2_, 90, 4020);
  lblInfo_ = new QLabel(this);
  lblInfo_->setObjectName("lblInfo");
  lblInfo_->setTextFormat(Qt::PlainText);
  lblInfo_->setFrameStyle(QFrame::Box | QFrame::Plain);
  lblInfo_->setLineWidth(1);
  lblInfo_->setWordWrap(true);
  lblInfo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblInfo_->setAccessibleDescription(Caption(Label2_));
  Label2_->setBuddy(lblInfo_);
  forms::KeepTextColour(lblInfo_, Qt::black);
  PlaceFixed(lblInfo_, 480, 3990, 5625, 975);
}

void frmMemoryMappedFile::FinishLayout() {
  QWidget *tabOrder[] = {txtFileSize_,      txtMMFileName_,  txtPermanentFileName_,
                         txtStartPosition_, txtBytesToMap_,  txtOffsetMappedBytes_,
                         optFileAttr_[0],   optFileAttr_[1], optFileAttr_[2],
                         txtToWriteMMFile_, cmdOpenMMFile_,  cmdWriteMMFile_,
                         cmdReadMMFile_,    cmdCloseMMFile_};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
    setTabOrder(tabOrder[i - 1], tabOrder[i]);
  }
  for (QLabel *label : findChildren<QLabel *>()) {
    label->setFocusPolicy(Qt::NoFocus);
  }
  Frame1_->setFocusPolicy(Qt::NoFocus);
  txtFileSize_->setFocus();

  QRect used;
  for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    used |= child->geometry();
  }
  const QSize margin = forms::TwipsSize(kClientMarginTwips, kClientMarginTwips);
  forms::FixedForm::Apply(this, QRect(kOuterLeft, kOuterTop, kOuterWidth, kOuterHeight),
                          QSize(used.right() + 1, used.bottom() + 1) + margin);
}

void frmMemoryMappedFile::Load() {
  SetEntryState(true);
  engine_ = std::make_unique<engine::CreateMemoryMappedFile>();

  auto splash = std::make_unique<desktop::frmSplash>(desktop::frmSplash::kWriterHeightTwips);
  splash->show();

  std::int32_t openError = 0;
  if (!engine_->OpenSendData(openError)) {
    relayError_ = openError;
    desktop::ReportRelayFailure(engine::lcWriter(),
                                QStringLiteral("could not OPEN the cross-process message server"),
                                openError);
    forms::MessageBox(
        QStringLiteral("Critical error, could not OPEN the ") +
            QStringLiteral(" cross-process message server.  ") +
            FromEngine(engine::SystemErrorText(static_cast<kernel32::DWORD>(openError))),
        forms::kCritical, desktop::RelayRemedy(openError, desktop::RemedyFor::Writer));
  }

  splash->Unload();
  splash.reset();

  std::u16string sendError;
  if (!engine_->SendDataMsgServer(messages::ControlMessage(messages::ControlVerb::Start),
                                  sendError)) {
    const QString description =
        openError == 0
            ? QString()
            : FromEngine(engine::SystemErrorText(static_cast<kernel32::DWORD>(openError)));
    if (openError == 0) {
      qCWarning(engine::lcWriter, "could not SEND the START message: %s",
                qPrintable(FromEngine(sendError)));
    }
    forms::MessageBox(QStringLiteral("Error, could not SEND message to the ") +
                          QStringLiteral(" cross-process message server.  ") + description,
                      forms::kCritical,
                      desktop::RelayRemedy(openError, desktop::RemedyFor::Writer));
  }

  txtToWriteMMFile_->setPlainText(kSampleText);
}

void frmMemoryMappedFile::Unload() {
  if (unloaded_) {
    return;
  }
  unloaded_ = true;

  std::u16string sendError;
  engine_->SendDataMsgServer(messages::ControlMessage(messages::ControlVerb::End), sendError);
  forms::YieldOnce();

  std::int32_t closeError = 0;
  if (!engine_->CloseSendData(closeError)) {
    forms::MessageBox(
        QStringLiteral("Critical error, could not CLOSE the ") +
            QStringLiteral(" cross-process message server.") +
            FromEngine(engine::SystemErrorText(static_cast<kernel32::DWORD>(closeError))),
        forms::kCritical);
  }
  // An open mapping stays open: its handles go with the process.
  if (runningHandlers_ > 0) {
    releasePending_ = true;
  } else {
    engine_.reset();
  }
}

// The close is accepted whatever happens in Unload, so a relay failure cannot keep the window
// open.
void frmMemoryMappedFile::closeEvent(QCloseEvent *event) {
  Unload();
  event->accept();
}

void frmMemoryMappedFile::SetEntryState(bool flag) {
  QWidget *request[] = {Frame1_,      optFileAttr_[0], optFileAttr_[1],   optFileAttr_[2],
                        txtFileSize_, txtMMFileName_,  txtStartPosition_, txtBytesToMap_,
                        Label1_[1],   Label1_[2],      Label1_[3],        Label1_[4]};
  for (QWidget *control : request) {
    control->setEnabled(flag);
  }
  const bool permanent = flag && optFileAttr_[0]->isChecked();
  txtPermanentFileName_->setEnabled(permanent);
  Label1_[6]->setEnabled(permanent);
  cmdOpenMMFile_->setEnabled(flag);
  cmdWriteMMFile_->setEnabled(!flag);
  cmdReadMMFile_->setEnabled(!flag);
  cmdCloseMMFile_->setEnabled(!flag);
}

void frmMemoryMappedFile::optFileAttr_Click(int index) {
  txtPermanentFileName_->setEnabled(index == 0);
  Label1_[6]->setEnabled(index == 0);
}

void frmMemoryMappedFile::cmdOpenMMFile_Click() {
  if (!engine_ || runningHandlers_ > 0) {
    return;
  }
  const HandlerScope running(*this);
  const std::int32_t fileKind = optFileAttr_[0]->isChecked()   ? 0
                                : optFileAttr_[1]->isChecked() ? 1
                                                               : 2;
  std::u16string mappingName = ToEngine(TrimSpaces(txtMMFileName_->text()));
  std::u16string permanentName =
      fileKind == 0 ? ToEngine(TrimSpaces(txtPermanentFileName_->text())) : std::u16string();

  const QString handler = QStringLiteral("cmdOpenMMFile");
  const auto bytesToMap = BoxNumber(txtBytesToMap_, handler);
  if (!bytesToMap) {
    return;
  }
  const auto offset = BoxNumber(txtOffsetMappedBytes_, handler);
  if (!offset) {
    return;
  }
  const auto startRegion = BoxNumber(txtStartPosition_, handler);
  if (!startRegion) {
    return;
  }
  const auto fileSize = BoxNumber(txtFileSize_, handler);
  if (!fileSize) {
    return;
  }
  try {
    engine_->SetMapBytesToMap(*bytesToMap);
    engine_->SetMapOffset(*offset);
    engine_->SetMapStartRegion(*startRegion);
    engine_->SetMapFileSize(*fileSize);
  } catch (const engine::OverflowError &) {
    ShowInfo(
        desktop::ErrorLine(kOverflow, QStringLiteral("frmMemoryMappedFile.") + handler,
                           QStringLiteral("Overflow -- a size is too large for the mapping.")));
    return;
  }

  if (!engine_->OpenMMFile(fileKind, permanentName, mappingName)) {
    ShowErrorLine();
    return;
  }
  ShowInfo("Successfully opened memory-mapped file.");
  // A writer without a link (no relay was registered when it started) links
  // now: a relay registered meanwhile is found without a restart.
  if (engine::RelayObject().IsEmpty()) {
    std::int32_t linkError = 0;
    if (!engine_->OpenSendData(linkError)) {
      desktop::ReportRelayFailure(engine::lcWriter(),
                                  QStringLiteral("could not OPEN the cross-process message server"),
                                  linkError);
    }
    relayError_ = linkError;
  }
  std::u16string sendError;
  const bool sent =
      engine_->SendDataMsgServer(messages::ControlMessage(messages::ControlVerb::Open), sendError);
  FollowRelinking();
  if (!sent) {
    qCWarning(engine::lcWriter, "could not SEND the OPEN message: %s",
              qPrintable(FromEngine(sendError)));
    forms::MessageBox(QStringLiteral("Error, could not SEND the OPEN message to the ") +
                          QStringLiteral(" cross-process message server: ") + FromEngine(sendError),
                      forms::kExclamation,
                      desktop::RelayRemedy(relayError_, desktop::RemedyFor::Writer));
  }
  SetEntryState(false);
}

void frmMemoryMappedFile::cmdWriteMMFile_Click() {
  if (!engine_ || runningHandlers_ > 0) {
    return;
  }
  const HandlerScope running(*this);
  std::u16string text = ToEngine(TrimSpaces(txtToWriteMMFile_->toPlainText()));
  const auto offset = BoxNumber(txtOffsetMappedBytes_, QStringLiteral("cmdWriteMMFile"));
  if (!offset) {
    return;
  }
  engine_->SetMapOffset(*offset);
  const std::uint64_t sendsBefore = engine::LastSendOutcome().sendNumber;
  if (engine_->WriteMMFile(text)) {
    QString info = QStringLiteral("Successfully wrote to memory-mapped file.");
    if (const std::size_t lost = engine_->CharactersNotWrittenAsTyped(); lost > 0) {
      info += u'\n' + NotWrittenAsTypedLine(lost);
    }
    const engine::SendOutcome &announced = engine::LastSendOutcome();
    if (announced.sendNumber != sendsBefore) {
      FollowRelinking();
      if (!announced.delivered) {
        info += u'\n' + NotToldLine(announced);
      }
    }
    ShowInfo(info);
  } else {
    ShowErrorLine();
    SetEntryState(true);
  }
  txtOffsetMappedBytes_->setText(QString::number(*offset));
}

void frmMemoryMappedFile::cmdReadMMFile_Click() {
  if (!engine_ || runningHandlers_ > 0) {
    return;
  }
  const HandlerScope running(*this);
  std::u16string buffer(static_cast<std::size_t>(txtToWriteMMFile_->toPlainText().size()), u' ');
  const auto offset = BoxNumber(txtOffsetMappedBytes_, QStringLiteral("cmdReadMMFile"));
  if (!offset) {
    return;
  }
  engine_->SetMapOffset(*offset);
  if (engine_->ReadMMFile(buffer)) {
    // The padding NULs show as spaces, as the reader shows them; the buffer
    // itself is left as the read returned it.
    QString shown = FromEngine(buffer);
    shown.replace(QChar(u'\0'), QChar(u' '));
    // A long text is cut inside the quotes, and the mark counts the text
    // read, not the words around it.
    const forms::LabelPart part = forms::BoundedLabelPart(shown);
    SetInfoText(QStringLiteral("Read the following text: \"") + part.shown + QStringLiteral("\"") +
                part.cutMark);
  } else {
    ShowErrorLine();
    SetEntryState(true);
  }
  txtOffsetMappedBytes_->setText(QString::number(*offset));
}

void frmMemoryMappedFile::cmdCloseMMFile_Click() {
  if (!engine_ || runningHandlers_ > 0) {
    return;
  }
  const HandlerScope running(*this);
  const std::uint64_t sendsBefore = engine::LastSendOutcome().sendNumber;
  const bool closed = engine_->CloseMMFile();
  if (engine::LastSendOutcome().sendNumber != sendsBefore) {
    FollowRelinking();
  }
  if (closed) {
    ShowInfo("Successfully closed memory-mapped file.");
  } else {
    ShowErrorLine();
  }
  SetEntryState(true);
}

bool frmMemoryMappedFile::IsNumberBox(QObject *object) const {
  return object == txtFileSize_ || object == txtStartPosition_ || object == txtBytesToMap_ ||
         object == txtOffsetMappedBytes_;
}

bool frmMemoryMappedFile::eventFilter(QObject *watched, QEvent *event) {
  if (IsNumberBox(watched)) {
    if (event->type() == QEvent::KeyPress && NumberBoxKeyPress(static_cast<QKeyEvent *>(event))) {
      return true;
    }
    if (event->type() == QEvent::FocusOut) {
      // Focus that leaves with the whole window, or for a context menu, has
      // not left the box.
      const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        NormaliseNumberBox(static_cast<QLineEdit *>(watched));
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool frmMemoryMappedFile::NumberBoxKeyPress(QKeyEvent *event) {
  // Control characters (Backspace, Tab, Enter, and Ctrl with a letter, the
  // editing shortcuts) and digits pass; keys without a character (arrows)
  // are no key press. Delete passes too: X11 gives it the character DEL
  // (127), which is as much an editing key as Backspace.
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) {
    return false;
  }
  for (const QChar c : event->text()) {
    if (c.unicode() < 32 || c.unicode() == 127 || (c >= u'0' && c <= u'9')) {
      continue;
    }
    forms::Beep();
    return true;
  }
  return false;
}

void frmMemoryMappedFile::NormaliseNumberBox(QLineEdit *box) {
  if (const auto value = messages::ParseInfoNumber(ToEngine(box->text()))) {
    box->setText(QString::number(*value));
    return;
  }
  if (box == txtBytesToMap_) {
    box->setText(QStringLiteral("8"));
  } else if (box == txtFileSize_) {
    box->setText(kFileSizeFallback);
  } else {
    box->setText(QStringLiteral("0"));
  }
}

std::optional<std::int32_t> frmMemoryMappedFile::BoxNumber(QLineEdit *box, const QString &handler) {
  const auto value = messages::ParseInfoNumber(ToEngine(box->text()));
  if (!value) {
    ShowInfo(desktop::ErrorLine(kTypeMismatch, QStringLiteral("frmMemoryMappedFile.") + handler,
                                QStringLiteral("Type mismatch -- \"") + box->text() +
                                    QStringLiteral("\" in ") + box->accessibleName() +
                                    QStringLiteral(" is not a whole number.")));
  }
  return value;
}

void frmMemoryMappedFile::FollowRelinking() {
  // A send that had to make a new relay object leaves the link as that made
  // it; the remedy of a later box goes by it.
  const engine::SendOutcome &sent = engine::LastSendOutcome();
  if (sent.linkedAgain) {
    relayError_ = sent.linkError;
  }
}

void frmMemoryMappedFile::ShowInfo(const QString &text) {
  // A text typed or pasted may be as large as the view.
  SetInfoText(forms::BoundedLabelText(text));
}

void frmMemoryMappedFile::SetInfoText(const QString &text) {
  lblInfo_->setText(text);
  forms::RepaintNow(lblInfo_);
}

void frmMemoryMappedFile::ShowErrorLine() {
  ShowInfo(desktop::ErrorLine(engine_->LastMMErrorNumber, FromEngine(engine_->LastMMErrorSource),
                              FromEngine(engine_->LastMMErrorDescription)));
}

} // namespace writer
