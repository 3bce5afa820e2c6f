#include "ui/widgets/field_binding.h"

namespace pellar::ui {

FieldBinding::FieldBinding(const FormKey& form, Fields field, QLineEdit* input, QLabel* error,
                           std::optional<QString> initialValue)
    : QObject(input), form_(form), field_(field), input_(input), error_(error) {
  text_ = [input] { return input->text(); };
  setText_ = [input](const QString& text) { input->setText(text); };
  // textEdited: the user's typing only, not the form's own setText.
  connect(input, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (Form* f = form_.currentState()) f->setTypedValue(name(), text);
  });
  bind(std::move(initialValue));
}

FieldBinding::FieldBinding(const FormKey& form, Fields field, QPlainTextEdit* input, QLabel* error,
                           std::optional<QString> initialValue)
    : QObject(input), form_(form), field_(field), input_(input), error_(error) {
  text_ = [input] { return input->toPlainText(); };
  setText_ = [input](const QString& text) { input->setPlainText(text); };
  connect(input, &QPlainTextEdit::textChanged, this, [this, input] {
    if (settingText_) return;
    if (Form* f = form_.currentState()) f->setTypedValue(name(), input->toPlainText());
  });
  bind(std::move(initialValue));
}

void FieldBinding::bind(std::optional<QString> initialValue) {
  input_->setObjectName(fieldName(field_));
  Form* state = form_.currentState();
  if (!state) return;
  state->addField(field_, initialValue);
  showValue();
  showError();
  connect(state, &Form::valueChanged, this, [this](const QString& changed) {
    if (changed == name()) showValue();
  });
  connect(state, &Form::errorChanged, this, [this](const QString& changed) {
    if (changed == name()) showError();
  });
  connect(state, &Form::focusRequested, this, [this](const QString& changed) {
    if (changed == name()) input_->setFocus(Qt::OtherFocusReason);
  });
}

FieldBinding::~FieldBinding() {
  if (Form* state = form_.currentState()) state->removeField(name());
}

void FieldBinding::showValue() {
  const Form* state = form_.currentState();
  if (!state) return;
  const QString text = state->value(name()).value_or(QString());
  if (text_() == text) return;
  settingText_ = true;
  setText_(text);
  settingText_ = false;
}

void FieldBinding::showError() {
  const Form* state = form_.currentState();
  if (!state) return;
  const std::optional<QString> error = state->errorText(name());
  if (error_) error_->setText(error.value_or(QString()));
  input_->setProperty("hasError", error.has_value());
  emit errorShown(error.has_value());
}

}  // namespace pellar::ui
