#pragma once

// Where a user who has not finished set-up creates the password. The left half shows the
// artwork, the right half the two password fields and "Proceed", which stores the password
// (its verifier and a new salt) and then opens the account onboarding with it.

#include <qcoro/qcorotask.h>
#include <QWidget>

#include "ui/forms/form_model.h"

namespace pellar::ui {

class MainButton;

class LoginScreen : public QWidget {
  Q_OBJECT

 public:
  explicit LoginScreen(QWidget* parent = nullptr);
  FormKey formKey() const { return form_; }
  MainButton* proceedButton() const { return proceed_; }

 signals:
  // The password was stored and the onboarding opened.
  void proceeded();

 private:
  QCoro::Task<void> proceed();

  Form* form_;
  MainButton* proceed_;
  bool running_ = false;
};

// The artwork half of the login screen: the background picture with the logo at its centre.
class SplashPanel : public QWidget {
  Q_OBJECT

 public:
  explicit SplashPanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace pellar::ui
