#pragma once

// The start-up sequence of the application, run once per process inside the view the
// program made. In order: the local API listener on localhost port 9000 (with its console
// line), the box store in the home folder with the six record types, the window's minimum
// size and size rule, and the root application. A step that fails ends the sequence there
// and shows the user what happened (see fatal.h).

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace pellar::ui {

class ApiListener;
class MyApp;
class WindowManager;

struct StartupOptions {
  // The program's arguments after its name (--home, --electrum-*, --settings, --api-port).
  QStringList arguments;
  // Where the console line goes; standard output unless replaced.
  std::function<void(const QString&)> console;
  // The window manager; the view's top-level window unless replaced.
  WindowManager* windowManager = nullptr;
};

// The port of the local API: --api-port N (0 for any free port), else 9000. Throws
// pellar::Error for a value that is not a port number.
quint16 apiPortFromArguments(const QStringList& arguments);

struct StartupResult {
  ApiListener* listener = nullptr;  // owned by the view
  MyApp* app = nullptr;             // the root application, a child of the view
};

// Runs the sequence; completes when the root application is shown, or with nulls after a
// step failed (the failure has been shown to the user by then).
QCoro::Task<StartupResult> startup(QWidget* view, StartupOptions options);

// The library's entry: starts the sequence on the event loop and returns at once.
bool startApplication(QWidget* view, QStringList arguments);

}  // namespace pellar::ui
