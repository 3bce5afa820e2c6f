/*
 * Supplies the forms' lookup tables. The three path maps are converted by byMember from the
 * wallet's string tables, while the validation rules are written out here. Each table is a
 * function-local static, built once on the first call and handed out by reference, so those
 * references stay valid while the program runs. pathOf and ruleOf search the tables from the front
 * and return copies.
 */
#include "ui/forms/constants.h"

#include "wallet/documents/form_paths.h"

namespace pellar::ui::constants {

ValidationRule createValidationMap(std::optional<QString> regex, std::optional<int> length) {
  return ValidationRule{std::move(regex), length};
}

namespace {

// The maps are the wallet's tables of which input fills which element, keyed by the member.
FieldPaths byMember(const std::vector<documents::FieldPath>& table) {
  // A vector of pairs and not a map, so that the wallet's order survives.
  FieldPaths map;
  for (const auto& [name, path] : table) {
    // Every name in the wallet's tables must be spelled exactly like a member of Fields, because
    // the result of the look-up is dereferenced without a test. Renaming a member means changing
    // the name there too.
    map.emplace_back(*fieldFromName(QString::fromStdString(name)), QString::fromStdString(path));
  }
  return map;
}

}  // namespace

const FieldPaths& fieldMap() {
  static const FieldPaths map = byMember(documents::fieldPaths());
  return map;
}

const FieldPaths& parentFieldMap() {
  static const FieldPaths map = byMember(documents::partyPaths());
  return map;
}

const FieldPaths& childMap() {
  static const FieldPaths map = byMember(documents::institutionPaths());
  return map;
}

// A field left out of this list passes satisfiesRule with any value. For example, ruleOf gives
// amount a length of 18 and no pattern, debitor a pattern and no length, and street nothing.
const std::vector<std::pair<Fields, ValidationRule>>& validationMap() {
  static const std::vector<std::pair<Fields, ValidationRule>> map = [] {
    const auto bic = createValidationMap(QString::fromLatin1(kBicPattern), std::nullopt);
    const auto iban = createValidationMap(QString::fromLatin1(kIbanPattern), std::nullopt);
    return std::vector<std::pair<Fields, ValidationRule>>{
        {Fields::instructingAgent, bic},
        {Fields::instructedAgent, bic},
        {Fields::debitor, bic},
        {Fields::creditor, bic},
        {Fields::debitorAgent, bic},
        {Fields::creditorAgent, bic},
        {Fields::message, createValidationMap(std::nullopt, 60)},
        {Fields::remmitanceInformation, createValidationMap(std::nullopt, 60)},
        {Fields::debitorPartyName, createValidationMap(std::nullopt, 20)},
        {Fields::creditorPartyName, createValidationMap(std::nullopt, 20)},
        {Fields::debitorAccount, iban},
        {Fields::creditorAccount, iban},
        {Fields::country, createValidationMap(QString::fromLatin1(kCountryPattern), std::nullopt)},
        // The longest texts the receiver's schema takes: an amount of 18 digits, an
        // institution's name of 140 characters, address line of 70, post code of 16 and
        // district (the city) of 35.
        {Fields::amount, createValidationMap(std::nullopt, 18)},
        {Fields::name, createValidationMap(std::nullopt, 140)},
        {Fields::bankAddress, createValidationMap(std::nullopt, 70)},
        {Fields::postCode, createValidationMap(std::nullopt, 16)},
        {Fields::city, createValidationMap(std::nullopt, 35)},
    };
  }();
  return map;
}

std::optional<QString> pathOf(const FieldPaths& map, Fields field) {
  for (const auto& [f, path] : map) {
    if (f == field) return path;
  }
  return std::nullopt;
}

std::optional<ValidationRule> ruleOf(Fields field) {
  for (const auto& [f, rule] : validationMap()) {
    if (f == field) return rule;
  }
  return std::nullopt;
}

}  // namespace pellar::ui::constants
