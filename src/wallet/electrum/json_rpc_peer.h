#pragma once

// A small JSON-RPC 2.0 peer on a JsonChannel.
//
// Requests are {"jsonrpc": "2.0", "method", "id", "params"} in this member order, with ids
// from 0 on each connection; a batch leaves as one array on one line. Responses complete
// the request with the same id; an "error" member fails it with an RpcError. Requests from
// the server go to the server-request handler and are answered (notifications are not);
// errors that no request claims go to the unclaimed-error handler.
//
// The connection is closed, failing every pending request with the reason, when it can no
// longer be trusted: a request ran out of time, the server answered an id that is not
// pending, a value over the size bound arrived, or the server closed the connection.

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QObject>

#include "wallet/electrum/connect.h"

class QTimer;

namespace pellar::electrum {

class JsonRpcPeer : public QObject {
  Q_OBJECT

 public:
  using UnclaimedErrorHandler = std::function<void(const std::exception& error)>;
  // Answers a request from the server: returns the result or throws RpcError.
  using ServerRequestHandler =
      std::function<JsonValue(const std::string& method, const JsonValue& params)>;

  struct Call {
    std::string method;
    nlohmann::ordered_json params;
  };

  JsonRpcPeer(std::unique_ptr<JsonChannel> channel, UnclaimedErrorHandler onUnclaimedError,
              ServerRequestHandler onServerRequest, std::chrono::milliseconds requestTimeout);
  ~JsonRpcPeer() override;

  // The result of one request; throws RpcError for an error response and pellar::Error when
  // the connection closes first or the time runs out.
  QCoro::Task<JsonValue> request(std::string method, nlohmann::ordered_json params);
  // The results of the calls, in their order, sent as one batch. The first failing call (in
  // that order) fails the whole batch once all have ended.
  QCoro::Task<std::vector<JsonValue>> batch(std::vector<Call> calls);

  void close();
  bool isClosed() const { return closed_; }

 private:
  struct Pending;
  struct Awaiter;

  std::vector<std::shared_ptr<Pending>> start(std::vector<Call> calls, bool asBatch);
  void receive(JsonValue&& value);
  void receiveResponse(JsonValue& response);
  std::optional<nlohmann::ordered_json> answerServerRequest(const JsonValue& request);
  void timedOut(int64_t id);
  void closeWith(const std::string& reason);
  void finish(const std::shared_ptr<Pending>& call, JsonValue result, std::exception_ptr error);

  std::unique_ptr<JsonChannel> channel_;
  UnclaimedErrorHandler onUnclaimedError_;
  ServerRequestHandler onServerRequest_;
  std::chrono::milliseconds requestTimeout_;
  int64_t nextId_ = 0;
  std::map<int64_t, std::shared_ptr<Pending>> pending_;
  bool closed_ = false;
  std::string closedReason_;
};

}  // namespace pellar::electrum
