#pragma once

// The dialogs of the settings' account actions. Each opens with an empty form (the rename
// dialog with the current name) and finishes with its result, or none when it is closed.

#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>
#include <QString>

#include "ui/accounts/account_rules.h"
#include "ui/forms/form_model.h"
#include "ui/widgets/modal_dialog.h"
#include "wallet/records/records.h"

namespace pellar::ui {

class AccountDropDown;
class MainButton;

inline constexpr char kAccountDetailsUpdated[] = "Account Details Updated";

// The head row of a dialog: a back arrow or a close icon that dismisses it, and the title.
enum class DialogDismiss { back, close };

// Renames an account: the name field starts with the current name; "Confirm" saves the
// record again under its storage key.
class EditAccountDialog : public ModalDialog {
  Q_OBJECT

 public:
  EditAccountDialog(int windowWidth, int windowHeight, QWidget* context,
                    std::shared_ptr<records::PrivateKey> account);
  FormKey formKey() const { return form_; }
  MainButton* confirmButton() const { return confirm_; }

 private:
  void confirm();
  Form* form_;
  MainButton* confirm_;
  std::shared_ptr<records::PrivateKey> account_;
};

// Asks for the name of a new account.
class NewAccountDialog : public ModalDialog {
  Q_OBJECT

 public:
  NewAccountDialog(QWidget* context, int windowWidth, int windowHeight);
  FormKey formKey() const { return form_; }
  MainButton* nextButton() const { return next_; }

 private:
  void next();
  Form* form_;
  MainButton* next_;
};

// Asks for the name and the key of an account to import; refuses a key already stored.
class ImportAccountDialog : public ModalDialog {
  Q_OBJECT

 public:
  ImportAccountDialog(QWidget* context, int windowWidth, int windowHeight);
  FormKey formKey() const { return form_; }
  MainButton* nextButton() const { return next_; }

 private:
  QCoro::Task<void> next();
  Form* form_;
  MainButton* next_;
  bool checking_ = false;
};

// Chooses the account to export; finishes with its storage key.
class ExportExistingAccountDialog : public ModalDialog {
  Q_OBJECT

 public:
  ExportExistingAccountDialog(QWidget* context, int windowWidth, int windowHeight);
  AccountDropDown* dropDown() const { return dropDown_; }
  MainButton* exportButton() const { return export_; }
  std::optional<QString> chosenKey() const { return chosen_; }

 private:
  AccountDropDown* dropDown_;
  MainButton* export_;
  std::optional<QString> chosen_;
};

namespace accountOptions {

// The name of a new account, or none.
QCoro::Task<std::optional<QString>> newAccountPopup(QWidget* context, int windowWidth,
                                                    int windowHeight);
// The key and the name of an account to import, or none.
QCoro::Task<std::optional<std::pair<QString, QString>>> ImportExistingAccountDialog(
    QWidget* context, int windowWidth, int windowHeight);
// The storage key of the account to export, or none.
QCoro::Task<std::optional<QString>> exportExistingAccountDialog(QWidget* context, int windowWidth,
                                                                int windowHeight);

}  // namespace accountOptions

}  // namespace pellar::ui
