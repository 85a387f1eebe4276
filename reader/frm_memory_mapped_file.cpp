// SPDX-License-Identifier: MIT
#include "reader/frm_memory_mapped_file.h"

#include "desktop/error_line.h"
#include "desktop/relay_remedy.h"
#include "desktop/splash_window.h"
#include "engine/overflow_error.h"
#include "messages/messages.h"
#include "platform/automation/error.h"
#include "platform/automation/logging.h"
#include "platform/call_gate/call_gate.h"
#include "platform/forms/accessible_frame.h"
#include "platform/forms/appearance.h"
#include "platform/forms/events.h"
#include "platform/forms/fixed_form.h"
#include "platform/forms/keyboard.h"
#include "platform/forms/long_text_box.h"
#include "platform/forms/message_box.h"
#include "platform/forms/readable_colour.h"
#include "platform/forms/status_bar.h"
#include "platform/forms/twips.h"
#include "reader/callback_link.h"
#include "reader/create_memory_mapped_file.h"
#include "reader/display_text.h"
#include "reader/logging.h"
#include "reader/relay_watch.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace reader {
namespace {

const QString kCaption = QStringLiteral("Read Memory-Mapped File");
const QRect kOuterTwips(60, 1470, 4755, 5580);
// What the controls need: the text box's right edge, and the info label's
// bottom edge above the status bar.
const QSize kMinClientTwips(4665, 4815 + 510);
constexpr int kStatusBarHeightTwips = 510;
// Characters of a read buffer that the window keeps for the next message
// whatever its size.
constexpr std::size_t kKeptReadBuffer = 1 << 20;

const QString kMessageReceived = QStringLiteral("Message received: ");
// Says why no message will arrive, instead of an empty panel.
const QString kNoRelayLink = QStringLiteral("No link to the cross-process message server.");
const QString kRegistrationFailed = QStringLiteral("Critical error, could not OPEN the "
                                                   "cross-process message server.");
// Our own texts for the second panel, for what no message can say: that no
// messages come any more.
const QString kRelayGone = QStringLiteral("Message server gone: no messages until it is back.");
const QString kRelayBack = QStringLiteral("Message server back: registered again.");
const QString kRelayBackNotRegistered =
    QStringLiteral("Message server back, but could not register again: no messages.");
// Our own text after "Message received: " for an announced name that no
// mapping can have.
const QString kNameTooLong = QStringLiteral("Error, the mapping name is longer than %1 characters.")
                                 .arg(kernel32::MAX_PATH - 1);
const QString kSlotTakenBack =
    QStringLiteral("The reader that took over let go: registered again.");
const QString kRegistrationReplaced =
    QStringLiteral("Another reader took over the message server: no messages here.");

// Puts a caption into a label that sizes itself to its text, keeping either
// its left or its right edge where it was placed.
enum class Anchor { Left, Right };
void SetCaption(QLabel *label, const QString &text, Anchor anchor = Anchor::Left) {
  const int right = label->geometry().right();
  label->setText(text);
  label->resize(label->sizeHint().width(), label->height());
  if (anchor == Anchor::Right) {
    label->move(right - label->width() + 1, label->y());
  }
}

QLabel *MakeLabel(QWidget *parent, const QString &name, const QRect &twips, const QColor &colour) {
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(forms::TwipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
  forms::KeepTextColour(label, colour);
  return label;
}

} // namespace

frmMemoryMappedFile::frmMemoryMappedFile() : frmMemoryMappedFile(ProgramCallbackLink()) {}

frmMemoryMappedFile::frmMemoryMappedFile(CallbackLink &link) : QWidget(nullptr), link_(link) {
  // Screen readers name the window by its caption.
  forms::ExposeAsFrame(this);
  setObjectName("frmMemoryMappedFile");
  setWindowTitle(kCaption);
  setAccessibleName(kCaption);
  setWindowIcon(QIcon(":/icons/tessel_reader.png"));
  setFont(forms::WindowFont());
  BuildControls();
  forms::FixedForm::Apply(this, kOuterTwips,
                          forms::TwipsSize(kMinClientTwips.width(), kMinClientTwips.height()));
}

void frmMemoryMappedFile::Cascade(int steps) {
  // A quarter of an inch each way a step: about a title bar's height, so the
  // caption of the window beneath stays visible.
  constexpr int kCascadeTwips = 360;
  move(pos() +
       steps * QPoint(forms::TwipsToPixelsX(kCascadeTwips), forms::TwipsToPixelsY(kCascadeTwips)));
}

frmMemoryMappedFile::~frmMemoryMappedFile() {
  if (loaded_) {
    Unload();
  }
}

void frmMemoryMappedFile::BuildControls() {
  struct Caption {
    int index;
    const char *text;
    QRect twips;
    Anchor anchor;
  };
  const Caption captions[] = {
      {7, "Data From Other Process (Read-Only):", {150, 120, 2715, 195}, Anchor::Left},
      {0, "Name MM File:", {1090, 1440, 1065, 195}, Anchor::Right},
      {6, "File Size:", {1530, 1710, 630, 195}, Anchor::Right},
      {1, "Start Region (64k):", {830, 1980, 1335, 195}, Anchor::Right},
      {2, "Bytes to map (K):", {960, 2250, 1200, 195}, Anchor::Right},
      {4, "Bytes to Read:", {1110, 2520, 1050, 195}, Anchor::Right},
      {3, "Offset into mapped bytes:", {360, 2790, 1800, 195}, Anchor::Right},
      {5, "Info:", {60, 3780, 315, 195}, Anchor::Right},
  };
  for (const Caption &caption : captions) {
    QLabel *label = MakeLabel(this, QStringLiteral("lblForm(%1)").arg(caption.index), caption.twips,
                              forms::kDarkBlue);
    SetCaption(label, QString::fromLatin1(caption.text), caption.anchor);
    lblForm_[caption.index] = label;
  }

  // A text of any size, up to the largest view, is shown without laying out
  // more of it than the box shows.
  txtMMFile_ = new forms::LongTextBox(this);
  txtMMFile_->setObjectName("txtMMFile");
  // Screen readers name each control as a person reads the window: by its
  // caption. A label's name is the text it shows; a value label's description
  // says which value it is.
  txtMMFile_->setAccessibleName(QStringLiteral("Data From Other Process (Read-Only)"));
  txtMMFile_->setReadOnly(true);
  txtMMFile_->setGeometry(forms::TwipsRect(150, 360, 4455, 915));

  const QColor black(Qt::black);
  lblNameMMFile_ = MakeLabel(this, "lblNameMMFile", {2250, 1440, 1080, 195}, black);
  lblFileSize_ = MakeLabel(this, "lblFileSize", {2250, 1710, 690, 195}, black);
  lblStartRegion_ = MakeLabel(this, "lblStartRegion", {2250, 1980, 990, 195}, black);
  lblBytesToMap_ = MakeLabel(this, "lblBytesToMap", {2250, 2250, 1050, 195}, black);
  lblBytesToRead_ = MakeLabel(this, "lblBytesToRead", {2250, 2520, 1125, 195}, black);
  lblOffsetMappedBytes_ = MakeLabel(this, "lblOffsetMappedBytes", {2250, 2790, 1545, 195}, black);
  lblNameMMFile_->setAccessibleDescription(QStringLiteral("Name MM File"));
  lblFileSize_->setAccessibleDescription(QStringLiteral("File Size"));
  lblStartRegion_->setAccessibleDescription(QStringLiteral("Start Region (64k)"));
  lblBytesToMap_->setAccessibleDescription(QStringLiteral("Bytes to map (K)"));
  lblBytesToRead_->setAccessibleDescription(QStringLiteral("Bytes to Read"));
  lblOffsetMappedBytes_->setAccessibleDescription(QStringLiteral("Offset into mapped bytes"));

  cmdClose_ = new QPushButton(QStringLiteral("&Close"), this);
  cmdClose_->setObjectName("cmdClose");
  cmdClose_->setAccessibleName(QStringLiteral("Close"));
  cmdClose_->setGeometry(forms::TwipsRect(1740, 3180, 855, 405));
  connect(cmdClose_, &QPushButton::clicked, this, &frmMemoryMappedFile::cmdClose_Click);
  forms::PressOnReturn(cmdClose_);
  // The window's cancel button: Esc presses it.
  auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, cmdClose_, &QPushButton::click);

