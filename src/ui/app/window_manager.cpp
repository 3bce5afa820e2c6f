/*
 * Applies the start-up size rule through the WindowManager interface. WidgetWindowManager does
 * nothing once its window is gone, and then reports an invalid size.
 */
#include "ui/app/window_manager.h"

#include "ui/shell/main_page.h"

namespace pellar::ui {

void WidgetWindowManager::prepare() {
  if (window_) window_->ensurePolished();
}

void WidgetWindowManager::setMinimumSize(QSize size) {
  if (window_) window_->setMinimumSize(size);
}

QSize WidgetWindowManager::size() const {
  return window_ ? window_->size() : QSize();
}

void WidgetWindowManager::setSize(QSize size) {
  if (window_) window_->resize(size);
}

void applyWindowSizeRule(WindowManager& manager) {
  manager.prepare();
  manager.setMinimumSize(kMinimumWindowSize);
  const QSize size = manager.size();
  // Either side being short resets both: 1060 x 600 becomes 1100 x 690.
  if (size.height() < kMinSupportedHeight || size.width() < kMinSupportedWidth) {
    manager.setSize(kMinimumWindowSize);
  }
}

}  // namespace pellar::ui
