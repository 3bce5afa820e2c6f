#pragma once

// The result of an account action: an animated check mark, "Success!!!", the text on one line
// in a light blue box (cut with an ellipsis where it does not fit) with a copy button, and
// "Ok". A click outside closes it too.

#include <qcoro/qcorotask.h>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/widgets/modal_dialog.h"

namespace pellar::ui {

class AnimatedCheck : public QWidget {
  Q_OBJECT

 public:
  explicit AnimatedCheck(QWidget* parent = nullptr);
  qreal progress() const { return progress_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  qreal progress_ = 0;
  bool started_ = false;
};

class SuccessAccountPopup : public ModalDialog {
  Q_OBJECT

 public:
  SuccessAccountPopup(QWidget* context, QString text);
  const QString& text() const { return text_; }
  QLabel* textLabel() const { return label_; }
  // Puts the whole text on the clipboard and confirms it in a snack bar.
  void copy();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows the text in `room` pixels, cut with an ellipsis when it is wider.
  void elide(int room);
  QString text_;
  QLabel* label_;
};

// Shows the popup and completes when it is closed.
QCoro::Task<void> successAccountPopup(QWidget* context, QString text);

}  // namespace pellar::ui
