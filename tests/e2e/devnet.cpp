/*
 * Helpers for end-to-end tests that ask a running devnet for funds, balances, heights and
 * transactions through the wallet's own Electrum client. Each coroutine opens a connection, makes
 * one request, closes it and returns the answer, so calls share no connection state.
 */
#include "devnet.h"

#include <nlohmann/json.hpp>

#include "wallet/electrum/electrum_client.h"
#include "wallet/ops/send.h"

namespace pellar::e2e {

// Points the wallet at this devnet's port and certificate file.
QStringList walletOptions(const test::DevnetProcess& devnet) {
  return {"--electrum-host", "127.0.0.1",
          "--electrum-port", QString::number(devnet.port()),
          "--electrum-cert", devnet.certificateFile()};
}

// Arguments are taken by value because a coroutine outlives its call expression; references to
// temporaries could dangle after the first suspension.
QCoro::Task<std::string> fund(electrum::ClientDetails details, std::string address, int coins) {
  auto client = co_await electrum::PellarElectrumClient::connect(details);
  nlohmann::ordered_json params = nlohmann::ordered_json::array({address, coins});
  const auto txid = co_await client->request("devnet.fund", std::move(params));
  client->close();
  co_return txid.get<std::string>();
}

QCoro::Task<Balance> balanceOf(electrum::ClientDetails details, std::string address) {
  auto client = co_await electrum::PellarElectrumClient::connect(details);
  const auto balance = co_await client->getBalance(ops::getScriptHash(address));
  client->close();
  co_return Balance{balance.confirmed, balance.unconfirmed};
}

// Scans the address's history for the txid; no value means it isn't listed. Electrum reports
// unconfirmed entries with a height of 0 or -1, so a returned value alone doesn't prove
// confirmation.
QCoro::Task<std::optional<int64_t>> heightIn(electrum::ClientDetails details, std::string address,
                                             std::string txid) {
  auto client = co_await electrum::PellarElectrumClient::connect(details);
  const auto history = co_await client->getHistory(ops::getScriptHash(address));
  client->close();
  for (const auto& entry : history) {
    if (entry.txHash == txid) co_return entry.height;
  }
  co_return std::nullopt;
}

QCoro::Task<electrum::Tx> transaction(electrum::ClientDetails details, std::string txid) {
  auto client = co_await electrum::PellarElectrumClient::connect(details);
  electrum::Tx tx = co_await client->getTransaction(txid);
  client->close();
  co_return tx;
}

}  // namespace pellar::e2e
