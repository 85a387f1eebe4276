// SPDX-License-Identifier: MIT
// GoogleTest main with a real QApplication (offscreen) and its event loop, for
// tests that show windows or drive peer QProcesses.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
