/*
 * Builds three modal dialogs, each with a coroutine that shows it and turns its answer into a
 * typed value. A dialog answers by passing a QVariant to done(); an invalid one stands for no
 * answer and becomes a null pointer, nullopt or false. WalletChoice refreshes its line about the
 * funds when an account is chosen and when balances arrive. DraftNameDialog closes with a name
 * only after its checks have passed.
 */
#include "ui/payments/send_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/accounts/account_drop_down.h"
#include "ui/forms/form.h"
#include "ui/language/string_translate.h"
#include "ui/payments/payment_style.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/text_inputs.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/window_size.h"
#include "wallet/logging/logging.h"
#include "wallet/records/boxes.h"

// Lets the account record travel inside a QVariant: WalletChoice wraps it with fromValue and
// walletChoice takes it out with value. The macro has to stand outside any namespace and before
// those uses.
Q_DECLARE_METATYPE(std::shared_ptr<pellar::records::PrivateKey>)

namespace pellar::ui {

namespace {

// Counted in UTF-8 bytes, not characters: 255 plain letters fit, but 128 letters "ä" take 256
// bytes and are refused.
constexpr size_t kMaxKeyBytes = 255;

// The side margins of 28 add up to the 56 that WalletChoice adds to and takes from its widths, so
// the two have to change together.
QVBoxLayout* dialogColumn(ModalDialog* dialog, const QString& title) {
  auto* layout = new QVBoxLayout(dialog->card());
  layout->setContentsMargins(28, 24, 28, 24);
  layout->setSpacing(14);
  layout->addWidget(titleLabel(title, 22, dialog->card()));
  layout->addSpacing(2);
  return layout;
}

}  // namespace

WalletChoice::WalletChoice(QWidget* context, std::optional<status::SendSummary> summary,
                           std::optional<QString> preselect)
    : ModalDialog(context), summary_(std::move(summary)) {
  setObjectName(QStringLiteral("WalletChoice"));
  auto* layout = dialogColumn(this, translate("Select Account"));
  if (summary_) {
    auto* box = new QFrame(card());
    box->setObjectName(QStringLiteral("sendSummary"));
    box->setStyleSheet(QStringLiteral("QFrame#sendSummary { background: %1; border-radius: 10px; }")
                           .arg(theme::css(theme::container)));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(6);
    const auto& s = *summary_;
    std::vector<std::pair<QString, QString>> lines = {
        {QStringLiteral("Receiver"), QString::fromStdString(s.receiver)},
        {QStringLiteral("Amount"), status::coinsText(s.amount)},
    };
    // A payment sent as commitment and reveal lists three costs in place of one, and paymentFee is
    // then the reveal's fee. The total is taken from the summary and not added up from these
    // lines.
    if (s.commitAndReveal) {
      lines.push_back({QStringLiteral("Commitment fee"), status::coinsText(s.commitmentFee)});
      lines.push_back({QStringLiteral("Data-drop output"), status::coinsText(s.dataDropOutput)});
      lines.push_back({QStringLiteral("Reveal fee"), status::coinsText(s.paymentFee)});
    } else {
      lines.push_back({QStringLiteral("Fee"), status::coinsText(s.paymentFee)});
    }
    lines.push_back({QStringLiteral("Total from the account"), status::coinsText(s.total())});
    lines.push_back({QStringLiteral("Sent as"),
                     (s.commitAndReveal ? QStringLiteral("Commitment and reveal")
                                        : QStringLiteral("One transaction")) +
                         QStringLiteral(", payload of %1 bytes").arg(s.payloadBytes)});
    int row = 0;
    for (const auto& [label, value] : lines) {
      auto* name = textLabel(label, 13, box);
      name->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::mutedText)));
      // Rows are recognised by their label text. A label changed in the list above has to be
      // changed here too, or its row loses its weight, size or dividing rule.
      const bool total = label == QLatin1String("Total from the account");
      // The receiver's address is one long word: a size at which all of it shows.
      const bool small = label == QLatin1String("Receiver") || label == QLatin1String("Sent as");
      auto* shown = textLabel(value, small ? 13 : 14, box, total ? 700 : 600);
      shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
      if (total) {
        // The rule takes a grid row of its own across both columns. For a single transaction,
        // Receiver, Amount and Fee fill rows 0 to 2, the rule row 3, the total row 4 and "Sent as"
        // row 5.
        auto* rule = new QFrame(box);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::divider)));
        grid->addWidget(rule, row++, 0, 1, 2);
      }
      grid->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignTop);
      grid->addWidget(shown, row, 1, Qt::AlignLeft | Qt::AlignTop);
      rows_.push_back({name, shown});
      ++row;
    }
    grid->setColumnStretch(1, 1);
    layout->addWidget(box);
    layout->addSpacing(4);
  }
  dropDown_ = new AccountDropDown(
      [this](const QString& key) {
        try {
          // If reading the record fails, the earlier choice is dropped as well. Otherwise
          // "Proceed" would answer with the account chosen before, while the drop-down shows
          // another.
          chosen_ = privatekey::getPrivateKeyStorageFromKey(key.toStdString());
        } catch (const std::exception& e) {
          chosen_.reset();
          qCWarning(logging::lcPayments, "reading the chosen account failed: %s", e.what());
        }
        showFunds();
      },
      false, card());
  dropDown_->showBalances();
  layout->addWidget(dropDown_);
  funds_ = textLabel(QString(), 13, card());
  funds_->setObjectName(QStringLiteral("fundsLine"));
  funds_->setWordWrap(true);
  funds_->hide();
  layout->addWidget(funds_);
  // Balances can arrive after an account was chosen, so the line is worked out again then.
  connect(dropDown_, &AccountDropDown::balancesLoaded, this, [this] { showFunds(); });
  // If the list is already loaded, waiting for the loaded signal could wait in vain, so the choice
  // is made directly. Otherwise the key is copied into the lambda, because the parameter is gone
  // by the time the signal comes.
  if (preselect) {
    // The list may be there already (read without waiting).
    if (dropDown_->isLoaded()) {
      dropDown_->choose(*preselect);
    } else {
      connect(dropDown_, &AccountDropDown::loaded, this,
              [this, key = *preselect] { dropDown_->choose(key); });
    }
  }
  layout->addSpacing(8);
  proceed_ = new ProceedButton([this] { done(QVariant::fromValue(chosen_)); }, card());
  layout->addWidget(proceed_);
  setConfirmAction([this] { done(QVariant::fromValue(chosen_)); });
  onWindowSize(this, [this](QSize window) {
    // The card is as wide as the drop-down plus its margins, but at least 620 with a summary and
    // 420 without. A window 1400 wide gives 400 + 56 = 456, so a card with a summary stays at 620
    // and its drop-down gets 564. At 2100 it is 600 + 56 = 656, and the drop-down gets 600.
    const int dropDown = static_cast<int>(window.width() / 3.5) + 56;
    const int width = qMax(summary_ ? 620 : 420, dropDown);
    card()->setFixedWidth(width);
    // With the summary the chooser takes the card's width, so that name and balance both show.
    if (summary_) dropDown_->setFixedWidth(width - 56);
  });
}

