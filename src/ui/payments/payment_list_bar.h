#pragma once

// The line above the transactions table: a search box, the choice of all, sent or received
// payments, and the export of the payments shown as CSV or as one XML document.

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "wallet/payments/payment_list.h"

namespace pellar::ui {

class MainButton;

inline constexpr char kSearchHint[] = "Search BIC, IBAN, name, txid";

class PaymentListBar : public QWidget {
  Q_OBJECT

 public:
  explicit PaymentListBar(QWidget* parent = nullptr);

  QLineEdit* searchBox() const { return search_; }
  QPushButton* directionButton(payments::Direction direction) const;
  MainButton* csvButton() const { return csv_; }
  MainButton* xmlButton() const { return xml_; }
  QString query() const { return search_->text(); }
  payments::Direction direction() const { return direction_; }
  // True while the search or the direction leaves payments out.
  bool filtering() const;

 signals:
  void filterChanged();
  void exportCsv();
  void exportXml();

 private:
  void setDirection(payments::Direction direction);

  QLineEdit* search_;
  QPushButton* all_;
  QPushButton* sent_;
  QPushButton* received_;
  MainButton* csv_;
  MainButton* xml_;
  payments::Direction direction_ = payments::Direction::all;
};

}  // namespace pellar::ui
