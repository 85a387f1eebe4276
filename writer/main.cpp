// tessel_writer: creates a named memory mapping and writes text into it,
// announcing every step to the relay.
#include "writer/start_writer.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("tessel_writer");
  QApplication::setWindowIcon(QIcon(":/icons/tessel_writer.png"));
  const auto window = writer::StartWriter();
  return QApplication::exec();
}
