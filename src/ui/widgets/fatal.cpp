/*
 * Shows a critical message box without blocking and, once it is closed, passes the exit code to
 * exitApplication(), which calls the replaced handler or else the event loop's exit.
 */
#include "ui/widgets/fatal.h"

#include <cstring>

#include <QCoreApplication>
#include <QMessageBox>

#include "ui/widgets/theme.h"

namespace pellar::ui {

namespace {

std::function<void(int)>& exitHandler() {
  static std::function<void(int)> handler;
  return handler;
}

}  // namespace

// An empty function brings the default exit back.
void setExitHandler(std::function<void(int)> handler) {
  exitHandler() = std::move(handler);
}

void exitApplication(int exitCode) {
  if (exitHandler()) {
    exitHandler()(exitCode);
  } else {
    QCoreApplication::exit(exitCode);
  }
}

void showFatal(QWidget* context, const QString& message, int exitCode) {
  QWidget* window = context ? context->window() : nullptr;
  auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(kAppTitle), message,
                              QMessageBox::Ok, window);
  box->setObjectName(QStringLiteral("fatalMessage"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Window modality needs a parent window to block; without one the box blocks the whole
  // application.
  box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  QObject::connect(box, &QMessageBox::finished, box, [exitCode] { exitApplication(exitCode); });
  box->open();
}

// The match depends on the exact wording of what(), so a change to that message must be made here
// too.
bool isBoxLockedFailure(const std::exception& failure) {
  // The store's fixed message for a box whose lock another process holds.
  return std::strstr(failure.what(), ": it is open in another process.") != nullptr;
}

// True comes back while the box is still open, so the caller goes on running until the user closes
// it.
bool reportIfFatal(QWidget* context, const std::exception& failure) {
  if (!isBoxLockedFailure(failure)) return false;
  showFatal(context, QString::fromLatin1(kBoxLockedMessage), kExitBoxLocked);
  return true;
}

}  // namespace pellar::ui