  lblInfo_ = MakeLabel(this, "lblInfo", {420, 3780, 4125, 1035}, black);
  lblInfo_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  lblInfo_->setLineWidth(1);
  lblInfo_->setWordWrap(true);
  lblInfo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblInfo_->setAccessibleDescription(QStringLiteral("Info"));

  // Each value is labelled by its caption, so a screen reader reads the two
  // together (a label's buddy is what it labels).
  const std::pair<int, QWidget *> labelled[] = {
      {7, txtMMFile_},     {0, lblNameMMFile_},  {6, lblFileSize_},          {1, lblStartRegion_},
      {2, lblBytesToMap_}, {4, lblBytesToRead_}, {3, lblOffsetMappedBytes_}, {5, lblInfo_}};
  for (const auto &[caption, value] : labelled) {
    lblForm_[caption]->setBuddy(value);
  }

  stsbarReadTessel_ = new forms::StatusBar(this);
  stsbarReadTessel_->setObjectName("stsbarReadTessel");
  stsbarReadTessel_->setAccessibleName(QStringLiteral("Status"));
  stsbarReadTessel_->AddPanel({QStringLiteral("Server Info:"), 930, forms::PanelBevel::Raised,
                               forms::PanelSizing::Fixed, QString()});
  stsbarReadTessel_->AddPanel(
      {QString(), 0, forms::PanelBevel::Inset, forms::PanelSizing::Stretch, "Panel2"});
  stsbarReadTessel_->DockAtBottom(kStatusBarHeightTwips);
}

