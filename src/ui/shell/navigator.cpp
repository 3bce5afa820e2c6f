/*
 * Keeps stack_ in step with the pages of the stacked widget. Changes of the top screen pass
 * through showScreen(), which raises it, moves the focus and emits topChanged.
 */
#include "ui/shell/navigator.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace pellar::ui {

namespace {

// The first text input of the screen in Tab order, so that the user can type at once.
QWidget* firstInput(QWidget* screen) {
  // The focus chain is a ring through the whole window, so the walk ends back at the screen and
  // skips widgets outside it.
  for (QWidget* w = screen->nextInFocusChain(); w && w != screen; w = w->nextInFocusChain()) {
    if (!screen->isAncestorOf(w) || !w->isVisibleTo(screen) || !w->isEnabled()) continue;
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) return w;
  }
  return nullptr;
}

}  // namespace

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
  setObjectName(QStringLiteral("navigator"));
}

void Navigator::showScreen(QWidget* screen) {
  setCurrentWidget(screen);
  QWidget* input = firstInput(screen);
  (input ? input : screen)->setFocus(Qt::OtherFocusReason);
  emit topChanged(screen);
}

void Navigator::push(QWidget* screen) {
  addWidget(screen);
  stack_.emplace_back(screen);
  showScreen(screen);
}

void Navigator::replace(QWidget* screen) {
  QWidget* old = top();
  addWidget(screen);
  if (stack_.empty()) {
    stack_.emplace_back(screen);
  } else {
    stack_.back() = screen;
  }
  // The new screen is shown before the old one is removed, so the stacked widget never picks a
  // page itself. Deletion is deferred because the old screen may be the caller, as the splash
  // screen is.
  showScreen(screen);
  if (old) {
    removeWidget(old);
    old->deleteLater();
  }
}

bool Navigator::pop() {
  // The bottom screen is never popped.
  if (stack_.size() < 2) return false;
  QWidget* old = top();
  stack_.pop_back();
  showScreen(top());
  if (old) {
    removeWidget(old);
    old->deleteLater();
  }
  return true;
}

QWidget* Navigator::top() const {
  return stack_.empty() ? nullptr : stack_.back().data();
}

Navigator* Navigator::of(const QWidget* widget) {
  // Starts at the parent, so a navigator does not find itself.
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(w)) return navigator;
  }
  return nullptr;
}

}  // namespace pellar::ui
