#pragma once
// What the wallet's commands share: running a coroutine to its end from a command, and asking
// for a password without echo.

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>
#include <QString>

#include "base/run_sync.h"

namespace pellar::cli {

// Runs a coroutine on the event loop to its end and returns its value or throws its error.
using base::runSync;

// One line typed on the terminal, not echoed. None when there is no terminal.
std::optional<std::string> readHidden(const std::string& prompt);

// The message when neither PELLARX_PASSWORD nor a terminal gives a password.
inline constexpr char kNoPassword[] =
    "No password given: set PELLARX_PASSWORD or run pellarx-cli in a terminal";

// The password from PELLARX_PASSWORD, or typed on the terminal after `prompt`.
QString passwordFromEnvironmentOrTerminal(const std::string& prompt = "Password: ");

}  // namespace pellar::cli
