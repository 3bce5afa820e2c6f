#pragma once

// The settings section: the "Accounts" tab (choose, rename and copy an account; create,
// import and export accounts), the "Security" tab (change the password) and the "Server" tab
// (the Electrum server and its certificate, see server_settings.h). The screen is
// made anew each time the section is entered, so it opens on "Accounts" and every drop-down
// reads the accounts again.

#include <memory>

#include <qcoro/qcorotask.h>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

#include "ui/forms/form_model.h"
#include "wallet/records/records.h"

namespace pellar::ui {

class AccountDropDown;
class MainButton;
class ServerPage;

enum class Page { Account, Security, Server };

inline constexpr char kWrongPassword[] = "Wrong Password";
inline constexpr char kPasswordChanged[] = "Password Successfully Changed";

// The "Account:" row: a large drop-down, an edit button and a copy button.
class AccountName : public QWidget {
  Q_OBJECT

 public:
  explicit AccountName(QWidget* parent = nullptr);
  AccountDropDown* dropDown() const { return dropDown_; }
  std::shared_ptr<records::PrivateKey> selected() const { return selected_; }
  QPushButton* editButton() const { return edit_; }
  QPushButton* copyButton() const { return copy_; }

  void copyAddress();
  QCoro::Task<void> editAccount();

 signals:
  void selectionChanged();

 private:
  AccountDropDown* dropDown_;
  QPushButton* edit_;
  QPushButton* copy_;
  std::shared_ptr<records::PrivateKey> selected_;
};

// The block of account actions: create, import and export.
class AccountOptions : public QWidget {
  Q_OBJECT

 public:
  explicit AccountOptions(QWidget* parent = nullptr);
  MainButton* createButton() const { return create_; }
  MainButton* importButton() const { return import_; }
  MainButton* exportButton() const { return export_; }

  QCoro::Task<void> createNewAccount();
  QCoro::Task<void> importExistingAccount();
  QCoro::Task<void> exportExistingAccount();

 signals:
  // An action ran to its end (the success popup was closed).
  void actionFinished();

 private:
  MainButton* create_;
  MainButton* import_;
  MainButton* export_;
  bool running_ = false;
};

namespace accountOptions {
// The block of account actions of the Accounts tab.
AccountOptions* accountOptions(int windowWidth, int windowHeight, QWidget* context);
}  // namespace accountOptions

class Settings : public QWidget {
  Q_OBJECT

 public:
  explicit Settings(QWidget* parent = nullptr);

  Page page() const { return page_; }
  void selectPage(Page page);
  // The "Server" tab, for the application bar's "Review certificate".
  Q_INVOKABLE void showServerPage() { selectPage(Page::Server); }
  QPushButton* tabButton(Page page) const;
  AccountName* accountName() const { return accountName_; }
  AccountOptions* options() const { return options_; }
  FormKey securityForm() const { return securityForm_; }
  MainButton* securityConfirmButton() const { return securityConfirm_; }
  ServerPage* serverPage() const { return serverPage_; }

  // The Security tab.
  QWidget* SecurityPage();
  // Checks the password form; true when the change may go ahead.
  QCoro::Task<bool> validateForm(FormKey formKey);
  QCoro::Task<void> changePassword();

 signals:
  void passwordChanged();

 private:
  QWidget* accountsTab();
  void styleTabs();

  Page page_ = Page::Account;
  QPushButton* accountsTitle_ = nullptr;
  QPushButton* securityTitle_ = nullptr;
  QWidget* accountsBar_ = nullptr;
  QWidget* securityBar_ = nullptr;
  QPushButton* serverTitle_ = nullptr;
  QWidget* serverBar_ = nullptr;
  ServerPage* serverPage_ = nullptr;
  QStackedWidget* tabs_ = nullptr;
  AccountName* accountName_ = nullptr;
  AccountOptions* options_ = nullptr;
  Form* securityForm_ = nullptr;
  MainButton* securityConfirm_ = nullptr;
  bool changing_ = false;
};

}  // namespace pellar::ui
