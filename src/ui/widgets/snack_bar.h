#pragma once

// The short confirmation line at the foot of the window, placed where it covers no control. A
// new one replaces the one shown.

#include <chrono>

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

namespace pellar::ui {

class SnackBar : public QLabel {
  Q_OBJECT

 public:
  // Shows `text` at the foot of the application of `context` (see overlay_host.h) for
  // `duration`; the text is shown as given.
  static SnackBar* show(QWidget* context, const QString& text, std::chrono::milliseconds duration);
  // The snack bar shown over the application of `context`, if any.
  static SnackBar* current(QWidget* context);

  std::chrono::milliseconds duration() const { return duration_; }

  // The visible parts of the buttons and inputs of `window` (other than `except` and its
  // children), in the window's coordinates: what a snack bar must not cover.
  static QList<QRect> controlsShown(const QWidget* window, const QWidget* except = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SnackBar(QWidget* window, const QString& text, std::chrono::milliseconds duration);
  void place();

  std::chrono::milliseconds duration_;
  QTimer timer_;
};

}  // namespace pellar::ui
