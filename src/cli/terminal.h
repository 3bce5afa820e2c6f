#pragma once
// What the wallet's commands share: running a coroutine to its end from a command, and asking
// for a password without echo.

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>
#include <QString>

namespace pellar::cli {

namespace detail {
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>& out, std::exception_ptr& error) {
  try {
    out.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
}
}  // namespace detail

// Runs a coroutine on the event loop to its end and returns its value or throws its error
// (QCoro::waitFor alone would wait for ever on a task that throws).
template <typename T>
T runSync(QCoro::Task<T> task) {
  std::optional<T> out;
  std::exception_ptr error;
  QCoro::waitFor(detail::capture(std::move(task), out, error));
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

// One line typed on the terminal, not echoed. None when there is no terminal.
std::optional<std::string> readHidden(const std::string& prompt);

// The message when neither PELLARX_PASSWORD nor a terminal gives a password.
inline constexpr char kNoPassword[] =
    "No password given: set PELLARX_PASSWORD or run pellarx-cli in a terminal";

// The password from PELLARX_PASSWORD, or typed on the terminal after `prompt`.
QString passwordFromEnvironmentOrTerminal(const std::string& prompt = "Password: ");

}  // namespace pellar::cli
