#pragma once

#include <exception>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "wallet/electrum/json_rpc_peer.h"

namespace pellar::electrum {

// The JSON-RPC peer of one connection, with the answers this system gives the server.
class BaseClient {
 public:
  BaseClient(std::unique_ptr<JsonChannel> channel, std::chrono::milliseconds requestTimeout);
  virtual ~BaseClient();
  BaseClient(const BaseClient&) = delete;
  BaseClient& operator=(const BaseClient&) = delete;

  // The response's result; throws RpcError for an error response, pellar::Error when the
  // connection closes first, the request runs out of time or the client is closed.
  QCoro::Task<JsonValue> request(std::string method, nlohmann::ordered_json params);
  // Closes the peer and the connection; pending and later calls fail.
  void close();
  bool isClosed() const { return peer_->isClosed(); }

  // Errors that no request claims: printed to the console followed by " 1". The connection
  // stays open (the peer closes it itself where it can no longer be trusted).
  virtual void handleError(const std::exception& error);

 protected:
  // Requests and notifications from the server. No subscription exists in this system, so
  // every method fails with -32601 "Unknown method "<prefix>"."
  virtual JsonValue handleServerRequest(const std::string& method, const JsonValue& params);

  std::unique_ptr<JsonRpcPeer> peer_;
};

}  // namespace pellar::electrum
