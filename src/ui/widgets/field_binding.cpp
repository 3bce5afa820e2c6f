#include "ui/widgets/field_binding.h"

namespace pellar::ui {

FieldBinding::FieldBinding(const FormKey& form, Fields field, QLineEdit* input, QLabel* error,
                           std::optional<QString> initialValue)
    : QObject(input), form_(form), field_(field), input_(input), error_(error) {
  input_->setObjectName(fieldName(field_));
  Form* state = form_.currentState();
  if (!state) return;
  state->addField(field_, initialValue);
  showValue();
  showError();

  connect(input_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (Form* f = form_.currentState()) f->setTypedValue(name(), text);
  });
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
  if (input_->text() != text) input_->setText(text);
}

void FieldBinding::showError() {
  const Form* state = form_.currentState();
  if (!state) return;
  const std::optional<QString> error = state->errorText(name());
  if (error_) {
    error_->setText(error.value_or(QString()));
  }
  input_->setProperty("hasError", error.has_value());
  emit errorShown(error.has_value());
}

}  // namespace pellar::ui
