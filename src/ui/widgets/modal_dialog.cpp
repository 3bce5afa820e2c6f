/*
 * Draws a dialog as a child stretched over the overlay host and takes it through one life: open()
 * places, shows and focuses it; done() stores the result, hides it, hands the focus back and emits
 * `finished`. Escape and barrier clicks end in done() too, and the destructor emits for a dialog
 * that never got there. An event filter repeats the placement when the host or the card's layout
 * changes, and runDialog() turns the signal into a value for a waiting coroutine.
 */
#include "ui/widgets/modal_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include "ui/widgets/overlay_host.h"
#include "ui/widgets/snack_bar.h"

namespace pellar::ui {

namespace {

constexpr char kEnterConfirms[] = "pellarEnterConfirms";

// The first one-line input after `from` in the dialog's focus order that is still empty;
// none when `from` is the last or every later one is filled.
QLineEdit* nextEmptyInput(ModalDialog* dialog, QWidget* from) {
  bool after = false;
  int guard = 0;
  // The focus chain is a ring through the whole window, so widgets outside the dialog turn up and
  // are skipped. The count ends the walk if the ring never comes back to the dialog.
  for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog && guard < 10000;
       w = w->nextInFocusChain(), ++guard) {
    if (!dialog->isAncestorOf(w)) continue;
    if (w == from) {
      after = true;
      continue;
    }
    auto* edit = qobject_cast<QLineEdit*>(w);
    if (after && edit && edit->isVisibleTo(dialog) && edit->isEnabled() && !edit->isReadOnly() &&
        edit->text().isEmpty()) {
      return edit;
    }
  }
  return nullptr;
}

}  // namespace

ModalDialog::ModalDialog(QWidget* context, bool barrierDismissible)
    : QWidget(overlayHost(context)), barrierDismissible_(barrierDismissible) {
  setObjectName(QStringLiteral("modalDialog"));
  setAttribute(Qt::WA_StyledBackground, false);
  setFocusPolicy(Qt::StrongFocus);
  card_ = new QFrame(this);
  card_->setObjectName(QStringLiteral("dialogCard"));
  card_->setStyleSheet(
      QStringLiteral("QFrame#dialogCard { background: white; border-radius: 12px; }"));
  auto* shadow = new QGraphicsDropShadowEffect(card_);
  shadow->setBlurRadius(32);
  shadow->setOffset(0, 8);
  shadow->setColor(QColor(0, 0, 0, 90));
  card_->setGraphicsEffect(shadow);
  parentWidget()->installEventFilter(this);
  card_->installEventFilter(this);
  hide();
}

ModalDialog::~ModalDialog() {
  if (!finished_) {
    finished_ = true;
    emit finished(QVariant());
  }
}

void ModalDialog::cover() {
  setGeometry(QRect(QPoint(0, 0), parentWidget()->size()));
  card_->adjustSize();
  // The card gets its preferred size, less where the host is too small: in a host of 800x600 a
  // hint of 900x400 becomes 768x400, placed at (16, 100), provided the card's minimum size allows
  // it.
  const QSize size = card_->sizeHint().expandedTo(card_->minimumSize());
  card_->resize(size.boundedTo(this->size() - QSize(32, 32)));
  card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
}

void ModalDialog::open() {
  previousFocus_ = QApplication::focusWidget();
  cover();
  show();
  raise();
  if (SnackBar* bar = SnackBar::current(this)) bar->raise();
  // The chosen widget, else the first input or button of the card, takes the focus.
  setFocus(Qt::OtherFocusReason);
  // The dialog itself has just taken the focus, so Escape and Enter still reach it when nothing in
  // the card can.
  if (initialFocus_ && isAncestorOf(initialFocus_) && initialFocus_->isVisibleTo(this)) {
    initialFocus_->setFocus(Qt::OtherFocusReason);
  } else {
    focusNextPrevChild(true);
  }
}

void ModalDialog::setEnterConfirms(QWidget* button, bool confirms) {
  button->setProperty(kEnterConfirms, confirms);
}

