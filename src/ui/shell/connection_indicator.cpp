/*
 * Shows the state of a connection monitor as a row with a dot, a line of text and two buttons. The
 * constructor builds the row once, and from then on every change passes through showStatus, which
 * redraws the dot and sets the texts, tool tips and button visibility from a single status. Clicks
 * go the other way: Retry calls the monitor, while the certificate button only emits a signal for
 * the owner to handle.
 */
#include "ui/shell/connection_indicator.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>

#include "ui/widgets/theme.h"

namespace pellar::ui {

namespace {

QPixmap dotPixmap(const QColor& colour, qreal ratio) {
  const int side = 12;
  // The side is in logical pixels: at a ratio of 2 the pixmap holds 24 by 24 device pixels but is
  // still laid out as 12 by 12. The ratio must be set before the painter opens, so that the
  // drawing below can use logical coordinates.
  QPixmap pixmap(QSize(side, side) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  // A new pixmap's content is undefined, so the corners around the circle have to be cleared.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
  painter.setBrush(colour);
  // The inset of 1 leaves room for the outline, whose 1.5 wide pen reaches 0.75 beyond the
  // ellipse's edge.
  painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
  return pixmap;
}

QPushButton* barButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(theme::font(13, 600));
  button->setFixedHeight(28);
  button->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; background: rgba(255,255,255,30); border: 1px solid "
      "rgba(255,255,255,170); border-radius: 6px; padding: 0 12px; }"
      "QPushButton:hover { background: rgba(255,255,255,60); }"
      "QPushButton:focus { outline: none; border: 2px solid white; }"));
  return button;
}

}  // namespace

ConnectionIndicator::ConnectionIndicator(status::ConnectionMonitor& monitor, QWidget* parent)
    : QWidget(parent), monitor_(&monitor) {
  setObjectName(QStringLiteral("ConnectionIndicator"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  dot_ = new QLabel(this);
  dot_->setObjectName(QStringLiteral("connectionDot"));
  layout->addWidget(dot_, 0, Qt::AlignVCenter);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("connectionText"));
  text_->setFont(theme::font(14, 600));
  text_->setStyleSheet(QStringLiteral("color: white;"));
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text_, 0, Qt::AlignVCenter);
  review_ = barButton(QStringLiteral("Review certificate"), this);
  review_->setObjectName(QStringLiteral("reviewCertificate"));
  layout->addWidget(review_, 0, Qt::AlignVCenter);
  retry_ = barButton(QStringLiteral("Retry"), this);
  retry_->setObjectName(QStringLiteral("retryConnection"));
  layout->addWidget(retry_, 0, Qt::AlignVCenter);
  connect(retry_, &QPushButton::clicked, this, [this] {
    // monitor_ is a QPointer, null once the monitor is destroyed, so a later click does nothing.
    if (monitor_) monitor_->retry();
  });
  connect(review_, &QPushButton::clicked, this, &ConnectionIndicator::reviewCertificate);
  connect(&monitor, &status::ConnectionMonitor::statusChanged, this,
          [this] { showStatus(monitor_->status()); });
  // The signal tells only of later changes, so the present status is drawn here, after all four
  // child widgets exist, since showStatus uses each of them.
  showStatus(monitor.status());
}

void ConnectionIndicator::showStatus(const status::ConnectionStatus& status) {
  using State = status::ConnectionStatus::State;
  QColor colour;
  switch (status.state) {
    case State::connected:
      colour = QColor(0x2E, 0xCC, 0x71);
      break;
    case State::connecting:
      colour = QColor(0xF5, 0xB7, 0x1A);
      break;
    case State::notConnected:
      colour = QColor(0xE7, 0x4C, 0x3C);
      break;
  }
  dot_->setPixmap(dotPixmap(colour, devicePixelRatioF()));
  // Without a host there is no address to name, so a plain text stands in, whatever the state.
  text_->setText(status.host.isEmpty() ? QStringLiteral("Connecting…") : status.text());
  const QString tip = status.detail.isEmpty() ? status.text() : status.detail;
  setToolTip(tip);
  text_->setToolTip(tip);
  retry_->setVisible(status.state == State::notConnected);
  // A refused certificate counts only while not connected, so this button never appears without
  // Retry beside it.
  review_->setVisible(status.state == State::notConnected && status.certificateRefused());
}

}  // namespace pellar::ui
