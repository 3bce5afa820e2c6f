// The main of the GoogleTest programs above the core: clients, servers and timers run on one
// Qt event loop on this thread, and numbers are formatted in the C locale whatever the
// machine's language.
#include <clocale>

#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setlocale(LC_ALL, "C");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