void frmMemoryMappedFile::Load() {
  mmFile_ = std::make_unique<CreateMemoryMappedFile>(link_);
  link_.receiver = [this](const std::u16string &text) { SeparateRtnString(text); };
  loaded_ = true;

  desktop::frmSplash splash(desktop::frmSplash::kReaderHeightTwips);
  splash.show();
  forms::YieldOnce();

  bool registered = false;
  std::int32_t failure = 0;
  try {
    bool status = true;
    registered = mmFile_->SetCallbackStatus(status);
    failure = link_.registrationError;
  } catch (const automation::Error &error) {
    // An error raised by the relay's own registration call means the reader
    // is not registered, as surely as a refusal does.
    automation::WarnCaughtFailure(lcReader(), "the relay refused the registration");
    failure = error.Number();
  } catch (...) {
    automation::WarnCaughtFailure(lcReader(), "the relay refused the registration");
  }
  if (!registered) {
    if (failure != 0) {
      desktop::ReportRelayFailure(
          lcReader(), QStringLiteral("could not OPEN the cross-process message server"), failure);
    } else {
      qCWarning(lcReader, "the cross-process message server refused the registration");
    }
    ShowNotice(kNoRelayLink);
    automation::RefuseIncomingCalls modal;
    forms::MessageBox(kRegistrationFailed, forms::kOkOnly | forms::kCritical,
                      desktop::RelayRemedy(failure, desktop::RemedyFor::Reader));
  } else if (loaded_) {
    FollowRelay();
  }

  splash.Unload();
  if (loaded_) {
    ClearDisplay();
  }
}

void frmMemoryMappedFile::closeEvent(QCloseEvent *event) {
  if (loaded_) {
    Unload();
  }
  event->accept();
}

void frmMemoryMappedFile::FollowRelay() {
  if (!relayWatch_) {
    relayWatch_ = std::make_unique<RelayWatch>(link_);
    connect(relayWatch_.get(), &RelayWatch::RelayGone, this, [this] { ShowNotice(kRelayGone); });
    connect(relayWatch_.get(), &RelayWatch::RegistrationReplaced, this,
            [this] { ShowNotice(kRegistrationReplaced); });
    // Queued: the registration waits for calls, which must not run inside the
    // bus library's own report of the new owner.
    connect(relayWatch_.get(), &RelayWatch::RelayBack, this, &frmMemoryMappedFile::RegisterAgain,
            Qt::QueuedConnection);
    // The slot that another registration took is free again: this reader
    // takes it back rather than stay mute for as long as it runs.
    connect(relayWatch_.get(), &RelayWatch::SlotFree, this, &frmMemoryMappedFile::TakeSlotBack,
            Qt::QueuedConnection);
  }
  relayWatch_->Follow();
}

void frmMemoryMappedFile::RegisterAgain() {
  RegisterAgainSaying(kRelayBack);
}

void frmMemoryMappedFile::TakeSlotBack() {
  RegisterAgainSaying(kSlotTakenBack);
}

