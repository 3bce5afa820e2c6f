#include "wallet/electrum/electrum_client.h"

#include "core/common/error.h"
#include "wallet/electrum/connect.h"
#include "wallet/electrum/errors.h"

namespace pellar::electrum {
namespace {

// The second parameter asks for the decoded transaction object, which Tx::fromJson can read,
// instead of raw hex: "ab" becomes ["ab", true].
nlohmann::ordered_json verboseGet(const std::string& txid) {
  auto p = nlohmann::ordered_json::array();
  p.push_back(txid);
  p.push_back(true);
  return p;
}

nlohmann::ordered_json one(const std::string& value) {
  auto p = nlohmann::ordered_json::array();
  p.push_back(value);
  return p;
}

}  // namespace

PellarElectrumClient::PellarElectrumClient(std::unique_ptr<JsonChannel> channel,
                                           const ClientDetails& details,
                                           std::chrono::milliseconds requestTimeout)
    : BaseClient(std::move(channel), requestTimeout), host_(details.host), port_(details.port) {}

QCoro::Task<std::unique_ptr<PellarElectrumClient>> PellarElectrumClient::connect(
    ClientDetails details, ConnectOptions options) {
  // Both arguments are passed on as copies, because details and options are read again after the
  // wait.
  auto channel = co_await electrum::connect(details, options);
  std::unique_ptr<PellarElectrumClient> client(
      new PellarElectrumClient(std::move(channel), details, options.requestTimeout));
  std::string failure;
  try {
    co_await client->serverVersion(kClientName);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Whatever type the handshake threw, the caller gets a plain Error that names host and port and
  // ends with the original text. The connection is closed first, so a server that failed the
  // exchange is not left connected.
  if (!failure.empty()) {
    client->close();
    throw Error("The Electrum server " +
                (details.host + ":" + QString::number(details.port)).toStdString() +
                " failed the version handshake: " + failure);
  }
  co_return client;
}

QCoro::Task<std::unique_ptr<PellarElectrumClient>> PellarElectrumClient::connect() {
  return connect(clientDetails());
}

std::string PellarElectrumClient::toString() const {
  return "PellarElectrumClient connected to " + host_.toStdString() + ":" + std::to_string(port_);
}

QCoro::Task<ServerVersion> PellarElectrumClient::serverVersion(std::string clientName) {
  auto p = nlohmann::ordered_json::array();
  p.push_back(clientName);
  p.push_back(kProtocolVersion);
  const JsonValue result = co_await request("server.version", std::move(p));
  co_return ServerVersion::fromJson(result);
}

QCoro::Task<ScripthashBalance> PellarElectrumClient::getBalance(std::string scripthash) {
  const JsonValue result = co_await request("blockchain.scripthash.get_balance", one(scripthash));
  co_return ScripthashBalance::fromJson(result);
}

QCoro::Task<std::vector<ScripthashHistory>> PellarElectrumClient::getHistory(
    std::string scripthash) {
  const JsonValue result = co_await request("blockchain.scripthash.get_history", one(scripthash));
  co_return ScripthashHistory::listFromJson(result);
}

QCoro::Task<std::vector<ScripthashUnspent>> PellarElectrumClient::getUnspent(
    std::string scripthash) {
  const JsonValue result = co_await request("blockchain.scripthash.listunspent", one(scripthash));
  co_return ScripthashUnspent::listFromJson(result, scripthash);
}

QCoro::Task<std::string> PellarElectrumClient::broadcastTransaction(std::string rawHex) {
  const JsonValue result = co_await request("blockchain.transaction.broadcast", one(rawHex));
  // Checked before get<std::string>(), which would otherwise throw the JSON library's own
  // exception type instead of a TypeError.
  if (!result.is_string())
    throw TypeError("Type error: \"blockchain.transaction.broadcast\" did not answer a text");
  co_return result.get<std::string>();
}

QCoro::Task<Tx> PellarElectrumClient::getTransaction(std::string txid) {
  const JsonValue result = co_await request("blockchain.transaction.get", verboseGet(txid));
  co_return Tx::fromJson(result);
}

// All or nothing: one failed call or one answer that Tx::fromJson rejects throws, and the
// transactions already parsed are lost. Use getTransactionResults() where partial success matters.
QCoro::Task<std::vector<Tx>> PellarElectrumClient::getTransactions(std::vector<std::string> txids) {
  if (txids.empty()) co_return std::vector<Tx>{};
  std::vector<JsonRpcPeer::Call> calls;
  for (const auto& txid : txids) calls.push_back({"blockchain.transaction.get", verboseGet(txid)});
  const std::vector<JsonValue> results = co_await peer_->batch(std::move(calls));
  std::vector<Tx> txs;
  for (const auto& r : results) txs.push_back(Tx::fromJson(r));
  co_return txs;
}

QCoro::Task<std::vector<JsonRpcPeer::Settled>> PellarElectrumClient::getTransactionResults(
    std::vector<std::string> txids, std::function<bool()> asText) {
  std::vector<JsonRpcPeer::Call> calls;
  calls.reserve(txids.size());
  for (const auto& txid : txids)
    calls.push_back({"blockchain.transaction.get", verboseGet(txid), asText});
  auto results = co_await peer_->batchSettled(std::move(calls));
  co_return results;
}

QCoro::Task<int64_t> PellarElectrumClient::getTipHeight() {
  const JsonValue result =
      co_await request("blockchain.headers.subscribe", nlohmann::ordered_json::array());
  // An answer that is not an object yields end(), the same value as a missing member, so one
  // comparison covers both. It must come first in the condition below, because end() cannot be
  // dereferenced. Height 0 is accepted and -1 is refused.
  const auto height = result.is_object() ? result.find("height") : result.end();
  if (height == result.end() || !height->is_number_integer() || height->get<int64_t>() < 0)
    throw TypeError("Type error: \"blockchain.headers.subscribe\" did not answer a height");
  co_return height->get<int64_t>();
}

}  // namespace pellar::electrum
