#pragma once

// The onboarding after the password: CreateAccount offers the two ways, CreateNewAccount
// makes a new random key, ImportAccount takes a key in wallet import format. Each receives
// the new password, stores the account encrypted under it and opens the main page.

#include <qcoro/qcorotask.h>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include "ui/accounts/account_rules.h"
#include "ui/accounts/onboarding_frame.h"
#include "ui/forms/form_model.h"

namespace pellar::ui {

class MainButton;

class CreateAccount : public OnboardingFrame {
  Q_OBJECT

 public:
  explicit CreateAccount(QString password, QWidget* parent = nullptr);

 private:
  QString password_;
};

class CreateNewAccount : public OnboardingFrame {
  Q_OBJECT

 public:
  explicit CreateNewAccount(QString password, QWidget* parent = nullptr);
  FormKey formKey() const { return form_; }
  MainButton* proceedButton() const { return proceed_; }

 private:
  QCoro::Task<void> proceed();

  QString password_;
  Form* form_;
  MainButton* proceed_;
  bool running_ = false;
};

class ImportAccount : public OnboardingFrame {
  Q_OBJECT

 public:
  explicit ImportAccount(QString password, QWidget* parent = nullptr);
  ~ImportAccount() override;
  FormKey formKey() const { return form_; }
  MainButton* proceedButton() const { return proceed_; }

 private:
  QCoro::Task<void> proceed();

  QString password_;
  Form* form_;
  QPointer<QLineEdit> keyInput_;
  MainButton* proceed_;
  bool running_ = false;
};

}  // namespace pellar::ui
