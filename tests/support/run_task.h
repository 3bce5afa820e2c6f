#pragma once

// Runs a coroutine of the wallet to its end on a Qt event loop, for tests, through the
// programs' own runner: exceptions thrown inside reach the caller.

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>
#include <QCoreApplication>

#include "base/run_sync.h"

namespace pellar::test {

// A QCoreApplication for programs whose main made none (benchmarks, for one).
inline void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "pellar-test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

template <typename T>
T runTask(QCoro::Task<T> task) {
  ensureApplication();
  return base::runSync(std::move(task));
}

// The message of the pellar::Error (or other exception) that running `task` throws, or none.
template <typename Task>
std::optional<std::string> errorOf(Task task) {
  try {
    runTask(std::move(task));
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace pellar::test
