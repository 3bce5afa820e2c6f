/*
 * Starts the application library inside the host window and ties its view to the window's life.
 * When the base class creates the window, onCreate asks ViewController::create to load the
 * library, find its entry, make the view and call the entry. The controller owns that view, and
 * onDestroy releases it before the base class finishes its own teardown.
 */
#include "host/engine_window.h"

#include <cstdio>

#include <QDir>
#include <QEvent>
#include <QFileInfo>

#include "ui/app/app_entry.h"

namespace pellar::host {

namespace {

void reportFailure(const QString& detail) {
  std::fprintf(stderr, "%s\n", kViewControllerFailed);
  if (!detail.isEmpty()) std::fprintf(stderr, "%s\n", detail.toLocal8Bit().constData());
  std::fflush(stderr);
}

}  // namespace

ProjectDescription ProjectDescription::fromDataFolder(const QString& dataFolder) {
  ProjectDescription project;
  project.dataFolder = dataFolder;
  project.applicationLibrary = QDir(dataFolder).filePath(QStringLiteral("app.so"));
  return project;
}

std::unique_ptr<ViewController> ViewController::create(QWidget* window, QSize size,
                                                       const ProjectDescription& project) {
  std::unique_ptr<ViewController> controller(new ViewController);
  if (!QFileInfo(project.applicationLibrary).isFile()) {
    reportFailure(QStringLiteral("The application library %1 is missing.")
                      .arg(QDir::toNativeSeparators(project.applicationLibrary)));
    return nullptr;
  }
  controller->library_.setFileName(project.applicationLibrary);
  if (!controller->library_.load()) {
    reportFailure(controller->library_.errorString());
    return nullptr;
  }
  auto entry =
      reinterpret_cast<PellarAppEntry>(controller->library_.resolve(kPellarAppEntrySymbol));
  if (!entry) {
    reportFailure(QStringLiteral("The application library has no entry \"%1\".")
                      .arg(QString::fromLatin1(kPellarAppEntrySymbol)));
    return nullptr;
  }
  auto* view = new QWidget(window);
  view->setObjectName(QStringLiteral("engineView"));
  view->resize(size);
  controller->view_ = view;

  std::vector<const char*> argv;
  // These pointers borrow the strings in project.entrypointArguments, so they hold only while that
  // vector is unchanged. The array has neither the program name nor a closing null; the count
  // passed to the entry is its only bound.
  argv.reserve(project.entrypointArguments.size());
  for (const std::string& arg : project.entrypointArguments) argv.push_back(arg.c_str());
  // Zero means the application started. On any other status the returning controller is destroyed,
  // which deletes the view made above.
  if (entry(view, static_cast<int>(argv.size()), argv.data()) != 0) {
    reportFailure(QString());
    return nullptr;
  }
  return controller;
}

ViewController::~ViewController() {
  // The library is not unloaded: objects it made may outlive the view by a turn of the loop.
  delete view_;
}

EngineWindow::EngineWindow(ProjectDescription project) : project_(std::move(project)) {
  setObjectName(QStringLiteral("EngineWindow"));
}

// destroy() has to run here: once the base destructor is running, the virtual call no longer
// reaches EngineWindow::onDestroy. The base destructor's own destroy() then finds created_ false
// and does nothing.
EngineWindow::~EngineWindow() {
  destroy();
}

// Returning false makes Win32Window::create call destroy(), so a half-made controller is released
// through onDestroy.
bool EngineWindow::onCreate() {
  if (!Win32Window::onCreate()) return false;
  controller_ = ViewController::create(this, size(), project_);
  if (!controller_ || !controller_->view()) return false;
  setChildContent(controller_->view());
  return true;
}

void EngineWindow::onDestroy() {
  // Deleting the view also clears the base class's QPointer to its child content, so later resize
  // or activation events skip it.
  controller_.reset();
  Win32Window::onDestroy();
}

bool EngineWindow::event(QEvent* event) {
  // Fonts installed while running: let the application lay its text out again.
  if (event->type() == QEvent::ApplicationFontChange && controller_ && controller_->view()) {
    controller_->view()->updateGeometry();
  }
  return Win32Window::event(event);
}

}  // namespace pellar::host