void ModalDialog::done(const QVariant& result) {
  if (finished_) return;
  // Set before anything else, so that a second done() from a slot, or the destructor later, does
  // not emit again. The result is stored before the signal for slots that read result().
  finished_ = true;
  result_ = result;
  hide();
  if (previousFocus_) previousFocus_->setFocus(Qt::OtherFocusReason);
  emit finished(result);
  deleteLater();
}

void ModalDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(10, 20, 35, 110));
}

void ModalDialog::mousePressEvent(QMouseEvent* event) {
  // A press inside the card that no child took also arrives here; accepting it below keeps it from
  // the screen underneath.
  if (barrierDismissible_ && !card_->geometry().contains(event->position().toPoint())) {
    dismiss();
    return;
  }
  event->accept();
}

void ModalDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      dismiss();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      QWidget* focused = QApplication::focusWidget();
      auto* button = qobject_cast<QAbstractButton*>(focused);
      // A button without the mark is pressed; a marked one falls through to the confirm action.
      if (button && isAncestorOf(button) && !button->property(kEnterConfirms).toBool()) {
        button->click();
        return;
      }
      if (qobject_cast<QLineEdit*>(focused) && isAncestorOf(focused)) {
        // Enter in a field with an empty field after it goes on to that field.
        if (QLineEdit* next = nextEmptyInput(this, focused)) {
          next->setFocus(Qt::TabFocusReason);
          return;
        }
      }
      if (confirm_) confirm_();
      return;
    }
    default:
      event->accept();
  }
}

// Walks the ring from the focused widget, or from the dialog when the focus is outside it. It
// returns true even when nothing was found, so that Tab is used up and cannot move the focus out
// of the dialog.
bool ModalDialog::focusNextPrevChild(bool next) {
  QWidget* start = QApplication::focusWidget();
  if (!start || !isAncestorOf(start)) start = this;
  QWidget* w = start;
  for (int guard = 0; guard < 10000; ++guard) {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == start) break;
    if (w != this && isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return true;
}

// Returning false leaves the event to the host or the card, which still have to handle it.
bool ModalDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) cover();
  if (watched == card_ && event->type() == QEvent::LayoutRequest && isVisible()) cover();
  return false;
}

namespace {

// Waits for a dialog's one `finished` signal. The signal is taken directly, so that a
// dialog destroyed with its window still reports "none"; the waiting coroutine resumes
// from the event loop, outside the dialog's own call stack.
struct DialogAwaiter {
  QPointer<ModalDialog> dialog;
  QVariant result;

  // A dialog already gone or finished will not emit again, so waiting for it would never end.
  bool await_ready() const { return !dialog || dialog->isFinished(); }
  void await_suspend(std::coroutine_handle<> waiting) {
    QObject::connect(
        dialog.data(), &ModalDialog::finished, qApp,
        [this, waiting](const QVariant& r) {
          result = r;
          QTimer::singleShot(0, qApp, [waiting] { waiting.resume(); });
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
  }
  QVariant await_resume() {
    // Covers a dialog that finished before the wait began, when no signal filled `result`.
    // Otherwise the copy from the signal counts, as the dialog may be deleted by now.
    if (dialog && dialog->isFinished() && !result.isValid()) return dialog->result();
    return result;
  }
};

}  // namespace

QCoro::Task<QVariant> runDialog(ModalDialog* dialog) {
  dialog->open();
  // A named awaiter: the signal's connection holds its address.
  DialogAwaiter awaiter{QPointer<ModalDialog>(dialog), QVariant()};
  const QVariant result = co_await awaiter;
  co_return result;
}

ModalDialog* topDialog(QWidget* context) {
  ModalDialog* top = nullptr;
  for (ModalDialog* d :
       overlayHost(context)->findChildren<ModalDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Children are listed in stacking order and raise() moves one to the end, so the last match is
    // the uppermost.
    if (d->isVisible() && !d->isFinished()) top = d;
  }
  return top;
}

}  // namespace pellar::ui
