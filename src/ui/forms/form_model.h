#pragma once

// The form of a screen, independent of any widget: named fields in the order in which they
// were added, each with a current value, an initial value and an error text. A value is
// absent (std::nullopt) until the user types into the field or an initial value is given;
// a field typed into and emptied again holds the empty text, which is not the same.
//
// Inputs bind themselves to a field (see widgets/field_binding.h); screens and the `form`
// operations read and mark fields through a FormKey, which reports "not built" once the
// owning screen has gone.

#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "ui/forms/fields.h"

namespace pellar::ui {

class Form : public QObject {
  Q_OBJECT

 public:
  explicit Form(QObject* parent = nullptr);

  // Adds a field at the end of the form. Adding a name that is already there keeps the
  // field where it is and only replaces its initial value (an input built again for the
  // same field).
  void addField(const QString& name, std::optional<QString> initialValue = std::nullopt);
  void addField(Fields field, std::optional<QString> initialValue = std::nullopt);
  // Removes a field (its input was destroyed); nothing when it is not there.
  void removeField(const QString& name);

  bool hasField(const QString& name) const;
  // The names of the fields in form order.
  QStringList fieldNames() const;

  std::optional<QString> value(const QString& name) const;
  std::optional<QString> initialValue(const QString& name) const;
  std::optional<QString> errorText(const QString& name) const;

  // Sets the field's error text and asks its input to take the focus. Nothing for a name
  // that is not in the form.
  void setError(const QString& name, const QString& message);
  // Clears the field's error text, without moving the focus.
  void clearError(const QString& name);
  // Clears every error text. Fields carry no validators of their own, so the result is
  // always true; it is returned to read like the callers' algorithms.
  bool validate();
  // Every field back to its initial value, without an error text.
  void reset();
  // Sets the value as if the user had typed it. Nothing for a name that is not in the form.
  // A value that changes takes the field's error text away, typed or set: a message always
  // speaks of what the field holds.
  void setValue(const QString& name, const QString& value);
  // Asks the first field in form order that shows an error to take the focus (its input
  // scrolls into view); false when no field shows one.
  bool focusFirstError();

 signals:
  // The value changed by setValue or reset (not by the input's own typing).
  void valueChanged(const QString& name);
  void errorChanged(const QString& name);
  void focusRequested(const QString& name);
  void fieldsChanged();

 private:
  friend class FieldBinding;
  struct Field {
    QString name;
    std::optional<QString> value;
    std::optional<QString> initial;
    std::optional<QString> error;
  };
  // Typing in the bound input: the value changes without echoing back to the input.
  void setTypedValue(const QString& name, const QString& value);
  Field* find(const QString& name);
  const Field* find(const QString& name) const;

  std::vector<Field> fields_;
};

// The handle through which a screen's form is reached. It is empty ("not built") when made
// without a form or once that form has been destroyed.
class FormKey {
 public:
  FormKey() = default;
  FormKey(Form* form) : form_(form) {}  // NOLINT: a form is its own handle

  Form* currentState() const { return form_.data(); }
  explicit operator bool() const { return !form_.isNull(); }

 private:
  QPointer<Form> form_;
};

}  // namespace pellar::ui
