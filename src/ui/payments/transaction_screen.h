#pragma once

// Section 1 of the main page: the ISO payments found in the histories of all the user's
// accounts, newest first, ten to a page, each with its details dialog and its explorer link.
// Above the table, the payments of the send queue that are under way or have failed.

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "wallet/ops/fetch.h"
#include "wallet/records/records.h"

namespace pellar::ui {

class ProgressIndicator;

inline constexpr int kRowsPerPage = 10;
inline constexpr char kNoTransactionsYet[] = "No transactions Yet =[";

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
  bool bank = false;
};
TransactionRowData transactionTableRow(const iso::IsoData& payment);

// A payment's date, local, as "dd MMM yyyy"; "-" without a time.
QString transactionDate(std::optional<int64_t> time);

// The rows of one page: payments (page - 1) * 10 up to page * 10 of those whose row could be
// built (a row that cannot be built is left out, with a console line).
class TransTable : public QWidget {
  Q_OBJECT

 public:
  TransTable(int page, const ops::IsoDataList& list, QWidget* parent = nullptr);

  QWidget* headerRow() const { return header_; }
  // The rows shown, in order, and the payment of each.
  const std::vector<QWidget*>& rows() const { return rows_; }
  const std::vector<std::shared_ptr<records::IsoDataRecord>>& shownPayments() const {
    return shown_;
  }

 private:
  QWidget* makeRow(const TransactionRowData& data,
                   const std::shared_ptr<records::IsoDataRecord>& payment);

  QWidget* header_;
  std::vector<QWidget*> rows_;
  std::vector<std::shared_ptr<records::IsoDataRecord>> shown_;
};

// The send queue's payments under way or failed, read again when a send starts or ends and
// each second while one runs.
class SendQueueList : public QWidget {
  Q_OBJECT

 public:
  explicit SendQueueList(QWidget* parent = nullptr);
  void reload();
  // One widget per queue record, newest first.
  const std::vector<QWidget*>& lines() const { return lines_; }

 private:
  QVBoxLayout* linesLayout_;
  std::vector<QWidget*> lines_;
  std::vector<std::pair<std::string, QString>> shown_;  // id and state of each line
};

class Transaction : public QWidget {
  Q_OBJECT

 public:
  explicit Transaction(QWidget* parent = nullptr);

  // None while loading.
  const std::optional<ops::IsoDataList>& data() const { return data_; }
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
  int page_ = 1;
  QWidget* pageControl_;
  QPushButton* back_ = nullptr;
  QPushButton* forward_ = nullptr;
  QLabel* pageBox_ = nullptr;
  SendQueueList* queue_;
  ProgressIndicator* progress_;
  QLabel* progressLine_;
  QLabel* failure_;
  QLabel* empty_;
  QVBoxLayout* tableHost_;
  TransTable* table_ = nullptr;
};

}  // namespace pellar::ui
