#pragma once

#include <QValidator>

namespace pellar::ui {

// Keeps only the digits 0 to 9 of whatever is typed or pasted: "1.5" becomes "15".
class DigitsOnlyValidator : public QValidator {
  Q_OBJECT

 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

}  // namespace pellar::ui
