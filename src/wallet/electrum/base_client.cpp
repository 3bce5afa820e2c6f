/*
 * Puts one JSON-RPC peer behind a small client interface. Requests pass straight to the peer,
 * while its unclaimed errors and the server's own calls come back through two callbacks.
 */
#include "wallet/electrum/base_client.h"

#include "wallet/electrum/errors.h"
#include "wallet/electrum/subscribable.h"
#include "wallet/logging/logging.h"

namespace pellar::electrum {

// The callbacks call virtual methods through this, so a derived class's overrides take effect.
// They hold a bare pointer, which is why the client must not be copied.
BaseClient::BaseClient(std::unique_ptr<JsonChannel> channel,
                       std::chrono::milliseconds requestTimeout)
    : peer_(std::make_unique<JsonRpcPeer>(
          std::move(channel), [this](const std::exception& e) { handleError(e); },
          [this](const std::string& method, const JsonValue& params) {
            return handleServerRequest(method, params);
          },
          requestTimeout)) {}

BaseClient::~BaseClient() = default;

QCoro::Task<JsonValue> BaseClient::request(std::string method, nlohmann::ordered_json params) {
  return peer_->request(std::move(method), std::move(params));
}

void BaseClient::close() {
  peer_->close();
}

void BaseClient::handleError(const std::exception& error) {
  // An RpcError can describe itself beyond what(); other exceptions give only their text.
  const auto* rpc = dynamic_cast<const RpcError*>(&error);
  const std::string text = rpc ? rpc->describe() : error.what();
  qCWarning(logging::lcElectrum).noquote() << QString::fromStdString(text + " 1");
}

JsonValue BaseClient::handleServerRequest(const std::string& method, const JsonValue&) {
  throw RpcError(-32601, "Unknown method \"" + Subscribable::getMethodPrefix(method) + "\".");
}

}  // namespace pellar::electrum
