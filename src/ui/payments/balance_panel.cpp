/*
 * Shows the balance of the account chosen in a drop-down. The drop-down reads and holds the
 * balances; the panel keeps no figures and redraws from it in showFigures, which runs on a choice,
 * when balances have loaded and when the send monitor reports a change. The first account is
 * chosen at the end of the constructor, once the widgets that showFigures touches exist.
 */
#include "ui/payments/balance_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/accounts/account_drop_down.h"
#include "ui/widgets/layout_helpers.h"
#include "ui/widgets/progress_indicator.h"
#include "ui/widgets/theme.h"
#include "wallet/ops/send_tracker.h"
#include "wallet/status/balance.h"

namespace pellar::ui {

BalancePanel::BalancePanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("BalancePanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* label = textLabel(QStringLiteral("Paying account"), 13, this, 600);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::mutedText)));
  layout->addWidget(label);
  dropDown_ = new AccountDropDown([this](const QString&) { showFigures(); }, false, this);
  dropDown_->showBalances();
  layout->addWidget(dropDown_);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  progress_ = new ProgressIndicator(theme::primary, this);
  progress_->setFixedSize(14, 14);
  progress_->stop();
  progress_->hide();
  row->addWidget(progress_, 0, Qt::AlignVCenter);
  figures_ = textLabel(QStringLiteral("Choose an account to see its balance"), 13, this);
  figures_->setObjectName(QStringLiteral("balanceFigures"));
  figures_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::mutedText)));
  row->addWidget(figures_, 1);
  layout->addLayout(row);

  // The panel is the context object of this and the following connections, so they end with it;
  // the send monitor is a shared instance that does not belong to the panel.
  connect(dropDown_, &AccountDropDown::balancesLoaded, this, [this] { showFigures(); });
  // A send moves coins: read the figures again when one starts and when it ends.
  connect(&ops::SendMonitor::instance(), &ops::SendMonitor::changed, this, [this] {
    dropDown_->refreshBalances();
    showFigures();
  });
  // The first account is the paying one until the user chooses another.
  const auto chooseFirst = [this] {
    // Leaves an existing choice alone, so a later loaded signal cannot override the user. The list
    // pointer is tested before empty(), and front() needs at least one account.
    if (!dropDown_->chosenKey() && dropDown_->accounts() && !dropDown_->accounts()->empty())
      dropDown_->choose(QString::fromStdString(dropDown_->accounts()->front()->key));
  };
  // The list may be there already (read without waiting).
  if (dropDown_->isLoaded()) {
    // A list that is already loaded may have no further loaded signal to wait for, so the choice
    // is made at once.
    chooseFirst();
  } else {
    connect(dropDown_, &AccountDropDown::loaded, this, chooseFirst);
  }
}

std::optional<QString> BalancePanel::chosenKey() const {
  return dropDown_->chosenKey();
}

void BalancePanel::showFigures() {
  const auto key = dropDown_->chosenKey();
  const bool loading = dropDown_->isLoadingBalances();
  progress_->setVisible(loading && key.has_value());
  if (loading && key) {
    progress_->start();
  } else {
    progress_->stop();
  }
  // Without a choice the label keeps its text, which on a new panel is the prompt to choose an
  // account.
  if (!key) return;
  const auto balance = dropDown_->balanceOf(*key);
  // A balance at hand wins over a failure: the failure text appears only when there are no figures
  // for the account. An empty failure means that the read is still awaited, and also clears the
  // tooltip.
  if (!balance) {
    const QString failure = dropDown_->balanceFailure();
    figures_->setText(failure.isEmpty() ? QStringLiteral("Reading the balance…") : failure);
    figures_->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(theme::css(failure.isEmpty() ? theme::mutedText : theme::error)));
    figures_->setToolTip(failure);
    return;
  }
  // The two-text arg() fills %1 and %2 in one pass, which leaves %3 as the lowest marker for the
  // height.
  figures_->setText(
      QStringLiteral("Confirmed %1 · Unconfirmed %2 · height %3")
          .arg(status::coinsText(balance->confirmed), status::coinsText(balance->unconfirmed))
          .arg(balance->height));
  figures_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::text)));
  figures_->setToolTip(QString::fromStdString(balance->address));
}

}  // namespace pellar::ui
