#pragma once

// Runs a top-level coroutine to its end on the Qt event loop: the one runner of the programs
// and the tests. The task is awaited inside a coroutine that catches, so that its exception
// reaches the caller (QCoro::waitFor alone never returns when the task throws).

#include <exception>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace pellar::base {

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

// The task's value, or its exception thrown again. Needs a QCoreApplication.
template <typename T>
T runSync(QCoro::Task<T> task) {
  std::optional<T> out;
  std::exception_ptr error;
  QCoro::waitFor(detail::capture(std::move(task), out, error));
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

inline void runSync(QCoro::Task<void> task) {
  std::exception_ptr error;
  QCoro::waitFor(detail::captureVoid(std::move(task), error));
  if (error) std::rethrow_exception(error);
}

}  // namespace pellar::base
