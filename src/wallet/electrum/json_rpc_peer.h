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
// pending, a value over the size bound arrived, the answers held for pending calls take more
// memory than their bound, the server does not read what is sent to it, or the server closed
// the connection.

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
    // Whether a result that is an object is to come as its JSON text (see keptTextOf):
    // checked as any answer, but not built, for a caller that reads it on another thread.
    // Asked as each answer arrives, before its id is read, of the oldest request waiting: a
    // caller that sets it gets either form. Unset: always built.
    std::function<bool()> resultAsText;
  };
  // The end of one call of a batch: its result, or the error that failed it.
  struct Settled {
    JsonValue result;
    std::exception_ptr error;
  };

  // Memory that the answers of unfinished requests and batches may hold together.
  static constexpr size_t kMaxHeldMemory = size_t{160} << 20;

  JsonRpcPeer(std::unique_ptr<JsonChannel> channel, UnclaimedErrorHandler onUnclaimedError,
              ServerRequestHandler onServerRequest, std::chrono::milliseconds requestTimeout);
  ~JsonRpcPeer() override;

  // The result of one request; throws RpcError for an error response and pellar::Error when
  // the connection closes first or the time runs out.
  QCoro::Task<JsonValue> request(std::string method, nlohmann::ordered_json params);
  // The results of the calls, in their order, sent as one batch. The first failing call (in
  // that order) fails the whole batch once all have ended.
  QCoro::Task<std::vector<JsonValue>> batch(std::vector<Call> calls);
  // The same batch, each call ending on its own: one failing call fails only itself (the
  // connection's end still fails them all).
  QCoro::Task<std::vector<Settled>> batchSettled(std::vector<Call> calls);

  void close();
  bool isClosed() const { return closed_; }
  // The memory held now by answers that their callers have not taken back yet.
  size_t heldMemory() const { return held_->bytes; }
  void setMaxHeldMemory(size_t bytes) { maxHeldMemory_ = bytes; }

 private:
  struct Pending;
  struct Deadline;
  struct Awaiter;
  struct Held {
    size_t bytes = 0;
  };
  // Gives the memory of the answers of `calls` back once their caller is done with them.
  struct HeldRelease;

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
  std::shared_ptr<Held> held_ = std::make_shared<Held>();
  size_t maxHeldMemory_ = kMaxHeldMemory;
  size_t arrivingMemory_ = 0;  // the share of each answer in the value being taken apart
};

}  // namespace pellar::electrum
