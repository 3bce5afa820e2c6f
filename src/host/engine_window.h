#pragma once

// The window that runs the application library: on creation it loads "app.so" from the
// data folder, makes the view that covers the client area and starts the library's entry
// with the program's arguments.

#include <memory>
#include <string>
#include <vector>

#include <QLibrary>
#include <QString>

#include "host/win32_window.h"

namespace pellar::host {

// What the application is started with.
struct ProjectDescription {
  QString dataFolder;                            // "data" beside the program
  QString applicationLibrary;                    // "app.so" in the data folder
  std::vector<std::string> entrypointArguments;  // UTF-8, the arguments after the program name

  static ProjectDescription fromDataFolder(const QString& dataFolder);
};

// The running application: the loaded library and the view it draws in. The library stays
// loaded for the life of the process (its objects and resources live as long).
class ViewController {
 public:
  // Loads the library and starts it in a view of `size` inside `window`. Null, with the
  // reason written to standard error, when either cannot be made.
  static std::unique_ptr<ViewController> create(QWidget* window, QSize size,
                                                const ProjectDescription& project);
  ~ViewController();

  QWidget* view() const { return view_; }

 private:
  ViewController() = default;
  QWidget* view_ = nullptr;
  QLibrary library_;
};

class EngineWindow : public Win32Window {
  Q_OBJECT

 public:
  explicit EngineWindow(ProjectDescription project);
  ~EngineWindow() override;

  ViewController* viewController() const { return controller_.get(); }

 protected:
  bool onCreate() override;
  void onDestroy() override;
  bool event(QEvent* event) override;

 private:
  ProjectDescription project_;
  std::unique_ptr<ViewController> controller_;
};

inline constexpr char kViewControllerFailed[] = "Failed to create view controller.";

}  // namespace pellar::host
