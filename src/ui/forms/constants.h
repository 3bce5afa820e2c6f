#pragma once

// The constant maps of the forms: the ISO 20022 element path each input fills, the party
// and institution paths, and the validation rule of each field. Built on first use, never
// changed. The ordered maps keep their entries in the order the conversions walk them.

#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QString>

#include "core/chain/networks.h"
#include "ui/forms/fields.h"

namespace pellar::ui::constants {

// One module of constants for the screens: the application's network too (this namespace
// would otherwise hide pellar::constants from code in pellar::ui).
using ::pellar::constants::networkType;

// Shared colours (the misspelt names are the established ones).
inline const QColor seondaryColor{0x26, 0x9E, 0xD7};
inline const QColor containerColr{0xF0, 0xF2, 0xF4};
inline const QColor primaryColor{0x00, 0x57, 0x90};

// A rule of at most two parts: a pattern (ECMAScript grammar, searched for in the value,
// case-sensitive, not multi-line) and a greatest length in UTF-16 code units.
struct ValidationRule {
  std::optional<QString> regex;
  std::optional<int> length;
};

ValidationRule createValidationMap(std::optional<QString> regex, std::optional<int> length);

using FieldPaths = std::vector<std::pair<Fields, QString>>;

// Field to dotted ISO 20022 path, nineteen entries, in order.
const FieldPaths& fieldMap();
// Party fields (their value is the BIC of an institution in the payment) to the party path.
const FieldPaths& parentFieldMap();
// Institution fields to their path below a party element.
const FieldPaths& childMap();
// The fields that carry a rule; all others have none.
const std::vector<std::pair<Fields, ValidationRule>>& validationMap();

// Look-ups in the maps above; none when the field has no entry.
std::optional<QString> pathOf(const FieldPaths& map, Fields field);
std::optional<ValidationRule> ruleOf(Fields field);

inline constexpr char kBicPattern[] = "^[A-Z0-9]{4}[A-Z]{2}[A-Z0-9]{2}([A-Z0-9]{3})?$";
inline constexpr char kIbanPattern[] = "^[A-Z]{2,2}[0-9]{2,2}[a-zA-Z0-9]{1,30}?$";
inline constexpr char kCountryPattern[] = "^[A-Z]{2,2}?$";

}  // namespace pellar::ui::constants
