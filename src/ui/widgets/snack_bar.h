#pragma once

// The short confirmation line at the foot of the window, placed where it covers no control and
// no text: the lowest such place in the window's lower half, going up from the foot. A screen
// full of text from top to bottom (the send forms) has none; then the scrolling view under the
// foot (a ScrollArea) keeps a strip at its foot free while the bar shows, and the bar sits over
// that strip. Failing that, the lowest such place higher up; failing that too, the lowest place
// that covers no control. A new bar replaces the one shown.

#include <chrono>

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include "ui/widgets/scroll_area.h"

namespace pellar::ui {

class SnackBar : public QLabel {
  Q_OBJECT

 public:
  // Shows `text` at the foot of the application of `context` (see overlay_host.h) for
  // `duration`; the text is shown as given.
  static SnackBar* show(QWidget* context, const QString& text, std::chrono::milliseconds duration);
  // The snack bar shown over the application of `context`, if any.
  static SnackBar* current(QWidget* context);

  ~SnackBar() override;

  std::chrono::milliseconds duration() const { return duration_; }

  // The visible parts of the buttons and inputs of `window` (other than `except` and its
  // children), in the window's coordinates: what a snack bar must not cover.
  static QList<QRect> controlsShown(const QWidget* window, const QWidget* except = nullptr);
  // The visible parts of the labels that show a text or a picture, in the same way.
  static QList<QRect> textShown(const QWidget* window, const QWidget* except = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SnackBar(QWidget* window, const QString& text, std::chrono::milliseconds duration);
  void place();
  void releaseRoom();

  std::chrono::milliseconds duration_;
  QTimer timer_;
  // The view that keeps a strip free for this bar, while it does.
  QPointer<ScrollArea> room_;
};

}  // namespace pellar::ui
