#include <QCoreApplication>

#include <gtest/gtest.h>

// The servers under test and their clients share Qt's event loop on this thread.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
