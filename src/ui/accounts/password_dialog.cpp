/*
 * Asks for the existing password in a modal dialog and hands it to the caller once the store has
 * confirmed it. confirm() keeps the dialog open with a message when the check fails, and calls
 * done() when it succeeds. passwordDialog() turns the dialog's result into an optional, where an
 * invalid QVariant stands for a dismissal.
 */
#include "ui/accounts/password_dialog.h"

#include <QPointer>
#include <QVBoxLayout>

#include "ui/forms/form.h"
#include "ui/language/string_translate.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/secret_text.h"
#include "ui/widgets/text_inputs.h"
#include "ui/widgets/theme.h"
#include "wallet/security/password.h"

namespace pellar::ui {

namespace {
constexpr char kPasswordIncorrect[] = "Password Incorrect";
}

PasswordDialog::PasswordDialog(QWidget* context) : ModalDialog(context) {
  setObjectName(QStringLiteral("passwordDialog"));
  form_ = new Form(this);
  auto* outer = new QVBoxLayout(card());
  outer->setContentsMargins(32, 28, 32, 24);
  auto* column = new FormColumn(card());
  outer->addWidget(column);
  QVBoxLayout* layout = column->column();
  layout->setSpacing(14);
  layout->addWidget(titleLabel(translate("Enter Your Password"), 22, card()));
  MainTextFieldCardOptions options;
  options.obscure = true;
  options.hint = translate("Password");
  auto* field = new MainTextFieldCard(form_, Fields::password, options, card());
  layout->addWidget(field);
  MainButtonStyle style;
  style.background = theme::primary;
  confirm_ = new MainButton(
      translate("Confirm"), [this] { confirm(); }, style, card());
  confirm_->setFixedSize(150, 40);
  layout->addWidget(confirm_, 0, Qt::AlignRight);
  setConfirmAction([this] { confirm(); });
  // The typed password leaves the dialog with it: wiped when the dialog is dismissed; only
  // emptied when it is the result (the caller wipes that copy, and with it the shared text).
  const FormKey key(form_);
  // A guarded pointer, since the handler below may run when the line edit is already gone. The
  // form is the connection's context, so the handler is dropped together with it.
  QPointer<QLineEdit> edit = field->lineEdit();
  connect(this, &ModalDialog::finished, form_, [key, edit](const QVariant& result) {
    if (!result.isValid()) {
      secret::wipeField(key, Fields::password, edit);
      return;
    }
    // The text is held twice, in the line edit and in the form's state, so both have to be
    // emptied.
    if (edit) edit->setText(QString());
    if (Form* state = key.currentState()) state->setValue(fieldName(Fields::password), QString());
  });
}

// Reached from the button and from the dialog's confirm action. checking_ stops a second check
// while one is pending, and isFinished() stops a late key press after the dialog has closed.
QCoro::Task<void> PasswordDialog::confirm() {
  if (checking_ || isFinished()) co_return;
  QPointer<PasswordDialog> self(this);
  FormKey key(form_);
  form_->validate();
  if (form::isFieldEmpty(key, Fields::password)) co_return;
  const QString password = form::fieldData(key, Fields::password).value_or(QString());
  checking_ = true;
  confirm_->setBusy(true);
  bool correct = false;
  QString failure;
  try {
    correct = co_await data::passwordCorrect(password);
  } catch (const std::exception& e) {
    // A locked or missing credential store: say so rather than "incorrect".
    failure = QString::fromUtf8(e.what());
  }
  // The dialog can be destroyed while the store is being asked; past this line its members may be
  // used again.
  if (!self) co_return;
  checking_ = false;
  confirm_->setBusy(false);
  if (correct) {
    done(password);
    co_return;
  }
  // The dialog stays open and checking_ is already false, so the user can correct the entry and
  // try again.
  form::invalidField(key, Fields::password,
                     failure.isEmpty() ? QString::fromLatin1(kPasswordIncorrect) : failure);
}

QCoro::Task<std::optional<QString>> passwordDialog(QWidget* context) {
  const QVariant result = co_await runDialog(new PasswordDialog(context));
  // Validity is tested, not emptiness, so a dismissal is not confused with a string result.
  if (!result.isValid()) co_return std::nullopt;
  co_return result.toString();
}

}  // namespace pellar::ui