std::vector<std::pair<QString, QString>> WalletChoice::summaryRows() const {
  std::vector<std::pair<QString, QString>> out;
  // Reads the labels back instead of the summary, so the result is what the dialog displays; it is
  // empty without a summary.
  for (const auto& [name, value] : rows_) out.push_back({name->text(), value->text()});
  return out;
}

void WalletChoice::showFunds() {
  // The constructor makes the drop-down, whose callback leads here, before it makes this label.
  // The test therefore has to stand before the first use of dropDown_.
  if (!funds_) return;
  const auto key = dropDown_->chosenKey();
  if (!key) {
    funds_->hide();
    return;
  }
  const auto balance = dropDown_->balanceOf(*key);
  QColor colour = theme::mutedText;
  QString text;
  // No balance means either that it is still being read or that reading failed; the failure text
  // tells the two apart, and only the failure is shown in the error colour. With a summary, only
  // the confirmed balance counts, and an equal amount is enough: for a total of 1000, 999 gives
  // the error line and 1000 does not.
  if (!balance) {
    text =
        dropDown_->balanceFailure().isEmpty()
            ? QStringLiteral("Reading the account's balance…")
            : dropDown_->balanceFailure() + QStringLiteral(". The balance cannot be checked now.");
    if (!dropDown_->balanceFailure().isEmpty()) colour = theme::error;
  } else if (summary_ && balance->confirmed < summary_->total()) {
    text = QStringLiteral("The confirmed balance, %1, does not cover the total of %2.")
               .arg(status::coinsText(balance->confirmed), status::coinsText(summary_->total()));
    colour = theme::error;
  } else {
    text = QStringLiteral("Confirmed balance %1 at height %2.")
               .arg(status::coinsText(balance->confirmed))
               .arg(balance->height);
  }
  funds_->setText(text);
  funds_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(colour)));
  funds_->show();
}

