// SPDX-License-Identifier: MIT
#include "platform/forms/fixed_form.h"

#include "platform/forms/twips.h"

#include <QEvent>
#include <QWidget>

namespace forms {

FixedForm *FixedForm::Apply(QWidget *form, const QRect &outerTwips, const QSize &minClient) {
  return new FixedForm(form, outerTwips, minClient);
}

FixedForm::FixedForm(QWidget *form, const QRect &outerTwips, const QSize &minClient)
    : QObject(form), form_(form), outer_(TwipsSize(outerTwips.width(), outerTwips.height())),
      minClient_(minClient) {
  form_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                        Qt::WindowCloseButtonHint);
  form_->move(TwipsToPixelsX(outerTwips.left()), TwipsToPixelsY(outerTwips.top()));
  Fit();
  form_->installEventFilter(this);
}

bool FixedForm::eventFilter(QObject *watched, QEvent *event) {
  // The frame's extent is known only once the window manager has framed the
  // window, which it reports with a move or a show.
  if (watched == form_ && (event->type() == QEvent::Show || event->type() == QEvent::Move)) {
    Fit();
  }
  return QObject::eventFilter(watched, event);
}

void FixedForm::Fit() {
  const QSize frame = form_->frameGeometry().size() - form_->geometry().size();
  const QSize client = (outer_ - frame).expandedTo(minClient_);
  if (client != client_) {
    client_ = client;
    form_->setFixedSize(client_);
  }
}

} // namespace forms
