// SPDX-License-Identifier: MIT
// Helpers of the tests that drive the writer's window: the started window and
// its controls by name, and a second relay object that reads what the relay
// holds.
#pragma once

#include "platform/automation/object.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <memory>
#include <string>

namespace writer_test {

/// The writer's main window as start-up leaves it, shown and exposed.
class StartedWriter {
public:
  StartedWriter();
  ~StartedWriter();

  QWidget *window() const { return window_.get(); }
  template <typename T> T *find(const char *name) const {
    T *control = window_->findChild<T *>(QString::fromLatin1(name));
    if (!control)
      throw std::runtime_error(std::string("no control ") + name);
    return control;
  }
  QLineEdit *box(const char *name) const { return find<QLineEdit>(name); }
  QPushButton *button(const char *name) const { return find<QPushButton>(name); }
  QRadioButton *option(int index) const;
  QLabel *label(const char *name) const { return find<QLabel>(name); }
  QString info() const { return label("lblInfo")->text(); }
  QPlainTextEdit *textToWrite() const { return find<QPlainTextEdit>("txtToWriteMMFile"); }

  /// Whether the window is in the mapped state (Write, Read, Close available).
  bool mapped() const;
  /// Closes the window, which runs its unload.
  void close();
  /// Closes a mapping that a test left open behind the entry state.
  void closeMappingBehindTheWindow();

private:
  std::unique_ptr<QWidget> window_;
};

/// A second object of the relay's class: every object sees the relay's one
/// message slot.
class RelayWatcher {
public:
  RelayWatcher();
  /// The message the relay holds now.
  std::u16string message();

private:
  automation::Object relay_;
};

/// A message as readable text for failure output: NUL as \0, DEL as \x7F.
std::string Readable(const std::u16string &message);

} // namespace writer_test
