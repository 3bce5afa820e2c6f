// balance: the confirmed and unconfirmed coins of an address, or of a stored account, as the
// send page shows them, with the chain's tip they were read at.
#include <iostream>
#include <string>

#include <QCoreApplication>

#include "cli/command.h"
#include "cli/terminal.h"
#include "core/common/error.h"
#include "wallet/electrum/client_details.h"
#include "wallet/records/boxes.h"
#include "wallet/settings/settings.h"
#include "wallet/status/balance.h"

namespace {

// The address of the account stored under `key` (the box store is opened and closed here).
std::string accountAddress(const std::string& key) {
  pellar::records::initialiseBoxStore(pellar::records::homeFolder());
  std::shared_ptr<pellar::records::PrivateKey> account;
  try {
    account = pellar::privatekey::getPrivateKeyStorageFromKey(key);
  } catch (...) {
    pellar::records::closeBoxStore();
    throw;
  }
  pellar::records::closeBoxStore();
  if (!account) throw pellar::Error("No account is stored under the key " + key);
  return account->address;
}

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"balance"},
    "balance ADDRESS | balance --account KEY",
    "print the confirmed and unconfirmed balance (QTB and units) of ADDRESS or of the stored "
    "account KEY, with the tip's height",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(1);
      const auto key = a.option("--account");
      if (key && !a.positional().empty())
        throw pellar::cli::UsageError("give either ADDRESS or --account KEY, not both");
      if (!key && a.positional().empty()) throw pellar::cli::UsageError("missing ADDRESS");
      pellar::settings::applyCommandLine(QCoreApplication::arguments());
      const std::string address = key ? accountAddress(*key) : a.positional().front();
      std::vector<std::string> addresses{address};
      const auto balances = pellar::cli::runSync(
          pellar::status::accountBalances(pellar::electrum::clientDetails(), addresses));
      pellar::cli::printJson(pellar::status::toJson(balances.front()));
      return 0;
    }});

}  // namespace
