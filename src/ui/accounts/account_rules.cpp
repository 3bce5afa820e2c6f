/*
 * Turns the contents of the account forms into values, or puts a message under the field at fault
 * and returns none or false. The checks run in a fixed order and stop at the first that fails, so
 * one message from here shows at a time and a caller need only test the result. Errors thrown
 * later, by the account action itself, go through reportAccountFailure().
 */
#include "ui/accounts/account_rules.h"

#include <chrono>

#include "ui/forms/form.h"
#include "ui/widgets/fatal.h"
#include "ui/widgets/snack_bar.h"
#include "wallet/logging/logging.h"
#include "wallet/security/password.h"
#include "wallet/security/vault.h"

namespace pellar::ui {

std::optional<QString> newAccountName(const FormKey& form, const char* tooShort) {
  if (form::isFieldEmpty(form, Fields::accountName)) return std::nullopt;
  const QString name = form::fieldData(form, Fields::accountName).value_or(QString());
  // "Savings" with 7 units passes, "Wallet" with 6 does not.
  if (name.size() < kNewAccountNameMin) {
    form::invalidField(form, Fields::accountName, QString::fromLatin1(tooShort));
    return std::nullopt;
  }
  return name;
}

std::optional<std::pair<QString, QString>> importedAccount(const FormKey& form) {
  // Empty fields are dealt with first, so the length and key rules below see filled ones.
  if (form::multiEmptyFieldCheck(form, {Fields::accountName, Fields::privateKey})) {
    return std::nullopt;
  }
  const QString name = form::fieldData(form, Fields::accountName).value_or(QString());
  const QString wif = form::fieldData(form, Fields::privateKey).value_or(QString());
  if (name.size() < kImportAccountNameMin) {
    form::invalidField(form, Fields::accountName, QString::fromLatin1(kAccountNameTooShort));
    return std::nullopt;
  }
  if (!data::isValidPKey(wif)) {
    form::invalidField(form, Fields::privateKey, QString::fromLatin1(kInvalidPrivateKey));
    return std::nullopt;
  }
  // The key comes first and the name second, the reverse of the order they are checked in; both
  // are QString, so a swap would compile.
  return std::make_pair(wif, name);
}

bool newPasswordAccepted(const FormKey& form) {
  const QString password = form::fieldData(form, Fields::password).value_or(QString());
  const QString confirmation = form::fieldData(form, Fields::confirmPassword).value_or(QString());
  // Strength is judged before equality: a weak password that is also repeated wrongly gets only
  // the weakness message.
  if (data::passwordStrength(password) < 1) {
    form::invalidField(form, Fields::password, QString::fromLatin1(kWeakPassword));
    return false;
  }
  if (password != confirmation) {
    form::invalidField(form, Fields::confirmPassword, QString::fromLatin1(kPasswordNotMatch));
    return false;
  }
  return true;
}

void reportAccountFailure(QWidget* context, const char* action, const std::exception& failure) {
  qCWarning(logging::lcAccounts, "%s failed: %s", action, failure.what());
  if (reportIfFatal(context, failure)) return;
  SnackBar::show(context, QString::fromUtf8(failure.what()), std::chrono::seconds(3));
}

}  // namespace pellar::ui
