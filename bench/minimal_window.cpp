// SPDX-License-Identifier: MIT
// tessel_bench_minimal_window: the baseline of the start-up figures, a Qt
// Widgets program that shows one window with one line of text (so that it
// loads fonts, as every real window does) and waits.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("Minimal Qt Widgets window"));
  window.setWindowTitle(QStringLiteral("Minimal Qt Widgets window"));
  window.resize(400, 300);
  window.show();
  return QApplication::exec();
}
