#pragma once

// The rule behind each validation message, in words, for the line under the message: the
// message the screens show stays as it is, and the rule it checks is shown beside it.

#include <QString>

#include "ui/forms/fields.h"

namespace pellar::ui::rules {

// Under the amount when it holds anything but the digits 0 to 9: a payment carries whole coins.
inline constexpr char kWholeCoinsOnly[] = "Whole coins only";

// Whether the text is a whole number of coins: digits only (empty counts as whole; emptiness
// is checked on its own).
bool isWholeCoins(const QString& text);

// The rule that `message`, shown under `field`, checks; empty when the message says it all.
QString ruleFor(Fields field, const QString& message);

}  // namespace pellar::ui::rules
