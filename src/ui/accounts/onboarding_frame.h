#pragma once

// The frame of the onboarding screens: a window-filling gradient, a back arrow at the top
// left that returns to the previous screen, and a white rounded card at the centre.

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/widgets/layout_helpers.h"

namespace pellar::ui {

class OnboardingFrame : public GradientBackground {
  Q_OBJECT

 public:
  explicit OnboardingFrame(QWidget* parent = nullptr);
  QFrame* card() const { return card_; }
  // The card's column; the screen adds its content here.
  QVBoxLayout* content() const { return content_; }
  QPushButton* backButton() const { return back_; }

 private:
  QFrame* card_;
  QVBoxLayout* content_;
  QPushButton* back_;
};

}  // namespace pellar::ui
