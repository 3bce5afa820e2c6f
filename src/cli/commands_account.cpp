// accounts / account new / account import / account export: the wallet's accounts from a
// terminal, under the same rules as the onboarding and settings screens. The password comes
// from PELLARX_PASSWORD or is asked for on the terminal without echo; a WIF key to import is
// read from standard input, so no secret appears on a command line.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>
#include <QString>

#include "cli/command.h"
#include "cli/terminal.h"
#include "core/common/error.h"
#include "wallet/records/boxes.h"
#include "wallet/security/password.h"
#include "wallet/security/secure_store.h"
#include "wallet/security/vault.h"

namespace {

// Opens the box store in --home DIR, else in the configured home folder; closed on exit.
class BoxStoreScope {
 public:
  explicit BoxStoreScope(const pellar::cli::Args& a) {
    const auto home = a.option("--home");
    pellar::records::initialiseBoxStore(home ? std::filesystem::path(*home)
                                             : pellar::records::homeFolder());
  }
  ~BoxStoreScope() { pellar::records::closeBoxStore(); }
  BoxStoreScope(const BoxStoreScope&) = delete;
  BoxStoreScope& operator=(const BoxStoreScope&) = delete;
};

// The existing password, from the environment or the terminal.
QString existingPassword() {
  return pellar::cli::passwordFromEnvironmentOrTerminal();
}

// A new first password; typed on the terminal it is asked for twice, as on the login screen.
QString newPassword() {
  if (const char* fromEnv = std::getenv("PELLARX_PASSWORD")) return QString::fromUtf8(fromEnv);
  const auto typed = pellar::cli::readHidden("Create Password: ");
  if (!typed) throw pellar::Error(pellar::cli::kNoPassword);
  const auto confirmed = pellar::cli::readHidden("Confirm Password: ");
  if (!confirmed || *confirmed != *typed) throw pellar::Error("Password not match");
  return QString::fromStdString(*typed);
}

// The password the account is stored under: the stored one, checked (it may have been set
// in another home folder: all of them share the credential store, and a new password would
// make their keys unreadable), or, on a first run, a new strong one set as the login screen
// sets it.
QCoro::Task<QString> passwordForNewAccount() {
  const bool hasPassword = co_await pellar::data::hasPassword();
  if (hasPassword) {
    const QString password = existingPassword();
    const bool correct = co_await pellar::data::passwordCorrect(password);
    if (!correct) throw pellar::Error("Password Incorrect");
    // A password stored by an older program that stopped before its salt was written.
    co_await pellar::data::ensureSalt();
    co_return password;
  }
  const QString password = newPassword();
  if (!pellar::data::isStrongPassword(password)) throw pellar::Error("Weak Password");
  const bool stored = co_await pellar::data::storePasswordFirst(password);
  if (!stored) throw pellar::Error("The password could not be stored");
  co_return password;
}

nlohmann::ordered_json accountJson(const pellar::records::PrivateKey& account) {
  return {{"name", account.name}, {"key", account.key}, {"address", account.address}};
}

// The account's name as the screens check it: empty, or shorter than `minimum` UTF-16 units.
QString checkedName(const pellar::cli::Args& a, qsizetype minimum) {
  const QString name = QString::fromStdString(a.required("--name"));
  if (name.isEmpty()) throw pellar::Error("Please fill this field");
  if (name.size() < minimum) throw pellar::Error("Account name too short");
  return name;
}

QCoro::Task<nlohmann::ordered_json> listAccounts() {
  const auto accounts = co_await pellar::data::getEncPrivateKeys();
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& account : accounts) out.push_back(accountJson(*account));
  co_return out;
}

QCoro::Task<nlohmann::ordered_json> addAccount(QString name, std::optional<QString> wif) {
  const QString password = co_await passwordForNewAccount();
  QString key;
  if (wif) {
    co_await pellar::privatekey::storePrivateKey(*wif, name, password);
    key = *wif;
  } else {
    key = co_await pellar::privatekey::createAccount(name, password);
  }
  const std::string storageKey = pellar::privatekey::getKeyFromPrivateKey(key).toStdString();
  const auto account = pellar::privatekey::getPrivateKeyStorageFromKey(storageKey);
  if (!account) throw pellar::Error("The account was not stored");
  co_return accountJson(*account);
}

QCoro::Task<nlohmann::ordered_json> exportAccount(std::string storageKey) {
  const auto account = pellar::privatekey::getPrivateKeyStorageFromKey(storageKey);
  if (!account) throw pellar::Error("No account is stored under that key");
  const QString password = existingPassword();
  const bool correct = co_await pellar::data::passwordCorrect(password);
  if (!correct) throw pellar::Error("Password Incorrect");
  const auto wif = co_await pellar::privatekey::getDecryptedPrivateKey(account, password);
  if (!wif) throw pellar::Error("The account's key does not decrypt under this password");
  co_return nlohmann::ordered_json{{"wif", wif->toStdString()}};
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

PELLAR_CLI_COMMAND(pellar::cli::Command{{"accounts"},
                                        "accounts [--home DIR]",
                                        "list the stored accounts: name, storage key and address",
                                        {},
                                        [](const pellar::cli::Args& a) {
                                          a.expectAtMost(0);
                                          BoxStoreScope boxes(a);
                                          pellar::cli::printJson(
                                              pellar::cli::runSync(listAccounts()));
                                          return 0;
                                        }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"account", "new"},
    "account new --name NAME [--home DIR]",
    "make a random account key and store it under the password (set first if none is stored)",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(0);
      const QString name = checkedName(a, 7);
      BoxStoreScope boxes(a);
      pellar::cli::printJson(pellar::cli::runSync(addAccount(name, std::nullopt)));
      return 0;
    }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"account", "import"},
    "account import --name NAME [--home DIR] < WIF",
    "store an existing WIF key read from stdin under the password (set first if none is stored)",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(0);
      const QString name = checkedName(a, 6);
      const QString wif = QString::fromStdString(trimmed(pellar::cli::readStdin()));
      if (wif.isEmpty()) throw pellar::Error("Please fill this field");
      if (!pellar::data::isValidPKey(wif)) throw pellar::Error("Invalid Private Key");
      BoxStoreScope boxes(a);
      pellar::cli::printJson(pellar::cli::runSync(addAccount(name, wif)));
      return 0;
    }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"account", "export"},
    "account export KEY [--home DIR]",
    "print the WIF key of the account stored under the storage key KEY",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(1);
      const std::string storageKey = a.at(0, "KEY");
      BoxStoreScope boxes(a);
      pellar::cli::printJson(pellar::cli::runSync(exportAccount(storageKey)));
      return 0;
    }});

}  // namespace
