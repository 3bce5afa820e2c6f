#include "ui/widgets/snack_bar.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "ui/widgets/overlay_host.h"
#include "ui/widgets/theme.h"

namespace pellar::ui {

namespace {

constexpr int kMargin = 24;    // from the window's edges
constexpr int kClearance = 8;  // kept free around the controls the bar must not hide
constexpr int kStep = 8;

bool isControl(const QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
         qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
         qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace

QList<QRect> SnackBar::controlsShown(const QWidget* window, const QWidget* except) {
  QList<QRect> rects;
  for (const QWidget* widget : window->findChildren<QWidget*>()) {
    if (widget == except || (except && except->isAncestorOf(widget))) continue;
    if (!widget->isVisible() || !isControl(widget)) continue;
    // Only the part that can be seen: a field scrolled out of its view is not in the way.
    const QRect shown = widget->visibleRegion().boundingRect();
    if (shown.isEmpty()) continue;
    rects.append(QRect(widget->mapTo(window, shown.topLeft()), shown.size()));
  }
  return rects;
}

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
  // The screen that showed the bar may still be laying itself out (a form reset after a send):
  // place it again once that is done.
  QTimer::singleShot(0, this, &SnackBar::place);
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
  // At the foot of the window where it hides nothing the user may want to press or type in
  // (SEND and SAVE AS DRAFT sit at the foot of the forms): the lowest free place, going up.
  const QList<QRect> controls = controlsShown(window, this);
  const int x = (window->width() - width()) / 2;
  const int lowest = window->height() - height() - kMargin;
  for (int y = lowest; y >= kMargin; y -= kStep) {
    const QRect area =
        QRect(x, y, width(), height()).adjusted(-kClearance, -kClearance, kClearance, kClearance);
    const bool free = std::none_of(controls.begin(), controls.end(),
                                   [&](const QRect& control) { return control.intersects(area); });
    if (free) {
      move(x, y);
      return;
    }
  }
  move(x, lowest);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  if (watched == parentWidget() && event->type() == QEvent::ChildAdded) raise();
  return false;
}

}  // namespace pellar::ui
