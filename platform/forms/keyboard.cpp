// SPDX-License-Identifier: MIT
#include "platform/forms/keyboard.h"

#include <QKeyEvent>
#include <vector>

namespace forms {
namespace {

class ReturnPresses : public QObject {
public:
  explicit ReturnPresses(QAbstractButton *button) : QObject(button), button_(button) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched != button_ || event->type() != QEvent::KeyPress) {
      return false;
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
      return false;
    }
    if (!key->isAutoRepeat() && button_->isEnabled()) {
      button_->click();
    }
    return true;
  }

private:
  QAbstractButton *button_;
};

} // namespace

void PressOnReturn(QAbstractButton *button) {
  button->installEventFilter(new ReturnPresses(button));
}

void TabToSelectedOption(std::span<QAbstractButton *const> options) {
  // Every option follows every change: a selection put back while another
  // change is on its way must leave the policies as the group stands.
  const std::vector<QAbstractButton *> group(options.begin(), options.end());
  auto follow = [group] {
    for (QAbstractButton *option : group) {
      option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    }
  };
  for (QAbstractButton *option : group) {
    QObject::connect(option, &QAbstractButton::toggled, option, follow);
  }
  follow();
}

} // namespace forms
