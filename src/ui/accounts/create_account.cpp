/*
 * Builds the onboarding screens for choosing, creating and importing an account. The first screen
 * hands its password to the one it pushes; there proceed() checks the form, waits for the vault
 * and pushes the main page only if the account was stored. The button and the Enter key both lead
 * to proceed(), so running_ turns away a second call while the first is waiting. As a screen may
 * be destroyed during that wait, a QPointer is tested before its members are used again.
 */
#include "ui/accounts/create_account.h"

#include <QPointer>

#include "ui/forms/form.h"
#include "ui/language/string_translate.h"
#include "ui/shell/main_page.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/secret_text.h"
#include "ui/widgets/text_inputs.h"
#include "ui/widgets/theme.h"
#include "wallet/security/vault.h"

namespace pellar::ui {

namespace {

void addTitle(OnboardingFrame* frame, const char* title) {
  frame->content()->addWidget(titleLabel(translate(title), 28, frame->card()), 0, Qt::AlignHCenter);
  frame->content()->addSpacing(8);
}

QLabel* centredText(const QString& text, QWidget* parent, int size = 16, int weight = 400) {
  auto* label = textLabel(text, size, parent, weight);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Both screens register the input under Fields::accountName, the field that newAccountName() and
// importedAccount() read.
MainTextFieldCard* addNameField(Form* form, QWidget* card, QVBoxLayout* layout) {
  MainTextFieldCardOptions options;
  options.hint = translate("Account Name");
  auto* input = new MainTextFieldCard(form, Fields::accountName, options, card);
  layout->addWidget(input);
  return input;
}

}  // namespace

CreateAccount::CreateAccount(QString password, QWidget* parent)
    : OnboardingFrame(parent), password_(std::move(password)) {
  setObjectName(QStringLiteral("CreateAccount"));
  addTitle(this, "Account");
  content()->addWidget(centredText(translate("Choose a method:"), card()));
  content()->addSpacing(12);
  auto* create = new ImportExportAccountButton(
      QStringLiteral("Create new account"),
      [this] {
        // The navigator is looked up at the click, not when the screen is built; without one the
        // click does nothing. password_ is passed on as a copy, so this screen can open either
        // choice again after a return.
        if (Navigator* navigator = Navigator::of(this)) {
          navigator->push(new CreateNewAccount(password_, navigator));
        }
      },
      card());
  content()->addWidget(create, 0, Qt::AlignHCenter);
  content()->addWidget(centredText(translate("or"), card(), 15, 500));
  auto* import = new ImportExportAccountButton(
      QStringLiteral("Import existing account"),
      [this] {
        if (Navigator* navigator = Navigator::of(this)) {
          navigator->push(new ImportAccount(password_, navigator));
        }
      },
      card());
  content()->addWidget(import, 0, Qt::AlignHCenter);
  content()->addSpacing(8);
  QWidget::setTabOrder(backButton(), create);
  QWidget::setTabOrder(create, import);
}

CreateNewAccount::CreateNewAccount(QString password, QWidget* parent)
    : OnboardingFrame(parent), password_(std::move(password)) {
  setObjectName(QStringLiteral("CreateNewAccount"));
  form_ = new Form(this);
  addTitle(this, "Create New Account");
  auto* column = new FormColumn(card());
  content()->addWidget(column, 0, Qt::AlignHCenter);
  column->column()->addWidget(fieldLabel(translate("Enter your Account Name"), column));
  auto* name = addNameField(form_, column, column->column());
  auto* proceedRow = new ProceedButton([this] { proceed(); }, column);
  proceed_ = proceedRow->button();
  column->column()->addSpacing(8);
  column->column()->addWidget(proceedRow);
  // Enter in the only field does the same as the button.
  connect(name->lineEdit(), &QLineEdit::returnPressed, this, [this] { proceed(); });
  QWidget::setTabOrder(backButton(), name->lineEdit());
  QWidget::setTabOrder(name->lineEdit(), proceed_);
}

// The state changes in a strict order: check, mark as running, wait, unmark, then leave. The name
// is a local of the coroutine and so stays alive through the wait.
QCoro::Task<void> CreateNewAccount::proceed() {
  if (running_) co_return;
  QPointer<CreateNewAccount> self(this);
  FormKey key(form_);
  form_->validate();
  const std::optional<QString> name = newAccountName(key, kAccountNameTooShort);
  if (!name) co_return;
  // Set only after the input has passed, so a rejected name leaves the form ready for another try.
  running_ = true;
  proceed_->setBusy(true);
  bool created = false;
  try {
    co_await privatekey::createAccount(*name, password_);
    created = true;
  } catch (const std::exception& e) {
    // co_await is not allowed in a handler, but the report needs none; it only needs the screen as
    // its context, hence the test of self.
    if (self) reportAccountFailure(this, "storing the account", e);
  }
  if (!self) co_return;
  // Reset before the result is looked at, so that after a failure the button works again and the
  // user can retry.
  running_ = false;
  proceed_->setBusy(false);
  if (!created) co_return;
  if (Navigator* navigator = Navigator::of(this)) navigator->push(new MainPage(navigator));
}

ImportAccount::ImportAccount(QString password, QWidget* parent)
    : OnboardingFrame(parent), password_(std::move(password)) {
  setObjectName(QStringLiteral("ImportAccount"));
  form_ = new Form(this);
  addTitle(this, "Import account");
  auto* column = new FormColumn(card());
  content()->addWidget(column, 0, Qt::AlignHCenter);
  // Each field keeps its name over it once the hint has gone.
  column->column()->addWidget(fieldLabel(translate("Account Name"), column));
  auto* name = addNameField(form_, column, column->column());
  column->column()->addWidget(fieldLabel(translate("Private Key"), column));
  MainTextFieldCardOptions keyOptions;
  keyOptions.hint = translate("Private Key");
  auto* privateKey = new MainTextFieldCard(form_, Fields::privateKey, keyOptions, column);
  keyInput_ = privateKey->lineEdit();
  column->column()->addWidget(privateKey);
  auto* proceedRow = new ProceedButton([this] { proceed(); }, column);
  proceed_ = proceedRow->button();
  column->column()->addSpacing(8);
  column->column()->addWidget(proceedRow);
  // Enter in the name field moves on to the key; only Enter in the key field starts the import.
  connect(name->lineEdit(), &QLineEdit::returnPressed, privateKey->lineEdit(),
          [privateKey] { privateKey->lineEdit()->setFocus(); });
  connect(privateKey->lineEdit(), &QLineEdit::returnPressed, this, [this] { proceed(); });
  QWidget::setTabOrder(backButton(), name->lineEdit());
  QWidget::setTabOrder(name->lineEdit(), privateKey->lineEdit());
  QWidget::setTabOrder(privateKey->lineEdit(), proceed_);
}

// Follows the same steps as CreateNewAccount::proceed(), with two fields to check and the key's
// text to clear at the end.
QCoro::Task<void> ImportAccount::proceed() {
  if (running_) co_return;
  QPointer<ImportAccount> self(this);
  FormKey key(form_);
  form_->validate();
  // The pair is held by the coroutine, so the key and the name remain valid while the vault works,
  // even if the fields change.
  const auto account = importedAccount(key);
  if (!account) co_return;
  running_ = true;
  proceed_->setBusy(true);
  bool stored = false;
  try {
    // Waited for, so that the main page lists the account.
    co_await privatekey::storePrivateKey(account->first, account->second, password_);
    stored = true;
  } catch (const std::exception& e) {
    if (self) reportAccountFailure(this, "storing the account", e);
  }
  if (!self) co_return;
  running_ = false;
  proceed_->setBusy(false);
  // After a failure the typed key stays in the field for another attempt; it is wiped only once
  // stored or when the screen goes.
  if (!stored) co_return;
  // Stored: the key's text goes from the input and the form it shared with.
  secret::wipeField(key, Fields::privateKey, keyInput_);
  if (Navigator* navigator = Navigator::of(this)) navigator->push(new MainPage(navigator));
}

// form_ and keyInput_ are children of this widget and are deleted by the QWidget base destructor,
// which runs after this body, so both can still be used here. After a successful import this runs
// on a field already wiped.
ImportAccount::~ImportAccount() {
  // Left without storing (back): the key typed or pasted is wiped with the screen.
  secret::wipeField(FormKey(form_), Fields::privateKey, keyInput_);
}

}  // namespace pellar::ui
