#pragma once

// The dialogs of the send page: the choice of the paying account, the name of a draft, and
// the confirmation asked before a draft is deleted.

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QLabel>
#include <QString>

#include "ui/forms/form_model.h"
#include "ui/widgets/modal_dialog.h"
#include "wallet/records/records.h"
#include "wallet/status/send_summary.h"

namespace pellar::ui {

class AccountDropDown;
class MainButton;
class ProceedButton;

inline constexpr char kDraftNameInUse[] = "Draft Name already in use";
inline constexpr char kDraftNameTooLong[] = "Draft Name too long (255 bytes at most)";

// "Select Account": what the payment will take (receiver, amount, the fees, the data-drop
// output of a long payload, the total and how it goes) when a summary is given, the account
// drop-down with each account's balance beside its name, and "Proceed", which closes the
// dialog with the chosen account's record (none when no account was chosen). A tap outside
// answers none. `preselect` chooses that account at once (the send page's choice).
class WalletChoice : public ModalDialog {
  Q_OBJECT

 public:
  explicit WalletChoice(QWidget* context, std::optional<status::SendSummary> summary = {},
                        std::optional<QString> preselect = {});

  AccountDropDown* dropDown() const { return dropDown_; }
  ProceedButton* proceedButton() const { return proceed_; }
  std::shared_ptr<records::PrivateKey> chosen() const { return chosen_; }
  // The summary's rows as shown: label and value.
  std::vector<std::pair<QString, QString>> summaryRows() const;
  // Whether the chosen account's confirmed balance covers the total ("" before a choice).
  QLabel* fundsLine() const { return funds_; }

 private:
  void showFunds();

  std::optional<status::SendSummary> summary_;
  AccountDropDown* dropDown_;
  ProceedButton* proceed_;
  QLabel* funds_ = nullptr;
  std::vector<std::pair<QLabel*, QLabel*>> rows_;
  std::shared_ptr<records::PrivateKey> chosen_;
};

QCoro::Task<std::shared_ptr<records::PrivateKey>> walletChoice(
    QWidget* context, std::optional<status::SendSummary> summary = {},
    std::optional<QString> preselect = {});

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
