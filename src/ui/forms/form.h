#pragma once

// The operations with which every screen reads its form, marks a wrong field and checks a
// list of fields. All take the form's handle first; a handle whose form is not built reads
// every field as absent and marks nothing.

#include <optional>
#include <vector>

#include <QString>

#include "ui/forms/fields.h"
#include "ui/forms/form_model.h"

namespace pellar::ui::form {

inline constexpr char kFillThisField[] = "Please fill this field";
inline constexpr char kInvalidData[] = "Invalid Data";
inline constexpr char kInvalidAddress[] = "Invalid Address";

// The current value of the field, or none when the form is not built or the field has no
// value yet.
std::optional<QString> fieldData(const FormKey& form, Fields field);

// Sets `message` as the field's error text and gives the field the focus.
void invalidField(const FormKey& form, Fields field, const QString& message);

// True, after marking the field with "Please fill this field", when its value is absent or
// empty; false otherwise, and nothing is marked.
bool isFieldEmpty(const FormKey& form, Fields field);

// isFieldEmpty over every field of the list, in order, without stopping; true when at least
// one was empty. The focus ends on the last field marked.
bool multiEmptyFieldCheck(const FormKey& form, const std::vector<Fields>& fields);

// Whether the field's value satisfies its rule (an absent or empty value, or a field
// without a rule, always does); marks it "Invalid Data" when it does not.
bool validationCheck(const FormKey& form, Fields field);

// validationCheck in list order; false at the first failing field, the rest unexamined.
bool multiValidationCheck(const FormKey& form, const std::vector<Fields>& fields);

// The rule test itself, without a form: the pattern (ECMAScript, searched for) and the
// length in UTF-16 code units.
bool satisfiesRule(Fields field, const QString& value);

}  // namespace pellar::ui::form
