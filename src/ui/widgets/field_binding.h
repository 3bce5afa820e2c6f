#pragma once

// Ties one text input to one field of a form: the input's objectName becomes the field's
// name, typing sets the field's value, and the form's value, error text and focus requests
// show on the input. The field is added to the form when the binding is made (so inputs
// made in layout order give the form order) and removed when the input goes away.
// One-line inputs (QLineEdit) and multi-line ones (QPlainTextEdit) can be bound. Under the
// error line, a second line (objectName "ruleText") says the rule the message checks.

#include <functional>
#include <optional>

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>

#include "ui/forms/form_model.h"

namespace pellar::ui {

class FieldBinding : public QObject {
  Q_OBJECT

 public:
  // `error` may be null (then errors only restyle the input). Owned by `input`.
  FieldBinding(const FormKey& form, Fields field, QLineEdit* input, QLabel* error,
               std::optional<QString> initialValue);
  FieldBinding(const FormKey& form, Fields field, QPlainTextEdit* input, QLabel* error,
               std::optional<QString> initialValue);
  ~FieldBinding() override;

  Fields field() const { return field_; }
  QString name() const { return fieldName(field_); }
  // The line under the error that says its rule; null when the input has no error line.
  QLabel* ruleLabel() const { return rule_; }

 signals:
  // The error text appeared or went (to restyle the input's frame).
  void errorShown(bool shown);

 private:
  void bind(std::optional<QString> initialValue);
  void showValue();
  void showError();

  FormKey form_;
  Fields field_;
  QWidget* input_;
  QPointer<QLabel> error_;
  QPointer<QLabel> rule_;
  std::function<QString()> text_;
  std::function<void(const QString&)> setText_;
  bool settingText_ = false;
};

}  // namespace pellar::ui
