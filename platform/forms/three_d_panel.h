// SPDX-License-Identifier: MIT
// The three-dimensional panel: a raised bevelled face that carries one
// caption, centred and wrapped, in its own colours and font. The splash window
// is made of one.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

namespace forms {

/// A raised 3-D panel with a centred, word-wrapped caption. It is a label, so
/// that screen readers read its caption.
class ThreeDPanel : public QLabel {
  Q_OBJECT
public:
  explicit ThreeDPanel(QWidget *parent = nullptr);

  /// The caption, drawn centred and wrapped onto further lines when too wide.
  void SetCaption(const QString &caption);
  QString Caption() const { return text(); }

  /// Text (fore) and face (back) colours; the bevel's light and shadow follow
  /// the face colour.
  void SetColours(const QColor &foreColour, const QColor &backColour);
  QColor ForeColour() const;
  QColor BackColour() const;
};

} // namespace forms
