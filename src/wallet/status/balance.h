#pragma once

// The coins of an account as the server sees them, and the height of the chain's tip. The
// send page, the account chooser and `pellarx-cli balance` all read them from here.

#include <cstdint>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QString>
#include <nlohmann/json.hpp>

#include "wallet/electrum/client_details.h"
#include "wallet/electrum/electrum_client.h"

namespace pellar::status {

struct AccountBalance {
  std::string address;
  int64_t confirmed = 0;    // units in blocks
  int64_t unconfirmed = 0;  // what the mempool adds (or, below zero, takes away); units
  int64_t height = 0;       // the tip the figures were read at
  bool operator==(const AccountBalance&) const = default;
};

// Coins as decimal text with up to 6 decimals and no trailing zeros: 12500000 -> "12.5",
// 1 -> "0.000001", -1310000 -> "-1.31", 0 -> "0". Exact: no floating point.
std::string formatCoins(int64_t units);
// formatCoins and " QTB".
QString coinsText(int64_t units);

// The balances of `addresses`, in their order, with the tip they were read at. An address the
// network rejects throws before anything is asked.
QCoro::Task<std::vector<AccountBalance>> accountBalances(electrum::PellarElectrumClient& client,
                                                         std::vector<std::string> addresses);
// The same over a connection of its own to `details`, closed at the end. A screen passes
// itself as options.owner: when it goes, the connection closes and the lookup fails.
QCoro::Task<std::vector<AccountBalance>> accountBalances(electrum::ClientDetails details,
                                                         std::vector<std::string> addresses,
                                                         electrum::ConnectOptions options = {});

// {"address", "confirmed" (coins text), "unconfirmed" (coins text), "confirmedUnits",
//  "unconfirmedUnits", "height"}
nlohmann::ordered_json toJson(const AccountBalance& balance);

}  // namespace pellar::status
