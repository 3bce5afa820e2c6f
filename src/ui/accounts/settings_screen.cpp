/*
 * Builds the settings screen as a stack of three pages under clickable headings, and runs the
 * account and password actions behind its buttons. The longer actions are coroutines that open
 * dialogs or await key and password work, then report back to their widget. The widget can be
 * destroyed during an await, so these coroutines hold a QPointer to it and test that before
 * touching members again. A busy flag, running_ for creating, importing and exporting and
 * changing_ for the password, turns a second start away and is cleared once the action ends or is
 * cancelled.
 */
#include "ui/accounts/settings_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/accounts/account_dialogs.h"
#include "ui/accounts/account_drop_down.h"
#include "ui/accounts/account_rules.h"
#include "ui/accounts/password_dialog.h"
#include "ui/accounts/server_settings.h"
#include "ui/accounts/success_account_popup.h"
#include "ui/forms/form.h"
#include "ui/language/string_translate.h"
#include "ui/shell/sections.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/clipboard.h"
#include "ui/widgets/fatal.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/secret_text.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/text_inputs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/window_size.h"
#include "wallet/logging/logging.h"
#include "wallet/records/boxes.h"
#include "wallet/security/password.h"
#include "wallet/security/vault.h"

namespace pellar::ui {

PELLAR_UI_SECTION(settings, [](QWidget* parent) -> QWidget* { return new Settings(parent); });

namespace {

QWidget* iconHeading(const QString& icon, const QString& text, QWidget* parent) {
  auto* row = new QWidget(parent);
  // Fixed in height, so spare room in a tab goes to the stretch at its bottom and not to this row.
  row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* image = new QLabel(row);
  image->setPixmap(theme::tintedAsset(icon, QSize(34, 34), theme::primary, 2.0));
  layout->addWidget(image);
  layout->addWidget(titleLabel(text, 26, row));
  layout->addStretch();
  return row;
}

}  // namespace

// The drop-down's callback is what fills selected_: it receives the chosen account's key and looks
// the record up. The edit and copy buttons then act on that record.
AccountName::AccountName(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AccountName"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  auto* label = textLabel(translate("Account:"), 20, this, 600);
  layout->addWidget(label);
  dropDown_ = new AccountDropDown(
      [this](const QString& key) {
        try {
          selected_ = privatekey::getPrivateKeyStorageFromKey(key.toStdString());
        } catch (const std::exception& e) {
          // Drops the previous account too, so that after a failed read the edit and copy buttons
          // do nothing instead of acting on an account that is no longer the chosen one.
          selected_.reset();
          reportAccountFailure(this, "reading the account", e);
        }
        // Sent after a failed read as well, when selected() is null, so a listener must allow for
        // no account.
        emit selectionChanged();
      },
      true, this);
  layout->addWidget(dropDown_);
  edit_ = iconButton(
      QStringLiteral("edit"), theme::primary, translate("Account Details"),
      [this] { editAccount(); }, this, 44);
  copy_ = iconButton(
      QStringLiteral("copy"), theme::primary, QStringLiteral("Copy address"),
      [this] { copyAddress(); }, this, 44);
  layout->addWidget(edit_);
  layout->addWidget(copy_);
  layout->addStretch();
}

void AccountName::copyAddress() {
  if (!selected_) return;
  clipboard::copy(QString::fromStdString(selected_->address));
  SnackBar::show(this, translate(kCopiedToClipboard), std::chrono::milliseconds(500));
}

// The edit button drops the returned task and QCoro carries it on, so this widget may be gone by
// the time the dialog closes. An invalid QVariant from the dialog leaves the list as it is.
QCoro::Task<void> AccountName::editAccount() {
  if (!selected_) co_return;
  QPointer<AccountName> self(this);
  const QSize window = windowSizeOf(this);
  const QVariant renamed =
      co_await runDialog(new EditAccountDialog(window.width(), window.height(), this, selected_));
  // The list and the face show the new name at once.
  if (self && renamed.isValid()) dropDown_->refresh();
}

// The three buttons start coroutines that share running_, so while one action is under way a click
// on another returns at once.
AccountOptions::AccountOptions(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("accountOptions"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  layout->addWidget(textLabel(translate("Account options:"), 20, this, 600));

  MainButtonStyle light;
  light.background = Qt::white;
  light.foreground = theme::primary;
  light.border = theme::primary;
  create_ = new MainButton(
      translate("Create New Account"), [this] { createNewAccount(); }, light, this);
  create_->setFixedSize(350, 44);
  layout->addWidget(create_);

  MainButtonStyle dark;
  dark.background = theme::primary;
  auto* row = new QHBoxLayout;
  row->setSpacing(16);
  import_ = new MainButton(
      translate("Import Existing Account"), [this] { importExistingAccount(); }, dark, this);
  export_ = new MainButton(
      translate("Export Existing Account"), [this] { exportExistingAccount(); }, dark, this);
  for (MainButton* b : {import_, export_}) {
    b->setFixedHeight(44);
    row->addWidget(b);
  }
  row->addStretch();
  layout->addLayout(row);
  // Import and export each take a quarter of the window's width: a window of 1200 pixels gives
  // each button 300.
  onWindowSize(this, [this](QSize window) {
    import_->setFixedWidth(window.width() / 4);
    export_->setFixedWidth(window.width() / 4);
  });
}

// Asks for a name, then a password, creates the account and shows its address. A cancel at either
// dialog ends without actionFinished; a failed creation is reported, shows no popup and still
// emits it.
QCoro::Task<void> AccountOptions::createNewAccount() {
  if (running_) co_return;
  QPointer<AccountOptions> self(this);
  // Set before the first await, since the event loop keeps running while a dialog is open and
  // could start another action.
  running_ = true;
  const QSize window = windowSizeOf(this);
  const std::optional<QString> name =
      co_await accountOptions::newAccountPopup(this, window.width(), window.height());
  std::optional<QString> password;
  // Made before the password is filled in, so the wipe covers each way out below, the early
  // returns included.
  const secret::WipeOnExit passwordWiped(password);
  // The password dialog takes this widget as its context, so self is tested before it opens as
  // well as after.
  if (self && name) password = co_await passwordDialog(this);
  if (!self) co_return;
  if (!name || !password) {
    running_ = false;
    co_return;
  }
  create_->setBusy(true);
  // Stays empty when the block below throws, and that is what skips the success popup.
  QString address;
  try {
    QString wif = co_await privatekey::createAccount(*name, *password);
    // Only the address is needed from here on, so the private key's text is wiped as soon as the
    // address is derived.
    address = privatekey::addressFromPrivateKey(wif);
    secret::wipe(wif);
  } catch (const std::exception& e) {
    if (self) reportAccountFailure(this, "creating an account", e);
  }
  if (!self) co_return;
  create_->setBusy(false);
  if (!address.isEmpty()) co_await successAccountPopup(this, address);
  if (!self) co_return;
  running_ = false;
  emit actionFinished();
}

// Takes the same course as createNewAccount(), but the first dialog gives a key and a name
// together, and the key is stored under the password before its address is derived for the popup.
QCoro::Task<void> AccountOptions::importExistingAccount() {
  if (running_) co_return;
  QPointer<AccountOptions> self(this);
  running_ = true;
  const QSize window = windowSizeOf(this);
  auto keyAndName =
      co_await accountOptions::ImportExistingAccountDialog(this, window.width(), window.height());
  // The key's text is shared with the dialog that took it: wiped here once stored (or not).
  std::optional<QString> key;
  // Moved, not copied, so the dialog's result no longer holds a reference of its own to the key's
  // text.
  if (keyAndName) key = std::move(keyAndName->first);
  const secret::WipeOnExit keyWiped(key);
  std::optional<QString> password;
  const secret::WipeOnExit passwordWiped(password);
  if (self && keyAndName) password = co_await passwordDialog(this);
  if (!self) co_return;
  if (!keyAndName || !password) {
    running_ = false;
    co_return;
  }
  import_->setBusy(true);
  QString address;
  try {
    co_await privatekey::storePrivateKey(*key, keyAndName->second, *password);
    address = privatekey::addressFromPrivateKey(*key);
    // Key and password are wiped here and not left to the end of the coroutine, because the popup
    // below can stay open as long as the user likes.
    secret::wipe(key);
    secret::wipe(password);
  } catch (const std::exception& e) {
    if (self) reportAccountFailure(this, "importing an account", e);
  }
  if (!self) co_return;
  import_->setBusy(false);
  if (!address.isEmpty()) co_await successAccountPopup(this, address);
  if (!self) co_return;
  running_ = false;
  emit actionFinished();
}

// Here the first dialog answers with the key an account is stored under, not with a private key.
// The record is looked up by it and decrypted with the password into wif.
QCoro::Task<void> AccountOptions::exportExistingAccount() {
  if (running_) co_return;
  QPointer<AccountOptions> self(this);
  running_ = true;
  const QSize window = windowSizeOf(this);
  const std::optional<QString> key =
      co_await accountOptions::exportExistingAccountDialog(this, window.width(), window.height());
  std::optional<QString> password;
  const secret::WipeOnExit passwordWiped(password);
  if (self && key) password = co_await passwordDialog(this);
  if (!self) co_return;
  if (!key || !password) {
    running_ = false;
    co_return;
  }
  export_->setBusy(true);
  // Shown in the popup, then wiped (with the popup's copies, which share its text).
  std::optional<QString> wif;
  const secret::WipeOnExit wifWiped(wif);
  try {
    const auto account = privatekey::getPrivateKeyStorageFromKey(key->toStdString());
    // Without a record nothing is decrypted and wif stays empty, so the popup is skipped and the
    // action ends as usual.
    if (account) wif = co_await privatekey::getDecryptedPrivateKey(account, *password);
    secret::wipe(password);
  } catch (const std::exception& e) {
    if (self) reportAccountFailure(this, "exporting an account", e);
  }
  if (!self) co_return;
  export_->setBusy(false);
  // An account whose key does not open shows nothing.
  if (wif) co_await successAccountPopup(this, *wif, true);
  if (!self) co_return;
  running_ = false;
  emit actionFinished();
}

namespace accountOptions {
// The window size is accepted but not used: AccountOptions follows the window through
// onWindowSize().
AccountOptions* accountOptions(int, int, QWidget* context) {
  return new AccountOptions(context);
}
}  // namespace accountOptions

Settings::Settings(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Settings"));
  setBackground(this, theme::settingsGround);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(40, 28, 40, 32);
  layout->setSpacing(20);

  auto* header = new QHBoxLayout;
  header->setSpacing(32);
  // The button and the bar are references to member pointers, so each call fills the members that
  // styleTabs() and tabButton() read later.
  auto makeTab = [&](const char* title, Page page, QPushButton*& button, QWidget*& bar) {
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    button = new QPushButton(translate(title), this);
    button->setObjectName(QStringLiteral("tab:") + QString::fromLatin1(title));
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    // The page is captured by value, since makeTab's parameter is gone by the time a click
    // arrives.
    connect(button, &QPushButton::clicked, this, [this, page] { selectPage(page); });
    bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    column->addWidget(button, 0, Qt::AlignLeft | Qt::AlignBottom);
    column->addWidget(bar);
    header->addLayout(column);
  };
  makeTab("Accounts", Page::Account, accountsTitle_, accountsBar_);
  makeTab("Security", Page::Security, securityTitle_, securityBar_);
  makeTab("Server", Page::Server, serverTitle_, serverBar_);
  header->addStretch();
  layout->addLayout(header);

  auto* card = whiteCard(this, 16);
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(36, 30, 36, 30);
  tabs_ = new QStackedWidget(card);
  cardLayout->addWidget(tabs_);
  layout->addWidget(card, 1);

  // Added in the order of the Page enum, because selectPage() uses the enum's value as the stack
  // index: Account 0, Security 1, Server 2. A new page must take the same place in both.
  tabs_->addWidget(accountsTab());
  tabs_->addWidget(SecurityPage());
  serverPage_ = new ServerPage(this);
  tabs_->addWidget(serverPage_);
  // Needs the buttons and bars made above. page_ is still Account here, which matches the first
  // page of the stack.
  styleTabs();
}

QPushButton* Settings::tabButton(Page page) const {
  switch (page) {
    case Page::Account:
      return accountsTitle_;
    case Page::Security:
      return securityTitle_;
    case Page::Server:
      return serverTitle_;
  }
  // Reached only by a value outside the enum.
  return accountsTitle_;
}

void Settings::selectPage(Page page) {
  // Set before styleTabs(), which reads page_ to choose the highlighted heading.
  page_ = page;
  tabs_->setCurrentIndex(static_cast<int>(page));
  styleTabs();
}

void Settings::styleTabs() {
  auto style = [](QPushButton* button, QWidget* bar, bool selected) {
    button->setFont(theme::font(selected ? 39 : 22, selected ? 700 : 500));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0;"
                                         " text-align: left; background: transparent; }"
                                         "QPushButton:focus { text-decoration: underline; }")
                              .arg(theme::css(selected ? theme::primary : theme::mutedText)));
    bar->setFixedHeight(selected ? 4 : 2);
    QPalette p = bar->palette();
    p.setColor(QPalette::Window, selected ? theme::primary : theme::divider);
    bar->setPalette(p);
    // Measured after the font and style sheet are set, because both affect the button's size hint.
    // The bar then fits its title, whose font size goes from 22 to 39 when selected.
    bar->setFixedWidth(button->sizeHint().width());
  };
  style(accountsTitle_, accountsBar_, page_ == Page::Account);
  style(securityTitle_, securityBar_, page_ == Page::Security);
  style(serverTitle_, serverBar_, page_ == Page::Server);
}

