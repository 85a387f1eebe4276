// SPDX-License-Identifier: MIT
// The status bar with panels: a row of text panels along a window's bottom
// edge, each of a fixed width or stretching to fill the rest, each with its
// own bevel and an optional key to find it by. A text longer than its panel
// is drawn cut with an ellipsis; the whole text is then the panel's tooltip
// and accessible description.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <vector>

class QHBoxLayout;

namespace forms {

/// How a panel's edge is drawn.
enum class PanelBevel { None, Inset, Raised };

/// How a panel takes its width: fixed, or stretching to fill what the fixed
/// panels leave (never narrower than its own width).
enum class PanelSizing { Fixed, Stretch };

/// One panel as a window declares it.
struct PanelSettings {
  QString text;
  int widthTwips = 1440;
  PanelBevel bevel = PanelBevel::Inset;
  PanelSizing sizing = PanelSizing::Fixed;
  QString key;
};

/// The bar. Panels are numbered from 1 in the order they were added.
class StatusBar : public QWidget {
  Q_OBJECT
public:
  explicit StatusBar(QWidget *parent = nullptr);

  /// Adds a panel at the right end and returns it.
  QLabel *AddPanel(const PanelSettings &panelSettings);

  int PanelCount() const { return static_cast<int>(panels_.size()); }
  /// The panel with that number (from 1), or null.
  QLabel *Panel(int number) const;
  /// The panel with that key, or null.
  QLabel *PanelByKey(const QString &key) const;

  /// Keeps the bar on the parent's bottom edge, full width, at this height.
  void DockAtBottom(int heightTwips);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FollowParent();

  QHBoxLayout *row_;
  std::vector<QLabel *> panels_;
  std::vector<QString> keys_;
  int dockedHeight_ = -1;
};

} // namespace forms
