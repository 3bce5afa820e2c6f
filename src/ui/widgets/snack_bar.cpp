#include "ui/widgets/snack_bar.h"

#include <algorithm>
#include <optional>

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

namespace {

// The visible parts of the widgets of `window` that `wanted` picks, in its coordinates.
template <class Wanted>
QList<QRect> shownParts(const QWidget* window, const QWidget* except, Wanted wanted) {
  QList<QRect> rects;
  for (const QWidget* widget : window->findChildren<QWidget*>()) {
    if (widget == except || (except && except->isAncestorOf(widget))) continue;
    if (!widget->isVisible() || !wanted(widget)) continue;
    const QRect shown = widget->visibleRegion().boundingRect();
    if (shown.isEmpty()) continue;
    rects.append(QRect(widget->mapTo(window, shown.topLeft()), shown.size()));
  }
  return rects;
}

bool hasText(const QWidget* widget) {
  const auto* label = qobject_cast<const QLabel*>(widget);
  return label && !qobject_cast<const SnackBar*>(label) &&
         (!label->text().isEmpty() || !label->pixmap().isNull());
}

bool coversNone(const QRect& area, const QList<QRect>& rects) {
  return std::none_of(rects.begin(), rects.end(),
                      [&](const QRect& r) { return r.intersects(area); });
}

}  // namespace

QList<QRect> SnackBar::textShown(const QWidget* window, const QWidget* except) {
  return shownParts(window, except, hasText);
}

QList<QRect> SnackBar::controlsShown(const QWidget* window, const QWidget* except) {
  // Only the part that can be seen: a field scrolled out of its view is not in the way.
  return shownParts(window, except, isControl);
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
    // Its strip goes at once: the new bar is placed on the screen as it will be.
    old->releaseRoom();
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

SnackBar::~SnackBar() {
  releaseRoom();
}

void SnackBar::releaseRoom() {
  if (room_) room_->setFootRoom(0);
  room_.clear();
}

void SnackBar::place() {
  QWidget* window = parentWidget();
  const int maxWidth = qMax(200, window->width() - 48);
  setMaximumWidth(maxWidth);
  adjustSize();
  // Placed afresh: a strip kept free before is given back first.
  releaseRoom();
  const int x = (window->width() - width()) / 2;
  const int lowest = window->height() - height() - kMargin;
  const auto around = [&](int y) {
    return QRect(x, y, width(), height())
        .adjusted(-kClearance, -kClearance, kClearance, kClearance);
  };
  // The lowest place in the lower half, going up, that hides no control and no text.
  const QList<QRect> controls = controlsShown(window, this);
  const QList<QRect> texts = textShown(window, this);
  const auto lowestFree = [&](int highest) -> std::optional<int> {
    for (int y = lowest; y >= highest; y -= kStep) {
      if (coversNone(around(y), controls) && coversNone(around(y), texts)) return y;
    }
    return std::nullopt;
  };
  if (const std::optional<int> y = lowestFree(window->height() / 2)) {
    move(x, *y);
    return;
  }
  // None: the scrolling view under the foot keeps a strip free for the bar, which centres on
  // the view (clear of a side panel beside it).
  for (ScrollArea* scroll : window->findChildren<ScrollArea*>()) {
    if (!scroll->isVisible()) continue;
    const QRect view(scroll->mapTo(window, QPoint(0, 0)), scroll->size());
    const int overView =
        qBound(kMargin, view.center().x() - width() / 2, window->width() - width() - kMargin);
    const QRect foot = QRect(overView, lowest, width(), height())
                           .adjusted(-kClearance, -kClearance, kClearance, kClearance);
    if (!view.contains(QPoint(foot.center().x(), foot.bottom())) || view.top() >= foot.top())
      continue;
    scroll->setFootRoom(view.bottom() + 1 - foot.top());
    room_ = scroll;
    if (coversNone(foot, controlsShown(window, this)) &&
        coversNone(foot, textShown(window, this))) {
      move(overView, lowest);
      return;
    }
    releaseRoom();
  }
  // Else higher up, still hiding nothing; else the lowest place that hides no control.
  if (const std::optional<int> y = lowestFree(kMargin)) {
    move(x, *y);
    return;
  }
  for (int y = lowest; y >= kMargin; y -= kStep) {
    if (coversNone(around(y), controls)) {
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
