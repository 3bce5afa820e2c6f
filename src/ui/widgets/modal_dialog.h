#pragma once

// A modal dialog drawn inside the window: a dimmed barrier over the application (see
// overlay_host.h) with a white card at its centre. Escape dismisses it; Enter runs its
// confirm action (the dialog's Ok), or presses the focused button when that is one of the
// dialog's actions; Enter in a one-line input with an empty one after it moves on to that one
// instead. Helper buttons (copy, information, a drop-down's face once it has a choice) are
// marked with setEnterConfirms: Enter on them is Ok, never the helper. A click on the barrier
// dismisses the dialog when it allows that, and Tab moves only between the dialog's own
// inputs and buttons.
//
// A dialog finishes once, with a result (an invalid QVariant for "none"), then deletes
// itself. runDialog() shows one and waits for its result on the event loop; a dialog whose
// window goes away finishes with none.

#include <functional>

#include <qcoro/qcorotask.h>
#include <QFrame>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace pellar::ui {

class ModalDialog : public QWidget {
  Q_OBJECT

 public:
  explicit ModalDialog(QWidget* context, bool barrierDismissible = true);
  ~ModalDialog() override;

  // The card the dialog's content goes into (it has no layout of its own).
  QFrame* card() const { return card_; }
  void setConfirmAction(std::function<void()> action) { confirm_ = std::move(action); }
  // The widget that takes the focus when the dialog opens (else its first input or button).
  void setInitialFocus(QWidget* widget) { initialFocus_ = widget; }
  // Enter on this button runs the confirm action instead of pressing it (see above).
  static void setEnterConfirms(QWidget* button, bool confirms = true);

  void open();
  bool isFinished() const { return finished_; }
  // Closes the dialog with a result; later calls do nothing.
  void done(const QVariant& result);
  void dismiss() { done(QVariant()); }
  // The result once finished.
  const QVariant& result() const { return result_; }

 signals:
  void finished(const QVariant& result);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void cover();

  QFrame* card_;
  bool barrierDismissible_;
  bool finished_ = false;
  QVariant result_;
  std::function<void()> confirm_;
  QPointer<QWidget> previousFocus_;
  QPointer<QWidget> initialFocus_;
};

// Opens the dialog and completes with its result.
QCoro::Task<QVariant> runDialog(ModalDialog* dialog);

// The uppermost open dialog over the application of `context`, if any.
ModalDialog* topDialog(QWidget* context);

}  // namespace pellar::ui
