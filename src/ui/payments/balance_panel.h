#pragma once

// The send page's paying account: a drop-down of the accounts with each one's balance, and
// under it the chosen account's confirmed and unconfirmed coins with the tip they were read at.
// Read again when a block arrives and when a send starts or ends; when the server cannot be
// reached it says so, and its progress indicator stops.

#include <optional>

#include <QLabel>
#include <QWidget>

namespace pellar::ui {

class AccountDropDown;
class ProgressIndicator;

class BalancePanel : public QWidget {
  Q_OBJECT

 public:
  explicit BalancePanel(QWidget* parent = nullptr);

  AccountDropDown* dropDown() const { return dropDown_; }
  std::optional<QString> chosenKey() const;
  // "Confirmed 12.5 QTB · Unconfirmed -1.8 QTB · height 7", or why there are no figures.
  QLabel* figures() const { return figures_; }
  ProgressIndicator* progress() const { return progress_; }

 private:
  void showFigures();

  AccountDropDown* dropDown_;
  QLabel* figures_;
  ProgressIndicator* progress_;
};

}  // namespace pellar::ui
