#pragma once

// The modal prompt for the existing password before an action that needs the account keys.
// It answers with the password once it has been verified, or none when it is closed.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "ui/forms/form_model.h"
#include "ui/widgets/modal_dialog.h"

namespace pellar::ui {

class MainButton;

class PasswordDialog : public ModalDialog {
  Q_OBJECT

 public:
  explicit PasswordDialog(QWidget* context);
  FormKey formKey() const { return form_; }
  MainButton* confirmButton() const { return confirm_; }

 private:
  QCoro::Task<void> confirm();

  Form* form_;
  MainButton* confirm_;
  bool checking_ = false;
};

// Shows a new dialog over the window of `context` and completes with the verified password,
// or none when the dialog was dismissed.
QCoro::Task<std::optional<QString>> passwordDialog(QWidget* context);

}  // namespace pellar::ui
