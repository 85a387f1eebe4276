// SPDX-License-Identifier: MIT
// GoogleTest main with a Qt core application: the automation layer needs an
// event loop and a Qt application object on the test's thread, as the
// programs have.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
