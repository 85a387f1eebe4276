// The end-to-end tests drive windows in other processes; this process only
// needs an event loop for its waits and a connection to the private bus.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
