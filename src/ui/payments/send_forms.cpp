/*
 * Lays out the two send forms and carries out what their buttons start. Each form class hands two
 * columns of cells to build(), which makes the inputs and buttons around one shared Form.
 * sendPayment validates the fields, turns them into a request, checks it, asks for account and
 * password, opens the key, stores a queue record and starts the send. saveDraft stores the field
 * values under a name, and such values given to a form's constructor fill its inputs again. Both
 * are coroutines that can outlive the page, so they hold it in a QPointer.
 */
#include "ui/payments/send_forms.h"

#include "core/common/error.h"
#include "core/iso/document_text.h"
#include "wallet/logging/logging.h"
#include "wallet/ops/send.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/accounts/password_dialog.h"
#include "ui/forms/camel_to_sentence.h"
#include "ui/forms/constants.h"
#include "ui/forms/form.h"
#include "ui/language/string_translate.h"
#include "ui/payments/balance_panel.h"
#include "ui/payments/document_check.h"
#include "ui/payments/form_data.h"
#include "ui/payments/payment_inputs.h"
#include "ui/payments/payment_style.h"
#include "ui/payments/send_dialogs.h"
#include "ui/payments/send_page.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/scroll_area.h"
#include "ui/widgets/secret_text.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/theme.h"
#include "wallet/electrum/client_details.h"
#include "wallet/ops/queue.h"
#include "wallet/ops/send_tracker.h"
#include "wallet/records/boxes.h"
#include "wallet/security/vault.h"
#include "wallet/status/send_summary.h"

