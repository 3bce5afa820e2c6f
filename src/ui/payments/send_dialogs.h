#pragma once

// The dialogs of the send page: the choice of the paying account, the name of a draft, and
// the confirmation asked before a draft is deleted.

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "ui/forms/form_model.h"
#include "ui/widgets/modal_dialog.h"
#include "wallet/records/records.h"

namespace pellar::ui {

class AccountDropDown;
class MainButton;
class ProceedButton;

inline constexpr char kDraftNameInUse[] = "Draft Name already in use";
inline constexpr char kDraftNameTooLong[] = "Draft Name too long (255 bytes at most)";

// "Select Account": the account drop-down and "Proceed", which closes the dialog with the
// chosen account's record (none when no account was chosen). A tap outside answers none.
class WalletChoice : public ModalDialog {
  Q_OBJECT

 public:
  explicit WalletChoice(QWidget* context);

  AccountDropDown* dropDown() const { return dropDown_; }
  ProceedButton* proceedButton() const { return proceed_; }
  std::shared_ptr<records::PrivateKey> chosen() const { return chosen_; }

 private:
  AccountDropDown* dropDown_;
  ProceedButton* proceed_;
  std::shared_ptr<records::PrivateKey> chosen_;
};

QCoro::Task<std::shared_ptr<records::PrivateKey>> walletChoice(QWidget* context);

// "Enter Draft Name": one input (hint "Unique Draft Name") and "Confirm", which refuses an
// empty name, a name longer than the store's 255-byte keys and a name already in use.
class DraftNameDialog : public ModalDialog {
  Q_OBJECT

 public:
  explicit DraftNameDialog(QWidget* context);
  FormKey formKey() const { return form_; }
  MainButton* confirmButton() const { return confirm_; }
  void confirm();

 private:
  Form* form_;
  MainButton* confirm_;
};

// The chosen name, or none when the dialog was dismissed.
QCoro::Task<std::optional<QString>> draftNameDialog(QWidget* context);

// "Are you sure?" with "YES" and "Cancel"; true for YES.
class ConfirmDialog : public ModalDialog {
  Q_OBJECT

 public:
  ConfirmDialog(QWidget* context, const QString& title);
  MainButton* yesButton() const { return yes_; }
  MainButton* cancelButton() const { return cancel_; }

 private:
  MainButton* yes_;
  MainButton* cancel_;
};

QCoro::Task<bool> confirmDialog(QWidget* context, QString title);

}  // namespace pellar::ui
