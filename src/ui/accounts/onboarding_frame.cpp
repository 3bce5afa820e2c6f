/*
 * Lays out the frame shared by the onboarding screens and leaves content() empty for the derived
 * screen to fill. The back arrow pops this screen from the navigator that holds it.
 */
#include "ui/accounts/onboarding_frame.h"

#include <QHBoxLayout>

#include "ui/language/string_translate.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/buttons.h"

namespace pellar::ui {

OnboardingFrame::OnboardingFrame(QWidget* parent) : GradientBackground(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 40);
  auto* top = new QHBoxLayout;
  back_ = iconButton(
      QStringLiteral("back"), Qt::white, QStringLiteral("Back"),
      [this] {
        // The navigator is looked up at the click, because the frame may be built before it is
        // placed in one.
        if (Navigator* navigator = Navigator::of(this)) navigator->pop();
      },
      this, 44);
  back_->setFocusPolicy(Qt::TabFocus);
  top->addWidget(back_);
  top->addStretch();
  outer->addLayout(top);
  // With a stretch of 1 above the card and 2 below, the card sits above the middle: of 300 spare
  // pixels, 100 go above it.
  outer->addStretch(1);

  card_ = whiteCard(this, 18);
  card_->setMinimumWidth(560);
  content_ = new QVBoxLayout(card_);
  content_->setContentsMargins(48, 40, 48, 36);
  content_->setSpacing(12);
  outer->addWidget(card_, 0, Qt::AlignHCenter);
  outer->addStretch(2);
}

}  // namespace pellar::ui
