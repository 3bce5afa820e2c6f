/*
 * Reports the size of a widget's top-level window to a callback by means of event filters. The
 * constructor attaches to the window and reports once; later events reach eventFilter, which calls
 * attach when the window may have changed and notify to report.
 */
#include "ui/widgets/window_size.h"

#include <QEvent>

namespace pellar::ui {

WindowSizeWatcher::WindowSizeWatcher(QWidget* widget, Callback callback)
    : QObject(widget), widget_(widget), callback_(std::move(callback)) {
  widget_->installEventFilter(this);
  attach();
  notify();
}

QSize WindowSizeWatcher::windowSize() const {
  return windowSizeOf(widget_);
}

void WindowSizeWatcher::attach() {
  QWidget* window = widget_->window();
  if (window == window_) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (window_ && window_ != widget_) window_->installEventFilter(this);
}

void WindowSizeWatcher::notify() {
  const QSize size = windowSize();
  // last_ starts as an invalid size, so the first report passes; equal sizes are then dropped. It
  // is stored before the callback, so a nested call with the same size stops here.
  if (size == last_) return;
  last_ = size;
  callback_(size);
}

bool WindowSizeWatcher::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == widget_ && (type == QEvent::ParentChange || type == QEvent::Show)) {
    attach();
    notify();
  } else if (watched == window_ && type == QEvent::Resize) {
    notify();
  } else if (watched == widget_ && widget_->isWindow() && type == QEvent::Resize) {
    notify();
  }
  return false;
}

WindowSizeWatcher* onWindowSize(QWidget* widget, WindowSizeWatcher::Callback callback) {
  return new WindowSizeWatcher(widget, std::move(callback));
}

QSize windowSizeOf(const QWidget* widget) {
  const QWidget* window = widget->window();
  return window ? window->size() : widget->size();
}

}  // namespace pellar::ui
