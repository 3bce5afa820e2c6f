/*
 * Reads, checks and marks form fields by their Fields member. fieldData and invalidField reach the
 * form's state through its handle, and the checks are built on these two. satisfiesRule judges a
 * bare value by the rule from the constants, and validationCheck adds the marking.
 */
#include "ui/forms/form.h"

#include <map>
#include <regex>
#include <string>

#include "ui/forms/constants.h"

namespace pellar::ui::form {

namespace {

// The rules are written for the ECMAScript grammar, where "$" matches only at the very end
// of the text; PCRE's "$" would also accept a trailing newline. std::regex speaks
// ECMAScript by default.
bool patternFound(const QString& pattern, const QString& value) {
  // Compiling a std::wregex is costly, so each pattern is compiled once per thread; a cache per
  // thread needs no lock.
  thread_local std::map<QString, std::wregex> cache;
  auto it = cache.find(pattern);
  if (it == cache.end()) {
    it = cache.emplace(pattern, std::wregex(pattern.toStdWString(), std::regex::ECMAScript)).first;
  }
  return std::regex_search(value.toStdWString(), it->second);
}

}  // namespace

std::optional<QString> fieldData(const FormKey& form, Fields field) {
  Form* state = form.currentState();
  if (!state) return std::nullopt;
  return state->value(fieldName(field));
}

void invalidField(const FormKey& form, Fields field, const QString& message) {
  if (Form* state = form.currentState()) state->setError(fieldName(field), message);
}

bool isFieldEmpty(const FormKey& form, Fields field) {
  const std::optional<QString> value = fieldData(form, field);
  // Only a zero-length value counts as empty; a single space passes.
  if (value && !value->isEmpty()) return false;
  invalidField(form, field, QString::fromLatin1(kFillThisField));
  return true;
}

bool multiEmptyFieldCheck(const FormKey& form, const std::vector<Fields>& fields) {
  bool anyEmpty = false;
  // No early exit, so that every empty field gets its mark in one pass.
  for (Fields field : fields) {
    if (isFieldEmpty(form, field)) anyEmpty = true;
  }
  return anyEmpty;
}

bool satisfiesRule(Fields field, const QString& value) {
  const std::optional<constants::ValidationRule> rule = constants::ruleOf(field);
  if (!rule || value.isEmpty()) return true;
  // Both parts must hold where both are set. An amount of 18 characters passes, one of 19 fails.
  bool ok = rule->regex ? patternFound(*rule->regex, value) : true;
  if (rule->length && value.size() > *rule->length) ok = false;
  return ok;
}

bool validationCheck(const FormKey& form, Fields field) {
  const std::optional<QString> value = fieldData(form, field);
  // Absent values pass here; a required field needs isFieldEmpty as well.
  if (!value) return true;
  const bool ok = satisfiesRule(field, *value);
  if (!ok) invalidField(form, field, QString::fromLatin1(kInvalidData));
  return ok;
}

bool multiValidationCheck(const FormKey& form, const std::vector<Fields>& fields) {
  // Stopping at the first failure leaves the focus on that field, where multiEmptyFieldCheck moves
  // it on to the last.
  for (Fields field : fields) {
    if (!validationCheck(form, field)) return false;
  }
  return true;
}

}  // namespace pellar::ui::form
