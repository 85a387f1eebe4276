// SPDX-License-Identifier: MIT
// The writer's main window, frmMemoryMappedFile: the user fills in a mapping
// request, opens the mapping, writes the big text box into the view at an
// offset, reads it back and closes the mapping. Every outcome goes to the info
// label; the link to the relay is made at load and released at unload.
#pragma once

#include "engine/create_memory_mapped_file.h"

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace forms {
class LongTextBox;
}

namespace writer {

/// The sample text put into the text box at load: one sentence twice, joined
/// by two spaces (192 characters).
extern const QString kSampleText;

/// What the file size box falls back to when its text is not a number as it
/// loses focus: the window's starting size, which opens with the other
/// starting values.
inline const QString kFileSizeFallback = QStringLiteral("128");

/// The writer's main window. Constructing it is its load (see the file
/// comment); closing it, or destroying it unclosed, is its unload.
class frmMemoryMappedFile : public QWidget {
  Q_OBJECT
public:
  frmMemoryMappedFile();
  ~frmMemoryMappedFile() override;

  /// The window's engine; null once the window has unloaded.
  engine::CreateMemoryMappedFile *Engine() const { return engine_.get(); }

protected:
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildControls();
  void BuildRequest();
  void BuildFileAttribute();
  void BuildTextAndButtons();
  void BuildInfo();
  void FinishLayout();
  void Load();
  void Unload();

  void SetEntryState(bool flag);
  void optFileAttr_Click(int index);
  void cmdOpenMMFile_Click();
  void cmdWriteMMFile_Click();
  void cmdReadMMFile_Click();
  void cmdCloseMMFile_Click();

  bool IsNumberBox(QObject *object) const;
  bool NumberBoxKeyPress(QKeyEvent *event);
  void NormaliseNumberBox(QLineEdit *box);
  std::optional<std::int32_t> BoxNumber(QLineEdit *box, const QString &handler);

  void FollowRelinking();
  void ShowInfo(const QString &text);
  void SetInfoText(const QString &text);
  void ShowErrorLine();

  friend class HandlerScope;

  std::unique_ptr<engine::CreateMemoryMappedFile> engine_;
  // The number of the load's failed link to the relay, 0 when it was made.
  std::int32_t relayError_ = 0;
  bool unloaded_ = false;
  // Handlers that are running: a call to the relay waits in an event loop, so
  // the window can be closed while a handler is still inside the engine. The
  // engine is then released when the last of them returns. A click that comes
  // while one runs does nothing, as on a disabled control: run nested, a
  // second Close would release what the first is still closing, and a second
  // Open would open again before the first has left the entry state.
  int runningHandlers_ = 0;
  // The file kind selected, put back when the group is clicked while a
  // handler runs.
  int selectedFileAttr_ = 1;
  bool releasePending_ = false;

  std::array<QLabel *, 7> Label1_{};
  QLineEdit *txtFileSize_ = nullptr;
  QLineEdit *txtMMFileName_ = nullptr;
  QLineEdit *txtPermanentFileName_ = nullptr;
  QLineEdit *txtStartPosition_ = nullptr;
  QLineEdit *txtBytesToMap_ = nullptr;
  QLineEdit *txtOffsetMappedBytes_ = nullptr;
  QGroupBox *Frame1_ = nullptr;
  std::array<QRadioButton *, 3> optFileAttr_{};
  forms::LongTextBox *txtToWriteMMFile_ = nullptr;
  QPushButton *cmdOpenMMFile_ = nullptr;
  QPushButton *cmdWriteMMFile_ = nullptr;
  QPushButton *cmdReadMMFile_ = nullptr;
  QPushButton *cmdCloseMMFile_ = nullptr;
  QLabel *Label2_ = nullptr;
  QLabel *lblInfo_ = nullptr;
};

} // namespace writer
