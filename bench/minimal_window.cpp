// tessel_bench_minimal_window: the baseline of the start-up figures, a Qt
// Widgets program that shows one empty window and waits.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Minimal Qt Widgets window"));
  window.resize(400, 300);
  window.show();
  return QApplication::exec();
}
