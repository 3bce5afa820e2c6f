// send: one ISO payment from a stored account, as the send page sends it. The ISO data map is a
// JSON object on standard input; the password comes from PELLARX_PASSWORD or is asked for on
// the terminal without echo. The payment is recorded in the send queue first, then sent; a
// long payload waits for its commitment's block before the reveal goes out.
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

      pellar::settings::applyCommandLine(QCoreApplication::arguments());
      pellar::records::initialiseBoxStore(pellar::records::homeFolder(), [](std::string_view line) {
        std::cerr << line << std::endl;
      });
      struct CloseBoxes {
        ~CloseBoxes() { pellar::records::closeBoxStore(); }
      } closeBoxes;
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
            "The payment was not sent: the account's confirmed funds do not cover the amount "
            "and the fee, or the reveal failed (the queue record is marked failed)");
      pellar::cli::printJson(Json{{"txid", *txid}});
      return 0;
    }});

}  // namespace
