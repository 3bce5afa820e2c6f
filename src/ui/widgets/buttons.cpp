/*
 * Builds push buttons whose look is a style sheet generated from a few values and whose click runs
 * a stored action. The MainButton constructors share init(), which applies the style and connects
 * the action; setBusy() then swaps the child for a progress indicator and back, using the copies
 * in text_ and icon_. The other buttons either wrap or extend MainButton, except iconButton(),
 * which sets up a plain QPushButton.
 */
#include "ui/widgets/buttons.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/language/string_translate.h"
#include "ui/widgets/progress_indicator.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/window_size.h"

namespace pellar::ui {

namespace {

QString buttonStyle(const MainButtonStyle& s) {
  // Darkening keeps the alpha, so a transparent background would show no change on hover; it and
  // white take the light hover colour instead. For others darker(112) divides the brightness by
  // 1.12, so 224 becomes 200.
  const QColor hover = s.background.alpha() == 0 || s.background == Qt::white
                           ? theme::lightHover
                           : s.background.darker(112);
  const QColor pressed = hover.darker(110);
  const QString border =
      s.border ? QStringLiteral("1px solid %1").arg(theme::css(*s.border)) : QStringLiteral("none");
  // Each arg() call fills the lowest-numbered places left, so the calls must stay in this order.
  // CSS wants top, right, bottom, left, while QMargins starts at the left: the default 16, 8, 16,
  // 8 becomes 8px 16px 8px 16px.
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: %3; border-radius: 4px;"
             "  padding: %4px %5px %6px %7px; }"
             "QPushButton:hover { background: %8; }"
             "QPushButton:pressed { background: %9; }"
             "QPushButton:focus { outline: none; border: 2px solid %10; }"
             "QPushButton:disabled { color: %2; }")
      .arg(theme::css(s.background), theme::css(s.foreground), border)
      .arg(s.padding.top())
      .arg(s.padding.right())
      .arg(s.padding.bottom())
      .arg(s.padding.left())
      .arg(theme::css(hover), theme::css(pressed), theme::css(theme::secondary));
}

}  // namespace

MainButton::MainButton(const QString& text, std::function<void()> action, MainButtonStyle style,
                       QWidget* parent)
    : QPushButton(text, parent), style_(std::move(style)), text_(text) {
  init(std::move(action));
}

MainButton::MainButton(const QIcon& icon, std::function<void()> action, MainButtonStyle style,
                       QWidget* parent)
    : QPushButton(icon, QString(), parent), style_(std::move(style)), icon_(icon) {
  init(std::move(action));
}

void MainButton::init(std::function<void()> action) {
  setObjectName(text_.isEmpty() ? QStringLiteral("iconButton") : text_);
  setCursor(Qt::PointingHandCursor);
  setFont(theme::font(style_.fontSize, style_.fontWeight));
  setStyleSheet(buttonStyle(style_));
  if (action) {
    connect(this, &QPushButton::clicked, this, [this, action = std::move(action)] {
      // A busy button stays enabled and keeps its colours; its clicks are dropped here.
      if (!busy_) action();
    });
  }
}

void MainButton::setBusy(bool busy) {
  // A repeated call with the same value changes nothing.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    if (!progress_) progress_ = new ProgressIndicator(style_.foreground, this);
    // Leaves 8 free on the shorter side but never goes below 12. A 150 x 40 button gets a 24 x 24
    // indicator at (63, 8).
    const int side = qMax(12, qMin(height(), width()) - 16);
    progress_->setFixedSize(side, side);
    progress_->move((width() - side) / 2, (height() - side) / 2);
    progress_->show();
    progress_->start();
    setText(QString());
    setIcon(QIcon());
    setCursor(Qt::BusyCursor);
  } else {
    if (progress_) {
      progress_->stop();
      progress_->hide();
    }
    // Restores what the constructor was given, which is why the child is kept apart from the
    // button's own text and icon.
    setText(text_);
    setIcon(icon_);
    setCursor(Qt::PointingHandCursor);
  }
}

void MainButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  // Only the position follows a resize; the indicator keeps the size it got when the button became
  // busy.
  if (progress_ && busy_) {
    progress_->move((width() - progress_->width()) / 2, (height() - progress_->height()) / 2);
  }
}

ProceedButton::ProceedButton(std::function<void()> action, QWidget* parent) : QWidget(parent) {
  MainButtonStyle style;
  style.background = theme::primary;
  style.foreground = Qt::white;
  button_ = new MainButton(translate("Proceed"), std::move(action), style, this);
  // Replaces the name init() took from the translated text, so that it does not depend on the
  // language.
  button_->setObjectName(QStringLiteral("proceedButton"));
  button_->setFixedSize(150, 40);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
  layout->addWidget(button_, 0, Qt::AlignBottom);
}

ImportExportAccountButton::ImportExportAccountButton(const QString& label,
                                                     std::function<void()> action, QWidget* parent)
    : MainButton(translate(label), std::move(action),
                 MainButtonStyle{theme::primary, Qt::white, QMargins(16, 12, 16, 12), std::nullopt,
                                 15, 600},
                 parent) {
  setFixedHeight(48);
  // Edits the sheet that init() has already set, so the searched text must match buttonStyle()
  // exactly or the corners stay at 4. A radius of 24 is half the height, which makes the ends
  // round.
  setStyleSheet(styleSheet().replace(QStringLiteral("border-radius: 4px"),
                                     QStringLiteral("border-radius: 24px")));
  // Integer division: a window 1050 wide gives a button 210 wide.
  onWindowSize(this, [this](QSize window) { setFixedWidth(window.width() / 5); });
}

QPushButton* iconButton(const QString& asset, const QColor& colour, const QString& toolTip,
                        std::function<void()> action, QWidget* parent, int size) {
  auto* button = new QPushButton(parent);
  button->setObjectName(asset + QStringLiteral("Button"));
  // The icon is 12 smaller than the button, leaving 6 on each side: 24 in the default 36. The size
  // must therefore be above 12.
  button->setIcon(theme::tintedIcon(asset, colour, QSize(size - 12, size - 12)));
  button->setIconSize(QSize(size - 12, size - 12));
  button->setFixedSize(size, size);
  button->setCursor(Qt::PointingHandCursor);
  button->setToolTip(toolTip);
  button->setAccessibleName(toolTip);
  button->setStyleSheet(theme::iconButtonStyle(size));
  QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
    // Calling an empty std::function would throw, so a button without an action does nothing.
    if (action) action();
  });
  return button;
}

}  // namespace pellar::ui