void frmMemoryMappedFile::RegisterAgainSaying(const QString &registeredText) {
  if (!loaded_ || !relayWatch_) {
    return;
  }
  // A reader whose callback another one took leaves the new relay to that one,
  // and says so again: the relay's return does not make it the one told.
  if (relayWatch_->Replaced()) {
    ShowNotice(kRegistrationReplaced);
    return;
  }
  const RelayCallScope waiting(*this);
  bool registered = false;
  try {
    bool status = true;
    registered = mmFile_->SetCallbackStatus(status);
  } catch (...) {
    automation::WarnCaughtFailure(lcReader(), "registering again with the relay");
  }
  if (!loaded_) {
    return;
  }
  if (registered) {
    ShowNotice(registeredText);
    FollowRelay();
  } else {
    ShowNotice(kRelayBackNotRegistered);
  }
}

void frmMemoryMappedFile::Unload() {
  loaded_ = false;
  relayWatch_.reset();
  try {
    bool status = false;
    mmFile_->SetCallbackStatus(status);
  } catch (...) {
    // The unload is never cancelled; a failed unregistration changes nothing.
    automation::WarnCaughtFailure(lcReader(), "unregistering at unload failed");
  }
  link_.receiver = nullptr;
  // A registration that waits for the relay still uses the object: it goes
  // when that call returns.
  if (relayCallsRunning_ == 0) {
    mmFile_.reset();
  }
}

void frmMemoryMappedFile::cmdClose_Click() {
  // While the window waits for the relay, Close does nothing, as if disabled.
  if (relayCallsRunning_ > 0) {
    return;
  }
  close();
}

frmMemoryMappedFile::RelayCallScope::RelayCallScope(frmMemoryMappedFile &form) : form_(form) {
  ++form_.relayCallsRunning_;
}

frmMemoryMappedFile::RelayCallScope::~RelayCallScope() {
  if (--form_.relayCallsRunning_ == 0 && !form_.loaded_) {
    form_.mmFile_.reset();
  }
}

void frmMemoryMappedFile::ShowInfo(const QString &text) {
  lblInfo_->setText(text);
}

void frmMemoryMappedFile::ShowStatus(const QString &text) {
  ShowNotice(kMessageReceived + text);
}

void frmMemoryMappedFile::ShowNotice(const QString &text) {
  if (QLabel *panel = stsbarReadTessel_->PanelByKey("Panel2")) {
    panel->setText(text);
    panel->setAccessibleName(text);
  }
}

QString frmMemoryMappedFile::ErrorText() const {
  return desktop::ErrorLine(mmFile_->LastMMErrorNumber,
                            QString::fromStdU16String(mmFile_->LastMMErrorSource),
                            QString::fromStdU16String(mmFile_->LastMMErrorDescription));
}

void frmMemoryMappedFile::SeparateRtnString(const std::u16string &text) {
  if (!loaded_) {
    return;
  }
  if (messages::IsControlMessage(text)) {
    HandleControlMessage(text);
  } else {
    HandleInfoMessage(text);
  }
}

void frmMemoryMappedFile::HandleControlMessage(const std::u16string &text) {
  const std::optional<messages::ControlVerb> verb = messages::MatchControlVerb(text);
  if (!verb) {
    ShowStatus(QStringLiteral("Error, could not read: ") +
               QString::fromStdU16String(std::u16string(messages::ControlMessageText(text))));
    return;
  }
  switch (*verb) {
  case messages::ControlVerb::Start:
    ShowStatus(QStringLiteral("Server opening."));
    mappingOpen_ = false;
    break;
  case messages::ControlVerb::Open:
    ShowStatus(QStringLiteral("Memory Mapped file opened."));
    ShowInfo(QStringLiteral("Successfully opened the memory-mapped file."));
    break;
  case messages::ControlVerb::End:
    ShowStatus(QStringLiteral("Server closing."));
    close();
    break;
  case messages::ControlVerb::Close:
    ShowStatus(QStringLiteral("Memory-mapped file closing."));
    ClearDisplay();
    CloseMapping();
    ShowInfo(QStringLiteral("Successfully closed the memory-mapped file."));
    break;
  }
}

