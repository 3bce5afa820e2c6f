#include "ui/payments/send_dialogs.h"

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

Q_DECLARE_METATYPE(std::shared_ptr<pellar::records::PrivateKey>)

namespace pellar::ui {

namespace {

constexpr size_t kMaxKeyBytes = 255;

QVBoxLayout* dialogColumn(ModalDialog* dialog, const QString& title) {
  auto* layout = new QVBoxLayout(dialog->card());
  layout->setContentsMargins(28, 24, 28, 24);
  layout->setSpacing(14);
  layout->addWidget(titleLabel(title, 22, dialog->card()));
  layout->addSpacing(2);
  return layout;
}

}  // namespace

WalletChoice::WalletChoice(QWidget* context) : ModalDialog(context) {
  setObjectName(QStringLiteral("WalletChoice"));
  auto* layout = dialogColumn(this, translate("Select Account"));
  dropDown_ = new AccountDropDown(
      [this](const QString& key) {
        try {
          chosen_ = privatekey::getPrivateKeyStorageFromKey(key.toStdString());
        } catch (const std::exception& e) {
          chosen_.reset();
          qCWarning(logging::lcPayments, "reading the chosen account failed: %s", e.what());
        }
      },
      false, card());
  layout->addWidget(dropDown_);
  layout->addSpacing(8);
  proceed_ = new ProceedButton([this] { done(QVariant::fromValue(chosen_)); }, card());
  layout->addWidget(proceed_);
  setConfirmAction([this] { done(QVariant::fromValue(chosen_)); });
  onWindowSize(this, [this](QSize window) {
    card()->setFixedWidth(qMax(420, static_cast<int>(window.width() / 3.5) + 56));
  });
}

QCoro::Task<std::shared_ptr<records::PrivateKey>> walletChoice(QWidget* context) {
  const QVariant result = co_await runDialog(new WalletChoice(context));
  if (!result.isValid()) co_return std::shared_ptr<records::PrivateKey>();
  co_return result.value<std::shared_ptr<records::PrivateKey>>();
}

DraftNameDialog::DraftNameDialog(QWidget* context) : ModalDialog(context) {
  setObjectName(QStringLiteral("draftNameDialog"));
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
  co_return result.isValid() && result.toBool();
}

}  // namespace pellar::ui
