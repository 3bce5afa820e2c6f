// send: one ISO payment from a stored account, as the send page sends it. The ISO data map is a
// JSON object on standard input; the password comes from PELLARX_PASSWORD or is asked for on
// the terminal without echo. The payment is recorded in the send queue first, then sent; a
// long payload waits for its commitment's block before the reveal goes out.
//
// queue list / resume / retry / remove: the send queue. A send cut short (the program ended
// while it waited, a crash) is finished by `queue resume`; a failed one is sent again by
// `queue retry` or dropped by `queue remove`.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include "cli/command.h"
#include "cli/terminal.h"
#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "wallet/electrum/client_details.h"
#include "wallet/ops/queue.h"
#include "wallet/ops/send.h"
#include "wallet/records/boxes.h"
#include "wallet/security/password.h"
#include "wallet/security/vault.h"
#include "wallet/settings/settings.h"

namespace {

using Json = nlohmann::ordered_json;

QString password() {
  return pellar::cli::passwordFromEnvironmentOrTerminal();
}

// The ISO data map read from standard input: a JSON object of texts.
Json isoData() {
  const Json data = Json::parse(pellar::cli::readStdin(), nullptr, false);
  if (!data.is_object())
    throw pellar::Error(
        "The ISO data on standard input must be a JSON object of dotted paths to texts");
  for (const auto& [path, value] : data.items())
    if (!value.is_string())
      throw pellar::Error("The ISO data value of " + path + " must be a text");
  return data;
}

// The password dialog's check and the send page's steps 5 and 6: the account's key pair for
// the password.
QCoro::Task<std::pair<pellar::ECPair, QString>> openAccount(
    std::shared_ptr<pellar::records::PrivateKey> account, QString pass) {
  const bool correct = co_await pellar::data::passwordCorrect(pass);
  if (!correct) throw pellar::Error("Password Incorrect");
  const std::optional<QString> sealed =
      co_await pellar::privatekey::getEncryptedPrivateKey(account);
  if (!sealed) throw pellar::Error("The account's key is not in the credential store");
  std::optional<QString> wif = co_await pellar::privatekey::decryptPrivateKey(*sealed, pass);
  if (!wif) throw pellar::Error("The account's key does not decrypt under this password");
  std::optional<pellar::ECPair> keyPair = pellar::data::getECWallet(*wif);
  wif->fill(QChar(0));
  if (!keyPair) throw pellar::Error("The account's key is not a key of the network");
  co_return std::make_pair(std::move(*keyPair), *sealed);
}

// The box store of the home folder, closed when the command ends.
struct OpenBoxes {
  OpenBoxes() {
    pellar::settings::applyCommandLine(QCoreApplication::arguments());
    pellar::records::initialiseBoxStore(pellar::records::homeFolder(), [](std::string_view line) {
      std::cerr << line << std::endl;
    });
  }
  ~OpenBoxes() { pellar::records::closeBoxStore(); }
  OpenBoxes(const OpenBoxes&) = delete;
  OpenBoxes& operator=(const OpenBoxes&) = delete;
};

// The record a command line names: its whole id, or a unique start of it of at least 8
// characters (the id is a hash followed by a date and time, so a start of the hash will do).
std::shared_ptr<pellar::records::QueuedTransaction> namedRecord(const std::string& text) {
  if (auto exact = pellar::ops::queuedTransaction(text)) return exact;
  if (text.size() < 8) throw pellar::Error("No queued payment has the id " + text);
  std::shared_ptr<pellar::records::QueuedTransaction> found;
  for (const auto& record : pellar::ops::queuedTransactions()) {
    if (record->id.compare(0, text.size(), text) != 0) continue;
    if (found) throw pellar::Error("More than one queued payment starts with " + text);
    found = record;
  }
  if (!found) throw pellar::Error("No queued payment has the id " + text);
  return found;
}

std::string stateOf(const pellar::records::QueuedTransaction& record) {
  if (record.failed.value_or(false)) return "failed";
  return record.dataDropOutputTx ? "waiting for its commitment" : "unfinished";
}

Json lineOf(const pellar::records::QueuedTransaction& record) {
  const Json& request = record.data;
  auto text = [&](const char* key) -> Json {
    const auto it = request.find(key);
    return it == request.end() ? Json() : *it;
  };
  Json line{{"id", record.id},
            {"address", text("address")},
            {"amount", text("amount")},
            {"type", text("type")},
            {"state", stateOf(record)}};
  if (record.dataDropOutputTx) line["commitment"] = *record.dataDropOutputTx;
  if (record.reason) line["reason"] = *record.reason;
  return line;
}

QString checkedPassword() {
  QString pass = password();
  const bool correct = pellar::cli::runSync(pellar::data::passwordCorrect(pass));
  if (!correct) throw pellar::Error("Password Incorrect");
  return pass;
}

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"queue", "list"},
    "queue list",
    "list the send queue: payments cut short or failed, with the reason of each failure",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(0);
      OpenBoxes boxes;
      Json out = Json::array();
      for (const auto& record : pellar::ops::queuedTransactions()) out.push_back(lineOf(*record));
      pellar::cli::printJson(out);
      return 0;
    }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"queue", "resume"},
    "queue resume [--verbose]",
    "finish every payment of the queue that was cut short (a long payload's commitment waits "
    "for its block first); failed ones are left for queue retry",
    {"--verbose"},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(0);
      if (!a.flag("--verbose")) pellar::diagnostics::setSink({});
      OpenBoxes boxes;
      if (pellar::ops::unfinishedQueuedTransactions().empty()) {
        pellar::cli::printJson(Json::array());
        return 0;
      }
      const QString pass = checkedPassword();
      const auto outcomes = pellar::cli::runSync(pellar::ops::resumeQueuedTransactions(
          pellar::electrum::clientDetails(), pass, [](const pellar::ops::ResumeOutcome& o) {
            if (o.txid)
              std::cerr << "Sent " << o.id << " in " << *o.txid << std::endl;
            else
              std::cerr << "Not sent " << o.id << ": " << o.error << std::endl;
          }));
      Json out = Json::array();
      bool allSent = true;
      for (const auto& o : outcomes) {
        Json line{{"id", o.id}};
        if (o.txid) line["txid"] = *o.txid;
        if (!o.error.empty()) line["error"] = o.error;
        allSent = allSent && o.txid.has_value();
        out.push_back(std::move(line));
      }
      pellar::cli::printJson(out);
      return allSent ? 0 : 1;
    }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"queue", "retry"},
    "queue retry ID [--verbose]",
    "send a failed (or cut short) payment of the queue again; a transaction an earlier attempt "
    "may have sent is recognised, never paid twice. Prints {\"txid\"}",
    {"--verbose"},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(1);
      const std::string id = a.at(0, "ID");
      if (!a.flag("--verbose")) pellar::diagnostics::setSink({});
      OpenBoxes boxes;
      const auto record = namedRecord(id);
      const QString pass = checkedPassword();
      std::optional<pellar::ECPair> keyPair =
          pellar::cli::runSync(pellar::ops::queuedKeyPair(record, pass));
      if (!keyPair) throw pellar::Error("The payment's key does not open under this password");
      const std::optional<std::string> txid = pellar::cli::runSync(
          pellar::ops::retryQueuedTransaction(pellar::electrum::clientDetails(), *keyPair, record));
      if (!txid)
        throw pellar::Error(
            "The payment was not sent: " + record->reason.value_or("no reason was given") +
            " (the queue record is marked failed)");
      pellar::cli::printJson(Json{{"txid", *txid}});
      return 0;
    }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"queue", "remove"},
    "queue remove ID",
    "remove a payment from the queue; what it has sent stays on chain. Prints {\"removed\"}",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(1);
      const std::string id = a.at(0, "ID");
      OpenBoxes boxes;
      const auto record = namedRecord(id);
      const std::string removed = record->id;
      pellar::ops::removeQueuedTransaction(record);
      pellar::cli::printJson(Json{{"removed", removed}});
      return 0;
    }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"send"},
    "send --account STORAGE_KEY --to ADDRESS --amount COINS --type USER|BANK [--verbose] < DATA",
    "send an ISO payment from a stored account; DATA is the JSON map of dotted ISO paths to "
    "texts. Prints {\"txid\"}; a long payload's commitment id goes to stderr while it waits",
    {"--verbose"},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(0);
      const std::string storageKey = a.required("--account");
      const std::string type = a.required("--type");
      if (type != "USER" && type != "BANK") throw pellar::cli::UsageError("--type is USER or BANK");
      Json request{{"address", a.required("--to")},
                   {"amount", a.required("--amount")},
                   {"data", isoData()},
                   {"type", type}};
      // A bad amount, receiver or ISO field is refused before the password is asked for.
      pellar::ops::preparePayment(request);
      if (!a.flag("--verbose")) pellar::diagnostics::setSink({});

      OpenBoxes boxes;
      const auto account = pellar::privatekey::getPrivateKeyStorageFromKey(storageKey);
      if (!account) throw pellar::Error("No account is stored under that key");
      auto [keyPair, sealed] = pellar::cli::runSync(openAccount(account, password()));

      const auto record = pellar::ops::makeQueuedTransaction(request, sealed.toStdString());
      pellar::ops::storeQueuedTransaction(record);
      QTimer watch;
      watch.setInterval(100);
      QObject::connect(&watch, &QTimer::timeout, [&watch, &record] {
        if (!record->dataDropOutputTx) return;
        std::cerr << "Commitment " << *record->dataDropOutputTx
                  << " broadcast; the payment goes out once it is in a block" << std::endl;
        watch.stop();
      });
      watch.start();
      const std::optional<std::string> txid =
          pellar::cli::runSync(pellar::ops::sendQueuedTransaction(pellar::electrum::clientDetails(),
                                                                  std::move(keyPair), record));
      watch.stop();
      if (!txid)
        throw pellar::Error(
            "The payment was not sent: " + record->reason.value_or("no reason was given") +
            " (the queue record is marked failed)");
      pellar::cli::printJson(Json{{"txid", *txid}});
      return 0;
    }});

}  // namespace
