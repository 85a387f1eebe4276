// SPDX-License-Identifier: MIT
// The splash window that both interactive programs show while their main
// window connects to the relay at load time: one raised panel with one line of
// text, nothing to click, centred a little above the middle of the screen.
#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

namespace forms {
class ThreeDPanel;
}

namespace desktop {

/// Where CenterForm puts a window of windowTwips on a screen of screenTwips,
/// in twips: the true horizontal centre, 0.85 of the vertical one, each
/// rounded to the nearest whole twip (halves to even) and never negative.
QPoint CenterFormPosition(const QSize &screenTwips, const QSize &windowTwips);

/// The splash window. Constructing it is its load: the panel fills the client
/// area and the window is centred. The writer's is 2610 twips high, the
/// reader's 2640.
class frmSplash : public QWidget {
  Q_OBJECT
public:
  static constexpr int kWidthTwips = 5505;
  static constexpr int kWriterHeightTwips = 2610;
  static constexpr int kReaderHeightTwips = 2640;
  static constexpr int kLoadLeftTwips = 4920;
  static constexpr int kLoadTopTwips = 2520;

  explicit frmSplash(int heightTwips);
  ~frmSplash() override;

  /// Moves the window to the centre of the screen (see CenterFormPosition),
  /// showing the hourglass pointer meanwhile.
  void CenterForm();

  /// Hides the window for good and lets it be closed; the owner deletes it.
  void Unload();

  /// The window's one control.
  forms::ThreeDPanel *SSPanel1() const { return panel_; }

protected:
  /// Refuses to close (the user cannot close it) until Unload.
  void closeEvent(QCloseEvent *event) override;

private:
  QSize sizeTwips_;
  forms::ThreeDPanel *panel_;
  bool unloading_ = false;
};

} // namespace desktop
