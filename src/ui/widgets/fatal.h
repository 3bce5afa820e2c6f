#pragma once

// Failures after which the application cannot go on: the user sees a message box that says
// what happened, and when it is closed the program ends with a non-zero status.

#include <exception>
#include <functional>

#include <QString>
#include <QWidget>

namespace pellar::ui {

// Exit statuses of the program.
inline constexpr int kExitApiPortTaken = 2;   // the local API port could not be bound
inline constexpr int kExitBoxLocked = 3;      // a box is held by another running PellarX
inline constexpr int kExitStartupFailed = 4;  // any other start-up step failed

inline constexpr char kApiPortTakenMessage[] =
    "PellarX cannot start: port %1 on this computer is already in use by another program "
    "(or another PellarX). Close that program and start PellarX again.";
inline constexpr char kBoxLockedMessage[] =
    "PellarX is already running: its data is in use by another PellarX window. Close the "
    "other PellarX and start this one again.";

// Shows `message` in a message box over the window of `context` (or on its own without
// one) and, once the user closes it, ends the event loop with `exitCode`.
void showFatal(QWidget* context, const QString& message, int exitCode);

// For a failure that means a box is held by another process: shows the message and ends
// the program (true). Other failures are left to the caller (false).
bool reportIfFatal(QWidget* context, const std::exception& failure);
bool isBoxLockedFailure(const std::exception& failure);

// What ends the program; the event loop's exit unless replaced (tests record the status).
void setExitHandler(std::function<void(int)> handler);
void exitApplication(int exitCode);

}  // namespace pellar::ui
