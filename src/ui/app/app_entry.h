#pragma once

// The entry of the application library "app.so", as the desktop program calls it.
//
// The program makes its top-level window and, covering the window's client area, the view
// the application draws in; it loads the library and calls its exported symbol `main` with
// the view and the command-line arguments after the program name, each in UTF-8, in order.
// The entry starts the application on the event loop and returns at once: 0 when it has
// started, non-zero when it cannot run (then the program reports that the view could not be
// made). A start-up step that fails later shows the user a message and ends the event loop
// with a non-zero status.

class QWidget;

extern "C" {
using PellarAppEntry = int (*)(QWidget* view, int argc, const char* const* argv);
}

inline constexpr char kPellarAppEntrySymbol[] = "main";
