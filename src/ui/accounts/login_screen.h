#pragma once

// Where a user who has not finished set-up gives the password. The left half shows the
// artwork, the right half the form and "Proceed", which then opens the account onboarding
// with the password.
//
// With no password on this computer the form creates one (two fields; Proceed stores its
// verifier, and a salt when none exists). When the credential store already holds a
// password (set up in another home folder: they all share the store, and its keys are sealed
// under that password) the form asks for that password instead and never replaces it.

#include <qcoro/qcorotask.h>
#include <QWidget>

#include "ui/forms/form_model.h"

namespace pellar::ui {

class MainButton;

class LoginScreen : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { createPassword, enterPassword };

  explicit LoginScreen(QWidget* parent = nullptr) : LoginScreen(Mode::createPassword, parent) {}
  LoginScreen(Mode mode, QWidget* parent);
  Mode mode() const { return mode_; }
  FormKey formKey() const { return form_; }
  MainButton* proceedButton() const { return proceed_; }

 signals:
  // The password was stored and the onboarding opened.
  void proceeded();

 private:
  QCoro::Task<void> proceed();
  QCoro::Task<void> proceedWithNewPassword();
  QCoro::Task<void> proceedWithStoredPassword();
  void openOnboarding(const QString& password);

  Mode mode_;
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
