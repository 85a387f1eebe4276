// SPDX-License-Identifier: MIT
// tessel_writer_screenshot: renders the writer's windows for the documentation.
// It runs the real start-up (relay link, START, sample text), waits until the
// main window is on screen and saves it, with a plain title bar drawn above it
// since the offscreen platform has no window manager to draw one. It also
// saves the splash window. Closing the window afterwards runs its unload.
// With --message-boxes it saves instead each message box that the load shows
// (a relay that cannot be reached), as <name>-1.png, <name>-2.png, ...
//
// usage: tessel_writer_screenshot <output directory> [--message-boxes <name>]
#include "desktop/splash_window.h"
#include "platform/forms/appearance.h"
#include "writer/start_writer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

bool WaitUntilExposed(QWidget *window) {
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (window->windowHandle() && window->windowHandle()->isExposed()) {
      return true;
    }
  }
  return false;
}

// A neutral frame: a one-pixel border and a title bar with icon, caption, and
// minimise and close boxes (no maximise box: the window is fixed in size).
QImage Framed(const QImage &client, const QString &caption, const QIcon &icon) {
  constexpr int kBorder = 1;
  constexpr int kTitle = 24;
  QImage framed(client.width() + 2 * kBorder, client.height() + kTitle + 2 * kBorder,
                QImage::Format_ARGB32);
  framed.fill(QColor(90, 90, 110));
  QPainter painter(&framed);
  painter.fillRect(kBorder, kBorder, client.width(), kTitle, QColor(40, 60, 120));
  icon.paint(&painter, QRect(kBorder + 4, kBorder + 4, 16, 16));
  QFont font = forms::SansSerifFont(9, true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(kBorder + 26, kBorder, client.width() - 80, kTitle),
                   Qt::AlignVCenter | Qt::AlignLeft, caption);
  const int right = kBorder + client.width();
  QPen pen(Qt::white);
  pen.setWidth(2);
  painter.setPen(pen);
  painter.drawLine(right - 48, kBorder + 16, right - 38, kBorder + 16);
  painter.drawLine(right - 20, kBorder + 7, right - 10, kBorder + 17);
  painter.drawLine(right - 20, kBorder + 17, right - 10, kBorder + 7);
  painter.drawImage(kBorder, kBorder + kTitle, client);
  return framed;
}

} // namespace

// Saves every message box that comes up, framed, and presses its OK.
void SaveMessageBoxes(const QDir &out, const QString &name) {
  auto *timer = new QTimer(qApp);
  auto *count = new int(0);
  QObject::connect(timer, &QTimer::timeout, [out, name, count] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) {
      return;
    }
    const QImage framed = Framed(box->grab().toImage(), box->windowTitle(), QIcon());
    framed.save(out.filePath(QStringLiteral("%1-%2.png").arg(name).arg(++*count)));
    box->accept();
  });
  timer->start(200);
}

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  const bool boxes = argc == 4 && QByteArray(argv[2]) == "--message-boxes";
  if (argc != 2 && !boxes) {
    std::fprintf(stderr, "usage: tessel_writer_screenshot <output directory> "
                         "[--message-boxes <name>]\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (boxes) {
    SaveMessageBoxes(out, QString::fromLocal8Bit(argv[3]));
    const auto window = writer::StartWriter();
    return WaitUntilExposed(window.get()) ? 0 : 1;
  }

  const auto window = writer::StartWriter();
  if (!WaitUntilExposed(window.get())) {
    std::fprintf(stderr, "tessel_writer_screenshot: the window never appeared\n");
    return 1;
  }
  const QImage client = window->grab().toImage();
  const QImage framed = Framed(client, window->windowTitle(), window->windowIcon());
  bool saved = framed.save(out.filePath("writer.png"));
  window->close();

  desktop::frmSplash splash(desktop::frmSplash::kWriterHeightTwips);
  splash.show();
  if (WaitUntilExposed(&splash)) {
    saved = splash.grab().toImage().save(out.filePath("splash.png")) && saved;
  }
  splash.Unload();

  if (!saved) {
    std::fprintf(stderr, "tessel_writer_screenshot: could not save into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
