#pragma once

// The navigation stack of the application: screens are pushed onto it, replaced in place,
// or popped to return to the screen below, which keeps its state. Only the top screen is
// shown; the ones below stay alive until they are popped or the application ends. The
// screen shown gives its first text input the keyboard focus.

#include <vector>

#include <QPointer>
#include <QStackedWidget>

namespace pellar::ui {

class Navigator : public QStackedWidget {
  Q_OBJECT

 public:
  explicit Navigator(QWidget* parent = nullptr);

  // Shows `screen` on top of the current one; the navigator owns it.
  void push(QWidget* screen);
  // Puts `screen` in the place of the current one, which is destroyed.
  void replace(QWidget* screen);
  // Removes the top screen (if another is below it) and shows the one below.
  bool pop();

  QWidget* top() const;
  int depth() const { return static_cast<int>(stack_.size()); }
  const std::vector<QPointer<QWidget>>& screens() const { return stack_; }

  // The navigator that holds `widget`, or null.
  static Navigator* of(const QWidget* widget);

 signals:
  void topChanged(QWidget* screen);

 private:
  void showScreen(QWidget* screen);
  std::vector<QPointer<QWidget>> stack_;
};

}  // namespace pellar::ui
