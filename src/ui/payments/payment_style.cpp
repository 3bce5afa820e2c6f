/*
 * Makes themed widgets that belong to the parent passed in. An input box is made in its normal
 * look and can be switched to the error look and back through styleInputBox, which finds the box
 * by its object name.
 */
#include "ui/payments/payment_style.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>

#include "ui/widgets/theme.h"

namespace pellar::ui::paymentStyle {

MainButton* filledButton(const QString& text, std::function<void()> action, QWidget* parent) {
  MainButtonStyle style;
  style.background = theme::primary;
  style.foreground = Qt::white;
  auto* button = new MainButton(text, std::move(action), style, parent);
  button->setFixedHeight(theme::kButtonHeight);
  return button;
}

MainButton* outlinedButton(const QString& text, std::function<void()> action, QWidget* parent) {
  MainButtonStyle style;
  style.background = Qt::white;
  style.foreground = theme::primary;
  style.border = theme::primary;
  auto* button = new MainButton(text, std::move(action), style, parent);
  button->setFixedHeight(theme::kButtonHeight);
  return button;
}

QLabel* inputLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("fieldLabel"));
  label->setFont(theme::font(15, 600));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::text)));
  return label;
}

QString roundedRowStyle(const QString& objectName, const QColor& ground, int radius) {
  // The first arg call fills %1 and %2 in one pass, which leaves %3 for the radius.
  return QStringLiteral("QFrame#%1 { background: %2; border-radius: %3px; }")
      .arg(objectName, theme::css(ground))
      .arg(radius);
}

QFrame* inputBox(const QString& objectName, QWidget* parent) {
  auto* box = new QFrame(parent);
  box->setObjectName(objectName);
  // The box takes ownership of the effect, which is drawn for the box together with its children.
  auto* shadow = new QGraphicsDropShadowEffect(box);
  shadow->setColor(theme::blueShadow);
  shadow->setBlurRadius(14);
  shadow->setOffset(0, 2);
  box->setGraphicsEffect(shadow);
  styleInputBox(box, false);
  return box;
}

void styleInputBox(QFrame* box, bool hasError) {
  // The style is built from the object name, so the box must be named before this call, as
  // inputBox does. The whole style sheet is replaced, so repeated calls do not add up.
  box->setStyleSheet(theme::inputFrameStyle(box->objectName(), 6, hasError));
}

}  // namespace pellar::ui::paymentStyle
