/*
 * Holds the fields in a vector in the order they were added and finds them by a linear search on
 * the name. A write from code goes through setValue, which emits valueChanged so that the bound
 * input can follow; typing goes through setTypedValue, which does not, so that the input gets no
 * echo. Both hand a changed field to clearError. Reading or marking an unknown name gives an
 * absent result or does nothing.
 */
#include "ui/forms/form_model.h"

#include <algorithm>

namespace pellar::ui {

Form::Form(QObject* parent) : QObject(parent) {}

Form::Field* Form::find(const QString& name) {
  auto it =
      std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.name == name; });
  return it == fields_.end() ? nullptr : &*it;
}

const Form::Field* Form::find(const QString& name) const {
  return const_cast<Form*>(this)->find(name);
}

void Form::addField(const QString& name, std::optional<QString> initialValue) {
  if (Field* existing = find(name)) {
    existing->initial = initialValue;
    // Typed text survives an input being built again: with "12" typed and a new initial value "5",
    // the field still holds "12", and only reset() brings "5".
    if (!existing->value) existing->value = initialValue;
    return;
  }
  fields_.push_back(Field{name, initialValue, initialValue, std::nullopt});
  emit fieldsChanged();
}

void Form::addField(Fields field, std::optional<QString> initialValue) {
  addField(fieldName(field), std::move(initialValue));
}

void Form::removeField(const QString& name) {
  auto it =
      std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return f.name == name; });
  if (it == fields_.end()) return;
  fields_.erase(it);
  emit fieldsChanged();
}

bool Form::hasField(const QString& name) const {
  return find(name) != nullptr;
}

QStringList Form::fieldNames() const {
  QStringList names;
  names.reserve(static_cast<qsizetype>(fields_.size()));
  for (const Field& f : fields_) names << f.name;
  return names;
}

std::optional<QString> Form::value(const QString& name) const {
  const Field* f = find(name);
  return f ? f->value : std::nullopt;
}

std::optional<QString> Form::initialValue(const QString& name) const {
  const Field* f = find(name);
  return f ? f->initial : std::nullopt;
}

std::optional<QString> Form::errorText(const QString& name) const {
  const Field* f = find(name);
  return f ? f->error : std::nullopt;
}

void Form::setError(const QString& name, const QString& message) {
  Field* f = find(name);
  if (!f) return;
  f->error = message;
  emit errorChanged(name);
  emit focusRequested(name);
}

void Form::clearError(const QString& name) {
  Field* f = find(name);
  if (!f || !f->error) return;
  f->error.reset();
  emit errorChanged(name);
}

bool Form::validate() {
  // Directly connected slots run inside this loop, so they must not add or remove fields: that
  // would invalidate the iteration. The loop in reset() has the same rule.
  for (Field& f : fields_) {
    if (!f.error) continue;
    f.error.reset();
    emit errorChanged(f.name);
  }
  return true;
}

void Form::reset() {
  for (Field& f : fields_) {
    const bool hadError = f.error.has_value();
    f.error.reset();
    f.value = f.initial;
    emit valueChanged(f.name);
    if (hadError) emit errorChanged(f.name);
  }
}

void Form::setValue(const QString& name, const QString& value) {
  Field* f = find(name);
  if (!f) return;
  // An absent value differs from the empty text here, so setting "" on an untouched field counts
  // as a change and clears its error.
  const bool changed = f->value != value;
  f->value = value;
  emit valueChanged(name);
  if (changed) clearError(name);
}

void Form::setTypedValue(const QString& name, const QString& value) {
  Field* f = find(name);
  if (!f) return;
  // An absent value counts as empty here, unlike in setValue: an untouched field whose input
  // reports "" keeps its error.
  const bool changed = f->value.value_or(QString()) != value;
  f->value = value;
  if (changed) clearError(name);
}

bool Form::focusFirstError() {
  for (const Field& f : fields_) {
    if (!f.error) continue;
    emit focusRequested(f.name);
    return true;
  }
  return false;
}

}  // namespace pellar::ui