namespace pellar::ui {

namespace {

constexpr int kColumnGap = 56;
constexpr int kButtonGap = 60;

// The pointer turns null when the page is destroyed. A page that is merely hidden counts as not
// shown too, so messages do not appear for a page the user has left.
bool shown(const QPointer<QWidget>& context) {
  return context && context->isVisible();
}

}  // namespace

SendFormWidget::SendFormWidget(QString type, std::optional<DraftValues> draft, QWidget* parent)
    : QWidget(parent), type_(std::move(type)), draft_(std::move(draft)) {
  // Made here because build(), called from the derived constructors, gives it to the inputs and to
  // both buttons.
  form_ = new Form(this);
}

QWidget* SendFormWidget::makeInput(const Cell& cell, QWidget* parent) {
  std::optional<QString> value;
  if (draft_) {
    // Draft values are keyed by field name. A field the draft lacks stays nullopt, so its input is
    // given no value rather than an empty one.
    if (auto it = draft_->find(fieldName(cell.field)); it != draft_->end()) value = it->second;
  }
  // The amount and address inputs take no field argument, so for them cell.field only selects the
  // draft value.
  switch (cell.kind) {
    case Kind::plain:
      return new SendField(form_, cell.field, value, parent);
    case Kind::institution:
      return new SendInstitutionField(form_, cell.field, value, parent);
    case Kind::textArea:
      return new SendTextArea(form_, cell.field, value, parent);
    case Kind::amount:
      return new SendAmountField(form_, value, parent);
    case Kind::address:
      return new SendAddressField(form_, value, parent);
  }
  return nullptr;
}

void SendFormWidget::build(const std::vector<Cell>& left, const std::vector<Cell>& right) {
  setBackground(this, theme::formGround);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new ScrollArea(this);
  scroll_->setObjectName(QStringLiteral("sendFormScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* content = new QWidget(scroll_);
  content->setObjectName(QStringLiteral("sendFormContent"));
  content->setStyleSheet(QStringLiteral("QWidget#sendFormContent { background: %1; }")
                             .arg(theme::css(theme::formGround)));
  scroll_->setWidget(content);
  outer->addWidget(scroll_);

  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(32, 28, 32, 28);
  column->setSpacing(0);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(theme::kRowSpacing);
  // Columns 0 and 4 stretch equally and keep the form centred; the inputs sit in columns 1 and 3,
  // with column 2 as the gap between them.
  grid->setColumnStretch(0, 1);
  grid->setColumnMinimumWidth(2, kColumnGap);
  grid->setColumnStretch(4, 1);
  // Inputs are made in form order: the left column from top to bottom, then the right one.
  for (size_t row = 0; row < left.size(); ++row) {
    grid->addWidget(makeInput(left[row], content), static_cast<int>(row), 1,
                    Qt::AlignLeft | Qt::AlignTop);
  }
  // Both loops count rows from 0, so cells with the same index stand side by side and the taller
  // one sets the height of the row. The two columns may differ in length.
  for (size_t row = 0; row < right.size(); ++row) {
    grid->addWidget(makeInput(right[row], content), static_cast<int>(row), 3,
                    Qt::AlignLeft | Qt::AlignTop);
  }
  column->addLayout(grid);
  column->addSpacing(24);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(0);
  buttons->addStretch();
  // The draft button gets the type in lower case, while the send button gets it as it stands, and
  // that spelling goes into the request.
  saveDraft_ = SaveDraftButton(form_, this, type_.toLower());
  send_ = SendButtonMethod(this, form_, type_);
  buttons->addWidget(saveDraft_);
  buttons->addSpacing(kButtonGap);
  buttons->addWidget(send_);
  buttons->addStretch();
  column->addLayout(buttons);
  column->addStretch();
}

SendBankWidget::SendBankWidget(std::optional<DraftValues> draft, QWidget* parent)
    : SendFormWidget(QString::fromLatin1(sendPage::kBankType), std::move(draft), parent) {
  setObjectName(QStringLiteral("SendBankWidget"));
  // This form asks for institutions only, without the party names and accounts of the user form.
  // The order of the cells is also the order in which the inputs are made.
  build(
      {
          {Kind::institution, Fields::instructingAgent},
          {Kind::institution, Fields::instructedAgent},
          {Kind::textArea, Fields::remmitanceInformation},
          {Kind::amount, Fields::amount},
      },
      {
          {Kind::institution, Fields::debitor},
          {Kind::institution, Fields::creditor},
          {Kind::textArea, Fields::message},
          {Kind::address, Fields::address},
      });
}

SendUserWidget::SendUserWidget(std::optional<DraftValues> draft, QWidget* parent)
    : SendFormWidget(QString::fromLatin1(sendPage::kUserType), std::move(draft), parent) {
  setObjectName(QStringLiteral("SendUserWidget"));
  // The lists are matched by position, so each row pairs two counterparts, such as the debitor's
  // account with the creditor's. A cell added to one side alone shifts the pairs below it.
  build(
      {
          {Kind::plain, Fields::debitorPartyName},
          {Kind::plain, Fields::debitorAccount},
          {Kind::institution, Fields::debitorAgent},
          {Kind::institution, Fields::instructingAgent},
          {Kind::textArea, Fields::remmitanceInformation},
          {Kind::amount, Fields::amount},
      },
      {
          {Kind::plain, Fields::creditorPartyName},
          {Kind::plain, Fields::creditorAccount},
          {Kind::institution, Fields::creditorAgent},
          {Kind::institution, Fields::instructedAgent},
          {Kind::textArea, Fields::message},
          {Kind::address, Fields::address},
      });
}

MainButton* SendButtonMethod(QWidget* context, const FormKey& form, const QString& type) {
  // No action is passed because the click handler needs the button itself, which exists only after
  // this call.
  auto* button = paymentStyle::filledButton(translate("SEND"), nullptr, context);
  button->setObjectName(QStringLiteral("sendButton"));
  button->setFixedWidth(170);
  QPointer<MainButton> guarded(button);
  QPointer<QWidget> page(context);
  QObject::connect(button, &QPushButton::clicked, button, [page, form, type, guarded] {
    // While a send is opening the key and queueing its record, further clicks are dropped.
    if (guarded && guarded->isBusy()) return;
    // The task is not awaited. A QCoro task starts at once and runs on after its handle is
    // dropped, so this handler returns while the dialogs are still open. That is why sendPayment
    // takes its arguments by value and handles its own exceptions.
    sendPage::sendPayment(page, form, type, guarded);
  });
  return button;
}

MainButton* SaveDraftButton(const FormKey& form, QWidget* context, const QString& type) {
  auto* button = paymentStyle::outlinedButton(translate("SAVE AS DRAFT"), nullptr, context);
  button->setObjectName(QStringLiteral("saveDraftButton"));
  button->setFixedWidth(170);
  QPointer<QWidget> page(context);
  QObject::connect(button, &QPushButton::clicked, button,
                   [page, form, type] { sendPage::saveDraft(page, form, type); });
  return button;
}

namespace sendPage {

std::optional<QString> payingAccount(QWidget* context) {
  // Climbs from the form through its parents to the send page. Outside a send page, or without a
  // balance panel, there is no preselected account.
  for (QWidget* w = context; w; w = w->parentWidget()) {
    if (auto* page = qobject_cast<SendPage*>(w)) {
      return page->balancePanel() ? page->balancePanel()->chosenKey() : std::nullopt;
    }
  }
  return std::nullopt;
}

QCoro::Task<void> sendPayment(QPointer<QWidget> context, FormKey form, QString type,
                              QPointer<MainButton> busy) {
  // The reference stays valid across the waits because the parameter lives in the coroutine's
  // frame. The button it points to may be gone by then, hence the test.
  const auto setBusy = [&busy](bool on) {
    if (busy) busy->setBusy(on);
  };
  try {
    Form* state = form.currentState();
    if (!state || !context) co_return;
    state->validate();
    if (!formValidator(form, type)) {
      // The messages may be above the fold: the first failing field scrolls into view and
      // takes the focus.
      if (Form* current = form.currentState()) current->focusFirstError();
      co_return;
    }

    Json request = Json::object();
    // value() throws if the field holds nothing, which would end in the catch at the bottom, so
    // the validation has to come first.
    request["address"] = form::fieldData(form, Fields::address).value().toStdString();
    request["amount"] = form::fieldData(form, Fields::amount).value().toStdString();
    request["data"] = formDataToJson(form);
    request["type"] = type.toStdString();
    // A character the receiver's document cannot carry is named under the input holding it.
    if (const auto found = iso::findForbiddenCharacter(request["data"])) {
      std::string label;
      // Translates the place in the document back to the form's field, to mark the right input. If
      // no field matches, the label stays empty and the message names the document's own path
      // instead.
      for (const auto& [field, path] : constants::fieldMap()) {
        if (path.toStdString() != found->field) continue;
        label = camelToSentence(fieldName(field)).toStdString();
        form::invalidField(form, field, QStringLiteral("A control character cannot be sent"));
      }
      // The log gets the full description. The text for the user pads the code to four hexadecimal
      // digits, so code 7 reads U+0007 and code 31 reads U+001F.
      qCWarning(logging::lcPayments, "the payment cannot be sent: %s",
                iso::describe(*found, label).c_str());
      // One line that fits the smallest window; the input's own message says the rest.
      const QString told = QStringLiteral("%1 holds the control character U+%2 (character %3)")
                               .arg(QString::fromStdString(label.empty() ? found->field : label))
                               .arg(QString::number(static_cast<uint>(found->code), 16)
                                        .toUpper()
                                        .rightJustified(4, QLatin1Char('0')))
                               .arg(found->position);
      if (shown(context)) {
        SnackBar::show(context, QString::fromLatin1(kCannotSend) + told, std::chrono::seconds(4));
      }
      co_return;
    }
    // The checks the send operation makes before it connects, made before the user is asked
    // for anything: a value the payload cannot carry (a character above U+00FF, a text over
    // 65,535 bytes) would otherwise fail only in the background, after the record is queued.
    try {
      // Called for the pellar::Error it throws on a request it refuses, whose text is shown to the
      // user. Other standard exceptions go to the outer catch, which only logs them.
      ops::preparePayment(request);
    } catch (const pellar::Error& e) {
      qCWarning(logging::lcPayments, "the payment cannot be sent: %s", e.what());
      if (shown(context)) {
        SnackBar::show(context, QString::fromLatin1(kCannotSend) + QString::fromUtf8(e.what()),
                       std::chrono::seconds(3));
      }
      co_return;
    }
    if (!documentAccepted(context, form, request)) co_return;

    // What the payment will take, shown with the account choice before the password is
    // asked; the account chosen on the send page comes chosen.
    const std::optional<status::SendSummary> summary = status::sendSummary(request);
    const std::optional<QString> payingAccount = sendPage::payingAccount(context);
    QWidget* dialogContext = context.data();
    const std::shared_ptr<records::PrivateKey> account =
        co_await walletChoice(dialogContext, summary, payingAccount);
    // The page can be destroyed while a dialog is open, so the QPointer is tested after each
    // dialog and the raw pointer is fetched anew before the next one.
    if (!account || !context) co_return;
    dialogContext = context.data();
    std::optional<QString> password = co_await passwordDialog(dialogContext);
    // The password and the key's text are wiped once the key pair is made, and on every way
    // out before that (they share their buffers with the dialog's result and the vault's).
    const secret::WipeOnExit passwordWiped(password);
    if (!password || !context) co_return;

    // From here on, a co_return inside the try has to clear the busy state itself, because it
    // skips the setBusy(false) after the catch. An exception does reach that last line.
    setBusy(true);
    const std::shared_ptr<const records::PrivateKey> payer = account;
    QString secretText = *password;
    const secret::WipeOnExit secretWiped(secretText);
    std::optional<QString> wif = co_await privatekey::getDecryptedPrivateKey(payer, secretText);
    const secret::WipeOnExit wifWiped(wif);
    // A key that could not be decrypted leads to the same empty result as a text that gives no key
    // pair, so one test below handles both.
    const std::optional<ECPair> keyPair = wif ? data::getECWallet(*wif) : std::optional<ECPair>();
    // Wiped at once and not left to the guards: they act only when the block ends, and the
    // coroutine still has to wait for the credential store before that.
    secret::wipe(wif);
    secret::wipe(secretText);
    secret::wipe(password);
    if (!keyPair) {
      qCWarning(logging::lcPayments, "the key of the paying account could not be opened");
      if (shown(context)) {
        SnackBar::show(context,
                       QString::fromLatin1(kKeyNotOpened).arg(QString::fromStdString(payer->name)),
                       std::chrono::seconds(4));
      }
      setBusy(false);
      co_return;
    }

    if (shown(context)) {
      SnackBar::show(context, QString::fromLatin1(kSubmittedToQueue), std::chrono::seconds(1));
    }

    // The queue record takes the key in its encrypted form; the opened key pair is handed only to
    // the running send.
    const std::optional<QString> encrypted = co_await privatekey::getEncryptedPrivateKey(payer);
    if (!encrypted) {
      qCWarning(logging::lcPayments, "the paying account has no key in the credential store");
      setBusy(false);
      co_return;
    }
    const auto record = ops::makeQueuedTransaction(request, encrypted->toStdString());
    // Stored before the send starts, so that there is a record for the outcome to go into.
    ops::storeQueuedTransaction(record);

    // The send runs on by itself; its outcome shows in the queue record.
    ops::runQueuedSend(electrum::clientDetails(), *keyPair, record);

    // The inputs are cleared only once the payment is queued; the earlier exits leave them filled,
    // so the user can correct and try again. The form may have gone with its page, hence the test.
    if (Form* current = form.currentState()) current->reset();
  } catch (const std::exception& e) {
    // The click handler drops the task, so an exception let through here would reach nobody.
    qCWarning(logging::lcPayments, "sending the payment failed: %s", e.what());
  }
  setBusy(false);
}

QCoro::Task<void> saveDraft(QPointer<QWidget> context, FormKey form, QString type) {
  try {
    // The values are taken before the name is asked, so the draft holds the form as it was at the
    // click. No validation is called, and with no values the user is not asked for a name.
    const Json values = formDataToFieldJson(form);
    if (values.empty()) co_return;
    if (!shown(context)) co_return;
    QWidget* dialogContext = context.data();
    const std::optional<QString> name = co_await draftNameDialog(dialogContext);
    if (!name) co_return;
    const auto timestamp = records::DraftTransaction::timestampOf(std::chrono::system_clock::now());
    // The type is lowered again here, so the stored spelling does not depend on the caller.
    const auto draft = std::make_shared<records::DraftTransaction>(
        name->toStdString(), values, type.toLower().toStdString(), timestamp);
    // The dialog has already checked that the name is free and fits the length limit.
    drafts::storeDraftTransaction(draft);
    if (shown(context)) {
      SnackBar::show(context, QString::fromLatin1(kDraftSaved), std::chrono::seconds(1));
    }
    // Comes after the store call, so a failed save leaves the inputs filled.
    if (Form* current = form.currentState()) current->reset();
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "saving the draft failed: %s", e.what());
  }
}

}  // namespace sendPage

}  // namespace pellar::ui
