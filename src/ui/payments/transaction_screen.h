#pragma once

// Section 1 of the main page: the ISO payments found in the histories of all the user's
// accounts, newest first, ten to a page, each with its status, details dialog and explorer
// link; a search and a choice of sent or received payments, and the export of what is shown.
// Above the table, the payments of the send queue that are under way or have failed.

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "wallet/ops/fetch.h"
#include "wallet/payments/payment_list.h"
#include "wallet/records/records.h"

namespace pellar::ui {

class PaymentListBar;
class ProgressIndicator;

inline constexpr int kRowsPerPage = 10;
inline constexpr char kNoTransactionsYet[] = "No transactions Yet =[";
inline constexpr char kNoPaymentMatches[] = "No payment matches the search";

// The column headers, translated, in order.
std::vector<QString> tableRowHeaders();

// The texts of a payment's row. Throws pellar::Error when a value the row needs is absent (a
// BANK payment's debtor or creditor BIC, a USER payment's accounts).
struct TransactionRowData {
  QString date;
  QString type;
  QString creditorBic;
  QString debitorBic;
  QString amount;
  QString debitorAccount;
  QString creditorAccount;
  QString status;  // confirmations, or "Unconfirmed"
  bool bank = false;
};
TransactionRowData transactionTableRow(const iso::IsoData& payment,
                                       std::optional<int64_t> tip = std::nullopt);

// A payment's date, local, as "dd MMM yyyy"; "-" without a time.
QString transactionDate(std::optional<int64_t> time);

// The rows of one page: rows (page - 1) * 10 up to page * 10 of those given (the payments whose
// row could be built, after the search).
class TransTable : public QWidget {
  Q_OBJECT

 public:
  TransTable(int page, const std::vector<payments::PaymentRow>& rows, QWidget* parent = nullptr);

  QWidget* headerRow() const { return header_; }
  // The rows shown, in order, and the payment of each.
  const std::vector<QWidget*>& rows() const { return rows_; }
  const std::vector<std::shared_ptr<records::IsoDataRecord>>& shownPayments() const {
    return shown_;
  }

 private:
  QWidget* makeRow(const payments::PaymentRow& data);

  QWidget* header_;
  int widths_[10] = {};  // fixed widths of the columns (0: shares what is left)
  std::vector<QWidget*> rows_;
  std::vector<std::shared_ptr<records::IsoDataRecord>> shown_;
};

// The send queue's payments under way or failed, read again when a send starts or ends and
// each second while one runs. A failed payment shows why, with Retry (the password opens the
// record's own key, and the send goes on from what the record holds) and Remove (after a
// confirmation); one cut short by the program's end shows that it is resumed at the next start,
// with Remove.
class SendQueueList : public QWidget {
  Q_OBJECT

 public:
  explicit SendQueueList(QWidget* parent = nullptr);
  void reload();
  // One widget per queue record, newest first; each holds "queueReason", "retryButton" and
  // "removeButton" where they apply.
  const std::vector<QWidget*>& lines() const { return lines_; }

  QCoro::Task<void> retry(std::string id);
  QCoro::Task<void> remove(std::string id);

 signals:
  // A record left the queue (its payment went out, or it was removed).
  void recordLeft();

 private:
  QVBoxLayout* linesLayout_;
  std::vector<QWidget*> lines_;
  std::vector<std::pair<std::string, QString>> shown_;  // id and state (with reason) of each line
};

class Transaction : public QWidget {
  Q_OBJECT

 public:
  explicit Transaction(QWidget* parent = nullptr);

  // None while loading.
  const std::optional<ops::IsoDataList>& data() const { return data_; }
  // The server's tip when the list was read, for the Status column.
  std::optional<int64_t> tip() const { return tip_; }
  // The rows the search and the direction leave, on every page.
  std::vector<payments::PaymentRow> shownRows() const;
  PaymentListBar* listBar() const { return bar_; }
  // Asks where to save, then writes the rows shown as CSV (or every shown payment's document
  // as one XML text); true when a file was written.
  bool exportList(bool csv);
  int page() const { return page_; }
  void setPage(int page);

  TransTable* table() const { return table_; }
  SendQueueList* queueList() const { return queue_; }
  QLabel* emptyLine() const { return empty_; }
  QLabel* failureLine() const { return failure_; }
  // How far the fetch has read, under the progress indicator while it reads.
  QLabel* progressLine() const { return progressLine_; }
  // The page control's parts (null when not shown).
  QPushButton* backArrow() const { return back_; }
  QPushButton* forwardArrow() const { return forward_; }
  QLabel* pageBox() const { return pageBox_; }

 signals:
  void loaded();

 private:
  QCoro::Task<void> getTransactions();
  void redraw();

  std::optional<ops::IsoDataList> data_;
  std::optional<int64_t> tip_;
  std::vector<payments::PaymentRow> rows_;
  int page_ = 1;
  PaymentListBar* bar_;
  QWidget* pageControl_;
  QPushButton* back_ = nullptr;
  QPushButton* forward_ = nullptr;
  QLabel* pageBox_ = nullptr;
  SendQueueList* queue_;
  ProgressIndicator* progress_;
  QLabel* progressLine_;
  bool retryConnected_ = false;
  QLabel* failure_;
  QLabel* empty_;
  QVBoxLayout* tableHost_;
  // The table's header row stands above the scrolling rows, so that it stays in view.
  QVBoxLayout* headerSlot_ = nullptr;
  QPointer<QWidget> header_;
  TransTable* table_ = nullptr;
};

}  // namespace pellar::ui
