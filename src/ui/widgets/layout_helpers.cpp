/*
 * Builds the labels, cards and backgrounds of the screens, taking fonts and most colours from the
 * theme and setting the look on each widget itself. Every widget goes to the parent it is given,
 * which then owns it.
 */
#include "ui/widgets/layout_helpers.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include "ui/widgets/theme.h"
#include "ui/widgets/window_size.h"

namespace pellar::ui {

QLabel* titleLabel(const QString& text, int pixelSize, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("title"));
  label->setFont(theme::font(pixelSize, 700));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::primary)));
  return label;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(theme::font(15, 600));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::text)));
  return label;
}

QLabel* textLabel(const QString& text, int pixelSize, QWidget* parent, int weight) {
  auto* label = new QLabel(text, parent);
  label->setFont(theme::font(pixelSize, weight));
  return label;
}

QLabel* imageLabel(const QString& asset, QSize size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(asset);
  label->setPixmap(theme::asset(asset, size, 2.0));
  // Clicks pass through the image to the widget beneath it.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// The rule is built from the object name at the time of the call, so set the name first and keep
// it. It replaces any style sheet the widget had. A plain QWidget paints such a background only
// with WA_StyledBackground.
void setBackground(QWidget* widget, const QColor& colour) {
  widget->setAttribute(Qt::WA_StyledBackground, true);
  widget->setStyleSheet(
      QStringLiteral("#%1 { background: %2; }").arg(widget->objectName(), theme::css(colour)));
}

QFrame* whiteCard(QWidget* parent, int radius) {
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("whiteCard"));
  // Selecting by name keeps the white background and the radius off frames and labels inside the
  // card.
  card->setStyleSheet(
      QStringLiteral("QFrame#whiteCard { background: white; border-radius: %1px; }").arg(radius));
  auto* shadow = new QGraphicsDropShadowEffect(card);
  shadow->setBlurRadius(28);
  shadow->setOffset(0, 6);
  shadow->setColor(QColor(0, 40, 80, 45));
  card->setGraphicsEffect(shadow);
  return card;
}

FormColumn::FormColumn(QWidget* parent, double fraction) : QWidget(parent) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(8);
  onWindowSize(this, [this, fraction](QSize window) {
    // The cast drops the fraction: a window 999 pixels wide at 0.30 gives a column of 299.
    setFixedWidth(static_cast<int>(window.width() * fraction));
  });
}

void GradientBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Running from corner to corner of the current size, the gradient is stretched anew at each
  // paint.
  QLinearGradient gradient(0, 0, width(), height());
  gradient.setColorAt(0, theme::primary);
  gradient.setColorAt(1, theme::secondary);
  painter.fillRect(rect(), gradient);
}

}  // namespace pellar::ui
