/*
 * Draws a faint full ring with a stronger arc turning on it. An endless animation writes the angle
 * and asks for a repaint at each step, and paintEvent() draws from that angle alone.
 */
#include "ui/widgets/progress_indicator.h"

#include <QPainter>
#include <QVariantAnimation>

namespace pellar::ui {

ProgressIndicator::ProgressIndicator(QColor colour, QWidget* parent)
    : QWidget(parent), colour_(colour), animation_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("progressIndicator"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(QStringLiteral("Loading"));
  if (!parent || size().isEmpty()) setFixedSize(36, 36);
  animation_->setStartValue(0);
  // 360 looks the same as 0, so the loop has no visible jump; one turn takes a second.
  animation_->setEndValue(360);
  animation_->setDuration(1000);
  animation_->setLoopCount(-1);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    angle_ = v.toInt();
    update();
  });
}

void ProgressIndicator::start() {
  animation_->start();
}
void ProgressIndicator::stop() {
  animation_->stop();
}
bool ProgressIndicator::isRunning() const {
  return animation_->state() == QAbstractAnimation::Running;
}

void ProgressIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing the widget starts the turning, so stop() holds only until the next show.
  if (!isRunning()) start();
}

void ProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int side = qMin(width(), height());
  // A side of 36 gives a pen of 4 and a ring 28 across, inset so that the stroke is not cut off.
  const int pen = qMax(2, side / 9);
  const QRectF box((width() - side) / 2.0 + pen, (height() - side) / 2.0 + pen, side - 2.0 * pen,
                   side - 2.0 * pen);
  QColor track = colour_;
  track.setAlpha(50);
  painter.setPen(QPen(track, pen));
  painter.drawEllipse(box);
  painter.setPen(QPen(colour_, pen, Qt::SolidLine, Qt::RoundCap));
  // Qt counts sixteenths of a degree anticlockwise from three o'clock. Angle 0 therefore starts at
  // the top, 90 at the right, and the negative span draws 100 degrees clockwise.
  painter.drawArc(box, (90 - angle_) * 16, -100 * 16);
}

}  // namespace pellar::ui
