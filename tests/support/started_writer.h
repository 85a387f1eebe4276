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

  QWidget *Window() const { return window_.get(); }
  template <typename T> T *Find(const char *name) const {
    T *control = window_->findChild<T *>(QString::fromLatin1(name));
    if (!control) {
      {
        {
          {
            {
              {
                {
                  {
                    {
                      { throw std::runtime_error(std::string("no control ") + name); }
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
    return control;
  }
  QLineEdit *Box(const char *name) const { return Find<QLineEdit>(name); }
  QPushButton *Button(const char *name) const { return Find<QPushButton>(name); }
  QRadioButton *Option(int index) const;
  QLabel *Label(const char *name) const { return Find<QLabel>(name); }
  QString Info() const { return Label("lblInfo")->text(); }
  QPlainTextEdit *TextToWrite() const { return Find<QPlainTextEdit>("txtToWriteMMFile"); }

  /// Whether the window is in the mapped state (Write, Read, Close available).
  bool Mapped() const;
  /// Closes the window, which runs its unload.
  void Close();
  /// Closes a mapping that a test left open behind the entry state.
  void CloseMappingBehindTheWindow();

private:
  std::unique_ptr<QWidget> window_;
};

/// A second object of the relay's class: every object sees the relay's one
/// message slot.
class RelayWatcher {
public:
  RelayWatcher();
  /// The message the relay holds now.
  std::u16string Message();

private:
  automation::Object relay_;
};

/// A message as readable text for failure output: NUL as \0, DEL as \x7F.
std::string Readable(const std::u16string &message);

} // namespace writer_test
