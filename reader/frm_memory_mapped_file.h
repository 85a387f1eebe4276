// SPDX-License-Identifier: MIT
// The reader's main window: it shows what the writer announces and what it
// wrote, read-only. Everything in it comes from the writer through the relay;
// the user only watches and closes it.
#pragma once

#include "platform/forms/long_text_box.h"
#include "reader/map_info.h"

#include <QWidget>
#include <array>
#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace forms {
class StatusBar;
}

namespace reader {

class CallbackLink;
class CreateMemoryMappedFile;
class RelayWatch;

/// The window "Read Memory-Mapped File".
class frmMemoryMappedFile : public QWidget {
  Q_OBJECT
public:
  /// A window that registers through the program's one CallbackLink.
  frmMemoryMappedFile();
  /// A window that registers through the given link (which must outlive it).
  explicit frmMemoryMappedFile(CallbackLink &link);
  /// Unloads the window if it is still loaded.
  ~frmMemoryMappedFile() override;

  /// The load step: creates the mapped-file object and registers with the
  /// relay while the splash window is up; a failed registration is reported
  /// with a critical message box and the window then works without messages.
  void Load();

  /// Handles one message from the relay: a control message or an information
  /// message, reported on the status bar. Errors of the final reading step
  /// are passed to the caller. Does nothing once the window is unloaded.
  void SeparateRtnString(const std::u16string &text);

  /// Moves the window down and to the right of its place by steps of the
  /// usual cascading step, one for each reader that stands before it.
  void Cascade(int steps);

  /// Whether the window counts a mapping as open.
  bool MappingOpen() const { return mappingOpen_; }
  /// Whether the load step has run and the unload step has not.
  bool IsLoaded() const { return loaded_; }
  /// The values of the last information message.
  const reader::MapInfo &MapInfo() const { return mapInfo_; }

  // The window's controls, by their names.
  forms::LongTextBox *txtMMFile() const { return txtMMFile_; }
  QLabel *lblNameMMFile() const { return lblNameMMFile_; }
  QLabel *lblFileSize() const { return lblFileSize_; }
  QLabel *lblStartRegion() const { return lblStartRegion_; }
  QLabel *lblBytesToMap() const { return lblBytesToMap_; }
  QLabel *lblBytesToRead() const { return lblBytesToRead_; }
  QLabel *lblOffsetMappedBytes() const { return lblOffsetMappedBytes_; }
  QLabel *lblInfo() const { return lblInfo_; }
  QLabel *lblForm(int index) const { return lblForm_.at(index); }
  QPushButton *cmdClose() const { return cmdClose_; }
  forms::StatusBar *stsbarReadTessel() const { return stsbarReadTessel_; }

protected:
  /// The unload step; it is never cancelled.
  void closeEvent(QCloseEvent *event) override;

private:
  void BuildControls();
  void Unload();
  void ClearDisplay();
  void CloseMapping();
  void OpenAndRead();
  void HandleControlMessage(const std::u16string &text);
  void HandleInfoMessage(const std::u16string &text);
  void ShowInfo(const QString &text);
  void ShowStatus(const QString &text);
  void ShowNotice(const QString &text);
  void FollowRelay();
  void RegisterAgain();
  void cmdClose_Click();
  void TakeSlotBack();
  void RegisterAgainSaying(const QString &registeredText);
  QString ErrorText() const;

  // Marks a call to the relay that the window waits for; see relayCallsRunning_.
  class RelayCallScope {
  public:
    explicit RelayCallScope(frmMemoryMappedFile &form);
    ~RelayCallScope();
    RelayCallScope(const RelayCallScope &) = delete;
    RelayCallScope &operator=(const RelayCallScope &) = delete;

  private:
    frmMemoryMappedFile &form_;
  };

  CallbackLink &link_;
  std::unique_ptr<CreateMemoryMappedFile> mmFile_;
  std::unique_ptr<RelayWatch> relayWatch_;
  reader::MapInfo mapInfo_;
  std::u16string readBuffer_;
  bool mappingOpen_ = false;
  bool loaded_ = false;
  // Calls to the relay that the window waits for in a nested event loop. A
  // click meanwhile does nothing, and an unload meanwhile leaves the
  // mapped-file object to the call that still uses it.
  int relayCallsRunning_ = 0;

  std::array<QLabel *, 8> lblForm_{};
  forms::LongTextBox *txtMMFile_ = nullptr;
  QLabel *lblNameMMFile_ = nullptr;
  QLabel *lblFileSize_ = nullptr;
  QLabel *lblStartRegion_ = nullptr;
  QLabel *lblBytesToMap_ = nullptr;
  QLabel *lblBytesToRead_ = nullptr;
  QLabel *lblOffsetMappedBytes_ = nullptr;
  QPushButton *cmdClose_ = nullptr;
  QLabel *lblInfo_ = nullptr;
  forms::StatusBar *stsbarReadTessel_ = nullptr;
};

} // namespace reader
