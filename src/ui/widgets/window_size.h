#pragma once

// Sizes that follow the window: many controls are a fraction of the window's width. A
// watcher calls back with the top-level window's size whenever the widget is shown, moves
// to another window, or that window is resized.

#include <functional>

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

namespace pellar::ui {

class WindowSizeWatcher : public QObject {
  Q_OBJECT

 public:
  using Callback = std::function<void(QSize windowSize)>;
  // Owned by `widget`; the callback runs at once with the current window's size.
  WindowSizeWatcher(QWidget* widget, Callback callback);

  QSize windowSize() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void attach();
  void notify();

  QWidget* widget_;
  QPointer<QWidget> window_;
  Callback callback_;
  QSize last_;
};

// Calls `callback` now and after every change of the window's size.
WindowSizeWatcher* onWindowSize(QWidget* widget, WindowSizeWatcher::Callback callback);

// The size of the window the widget is in (its own size when it is not in one yet).
QSize windowSizeOf(const QWidget* widget);

}  // namespace pellar::ui
