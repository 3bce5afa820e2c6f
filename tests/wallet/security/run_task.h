#pragma once

// Runs a coroutine of the wallet to its end on a Qt event loop, for tests. Exceptions
// thrown inside reach the caller (QCoro::waitFor alone would leave the loop waiting).

#include <exception>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>
#include <QCoreApplication>

namespace pellar::test {

inline void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "pellar-test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

namespace detail {

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>& out, std::exception_ptr& error) {
  try {
    out.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr& error) {
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
}

}  // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task) {
  ensureApplication();
  std::optional<T> out;
  std::exception_ptr error;
  QCoro::waitFor(detail::capture(std::move(task), out, error));
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

inline void runTask(QCoro::Task<void> task) {
  ensureApplication();
  std::exception_ptr error;
  QCoro::waitFor(detail::captureVoid(std::move(task), error));
  if (error) std::rethrow_exception(error);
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
