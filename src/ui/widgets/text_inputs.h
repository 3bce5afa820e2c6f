#pragma once

// The text inputs of the forms. Each binds one QLineEdit (whose objectName is the field's
// name) to a field of a form and shows the field's error text under it.
//
//   MainTextFieldCard  a field in a white card (corners 10, soft shadow), 40 % of the
//                      window's width when wide, 30 % otherwise; 40 high unless told.
//   MainTextField      an optional label, a gap of 20, and a field in a white box (corners
//                      6, blue shadow) 45 high; width given, or the window's width / 4.5
//                      when wide and / 4 otherwise. The plain number keyboard type takes
//                      digits only.
//   InstituteField     a row half the window's width wide: the field's name in words, in
//                      bold, and a wide MainTextFieldCard.

#include <optional>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "ui/forms/form_model.h"

namespace pellar::ui {

class FieldBinding;

enum class KeyboardType { text, number, signedNumber, decimalNumber, signedDecimalNumber };

// Common to the inputs: the line edit, its error line and the binding.
class FormInput : public QWidget {
  Q_OBJECT

 public:
  QLineEdit* lineEdit() const { return edit_; }
  QLabel* errorLabel() const { return error_; }
  Fields field() const { return field_; }

 protected:
  FormInput(const FormKey& form, Fields field, std::optional<QString> value, QWidget* parent);
  // The frame that carries the line edit; restyled when an error shows.
  void bindFrame(QFrame* frame, int radius, bool blueShadow);

  QLineEdit* edit_;
  QLabel* error_;
  Fields field_;
  FieldBinding* binding_ = nullptr;
  FormKey form_;
  std::optional<QString> value_;

 private:
  void restyle(bool hasError);
  QFrame* frame_ = nullptr;
  int radius_ = 6;
};

struct MainTextFieldCardOptions {
  bool wide = false;
  QString hint;
  bool obscure = false;
  std::optional<QString> value;
  bool enabled = true;
  int height = 40;
};

class MainTextFieldCard : public FormInput {
  Q_OBJECT

 public:
  MainTextFieldCard(const FormKey& form, Fields field, MainTextFieldCardOptions options = {},
                    QWidget* parent = nullptr);
  QFrame* card() const { return card_; }
  int cardHeight() const { return options_.height; }

 private:
  MainTextFieldCardOptions options_;
  QFrame* card_;
};

struct MainTextFieldOptions {
  QString label;
  bool wide = false;
  KeyboardType keyboardType = KeyboardType::text;
  std::optional<QString> value;
  std::optional<int> width;
  // At least this wide, whatever the window (an input whose whole value must show).
  int minimumWidth = 0;
  // The label over the input instead of beside it.
  bool labelAbove = false;
  QString hint;
  bool obscure = false;
};

class MainTextField : public FormInput {
  Q_OBJECT

 public:
  MainTextField(const FormKey& form, Fields field, MainTextFieldOptions options = {},
                QWidget* parent = nullptr);
  QFrame* box() const { return box_; }
  QLabel* label() const { return label_; }

 private:
  MainTextFieldOptions options_;
  QFrame* box_;
  QLabel* label_ = nullptr;
};

class InstituteField : public QWidget {
  Q_OBJECT

 public:
  InstituteField(const FormKey& form, Fields field, const QString& hint,
                 std::optional<QString> value, bool enabled, QWidget* parent = nullptr);
  MainTextFieldCard* input() const { return input_; }
  QLabel* label() const { return label_; }

 private:
  QLabel* label_;
  MainTextFieldCard* input_;
};

}  // namespace pellar::ui
