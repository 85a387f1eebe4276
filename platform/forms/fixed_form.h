// SPDX-License-Identifier: MIT
// A top-level window of fixed size, as the windows of this system are: single
// border, system menu and minimise box, no maximise box, placed and sized in
// twips by its outer edge. The client area never shrinks below what its
// controls need, so the outer size is as near the asked one as the window
// manager's frame allows.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace forms {

/// Keeps a window fixed in size; see the file comment.
class FixedForm : public QObject {
  Q_OBJECT
public:
  /// Makes `form` a fixed window whose outer rectangle is `outerTwips` and
  /// whose client area is at least `minClient` pixels. The helper lives as
  /// long as the form.
  static FixedForm *Apply(QWidget *form, const QRect &outerTwips, const QSize &minClient);

  /// The client size it last gave the form.
  QSize ClientSize() const { return client_; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  FixedForm(QWidget *form, const QRect &outerTwips, const QSize &minClient);
  void Fit();

  QWidget *form_;
  QSize outer_;
  QSize minClient_;
  QSize client_;
};

} // namespace forms
