#pragma once

// The program's top-level window. Qt is the windowing layer, so the class keeps the
// behaviours the program relies on rather than the raw messages: a window made with a
// title, an origin and a size in logical pixels (Qt applies the monitor's scale, and
// follows a move to a monitor of another scale); a child content that always covers the
// client area and takes the keyboard focus when the window is activated (keeping the input
// inside it that had the focus); a quit-on-close flag; and hooks run after creation and
// before destruction.

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

namespace pellar::host {

class Win32Window : public QWidget {
  Q_OBJECT

 public:
  Win32Window();
  ~Win32Window() override;

  // Destroys any window made before, then makes and shows the window. False when it could
  // not be made or the on-create hook failed; the window is then gone again.
  bool create(const QString& title, QPoint origin, QSize size);
  // Destroys the window (running the on-destroy hook) if it exists.
  void destroy();
  bool isCreated() const { return created_; }

  // When set, destroying the window by closing it ends the event loop with status 0.
  void setQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }
  bool quitOnClose() const { return quitOnClose_; }

  // The child content: made a child of this window, kept over the whole client area.
  void setChildContent(QWidget* content);
  QWidget* childContent() const { return child_; }

  // How many window objects are alive.
  static int liveCount();

 protected:
  virtual bool onCreate() { return true; }
  virtual void onDestroy() {}

  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool created_ = false;
  bool quitOnClose_ = false;
  QPointer<QWidget> child_;
};

}  // namespace pellar::host
