#pragma once

// The two payment forms of the send page, BANK (pacs.009) and USER (pacs.008), each in two
// columns with SAVE AS DRAFT and SEND below, and the actions of those two buttons.

#include <map>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include "ui/forms/fields.h"
#include "ui/forms/form_model.h"

namespace pellar::ui {

class MainButton;

// A draft's stored values: field name -> text.
using DraftValues = std::map<QString, QString>;

class SendFormWidget : public QWidget {
  Q_OBJECT

 public:
  FormKey formKey() const { return form_; }
  Form* form() const { return form_; }
  // "BANK" or "USER".
  QString type() const { return type_; }
  MainButton* sendButton() const { return send_; }
  MainButton* saveDraftButton() const { return saveDraft_; }
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  enum class Kind { plain, institution, textArea, amount, address };
  struct Cell {
    Kind kind;
    Fields field;
  };
  SendFormWidget(QString type, std::optional<DraftValues> draft, QWidget* parent);
  // Builds the inputs (left column top to bottom, then the right one: the form order) and
  // the two buttons under them.
  void build(const std::vector<Cell>& left, const std::vector<Cell>& right);

 private:
  QWidget* makeInput(const Cell& cell, QWidget* parent);

  QString type_;
  std::optional<DraftValues> draft_;
  Form* form_;
  QScrollArea* scroll_ = nullptr;
  MainButton* send_ = nullptr;
  MainButton* saveDraft_ = nullptr;
};

class SendBankWidget : public SendFormWidget {
  Q_OBJECT

 public:
  explicit SendBankWidget(std::optional<DraftValues> draft = std::nullopt,
                          QWidget* parent = nullptr);
};

class SendUserWidget : public SendFormWidget {
  Q_OBJECT

 public:
  explicit SendUserWidget(std::optional<DraftValues> draft = std::nullopt,
                          QWidget* parent = nullptr);
};

// The SEND button of a form; `type` "BANK" or "USER".
MainButton* SendButtonMethod(QWidget* context, const FormKey& form, const QString& type);
// The SAVE AS DRAFT button; `type` "bank" or "user".
MainButton* SaveDraftButton(const FormKey& form, QWidget* context, const QString& type);

namespace sendPage {

inline constexpr char kSubmittedToQueue[] = "Transaction Submitted to Queue";
// Before the reason, when the payment request fails the send operation's own checks.
inline constexpr char kCannotSend[] = "The payment cannot be sent: ";
inline constexpr char kKeyNotOpened[] =
    "The key of \"%1\" could not be opened: nothing was sent. Export the account in Settings to "
    "check it, or import its key again.";
inline constexpr char kDraftSaved[] = "Draft Saved";

// The account chosen on the send page that holds `context`, if any.
std::optional<QString> payingAccount(QWidget* context);
// SEND: checks the form, asks for the account and the password, stores the queue record and
// starts the send without waiting, then resets the form. `busy` (may be null) shows progress
// while the key is opened and the record written.
QCoro::Task<void> sendPayment(QPointer<QWidget> context, FormKey form, QString type,
                              QPointer<MainButton> busy);
// SAVE AS DRAFT: stores the form's values under a name the user chooses, then resets the form.
QCoro::Task<void> saveDraft(QPointer<QWidget> context, FormKey form, QString type);

}  // namespace sendPage

}  // namespace pellar::ui