void frmMemoryMappedFile::HandleInfoMessage(const std::u16string &text) {
  // A name longer than any mapping's can only come from a peer that is not
  // the writer: it is refused before anything of it is shown or opened.
  const messages::InfoMessageParts parts = messages::SplitInfoMessage(text);
  const std::optional<std::u16string> &name = parts.fields[0];
  if (name && name->size() > kernel32::MAX_PATH - 1) {
    ShowStatus(kNameTooLong);
    return;
  }
  ShowStatus(QStringLiteral("See info in labels above..."));
  TakeInfoMessage(parts, mapInfo_);
  SetCaption(lblNameMMFile_, QString::fromStdU16String(mapInfo_.NameMMFile));
  SetCaption(lblFileSize_, QString::number(mapInfo_.FileSize));
  SetCaption(lblStartRegion_, QString::number(mapInfo_.StartRegion));
  SetCaption(lblBytesToMap_, QString::number(mapInfo_.BytesToMap));
  SetCaption(lblBytesToRead_, QString::number(mapInfo_.BytesToRead));
  SetCaption(lblOffsetMappedBytes_, QString::number(mapInfo_.OffsetMappedBytes));
  txtMMFile_->clear();
  OpenAndRead();
}

void frmMemoryMappedFile::ClearDisplay() {
  for (QLabel *label : {lblNameMMFile_, lblFileSize_, lblStartRegion_, lblBytesToMap_,
                        lblBytesToRead_, lblOffsetMappedBytes_}) {
    SetCaption(label, QString());
  }
  txtMMFile_->clear();
}

void frmMemoryMappedFile::CloseMapping() {
  if (!mappingOpen_) {
    return;
  }
  const bool closed = mmFile_->CloseAlreadyOpenFile();
  ShowInfo(closed ? QStringLiteral("Successfully closed memory-mapped file.") : ErrorText());
  forms::RepaintNow(lblInfo_);
  mappingOpen_ = false;
}

void frmMemoryMappedFile::OpenAndRead() {
  // A value that does not fit the class's units leaves that setting as it was.
  try {
    mmFile_->SetMapBytesToMap(mapInfo_.BytesToMap);
  } catch (const engine::OverflowError &) {
  }
  try {
    mmFile_->SetMapStartRegion(mapInfo_.StartRegion);
  } catch (const engine::OverflowError &) {
  }
  mmFile_->SetMapOffset(mapInfo_.OffsetMappedBytes);

  // One mapping at a time: the one that an earlier message opened is closed
  // first, so it does not stay open until the process ends.
  CloseMapping();

  std::u16string name = mapInfo_.NameMMFile;
  const bool opened = mmFile_->OpenAlreadyMappedFile(name);
  ShowInfo(opened ? QStringLiteral("Successfully opened memory-mapped file.") : ErrorText());
  forms::RepaintNow(lblInfo_);
  mappingOpen_ = opened;
  // After a failed open no view of this mapping exists to read from; the
  // open's error stays on the info label.
  if (!opened) {
    return;
  }

  mmFile_->SetMapOffset(mapInfo_.OffsetMappedBytes);
  if (mapInfo_.BytesToRead < 0) {
    throw std::invalid_argument("Invalid procedure call or argument");
  }
  // The buffer is never larger than what the view holds at the offset, plus
  // one byte so that a read that would cross the end of the view is refused
  // by the class rather than allocated for.
  const std::int64_t fits = mmFile_->BytesReadableAtOffset() + 1;
  const auto length = static_cast<std::size_t>(std::min<std::int64_t>(mapInfo_.BytesToRead, fits));
  // One buffer for every message, so that a big text finds its memory ready
  // instead of fresh pages; a much smaller text gives a big buffer back. With
  // room for the two quotes that the box shows around the text.
  std::u16string &buffer = readBuffer_;
  if (buffer.capacity() > kKeptReadBuffer && buffer.capacity() > 4 * (length + 2)) {
    std::u16string().swap(buffer);
  }
  buffer.reserve(length + 2);
  // The read replaces every character, so the last text may stay in the
  // buffer: only characters beyond it are written.
  buffer.resize(length, u' ');
  QString info;
  if (mmFile_->ReadAlreadyOpenedMMFile(buffer)) {
    buffer.resize(
        std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(mapInfo_.BytesToRead)));
    MakeDisplayText(buffer);
    txtMMFile_->setPlainText(QString::fromRawData(reinterpret_cast<const QChar *>(buffer.data()),
                                                  static_cast<qsizetype>(buffer.size())));
    forms::RepaintNow(txtMMFile_);
    info = QStringLiteral("Successfully read memory-mapped file");
  } else {
    info = ErrorText();
  }
  ShowInfo(info);
  forms::RepaintNow(lblInfo_);
}

} // namespace reader
