/*
 * Balances are fetched for a list of addresses over an Electrum connection and rendered as display
 * text or JSON. The overload taking server details opens a connection, hands it to the overload
 * taking a client, and closes it whether or not that succeeds. Amounts stay integers until
 * formatCoins turns them into text.
 */
#include "wallet/status/balance.h"

#include <cstdlib>

#include "wallet/electrum/errors.h"
#include "wallet/ops/send.h"

namespace pellar::status {

std::string formatCoins(int64_t units) {
  // The magnitude as unsigned, so that the smallest int64 has one too.
  const uint64_t magnitude =
      units < 0 ? uint64_t(0) - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  const uint64_t perCoin = static_cast<uint64_t>(ops::kUnitsPerCoin);
  std::string text = std::to_string(magnitude / perCoin);
  if (const uint64_t fraction = magnitude % perCoin; fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Left padding restores the zeros that to_string loses: at 1,000,000 units per coin, 2050000
    // leaves the fraction 50000, padded to "050000" and trimmed to "05", giving "2.05". More than
    // 6 digits would make the count wrap, so kUnitsPerCoin must not exceed 1,000,000.
    digits.insert(0, 6 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return units < 0 ? "-" + text : text;
}

QString coinsText(int64_t units) {
  return QString::fromStdString(formatCoins(units)) + QStringLiteral(" QTB");
}

QCoro::Task<std::vector<AccountBalance>> accountBalances(electrum::PellarElectrumClient& client,
                                                         std::vector<std::string> addresses) {
  std::vector<std::string> hashes;
  hashes.reserve(addresses.size());
  for (const auto& address : addresses) hashes.push_back(ops::getScriptHash(address));
  std::vector<AccountBalance> out;
  out.reserve(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    const electrum::ScripthashBalance balance = co_await client.getBalance(hashes[i]);
    out.push_back({addresses[i], balance.confirmed, balance.unconfirmed, 0});
  }
  // The tip read after the balances: a block between them shows as a higher height, never
  // as figures newer than the height they are shown with.
  const int64_t height = co_await client.getTipHeight();
  for (auto& b : out) b.height = height;
  co_return out;
}

QCoro::Task<std::vector<AccountBalance>> accountBalances(electrum::ClientDetails details,
                                                         std::vector<std::string> addresses,
                                                         electrum::ConnectOptions options) {
  // The hash is discarded; the call is made so that an exception from getScriptHash ends the task
  // before a connection is opened.
  for (const auto& address : addresses) ops::getScriptHash(address);
  auto client = co_await electrum::PellarElectrumClient::connect(details, options);
  std::vector<AccountBalance> out;
  // Holds the exception until close() has run, so success and failure share one closing path.
  std::exception_ptr failure;
  try {
    out = co_await accountBalances(*client, addresses);
  } catch (...) {
    failure = std::current_exception();
  }
  client->close();
  if (failure) std::rethrow_exception(failure);
  co_return out;
}

// Amounts appear both as decimal text and as exact integers; ordered_json keeps the fields in the
// order they are set.
nlohmann::ordered_json toJson(const AccountBalance& balance) {
  nlohmann::ordered_json out;
  out["address"] = balance.address;
  out["confirmed"] = formatCoins(balance.confirmed);
  out["unconfirmed"] = formatCoins(balance.unconfirmed);
  out["confirmedUnits"] = balance.confirmed;
  out["unconfirmedUnits"] = balance.unconfirmed;
  out["height"] = balance.height;
  return out;
}

}  // namespace pellar::status
