#pragma once

// The inputs of the send forms. Each is bound to one field of the form (its input's
// objectName is the field's name) and shows the field's error text under it.
//
//   SendField              the label over a one-line input; a quarter of the window wide
//   SendInstitutionField   the label over a BIC input with a search button beside it, and VIEW
//                          and EDIT below; a quarter of the window wide
//   SendTextArea           the label over a multi-line input ("Type Here..."); 30 % of the
//                          window wide and 15 % of its height high
//   SendAmountField        "Amount" beside an input that keeps only digits, then "QTB"; the
//                          input a sixth of the window wide
//   SendAddressField       "Address" beside a one-line input, the window's width / 4.5 wide

#include <optional>

#include <qcoro/qcorotask.h>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "ui/forms/form_model.h"
#include "ui/widgets/text_inputs.h"

namespace pellar::ui {

class MainButton;
class ProgressIndicator;

class SendField : public MainTextField {
  Q_OBJECT

 public:
  SendField(const FormKey& form, Fields field, std::optional<QString> value,
            QWidget* parent = nullptr);
};

class SendAddressField : public MainTextField {
  Q_OBJECT

 public:
  SendAddressField(const FormKey& form, std::optional<QString> value, QWidget* parent = nullptr);
};

class SendAmountField : public FormInput {
  Q_OBJECT

 public:
  SendAmountField(const FormKey& form, std::optional<QString> value, QWidget* parent = nullptr);
  QPushButton* unitButton() const { return unit_; }

 private:
  QFrame* box_;
  QPushButton* unit_;
};

class SendTextArea : public QWidget {
  Q_OBJECT

 public:
  SendTextArea(const FormKey& form, Fields field, std::optional<QString> value,
               QWidget* parent = nullptr);

  Fields field() const { return field_; }
  QPlainTextEdit* editor() const { return edit_; }
  QLabel* errorLabel() const { return error_; }

 private:
  FormKey form_;
  Fields field_;
  QFrame* box_;
  QPlainTextEdit* edit_;
  QLabel* error_;
};

class SendInstitutionField : public FormInput {
  Q_OBJECT

 public:
  SendInstitutionField(const FormKey& form, Fields field, std::optional<QString> value,
                       QWidget* parent = nullptr);

  QPushButton* searchButton() const { return search_; }
  MainButton* viewButton() const { return view_; }
  MainButton* editButton() const { return edit_button_; }
  // Whether a lookup is running (the search button shows a progress indicator meanwhile).
  bool isSearching() const { return running_ > 0; }

  QCoro::Task<void> search();
  QCoro::Task<void> view();
  QCoro::Task<void> edit();

 signals:
  void searchFinished();

 private:
  void setRunning(int delta);
  QString title() const;

  QFrame* box_;
  QPushButton* search_;
  ProgressIndicator* progress_;
  MainButton* view_;
  MainButton* edit_button_;
  int running_ = 0;
};

}  // namespace pellar::ui
