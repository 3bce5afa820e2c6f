/*
 * Looks up a screen text in a table keyed by locale and then by the text itself, and falls back to
 * the text when nothing matches, so a missing entry still shows something readable. translate()
 * takes the table and locale from one process-wide state that setCurrentTranslation replaces;
 * until that is called there is no locale and each text comes back unchanged. The lookup itself
 * depends only on its arguments.
 */
#include "ui/language/string_translate.h"

#include <utility>

namespace pellar::ui {

namespace {

// The fixed texts of the screens (and a few that no screen shows yet), each shown as written.
constexpr const char* kLabels[] = {
    "Send",
    "Settings",
    "Screen Size not supported, if using desktop please expand it",
    "Create Password",
    "Confirm Password",
    "Proceed",
    "Enter Your Password",
    "Confirm",
    "Password",
    "Account",
    "Choose a method:",
    "Create new account",
    "or",
    "Import existing account",
    "Create New Account",
    "Enter your Account Name",
    "Import account",
    "Account Name",
    "Private Key",
    "Accounts",
    "Security",
    "Manage Account",
    "Account:",
    "Select Account",
    "Search For Account Name",
    "Account Details",
    "Change Account name",
    "Account options:",
    "Import Existing Account",
    "Export Existing Account",
    " New Account",
    "Enter Account name",
    "Account name",
    "Next",
    "Export existing account",
    "Export",
    "Success!!!",
    "Ok",
    "Current Password",
    "New Password",
    "Confirm New Password",
    "CONFIRM",
    "******",
    "Copied to Clipboard!",
    "Account Details Updated, Refresh to view",
    "Password Successfully Changed",
    "Send to..",
    "Bank",
    "User",
    "SEND",
    "SAVE AS DRAFT",
    "QTB",
    "Enter Draft Name",
    "Unique Draft Name",
    "See drafts",
    "Type Here...",
    "Amount",
    "Address",
    "VIEW",
    "EDIT",
    "CANCEL",
    "Bank Id",
    "Bank Name",
    "Post Code",
    "City Name",
    "Country Code",
    "Name",
    "Type",
    "Date",
    "Are you sure?",
    "YES",
    "Cancel",
    "No Drafts Saved =[",
    "Draft Saved",
    "Draft Deleted!",
    "Transaction Submitted to Queue",
    "Not Found",
    "No Data Available to View",
    "Transactions",
    "Creditor BIC",
    "Debitor BIC",
    "Debitor Acc",
    "Creditor Acc",
    "Details",
    "Explorer",
    "EXPORT",
    "Instructing Agent",
    "Instructed Agent",
    "Debitor",
    "Creditor",
    "Remmitance Information",
    "Message",
    "Debitor Party Name",
    "Creditor Party Name",
    "Debitor Account",
    "Creditor Account",
    "Debitor Agent",
    "Creditor Agent",
    "Bank Address",
    "Country",
    "City",
    "Please fill this field",
    "Weak Password",
    "Password not match",
    "Password Incorrect",
    "Account name too short",
    "Invalid Private Key",
    "Account Name too small",
    "Private Key already stored",
    "Wrong Password",
    "Draft Name already in use",
    "Invalid Data",
    "Invalid Address",
    "Balance",
    "Receive",
    "Logout",
    "Login",
    "Wallet",
    "Refresh",
    "Loading...",
    "Retry",
    "Copy Address",
    "Show Private Key",
    "Hide Private Key",
    "Delete Account",
    "Account created",
    "Network",
    "Fee",
    "Total",
    "Status",
    "Pending",
    "Failed",
};

// Maps each label to itself, then adds the two entries whose shown text differs from the key. Keys
// are matched exactly, so the leading space in " New Account" is part of the key and is also
// shown.
QMap<QString, QString> englishTable() {
  QMap<QString, QString> table;
  for (const char* label : kLabels) {
    const QString text = QString::fromUtf8(label);
    table.insert(text, text);
  }
  // Two sample translations: a text with a leading space, and a capitalised word.
  table.insert(QStringLiteral(" Welcome"), QStringLiteral("Welcome"));
  table.insert(QStringLiteral("hello"), QStringLiteral("Hello"));
  return table;
}

struct Current {
  StringTranslate table;
  // Absent until setCurrentTranslation gives one, which makes the lookup return its input.
  std::optional<AppLocale> locale;
};

Current& current() {
  // Created on first use, so translate() also works when called during the start-up of another
  // source file. Later reads and writes take no lock, so they belong on one thread.
  static Current state;
  return state;
}

}  // namespace

const QMap<QString, QMap<QString, QString>>& StringTranslate::keys() const {
  // Built on the first call and shared by every StringTranslate, which has no data of its own. The
  // references handed out stay valid because the map is not changed afterwards.
  static const QMap<QString, QMap<QString, QString>> keys = {
      {QStringLiteral("en_Uk"), englishTable()}};
  return keys;
}

QString lookupTranslation(const StringTranslate& table, const std::optional<AppLocale>& locale,
                          const QString& text) {
  return lookupTranslation(table.keys(), locale, text);
}

QString lookupTranslation(const TranslationKeys& keys, const std::optional<AppLocale>& locale,
                          const QString& text) {
  if (!locale) return text;
  // The key is compared with case: language "en" and country "Uk" give "en_Uk" and hit the table
  // directly, while "en" and "UK" miss it and are served by the language search below.
  const QString full = locale->language + QLatin1Char('_') + locale->country;
  if (auto it = keys.constFind(full); it != keys.cend()) {
    if (auto entry = it->constFind(text); entry != it->cend()) return *entry;
  }
  // Also reached when the full key exists but lacks the text. QMap iterates in ascending key
  // order, so "first" means first by key: "en_AU" would be asked before "en_Uk".
  for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
    // Takes the part before the first underscore, "en" from "en_Uk"; a key without an underscore
    // is compared whole.
    if (it.key().section(QLatin1Char('_'), 0, 0) != locale->language) continue;
    if (auto entry = it->constFind(text); entry != it->cend()) return *entry;
  }
  return text;
}

void setCurrentTranslation(StringTranslate table, std::optional<AppLocale> locale) {
  // Replaces table and locale together. Texts fetched earlier are copies and keep their old
  // wording until translate() is called for them again.
  current() = Current{std::move(table), std::move(locale)};
}

QString translate(const QString& text) {
  const Current& state = current();
  return lookupTranslation(state.table, state.locale, text);
}

}  // namespace pellar::ui
