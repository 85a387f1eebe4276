/*
 * Paints a 32 by 32 pixel icon afresh on each call, back to front, so that the half-transparent
 * lens tints the page beneath it.
 */
#include "reader/reader_icon.h"

#include <QPainter>
#include <QPixmap>

namespace reader {

QIcon ReaderIcon() {
  QPixmap picture(32, 32);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 0, 128), 1));
  painter.setBrush(Qt::white);
  painter.drawRect(4, 2, 20, 26);
  // Gives four lines, at y = 7, 11, 15 and 19.
  for (int y = 7; y <= 22; y += 4)
    painter.drawLine(8, y, 20, y);
  painter.setPen(QPen(QColor(0, 0, 128), 3));
  painter.setBrush(QColor(192, 192, 192, 160));
  painter.drawEllipse(QPoint(20, 18), 7, 7);
  painter.drawLine(25, 23, 30, 29);
  // Painting ends before the pixmap is handed to the icon.
  painter.end();
  return QIcon(picture);
}

} // namespace reader