QCoro::Task<std::shared_ptr<records::PrivateKey>> walletChoice(
    QWidget* context, std::optional<status::SendSummary> summary,
    std::optional<QString> preselect) {
  const QVariant result = co_await runDialog(new WalletChoice(context, summary, preselect));
  // "Proceed" without a chosen account gives a valid result that holds a null pointer, and a
  // dismissed dialog gives an invalid one. Both come out as null here, so the caller needs a
  // single test.
  if (!result.isValid()) co_return std::shared_ptr<records::PrivateKey>();
  co_return result.value<std::shared_ptr<records::PrivateKey>>();
}

DraftNameDialog::DraftNameDialog(QWidget* context) : ModalDialog(context) {
  setObjectName(QStringLiteral("draftNameDialog"));
  // The input below is bound to this form, so the form has to exist first.
  form_ = new Form(this);
  auto* layout = dialogColumn(this, translate("Enter Draft Name"));
  MainTextFieldCardOptions options;
  options.hint = QStringLiteral("Unique Draft Name");
  layout->addWidget(new MainTextFieldCard(form_, Fields::draftName, options, card()));
  confirm_ = paymentStyle::filledButton(
      translate("Confirm"), [this] { confirm(); }, card());
  confirm_->setFixedWidth(150);
  layout->addWidget(confirm_, 0, Qt::AlignRight);
  setConfirmAction([this] { confirm(); });
}

void DraftNameDialog::confirm() {
  // The button, the dialog's confirm action and outside callers all lead here, so a call after the
  // dialog has finished must not answer a second time.
  if (isFinished()) return;
  const FormKey key(form_);
  form_->validate();
  if (form::isFieldEmpty(key, Fields::draftName)) return;
  const QString name = form::fieldData(key, Fields::draftName).value_or(QString());
  // The name is the draft's key in the store, which holds keys of up to 255 bytes.
  if (static_cast<size_t>(name.toUtf8().size()) > kMaxKeyBytes) {
    form::invalidField(key, Fields::draftName, QString::fromLatin1(kDraftNameTooLong));
    return;
  }
  try {
    // The name is the draft's key, so two drafts cannot share one. If the lookup throws, the name
    // is refused too and the dialog stays open with the error under the input, since nothing shows
    // then that the name is free.
    if (drafts::getDraftTransaction(name)) {
      form::invalidField(key, Fields::draftName, QString::fromLatin1(kDraftNameInUse));
      return;
    }
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "reading the drafts failed: %s", e.what());
    form::invalidField(key, Fields::draftName, QString::fromUtf8(e.what()));
    return;
  }
  done(name);
}

QCoro::Task<std::optional<QString>> draftNameDialog(QWidget* context) {
  const QVariant result = co_await runDialog(new DraftNameDialog(context));
  if (!result.isValid()) co_return std::nullopt;
  co_return result.toString();
}

// The title is the caller's but the picture is fixed, so the dialog suits questions about
// deleting. Unlike the other two dialogs it sets no confirm action of its own.
ConfirmDialog::ConfirmDialog(QWidget* context, const QString& title) : ModalDialog(context) {
  setObjectName(QStringLiteral("ConfirmDialog"));
  auto* layout = new QVBoxLayout(card());
  layout->setContentsMargins(36, 28, 36, 24);
  layout->setSpacing(16);
  auto* picture = new QLabel(card());
  picture->setPixmap(theme::tintedAsset(QStringLiteral("bin"), QSize(44, 44), theme::error, 2.0));
  picture->setAlignment(Qt::AlignCenter);
  layout->addWidget(picture, 0, Qt::AlignHCenter);
  auto* heading = titleLabel(title, 22, card());
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading, 0, Qt::AlignHCenter);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(16);
  cancel_ = paymentStyle::outlinedButton(
      QStringLiteral("Cancel"), [this] { dismiss(); }, card());
  yes_ = paymentStyle::filledButton(
      QStringLiteral("YES"), [this] { done(true); }, card());
  cancel_->setFixedWidth(130);
  yes_->setFixedWidth(130);
  buttons->addWidget(cancel_);
  buttons->addWidget(yes_);
  layout->addLayout(buttons);
  card()->setMinimumWidth(360);
}

QCoro::Task<bool> confirmDialog(QWidget* context, QString title) {
  const QVariant result = co_await runDialog(new ConfirmDialog(context, title));
  // Only a valid result holding true counts as consent; "Cancel" and any other dismissal give
  // false.
  co_return result.isValid() && result.toBool();
}

}  // namespace pellar::ui
