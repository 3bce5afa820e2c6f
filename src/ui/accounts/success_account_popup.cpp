/*
 * Shows the text an account action produced, under a check mark that draws itself once, and
 * completes when the popup closes. The whole text stays in text_, while the label holds it cut to
 * the room there is, worked out again on each resize. The secret flag decides which clipboard call
 * copies the text and whether the label is cleared on closing.
 */
#include "ui/accounts/success_account_popup.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "ui/accounts/account_rules.h"
#include "ui/language/string_translate.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/clipboard.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/secret_text.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme.h"

namespace pellar::ui {

namespace {
// The card's margins, the text box's margins, the copy button and the gap beside it.
constexpr int kAroundText = 64 + 14 + 6 + 34 + 12;
// Limits of the card's width in pixels.
constexpr int kNarrowestCard = 420;
constexpr int kWidestCard = 680;
}  // namespace

AnimatedCheck::AnimatedCheck(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("animatedCheck"));
  setFixedSize(72, 72);
}

// Starts on the first show only, so hiding and showing the widget again does not replay the
// drawing. The animation is a child of the widget and deletes itself when it stops.
void AnimatedCheck::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  auto* animation = new QVariantAnimation(this);
  // Given as doubles so that the values in between are fractions; with integers progress_ would
  // jump from 0 to 1.
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setDuration(700);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    progress_ = v.toReal();
    update();
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AnimatedCheck::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // An inset of 4 leaves a 64-pixel box in the 72-pixel widget, so the ring's 4-pixel pen, half of
  // which falls outside the box, is not clipped.
  const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
  const QColor green(0x2E, 0x9E, 0x5B);
  QColor ground = green;
  ground.setAlpha(30);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ground);
  painter.drawEllipse(box);
  // The ring draws itself in the first half, the tick in the second.
  const qreal ring = qMin(1.0, progress_ * 2);
  painter.setPen(QPen(green, 4, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  // Qt counts these angles in sixteenths of a degree; the arc starts at the top and a negative
  // span runs clockwise. At progress 0.25 ring is 0.5 and the span is -2880, half a turn.
  painter.drawArc(box, 90 * 16, static_cast<int>(-360 * 16 * ring));
  const qreal tick = qMax(0.0, progress_ * 2 - 1);
  if (tick > 0) {
    QPainterPath path;
    const QPointF a(box.left() + box.width() * 0.28, box.top() + box.height() * 0.53);
    const QPointF b(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
    const QPointF c(box.left() + box.width() * 0.73, box.top() + box.height() * 0.36);
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    QPainterPath partial;
    const int steps = 40;
    partial.moveTo(a);
    // Follows the path in fortieths of its length: at progress 0.75 tick is 0.5, so the line
    // reaches point 20 of 40.
    for (int i = 1; i <= steps * tick; ++i) partial.lineTo(path.pointAtPercent(qreal(i) / steps));
    painter.setPen(QPen(green, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(partial);
  }
}

// The context must not be null, since its window limits the card's width.
SuccessAccountPopup::SuccessAccountPopup(QWidget* context, QString text, bool secret)
    : ModalDialog(context), text_(std::move(text)), secret_(secret) {
  setObjectName(QStringLiteral("successAccountPopup"));
  auto* layout = new QVBoxLayout(card());
  layout->setContentsMargins(32, 28, 32, 24);
  layout->setSpacing(14);
  layout->addWidget(new AnimatedCheck(card()), 0, Qt::AlignHCenter);
  auto* title = titleLabel(translate("Success!!!"), 24, card());
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);

  auto* box = new QFrame(card());
  box->setObjectName(QStringLiteral("successText"));
  box->setStyleSheet(QStringLiteral("QFrame#successText { background: %1; border-radius: 8px; }")
                         .arg(theme::css(theme::successBox)));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(14, 6, 6, 6);
  label_ = new QLabel(box);
  label_->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 11));
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Replaces the label's own minimum, which would follow its text and keep a long one from being
  // squeezed.
  label_->setMinimumWidth(120);
  row->addWidget(label_, 1);
  copy_ = iconButton(
      QStringLiteral("copy"), theme::primary, QStringLiteral("Copy"), [this] { copy(); }, box, 34);
  setEnterConfirms(copy_);
  row->addWidget(copy_);
  layout->addWidget(box);

  MainButtonStyle style;
  style.background = theme::primary;
  auto* ok = new MainButton(
      translate("Ok"), [this] { dismiss(); }, style, card());
  ok->setFixedSize(120, 40);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  ok_ = ok;
  setInitialFocus(ok);
  setConfirmAction([this] { dismiss(); });
  // Wide enough for the whole address or key where the window allows it.
  const int needed = QFontMetrics(label_->font()).horizontalAdvance(text_) + kAroundText + 4;
  // A text 600 pixels wide needs 734, but a window 1000 wide allows 680, so the card is 680 and
  // the text is cut to 550. A text of 200 needs 334 and gets the narrowest card, 420.
  const int widest = qMin(kWidestCard, context->window()->width() - 64);
  card()->setFixedWidth(qMax(kNarrowestCard, qMin(needed, widest)));
  elide(card()->width() - kAroundText);
  // Laid out, the label's own width decides.
  label_->installEventFilter(this);
  // A key shown here is wiped from the label and its tool tip as the popup closes (the text
  // itself is the caller's to wipe).
  if (secret_) {
    connect(this, &ModalDialog::finished, label_, [label = label_] {
      QString shown = label->text();
      secret::wipe(shown);
      label->setText(QString());
      label->setToolTip(QString());
    });
  }
}

void SuccessAccountPopup::elide(int room) {
  // Cut from text_ and not from what the label shows, so a label that grows gets its characters
  // back.
  label_->setText(QFontMetrics(label_->font()).elidedText(text_, Qt::ElideRight, qMax(1, room)));
  label_->setToolTip(text_);
}

bool SuccessAccountPopup::eventFilter(QObject* watched, QEvent* event) {
  // The event is passed on below, so the label still handles its own resize.
  if (watched == label_ && event->type() == QEvent::Resize) elide(label_->contentsRect().width());
  return ModalDialog::eventFilter(watched, event);
}

void SuccessAccountPopup::copy() {
  if (secret_) {
    clipboard::copySecret(text_);
  } else {
    clipboard::copy(text_);
  }
  SnackBar::show(this, QString::fromLatin1(kCopiedToClipboard), std::chrono::milliseconds(500));
}

QCoro::Task<void> successAccountPopup(QWidget* context, QString text, bool secret) {
  co_await runDialog(new SuccessAccountPopup(context, std::move(text), secret));
}

}  // namespace pellar::ui
