/*
 * Turns a validation message into the sentence that explains it. ruleFor compares the message with
 * fixed English texts, exactly and with case, so a translated or reworded message finds no rule
 * and gives an empty string. Only "Invalid Data" depends on the field and goes on to
 * invalidDataRule; isWholeCoins is a separate check of an amount's characters.
 */
#include "ui/forms/rules.h"

#include "ui/forms/constants.h"

namespace pellar::ui::rules {
namespace {

bool isBicField(Fields field) {
  switch (field) {
    case Fields::instructingAgent:
    case Fields::instructedAgent:
    case Fields::debitor:
    case Fields::creditor:
    case Fields::debitorAgent:
    case Fields::creditorAgent:
      return true;
    default:
      return false;
  }
}

// The field's format decides first: BIC, then IBAN, then country code. Other fields fall back to
// their length limit from constants, so a limit of 35 gives "At most 35 characters"; without a
// limit the result is empty.
QString invalidDataRule(Fields field) {
  if (isBicField(field))
    return QStringLiteral(
        "A BIC: 8 or 11 capital letters or digits, the 5th and 6th the "
        "country (e.g. ABCDGB2L)");
  switch (field) {
    case Fields::debitorAccount:
    case Fields::creditorAccount:
      return QStringLiteral(
          "An IBAN: 2 capital letters, 2 digits, then 1 to 30 letters or "
          "digits, no spaces");
    case Fields::country:
      return QStringLiteral("A country code: 2 capital letters (e.g. DE)");
    default:
      break;
  }
  if (const auto rule = constants::ruleOf(field); rule && rule->length)
    return QStringLiteral("At most %1 characters").arg(*rule->length);
  return {};
}

}  // namespace

bool isWholeCoins(const QString& text) {
  // Compares with the ASCII digits, since QChar::isDigit would also accept digits of other
  // scripts. "12" passes, "12.5" fails at the point and "-5" at the sign.
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

QString ruleFor(Fields field, const QString& message) {
  if (message == QLatin1String("Please fill this field")) return QStringLiteral("Required");
  if (message == QLatin1String("Invalid Data")) return invalidDataRule(field);
  if (message == QLatin1String("Invalid Address"))
    return QStringLiteral("A Pellar address of this network, as the receiver's wallet shows it");
  if (message == QLatin1String(kWholeCoinsOnly))
    return QStringLiteral("Digits only: whole QTB, no point or comma");
  if (message == QLatin1String("Weak Password"))
    return QStringLiteral("At least 8 characters, with a letter and a digit");
  if (message == QLatin1String("Password not match"))
    return QStringLiteral("Type the same password in both fields");
  if (message == QLatin1String("Password Incorrect") || message == QLatin1String("Wrong Password"))
    return QStringLiteral("The password this wallet is locked with");
  if (message == QLatin1String("Account Name too small"))
    return QStringLiteral("At least 7 characters");
  // Not a duplicate of the message above: the wording differs, and so does the minimum, 6 here and
  // 7 there.
  if (message == QLatin1String("Account name too short"))
    return QStringLiteral("At least 6 characters");
  if (message == QLatin1String("Invalid Private Key"))
    return QStringLiteral("A private key of this network in wallet import format (WIF)");
  if (message == QLatin1String("Private Key already stored"))
    return QStringLiteral("Each account is imported once");
  if (message == QLatin1String("Draft Name already in use"))
    return QStringLiteral("Each draft has a name of its own");
  return {};
}

}  // namespace pellar::ui::rules
