/*
 * Holds the dialogs that rename, create, import and export accounts, and the coroutines that open
 * three of them and wait for an answer. The dialogs share one layout, built by dialogColumn, and
 * those with input keep it in a Form that is validated and read on confirmation. A dialog ends
 * through done() with its result or through dismissal, which yields an invalid QVariant that the
 * coroutines turn into nullopt. Input that is refused leaves the dialog open.
 */
#include "ui/accounts/account_dialogs.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/accounts/account_drop_down.h"
#include "ui/forms/form.h"
#include "ui/language/string_translate.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/secret_text.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/text_inputs.h"
#include "ui/widgets/theme.h"
#include "wallet/logging/logging.h"
#include "wallet/security/vault.h"

namespace pellar::ui {

namespace {

// Builds the common frame and returns the inner column, to which the caller appends its fields and
// buttons below the heading. The widgets are parented to the dialog's card and go with it. The
// dismiss kind also decides the heading's order: a back button stands before the title, a close
// button after it.
QVBoxLayout* dialogColumn(ModalDialog* dialog, int, DialogDismiss dismiss, const QString& title) {
  auto* outer = new QVBoxLayout(dialog->card());
  outer->setContentsMargins(28, 20, 28, 24);
  auto* column = new FormColumn(dialog->card());
  outer->addWidget(column);
  QVBoxLayout* layout = column->column();
  layout->setSpacing(12);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  auto* dismissButton = iconButton(
      dismiss == DialogDismiss::back ? QStringLiteral("back") : QStringLiteral("close"),
      theme::primary,
      dismiss == DialogDismiss::back ? QStringLiteral("Back") : QStringLiteral("Close"),
      [dialog] { dialog->dismiss(); }, dialog->card(), 36);
  // Escape dismisses too; Tab goes straight to the form.
  dismissButton->setFocusPolicy(Qt::ClickFocus);
  if (dismiss == DialogDismiss::back) head->addWidget(dismissButton);
  head->addWidget(titleLabel(title, 22, dialog->card()), 1);
  if (dismiss == DialogDismiss::close) head->addWidget(dismissButton, 0, Qt::AlignTop);
  layout->addLayout(head);
  layout->addSpacing(4);
  return layout;
}

MainButton* primaryButton(const QString& text, std::function<void()> action, QWidget* parent) {
  MainButtonStyle style;
  style.background = theme::primary;
  auto* button = new MainButton(text, std::move(action), style, parent);
  button->setFixedSize(150, 40);
  return button;
}

// The field registers with the form as Fields::accountName, the same field that
// EditAccountDialog::confirm marks when saving fails. A null value starts it without text, leaving
// the hint to name it; the rename dialog passes the current name instead.
MainTextFieldCard* nameField(Form* form, QWidget* parent, std::optional<QString> value,
                             const char* hint) {
  MainTextFieldCardOptions options;
  options.hint = translate(hint);
  options.value = std::move(value);
  options.wide = false;
  return new MainTextFieldCard(form, Fields::accountName, options, parent);
}

}  // namespace

// The account must not be null, since its name is read here to fill the field. The dialog shares
// ownership, so the account stays alive while it is being edited.
EditAccountDialog::EditAccountDialog(int windowWidth, int, QWidget* context,
                                     std::shared_ptr<records::PrivateKey> account)
    : ModalDialog(context), account_(std::move(account)) {
  setObjectName(QStringLiteral("EditAccountDialog"));
  form_ = new Form(this);
  auto* layout = dialogColumn(this, windowWidth, DialogDismiss::back, translate("Account Details"));
  layout->addWidget(fieldLabel(translate("Change Account name"), card()));
  auto* field = nameField(form_, card(), QString::fromStdString(account_->name), "Account Name");
  layout->addWidget(field);
  confirm_ = primaryButton(
      translate("Confirm"), [this] { confirm(); }, card());
  layout->addWidget(confirm_, 0, Qt::AlignRight);
  // The button and the dialog's confirm action run the same function, so both paths validate
  // alike.
  setConfirmAction([this] { confirm(); });
}

void EditAccountDialog::confirm() {
  FormKey key(form_);
  form_->validate();
  // The result of validate() is not used; whether to go on rests on newAccountName, which gives
  // nothing for a name it refuses.
  const std::optional<QString> name = newAccountName(key, kAccountNameTooSmall);
  if (!name) return;
  const std::string previous = account_->name;
  // save() works on the account object itself, so the new name has to be set first. Because the
  // object is shared, a failed save must put the previous name back, or other holders would show a
  // name that was not stored.
  account_->name = name->toStdString();
  try {
    account_->save();
  } catch (const std::exception& e) {
    account_->name = previous;
    qCWarning(logging::lcAccounts, "renaming the account failed: %s", e.what());
    form::invalidField(key, Fields::accountName, QString::fromUtf8(e.what()));
    return;
  }
  // The message takes this dialog as its context, so it is shown before done() finishes the
  // dialog.
  SnackBar::show(this, translate(kAccountDetailsUpdated), std::chrono::seconds(2));
  done(*name);
}

NewAccountDialog::NewAccountDialog(QWidget* context, int windowWidth, int) : ModalDialog(context) {
  setObjectName(QStringLiteral("newAccountPopup"));
  form_ = new Form(this);
  auto* layout = dialogColumn(this, windowWidth, DialogDismiss::close, translate(" New Account"));
  layout->addWidget(fieldLabel(translate("Enter Account name"), card()));
  layout->addWidget(nameField(form_, card(), std::nullopt, "Account name"));
  next_ = primaryButton(
      translate("Next"), [this] { next(); }, card());
  layout->addWidget(next_, 0, Qt::AlignRight);
  setConfirmAction([this] { next(); });
}

void NewAccountDialog::next() {
  FormKey key(form_);
  form_->validate();
  // Nothing is stored here: the accepted name is only the dialog's result, and creating the
  // account is left to whoever opened it.
  if (const std::optional<QString> name = newAccountName(key, kAccountNameTooSmall)) done(*name);
}

ImportAccountDialog::ImportAccountDialog(QWidget* context, int windowWidth, int)
    : ModalDialog(context) {
  setObjectName(QStringLiteral("ImportExistingAccountDialog"));
  form_ = new Form(this);
  auto* layout =
      dialogColumn(this, windowWidth, DialogDismiss::close, translate("Import existing account"));
  // Each field keeps its name over it once the hint has gone.
  layout->addWidget(fieldLabel(translate("Account Name"), card()));
  layout->addWidget(nameField(form_, card(), std::nullopt, "Account Name"));
  layout->addWidget(fieldLabel(translate("Private Key"), card()));
  MainTextFieldCardOptions keyOptions;
  keyOptions.hint = translate("Private Key");
  auto* keyField = new MainTextFieldCard(form_, Fields::privateKey, keyOptions, card());
  layout->addWidget(keyField);
  next_ = primaryButton(
      translate("Next"), [this] { next(); }, card());
  layout->addWidget(next_, 0, Qt::AlignRight);
  setConfirmAction([this] { next(); });
  // The key typed or pasted leaves the dialog with it: wiped when the dialog is dismissed;
  // only emptied when it is the result (the caller wipes that copy, and with it the text the
  // input and the form shared).
  const FormKey key(form_);
  // The handler may run after the input has been deleted, so it holds a QPointer and tests it
  // before use. Having form_ as the connection's context also drops the handler once the form is
  // gone.
  QPointer<QLineEdit> edit = keyField->lineEdit();
  connect(this, &ModalDialog::finished, form_, [key, edit](const QVariant& result) {
    if (!result.isValid()) {
      secret::wipeField(key, Fields::privateKey, edit);
      return;
    }
    if (edit) edit->setText(QString());
    if (Form* state = key.currentState()) state->setValue(fieldName(Fields::privateKey), QString());
  });
}

// Checks the entered key against the stored ones before accepting it. The check is awaited, so the
// event loop runs meanwhile and the user can still dismiss the dialog or confirm again; the guards
// below cover both.
QCoro::Task<void> ImportAccountDialog::next() {
  // The confirm action can call this without the button, so the button's busy state alone would
  // not stop a second check from starting while the first is pending.
  if (checking_ || isFinished()) co_return;
  QPointer<ImportAccountDialog> self(this);
  FormKey key(form_);
  form_->validate();
  const auto account = importedAccount(key);
  if (!account) co_return;
  const QString wif = account->first;
  const QString name = account->second;
  checking_ = true;
  next_->setBusy(true);
  bool stored = false;
  // The error text is kept rather than shown in the catch block, so that success and failure both
  // pass the test that the dialog still exists before any member is touched.
  QString failure;
  try {
    stored = co_await privatekey::isPrivateKeyAlreadyStored(wif);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // The dialog may have been deleted during the wait, and then this is no longer valid. Nothing
  // belonging to it, checking_ and next_ included, may be used before this test.
  if (!self) co_return;
  checking_ = false;
  next_->setBusy(false);
  if (!failure.isEmpty()) {
    form::invalidField(key, Fields::privateKey, failure);
    co_return;
  }
  if (stored) {
    form::invalidField(key, Fields::privateKey, QString::fromLatin1(kPrivateKeyAlreadyStored));
    co_return;
  }
  // The order is fixed: the coroutine that opens this dialog reads the key at position 0 and the
  // name at position 1.
  done(QStringList{wif, name});
}

ExportExistingAccountDialog::ExportExistingAccountDialog(QWidget* context, int windowWidth, int)
    : ModalDialog(context) {
  setObjectName(QStringLiteral("ExportExistingAccountDialog"));
  auto* layout =
      dialogColumn(this, windowWidth, DialogDismiss::back, translate("Export existing account"));
  // chosen_ stays empty until the drop-down reports a choice; until then both the button and the
  // confirm action do nothing. The callback captures this, which holds because the drop-down is a
  // child of the dialog's card.
  dropDown_ = new AccountDropDown([this](const QString& key) { chosen_ = key; }, false, card());
  layout->addWidget(dropDown_, 0, Qt::AlignLeft);
  export_ = primaryButton(
      translate("Export"),
      [this] {
        if (chosen_) done(*chosen_);
      },
      card());
  layout->addWidget(export_, 0, Qt::AlignRight);
  setConfirmAction([this] {
    if (chosen_) done(*chosen_);
  });
}

namespace accountOptions {

// Nullopt means the dialog was dismissed, so callers can tell that apart from a returned name.
QCoro::Task<std::optional<QString>> newAccountPopup(QWidget* context, int windowWidth,
                                                    int windowHeight) {
  const QVariant result =
      co_await runDialog(new NewAccountDialog(context, windowWidth, windowHeight));
  if (!result.isValid()) co_return std::nullopt;
  co_return result.toString();
}

// On success the pair is the private key, then the account name. The key is in plain text and the
// caller has to wipe it.
QCoro::Task<std::optional<std::pair<QString, QString>>> ImportExistingAccountDialog(
    QWidget* context, int windowWidth, int windowHeight) {
  const QVariant result =
      co_await runDialog(new ImportAccountDialog(context, windowWidth, windowHeight));
  if (!result.isValid()) co_return std::nullopt;
  const QStringList pair = result.toStringList();
  co_return std::make_pair(pair.value(0), pair.value(1));
}

// The string returned is the key the drop-down reported for the chosen account. This function only
// selects; the export itself is up to the caller.
QCoro::Task<std::optional<QString>> exportExistingAccountDialog(QWidget* context, int windowWidth,
                                                                int windowHeight) {
  const QVariant result =
      co_await runDialog(new ExportExistingAccountDialog(context, windowWidth, windowHeight));
  if (!result.isValid()) co_return std::nullopt;
  co_return result.toString();
}

}  // namespace accountOptions

}  // namespace pellar::ui
