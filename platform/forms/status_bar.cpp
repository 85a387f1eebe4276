// SPDX-License-Identifier: MIT
#include "platform/forms/status_bar.h"

#include "platform/forms/twips.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace forms {
namespace {

// A panel whose text may be longer than the panel: it is drawn cut with an
// ellipsis, and the whole text is its tooltip and accessible description, so
// nothing said there is lost. The windows set the text as on any label.
class EllipsisPanel : public QLabel {
public:
  using QLabel::QLabel;

protected:
  // Setting a label's text calls nothing overridden here but leads to a repaint, so painting is
  // also where the description catches up with new text. Uncut text is left to QLabel; cut text is
  // drawn by hand.
  void paintEvent(QPaintEvent *event) override {
    const QString shown = Shown();
    Describe(shown != text());
    if (shown == text()) {
      QLabel::paintEvent(event);
      return;
    }
    QPainter painter(this);
    // QLabel::paintEvent, bypassed for cut text, would have drawn the frame.
    drawFrame(&painter);
    style()->drawItemText(&painter, TextRect(),
                          static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), shown, foregroundRole());
  }

  void resizeEvent(QResizeEvent *event) override {
    QLabel::resizeEvent(event);
    Describe(Shown() != text());
  }

  bool event(QEvent *event) override {
    if (event->type() == QEvent::ToolTip && Shown() != text()) {
      QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
      return true;
    }
    return QLabel::event(event);
  }

private:
  QRect TextRect() const {
    // With a frame and a margin of 1, a panel 96 pixels wide leaves 92 for its text.
    const int inset = margin();
    return contentsRect().adjusted(inset, inset, -inset, -inset);
  }
  QString Shown() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, TextRect().width());
  }
  void Describe(bool cut) {
    const QString description = cut ? text() : QString();
    // Painting runs often and each setAccessibleDescription call notifies assistive tools, so only
    // a change is passed on.
    if (accessibleDescription() != description) {
      setAccessibleDescription(description);
    }
  }
};

} // namespace

StatusBar::StatusBar(QWidget *parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
  row_->setContentsMargins(2, 2, 2, 2);
  row_->setSpacing(2);
}

QLabel *StatusBar::AddPanel(const PanelSettings &panelSettings) {
  auto *panel = new EllipsisPanel(panelSettings.text, this);
  // Counted before the panel is stored, so the first is named Panel1 and Panel(1) returns it.
  const int number = PanelCount() + 1;
  panel->setObjectName(QStringLiteral("Panel%1").arg(number));
  // A panel with a caption is known by it, as a person reads the bar; an
  // empty one by its key, until its text says what it shows.
  if (!panelSettings.text.isEmpty()) {
    panel->setAccessibleName(panelSettings.text);
  } else {
    panel->setAccessibleName(panelSettings.key.isEmpty() ? panel->objectName() : panelSettings.key);
  }
  switch (panelSettings.bevel) {
  case PanelBevel::None:
    panel->setFrameStyle(QFrame::NoFrame);
    break;
  case PanelBevel::Inset:
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    break;
  case PanelBevel::Raised:
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    break;
  }
  panel->setLineWidth(1);
  panel->setMargin(1);
  // Markup in a text shows as typed, so the characters measured for the ellipsis are the ones
  // drawn.
  panel->setTextFormat(Qt::PlainText);
  const int width = TwipsToPixelsX(panelSettings.widthTwips);
  if (panelSettings.sizing == PanelSizing::Fixed) {
    panel->setFixedWidth(width);
    row_->addWidget(panel, 0);
  } else {
    panel->setMinimumWidth(width);
    // Ignored drops the text's size hint, so a long text cannot widen the window; the minimum
    // width still holds.
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row_->addWidget(panel, 1);
  }
  // panels_ and keys_ run in parallel: PanelByKey finds an index in one and uses it in the other,
  // so a panel without a key still adds an entry.
  panels_.push_back(panel);
  keys_.push_back(panelSettings.key);
  return panel;
}

QLabel *StatusBar::Panel(int number) const {
  if (number < 1 || number > PanelCount()) {
    return nullptr;
  }
  return panels_[number - 1];
}

QLabel *StatusBar::PanelByKey(const QString &key) const {
  // Keyless panels are stored with an empty key, so without this check an empty key would find the
  // first of them.
  if (key.isEmpty()) {
    return nullptr;
  }
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    // Of panels sharing a key, the first added wins.
    if (keys_[i] == key) {
      return panels_[i];
    }
  }
  return nullptr;
}

void StatusBar::DockAtBottom(int heightTwips) {
  dockedHeight_ = TwipsToPixelsY(heightTwips);
  // The filter goes on the parent of this moment, so the bar needs its parent before it is docked.
  if (parentWidget()) {
    parentWidget()->installEventFilter(this);
  }
  FollowParent();
}

bool StatusBar::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    FollowParent();
  }
  return QWidget::eventFilter(watched, event);
}

void StatusBar::FollowParent() {
  QWidget *parent = parentWidget();
  if (!parent || dockedHeight_ < 0) {
    return;
  }
  // In a parent 600 pixels high, 375 twips at 96 DPI give a height of 25 and a top of 575.
  setGeometry(0, parent->height() - dockedHeight_, parent->width(), dockedHeight_);
}

} // namespace forms
