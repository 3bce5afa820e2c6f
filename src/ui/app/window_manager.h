#pragma once

// The window manager that start-up sizes the window with: the program's top-level window.

#include <QPointer>
#include <QSize>
#include <QWidget>

namespace pellar::ui {

inline constexpr QSize kMinimumWindowSize{1100, 690};

class WindowManager {
 public:
  virtual ~WindowManager() = default;
  virtual void prepare() = 0;
  virtual void setMinimumSize(QSize size) = 0;
  virtual QSize size() const = 0;
  virtual void setSize(QSize size) = 0;
};

// Over a Qt top-level window; sizes are logical pixels of its client area.
class WidgetWindowManager final : public WindowManager {
 public:
  explicit WidgetWindowManager(QWidget* window) : window_(window) {}
  void prepare() override;
  void setMinimumSize(QSize size) override;
  QSize size() const override;
  void setSize(QSize size) override;

 private:
  QPointer<QWidget> window_;
};

// Sets the minimum size of 1100 x 690 and, when the window is less than 1050 wide or 640
// high, gives it that size.
void applyWindowSizeRule(WindowManager& manager);

}  // namespace pellar::ui
