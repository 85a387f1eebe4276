// The fault tests run on a real QApplication (offscreen) with its event loop:
// peers are QProcesses and every wait is QTest::qWaitFor.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
