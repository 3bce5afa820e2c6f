#include "host/win32_window.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace pellar::host {

namespace {
int liveWindows = 0;
}

Win32Window::Win32Window() {
  ++liveWindows;
  setAttribute(Qt::WA_DeleteOnClose, false);
}

Win32Window::~Win32Window() {
  destroy();
  --liveWindows;
}

int Win32Window::liveCount() {
  return liveWindows;
}

bool Win32Window::create(const QString& title, QPoint origin, QSize size) {
  destroy();
  setWindowTitle(title);
  // Logical pixels: Qt scales them for the monitor the window opens on.
  move(origin);
  resize(size);
  show();
  created_ = true;
  if (!onCreate()) {
    destroy();
    return false;
  }
  return true;
}

void Win32Window::destroy() {
  if (!created_) return;
  created_ = false;
  onDestroy();
  hide();
}

void Win32Window::setChildContent(QWidget* content) {
  child_ = content;
  if (!content) return;
  content->setParent(this);
  content->setGeometry(rect());
  content->show();
  content->setFocus(Qt::OtherFocusReason);
}

bool Win32Window::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && child_) {
    // The content keeps the input that had the focus inside it (the cursor stays in the
    // field the user was typing in); only focus outside it goes to the content.
    QWidget* inner = focusWidget();
    if (!inner || !(inner == child_ || child_->isAncestorOf(inner)))
      child_->setFocus(Qt::ActiveWindowFocusReason);
  }
  return QWidget::event(event);
}

void Win32Window::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (child_) child_->setGeometry(rect());
}

void Win32Window::closeEvent(QCloseEvent* event) {
  event->accept();
  const bool quit = quitOnClose_;
  destroy();
  if (quit) QCoreApplication::exit(0);
}

}  // namespace pellar::host
