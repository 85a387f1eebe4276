// SPDX-License-Identifier: MIT
#include "platform/forms/message_box.h"

#include "platform/call_gate/call_gate.h"
#include "platform/forms/app_title.h"
#include "platform/forms/test_seam.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace forms {
namespace {

// The low four bits of a style choose the buttons and the next three the icon; other bits are
// ignored by both lookups.
constexpr int kButtonMask = 0x0F;
constexpr int kIconMask = 0x70;

QMessageBox::Icon IconFor(int style) {
  switch (style & kIconMask) {
  case kCritical:
    return QMessageBox::Critical;
  case kQuestion:
    return QMessageBox::Question;
  case kExclamation:
    return QMessageBox::Warning;
  case kInformation:
    return QMessageBox::Information;
  default:
    return QMessageBox::NoIcon;
  }
}

// The reverse of IconFor, applied to the icon the box really has, so that a test sees the outcome
// and not just the requested style.
int IconStyle(QMessageBox::Icon icon) {
  switch (icon) {
  case QMessageBox::Critical:
    return kCritical;
  case QMessageBox::Question:
    return kQuestion;
  case QMessageBox::Warning:
    return kExclamation;
  case QMessageBox::Information:
    return kInformation;
  default:
    return 0;
  }
}

struct ButtonSet {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton;
};

ButtonSet ButtonsFor(int style) {
  switch (style & kButtonMask) {
  case kOkCancel:
    return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok};
  case kAbortRetryIgnore:
    return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort};
  case kYesNoCancel:
    return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes};
  case kYesNo:
    return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes};
  case kRetryCancel:
    return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry};
  // A button value not listed above gets a lone OK, so the box can always be answered.
  default:
    return {QMessageBox::Ok, QMessageBox::Ok};
  }
}

struct ResultPair {
  QMessageBox::StandardButton button;
  int result;
};
// Read in both directions, by ResultFor and ButtonFor. A button that ButtonsFor offers needs a row
// here, or pressing it would return 0.
constexpr ResultPair kResults[] = {
    {QMessageBox::Ok, kOk},       {QMessageBox::Cancel, kCancel}, {QMessageBox::Abort, kAbort},
    {QMessageBox::Retry, kRetry}, {QMessageBox::Ignore, kIgnore}, {QMessageBox::Yes, kYes},
    {QMessageBox::No, kNo},
};

int ResultFor(QMessageBox::StandardButton button) {
  for (const ResultPair &pair : kResults) {
    if (pair.button == button) {
      return pair.result;
    }
  }
  return 0;
}

QMessageBox::StandardButton ButtonFor(int result) {
  for (const ResultPair &pair : kResults) {
    if (pair.result == result) {
      return pair.button;
    }
  }
  return QMessageBox::NoButton;
}

// Records the box for the seam and presses the button the test asks for, the
// way a person would: through the box's own button.
void AnswerForSeam(QMessageBox &box, TestSeam &seam, int style,
                   QMessageBox::StandardButton defaultButton) {
  ShownMessageBox shown;
  shown.prompt = box.text();
  shown.remedy = box.informativeText();
  shown.style = style;
  shown.caption = box.windowTitle();
  shown.icon = IconStyle(box.icon());
  for (QAbstractButton *button : box.buttons()) {
    shown.buttons << button->text();
  }
  shown.visible = box.isVisible();
  shown.applicationModal = box.isModal() && box.windowModality() == Qt::ApplicationModal;
  shown.incomingCallsRefused = automation::IncomingCallsRefused();
  seam.messageBoxes.push_back(shown);

  // Runs inside exec(), so the answer function is called while the box is open, after its record
  // has been stored.
  const int wanted = seam.answer ? seam.answer(shown) : 0;
  QAbstractButton *press = box.button(ButtonFor(wanted));
  // button() gives null for a button the box does not have. If a test asks for kYes on a kOkCancel
  // box, OK is pressed instead, so exec() still ends.
  if (!press) {
    press = box.button(defaultButton);
  }
  press->click();
}

} // namespace

int MessageBox(const QString &prompt, int style, const QString &remedy) {
  const ButtonSet set = ButtonsFor(style);
  QMessageBox box(IconFor(style), AppTitle(), prompt, set.buttons, QApplication::activeWindow());
  box.setObjectName("MessageBox");
  box.setAccessibleName(AppTitle());
  if (!remedy.isEmpty()) {
    box.setInformativeText(remedy);
    box.setAccessibleDescription(prompt + QStringLiteral("\n\n") + remedy);
  } else {
    box.setAccessibleDescription(prompt);
  }
  box.setDefaultButton(set.defaultButton);
  box.setWindowModality(Qt::ApplicationModal);

  if (TestSeam::Installed()) {
    QPointer<QMessageBox> guard(&box);
    // Queued before exec(), which blocks: the timer fires once the box's event loop runs. The seam
    // is looked up again then, as it may have been removed in between.
    QTimer::singleShot(0, &box, [guard, style, set] {
      if (guard && TestSeam::Installed()) {
        AnswerForSeam(*guard, *TestSeam::Installed(), style, set.defaultButton);
      }
    });
  }

  {
    // Lives only as long as exec(), so it is gone before the result is worked out. AnswerForSeam
    // runs within this scope and records the state that it sets.
    const automation::RefuseIncomingCalls modal;
    box.exec();
  }
  QAbstractButton *clicked = box.clickedButton();
  // With no clicked button the default one's result is returned, for example kYes for a kYesNo
  // box. A press made for a test takes the same path as a person's.
  return clicked ? ResultFor(box.standardButton(clicked)) : ResultFor(set.defaultButton);
}

} // namespace forms