QWidget* Settings::accountsTab() {
  auto* tab = new QWidget(this);
  tab->setObjectName(QStringLiteral("accountsTab"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(24);
  layout->addWidget(iconHeading(QStringLiteral("person"), translate("Manage Account"), tab));
  accountName_ = new AccountName(tab);
  layout->addWidget(accountName_);
  const QSize window = windowSizeOf(this);
  options_ = accountOptions::accountOptions(window.width(), window.height(), tab);
  layout->addSpacing(8);
  layout->addWidget(options_);
  layout->addStretch(1);
  return tab;
}

// Builds the password form so that it can be filled in from the keyboard: Enter in the first two
// fields moves to the next one, and Enter in the last submits like the confirm button.
QWidget* Settings::SecurityPage() {
  auto* tab = new QWidget(this);
  tab->setObjectName(QStringLiteral("SecurityPage"));
  securityForm_ = new Form(tab);
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(iconHeading(QStringLiteral("shield"), translate("Password"), tab));
  layout->addSpacing(12);
  QList<QLineEdit*> order;
  auto addField = [&](const char* label, Fields field) {
    layout->addWidget(fieldLabel(translate(label), tab));
    MainTextFieldCardOptions options;
    options.obscure = true;
    options.hint = translate("******");
    auto* input = new MainTextFieldCard(securityForm_, field, options, tab);
    layout->addWidget(input);
    order << input->lineEdit();
  };
  addField("Current Password", Fields::oldPassword);
  addField("New Password", Fields::password);
  addField("Confirm New Password", Fields::confirmPassword);
  MainButtonStyle style;
  style.background = theme::primary;
  securityConfirm_ = new MainButton(
      translate("CONFIRM"), [this] { changePassword(); }, style, tab);
  securityConfirm_->setFixedSize(150, 42);
  layout->addSpacing(8);
  layout->addWidget(securityConfirm_);
  layout->addStretch(1);
  // With three fields this links 0 to 1 and 1 to 2; the last one is followed by the button
  // instead.
  for (int i = 0; i + 1 < order.size(); ++i) {
    QWidget::setTabOrder(order[i], order[i + 1]);
    connect(order[i], &QLineEdit::returnPressed, order[i + 1],
            [next = order[i + 1]] { next->setFocus(); });
  }
  QWidget::setTabOrder(order.back(), securityConfirm_);
  // Can fire while a change is still running; changing_ makes that call return at once.
  connect(order.back(), &QLineEdit::returnPressed, this, [this] { changePassword(); });
  return tab;
}

// Checks in stages: no field empty, then the current password, then the new one. A wrong current
// password ends the check before the new one is judged.
QCoro::Task<bool> Settings::validateForm(FormKey formKey) {
  QPointer<Settings> self(this);
  if (form::multiEmptyFieldCheck(
          formKey, {Fields::oldPassword, Fields::password, Fields::confirmPassword})) {
    co_return false;
  }
  const QString current = form::fieldData(formKey, Fields::oldPassword).value_or(QString());
  const bool correct = co_await data::passwordCorrect(current);
  // The screen may have closed during the check, and its form with it, so no error is put on a
  // field.
  if (!self) co_return false;
  if (!correct) {
    form::invalidField(formKey, Fields::oldPassword, QString::fromLatin1(kWrongPassword));
    co_return false;
  }
  co_return newPasswordAccepted(formKey);
}

// Clears the fields and emits passwordChanged only on success; after a failure the form is not
// reset, so the user can correct it and submit again.
QCoro::Task<void> Settings::changePassword() {
  if (changing_) co_return;
  QPointer<Settings> self(this);
  FormKey key(securityForm_);
  securityForm_->validate();
  changing_ = true;
  securityConfirm_->setBusy(true);
  // Becomes true only once data::changePassword() has returned, so a refused form and an exception
  // both end without the success message.
  bool changed = false;
  try {
    // Awaited outside the condition: g++ 12 resumes a freed frame when a task awaited in an
    // if-condition throws.
    const bool valid = co_await validateForm(key);
    if (valid) {
      const QString current = form::fieldData(key, Fields::oldPassword).value_or(QString());
      const QString next = form::fieldData(key, Fields::password).value_or(QString());
      co_await data::changePassword(current, next);
      changed = true;
    }
  } catch (const std::exception& e) {
    if (self) {
      qCWarning(logging::lcSettings, "changing the password failed: %s", e.what());
      // When reportIfFatal() does not take the error, its text is shown on the current password's
      // field.
      if (!reportIfFatal(this, e)) {
        form::invalidField(key, Fields::oldPassword, QString::fromUtf8(e.what()));
      }
    }
  }
  if (!self) co_return;
  // Released after a failure too; otherwise the form could not be submitted again.
  changing_ = false;
  securityConfirm_->setBusy(false);
  if (!changed) co_return;
  SnackBar::show(this, translate(kPasswordChanged), std::chrono::seconds(3));
  securityForm_->reset();
  emit passwordChanged();
}

}  // namespace pellar::ui
