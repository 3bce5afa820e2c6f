#pragma once

// The result of an account action: an animated check mark, "Success!!!", the text on one line
// in a light blue box (cut with an ellipsis where it does not fit) with a copy button, and
// "Ok". Ok has the focus and Enter is Ok wherever the focus is; only the copy button (a click
// or Space on it) copies. A secret text (an exported key) leaves the clipboard again after
// clipboard::kSecretLifetime. A click outside closes the popup too.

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
  SuccessAccountPopup(QWidget* context, QString text, bool secret = false);
  const QString& text() const { return text_; }
  QLabel* textLabel() const { return label_; }
  QWidget* copyButton() const { return copy_; }
  QWidget* okButton() const { return ok_; }
  // Puts the whole text on the clipboard and confirms it in a snack bar.
  void copy();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows the text in `room` pixels, cut with an ellipsis when it is wider.
  void elide(int room);
  QString text_;
  bool secret_;
  QLabel* label_;
  QWidget* copy_;
  QWidget* ok_;
};

// Shows the popup and completes when it is closed.
QCoro::Task<void> successAccountPopup(QWidget* context, QString text, bool secret = false);

}  // namespace pellar::ui
