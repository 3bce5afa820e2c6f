#pragma once

// The account chooser of the settings and of the send page's account choice. It reads the
// accounts once, when it is made (showing a progress indicator until they are there), and
// lists them in box order as "<name> (<first 8 characters of the address>...)". The open
// list has a search field that keeps the accounts whose name contains the typed text
// (case-sensitive); closing the list empties it. Choosing an entry runs the action with the
// account's storage key.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include "wallet/records/records.h"
#include "wallet/status/balance.h"

namespace pellar::ui {

class ProgressIndicator;

using AccountList = std::vector<std::shared_ptr<records::PrivateKey>>;

// The accounts whose key is in the credential store, in box order.
QCoro::Task<AccountList> listAccounts();

// "<name> (<first 8 characters of the address>...)"
QString accountEntryText(const records::PrivateKey& account);
// "12.5 QTB", and what the mempool adds or takes: "12.5 QTB (-1.8 pending)".
QString balanceEntryText(const status::AccountBalance& balance);

class AccountDropDown : public QWidget {
  Q_OBJECT

 public:
  using OnSelected = std::function<void(const QString& storageKey)>;
  AccountDropDown(OnSelected onSelected, bool large, QWidget* parent = nullptr);
  ~AccountDropDown() override;

  bool isLoaded() const { return accounts_.has_value(); }
  const std::optional<AccountList>& accounts() const { return accounts_; }
  std::optional<QString> chosenKey() const { return chosen_; }

  // The closed drop-down's face: the hint or the chosen entry (shown cut with an ellipsis
  // when it is wider than the face).
  QPushButton* face() const { return face_; }
  QString faceText() const;
  QLabel* faceLabel() const { return faceText_; }
  void openList();
  void closeList();
  bool isListOpen() const;
  QLineEdit* searchField() const { return search_; }
  // The entries shown in the open list (after the search), as text and storage key.
  QListWidget* list() const { return list_; }
  // Chooses the entry with this storage key, as a click on it would.
  bool choose(const QString& storageKey);
  // The failure of reading the accounts, if any.
  QString failure() const { return failure_; }

  // Shows each account's balance beside its name, read from the server once the accounts are
  // there and again whenever a block arrives.
  void showBalances();
  // Reads the balances again now (after a send).
  void refreshBalances() { loadBalances(); }
  // Reads the accounts again (after one was renamed, say); the choice is kept and its face
  // shows the account as it is now.
  void refresh() { load(); }
  bool isLoadingBalances() const { return loadingBalances_; }
  std::optional<status::AccountBalance> balanceOf(const QString& storageKey) const;
  // Why the balances could not be read ("Cannot reach the Electrum server ..."), if so.
  QString balanceFailure() const { return balanceFailure_; }
  QLabel* faceBalance() const { return faceBalance_; }

 signals:
  void loaded();
  void balancesLoaded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<void> load();
  QCoro::Task<void> loadBalances();
  void showChosenBalance();
  void fillList();
  void fitList();
  void setFaceText(const QString& text, const QColor& colour);
  void elideFace();

  OnSelected onSelected_;
  bool large_;
  std::optional<AccountList> accounts_;
  std::optional<QString> chosen_;
  QString failure_;
  ProgressIndicator* progress_;
  QPushButton* face_;
  QLabel* faceText_;
  QLabel* faceBalance_ = nullptr;
  bool balances_ = false;
  bool loadingBalances_ = false;
  std::map<QString, status::AccountBalance> balanceByKey_;
  QString balanceFailure_;
  QString faceFull_;
  QFrame* popup_;
  QLineEdit* search_;
  QListWidget* list_;
};

}  // namespace pellar::ui
