#include "ui/widgets/snack_bar.h"

#include <QEvent>

#include "ui/widgets/overlay_host.h"
#include "ui/widgets/theme.h"

namespace pellar::ui {

SnackBar::SnackBar(QWidget* window, const QString& text, std::chrono::milliseconds duration)
    : QLabel(text, window), duration_(duration) {
  setObjectName(QStringLiteral("snackBar"));
  setFont(theme::font(15, 500));
  setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  setStyleSheet(QStringLiteral("QLabel#snackBar { color: white; background: %1;"
                               " border-radius: 6px; padding: 14px 24px; }")
                    .arg(theme::css(theme::snackGround)));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  window->installEventFilter(this);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &QObject::deleteLater);
  timer_.start(duration_);
  place();
  raise();
  QLabel::show();
}

SnackBar* SnackBar::show(QWidget* context, const QString& text,
                         std::chrono::milliseconds duration) {
  QWidget* window = overlayHost(context);
  if (SnackBar* old = current(window)) {
    old->hide();
    old->deleteLater();
  }
  return new SnackBar(window, text, duration);
}

SnackBar* SnackBar::current(QWidget* context) {
  QWidget* window = overlayHost(context);
  for (SnackBar* bar : window->findChildren<SnackBar*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (bar->isVisible()) return bar;
  }
  return nullptr;
}

void SnackBar::place() {
  QWidget* window = parentWidget();
  const int maxWidth = qMax(200, window->width() - 48);
  setMaximumWidth(maxWidth);
  adjustSize();
  move((window->width() - width()) / 2, window->height() - height() - 24);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  if (watched == parentWidget() && event->type() == QEvent::ChildAdded) raise();
  return false;
}

}  // namespace pellar::ui
