#include "wallet/electrum/json_rpc_peer.h"

#include <algorithm>
#include <coroutine>

#include <QString>
#include <QTimer>

#include "core/common/error.h"
#include "wallet/electrum/errors.h"

namespace pellar::electrum {
namespace {

// Three significant digits, trailing zeros dropped: 30000 ms gives "30 seconds" and 1234 ms gives
// "1.23 seconds".
std::string seconds(std::chrono::milliseconds ms) {
  return QString::number(static_cast<double>(ms.count()) / 1000.0, 'g', 3).toStdString() +
         " seconds";
}

// Only the presence of a member counts, so {"result": null} is a response too.
bool isResponse(const JsonValue& v) {
  return v.is_object() && (v.contains("result") || v.contains("error"));
}

// The error object of an error response; a malformed one is reported as such.
std::exception_ptr errorOf(const JsonValue& error) {
  if (error.is_object()) {
    const auto code = error.find("code");
    const auto message = error.find("message");
    if (code != error.end() && code->is_number_integer() && message != error.end() &&
        message->is_string()) {
      const auto data = error.find("data");
      return std::make_exception_ptr(RpcError(code->get<int64_t>(), message->get<std::string>(),
                                              data == error.end() ? JsonValue() : *data));
    }
  }
  // The quoted JSON is cut at 200 bytes, so a huge error object cannot swell the message.
  return std::make_exception_ptr(
      Error("The Electrum server answered with a malformed error: " + error.dump().substr(0, 200)));
}

}  // namespace

// The time limit of the calls sent together: one timer for all of them, stopped once the last
// has ended. When it runs out, the first of them still waiting is the one that ran out of time.
struct JsonRpcPeer::Deadline {
  QTimer* timer = nullptr;
  size_t waiting = 0;  // calls not yet ended
};

struct JsonRpcPeer::Pending {
  int64_t id = 0;
  std::string method;
  size_t memory = 0;  // of the answer, counted in Held until the caller is done with it
  std::function<bool()> asText;
  std::shared_ptr<Deadline> deadline;
  bool done = false;
  JsonValue result;
  std::exception_ptr error;
  std::coroutine_handle<> waiter;
};

// Suspends a coroutine until finish() has run for the call, or not at all if it already has. The
// result is moved out on resumption, so a call can hand over its answer only once.
struct JsonRpcPeer::Awaiter {
  std::shared_ptr<Pending> call;
  bool await_ready() const noexcept { return call->done; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { call->waiter = handle; }
  JsonValue await_resume() {
    if (call->error) std::rethrow_exception(call->error);
    return std::move(call->result);
  }
};

// Gives back the memory counted for these calls when the coroutine's scope ends, by return or by
// exception. It refers to the coroutine's own vector, so it must be declared after that vector in
// order to be destroyed before it.
struct JsonRpcPeer::HeldRelease {
  std::shared_ptr<Held> held;
  const std::vector<std::shared_ptr<Pending>>& calls;
  ~HeldRelease() {
    for (const auto& call : calls) {
      // The total is unsigned, so the subtraction is capped to keep it from wrapping: 100 held
      // less 150 leaves 0.
      held->bytes -= std::min(held->bytes, call->memory);
      call->memory = 0;
    }
  }
};

JsonRpcPeer::JsonRpcPeer(std::unique_ptr<JsonChannel> channel,
                         UnclaimedErrorHandler onUnclaimedError,
                         ServerRequestHandler onServerRequest,
                         std::chrono::milliseconds requestTimeout)
    : channel_(std::move(channel)),
      onUnclaimedError_(std::move(onUnclaimedError)),
      onServerRequest_(std::move(onServerRequest)),
      requestTimeout_(requestTimeout) {
  channel_->onValue = [this](JsonValue&& v) {
    // Nothing may escape into the socket's signal that delivered the value.
    try {
      arrivingMemory_ = channel_->lastValueMemory();
      if (v.is_array() && !v.empty()) arrivingMemory_ /= v.size();
      receive(std::move(v));
    } catch (const std::exception& e) {
      if (onUnclaimedError_) onUnclaimedError_(e);
    }
  };
  channel_->onStreamError = [this](const std::string& message, bool) {
    if (onUnclaimedError_) onUnclaimedError_(Error(message));
  };
  channel_->onClosed = [this](const std::string& reason) { closeWith(reason); };
  // Answers come in the order of their requests, one batch to a line: the line that arrives
  // is most likely the oldest request's.
  channel_->keepText = [this](std::string_view key) {
    if (key != "result" || pending_.empty()) return false;
    const auto& oldest = pending_.begin()->second->asText;
    return oldest && oldest();
  };
  if (!channel_->isOpen()) closeWith("The Electrum connection is closed");
}

JsonRpcPeer::~JsonRpcPeer() {
  // Cleared first, so that closing the channel does not call back into a peer under destruction.
  // closeWith() then fails the pending calls, whose coroutines resume later from the event loop.
  channel_->onClosed = nullptr;
  closeWith("The Electrum client was closed");
}

void JsonRpcPeer::close() {
  closeWith("The Electrum connection is closed");
}

QCoro::Task<JsonValue> JsonRpcPeer::request(std::string method, nlohmann::ordered_json params) {
  std::vector<Call> calls;
  calls.push_back({std::move(method), std::move(params)});
  auto started = start(std::move(calls), false);
  // Only the call's own state is used after the wait: the peer may be gone by then. The
  // awaiter is a named object: g++ 12 destroys temporaries in a co_await expression twice.
  HeldRelease release{held_, started};
  Awaiter awaiter{started.front()};
  co_return co_await awaiter;
}

QCoro::Task<std::vector<JsonValue>> JsonRpcPeer::batch(std::vector<Call> calls) {
  if (calls.empty()) co_return std::vector<JsonValue>{};
  auto started = start(std::move(calls), true);
  HeldRelease release{held_, started};
  std::vector<JsonValue> results;
  std::exception_ptr first;
  // Answers may arrive in any order, but they are awaited and returned in the order of the calls.
  // The loop goes on after a failure: leaving early would run `release` too soon, and the memory
  // of answers still to come would stay counted for good. The error thrown is the first in call
  // order, not in time.
  for (auto& call : started) {
    try {
      Awaiter awaiter{call};
      results.push_back(co_await awaiter);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
  co_return results;
}

QCoro::Task<std::vector<JsonRpcPeer::Settled>> JsonRpcPeer::batchSettled(std::vector<Call> calls) {
  if (calls.empty()) co_return std::vector<Settled>{};
  auto started = start(std::move(calls), true);
  HeldRelease release{held_, started};
  std::vector<Settled> results;
  results.reserve(started.size());
  // Every call is awaited here as well, and a failure fills only its own entry, so entry i belongs
  // to call i. If the connection closes midway, answers already received are kept and the
  // remaining entries carry the reason.
  for (auto& call : started) {
    Settled settled;
    try {
      Awaiter awaiter{call};
      settled.result = co_await awaiter;
    } catch (...) {
      settled.error = std::current_exception();
    }
    results.push_back(std::move(settled));
  }
  co_return results;
}

std::vector<std::shared_ptr<JsonRpcPeer::Pending>> JsonRpcPeer::start(std::vector<Call> calls,
                                                                      bool asBatch) {
  if (closed_) throw Error(closedReason_);
  std::vector<std::shared_ptr<Pending>> started;
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (auto& c : calls) {
    auto call = std::make_shared<Pending>();
    call->id = nextId_++;
    call->method = c.method;
    call->asText = std::move(c.resultAsText);
    nlohmann::ordered_json request = nlohmann::ordered_json::object();
    request["jsonrpc"] = "2.0";
    request["method"] = c.method;
    request["id"] = call->id;
    request["params"] = std::move(c.params);
    lines.push_back(std::move(request));
    started.push_back(std::move(call));
  }
  // Encoded before anything is registered: a request that cannot be written changes nothing.
  channel_->send(asBatch ? lines : lines.front());
  auto deadline = std::make_shared<Deadline>();
  deadline->timer = new QTimer(this);
  deadline->timer->setSingleShot(true);
  deadline->timer->setTimerType(Qt::PreciseTimer);
  deadline->waiting = started.size();
  std::vector<int64_t> ids;
  ids.reserve(started.size());
  for (auto& call : started) {
    ids.push_back(call->id);
    call->deadline = deadline;
    pending_.emplace_hint(pending_.end(), call->id, call);
  }
  QObject::connect(deadline->timer, &QTimer::timeout, this, [this, ids = std::move(ids)] {
    for (const int64_t id : ids)
      if (pending_.count(id)) {
        timedOut(id);
        return;
      }
  });
  deadline->timer->start(requestTimeout_);
  return started;
}

void JsonRpcPeer::finish(const std::shared_ptr<Pending>& call, JsonValue result,
                         std::exception_ptr error) {
  if (call->done) return;
  call->done = true;
  call->result = std::move(result);
  call->error = std::move(error);
  if (auto deadline = std::exchange(call->deadline, nullptr);
      deadline && --deadline->waiting == 0) {
    deadline->timer->stop();
    deadline->timer->deleteLater();
    deadline->timer = nullptr;
  }
  // Resumed from the event loop, never from inside a socket signal.
  if (auto waiter = std::exchange(call->waiter, {}))
    QTimer::singleShot(0, [waiter] { waiter.resume(); });
}

void JsonRpcPeer::receive(JsonValue&& value) {
  if (closed_) return;
  if (isResponse(value)) {
    receiveResponse(value);
    return;
  }
  // The first item decides how the whole array is read. In an array of responses, other items are
  // skipped; an empty array falls through to the branch below and sends nothing.
  if (value.is_array() && !value.empty() && isResponse(value.front())) {
    for (auto& item : value) {
      // Any answer in the array can close the peer, for instance by going over the memory bound,
      // and the rest must then be left alone.
      if (closed_) return;
      if (isResponse(item)) receiveResponse(item);
    }
    return;
  }
  // Everything else comes from the server's side: requests and notifications.
  if (value.is_array()) {
    nlohmann::ordered_json answers = nlohmann::ordered_json::array();
    for (const auto& item : value)
      if (auto answer = answerServerRequest(item)) answers.push_back(std::move(*answer));
    // A batch of notifications alone yields no answers, and then nothing is written. closed_ is
    // read again because the request handler may have closed the peer.
    if (!answers.empty() && !closed_) channel_->send(answers);
    return;
  }
  if (auto answer = answerServerRequest(value); answer && !closed_) channel_->send(*answer);
}

void JsonRpcPeer::receiveResponse(JsonValue& response) {
  const auto id = response.find("id");
  const bool isError = response.contains("error");
  if (id == response.end() || !id->is_number_integer()) {
    if (isError && (id == response.end() || id->is_null())) {
      // An error about no request in particular, such as a request it could not parse.
      auto error = errorOf(response["error"]);
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        if (onUnclaimedError_) onUnclaimedError_(e);
      }
      return;
    }
    const std::string reason = "The Electrum server sent a response without a request id";
    if (onUnclaimedError_) onUnclaimedError_(Error(reason));
    closeWith(reason);
    return;
  }
  const int64_t key = id->get<int64_t>();
  const auto it = pending_.find(key);
  if (it == pending_.end()) {
    // Answers can no longer be matched to their requests.
    const std::string reason = "The Electrum server answered request id " + std::to_string(key) +
                               ", which is not waiting for an answer";
    if (onUnclaimedError_) onUnclaimedError_(Error(reason));
    closeWith(reason);
    return;
  }
  auto call = it->second;
  pending_.erase(it);
  // Answers wait here until their caller takes them back (a batch: all of its answers), so a
  // server cannot make the client hold more than the bound by answering a line at a time.
  call->memory = arrivingMemory_;
  held_->bytes += call->memory;
  if (held_->bytes > maxHeldMemory_) {
    const std::string reason = "The Electrum server's answers take more than " +
                               std::to_string(maxHeldMemory_ >> 20) + " MiB of memory";
    finish(call, nullptr, std::make_exception_ptr(Error(reason)));
    closeWith(reason);
    return;
  }
  if (isError) {
    finish(call, nullptr, errorOf(response["error"]));
    return;
  }
  JsonValue& result = response["result"];
  if (const auto* text = keptTextOf(result); text && !call->asText) {
    // Kept for another request: built now.
    JsonValue built;
    try {
      built = decodeKeptText(*text);
    } catch (const std::exception& e) {
      finish(call, nullptr, std::make_exception_ptr(Error(e.what())));
      return;
    }
    finish(call, std::move(built), nullptr);
    return;
  }
  finish(call, std::move(result), nullptr);
}

// Returns the response to send, or nothing for a value that is no request and for a notification.
// The handler runs for notifications as well, but its result or exception is dropped.
std::optional<nlohmann::ordered_json> JsonRpcPeer::answerServerRequest(const JsonValue& request) {
  if (!request.is_object()) return std::nullopt;
  const auto method = request.find("method");
  if (method == request.end() || !method->is_string()) return std::nullopt;
  const auto id = request.find("id");
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["jsonrpc"] = "2.0";
  try {
    const auto params = request.find("params");
    JsonValue result = onServerRequest_(method->get<std::string>(),
                                        params == request.end() ? JsonValue() : *params);
    if (id == request.end()) return std::nullopt;  // a notification gets no answer
    answer["result"] = std::move(result);
  } catch (const RpcError& e) {
    if (id == request.end()) return std::nullopt;
    nlohmann::ordered_json error = nlohmann::ordered_json::object();
    error["code"] = e.code();
    error["message"] = e.what();
    if (!e.data().is_null()) error["data"] = e.data();
    answer["error"] = std::move(error);
  } catch (const std::exception& e) {
    if (id == request.end()) return std::nullopt;
    nlohmann::ordered_json error = nlohmann::ordered_json::object();
    error["code"] = -32603;
    error["message"] = e.what();
    answer["error"] = std::move(error);
  }
  // The id is copied as it came, whether number or text, so that the server can match the answer.
  answer["id"] = *id;
  return answer;
}

void JsonRpcPeer::timedOut(int64_t id) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) return;
  auto call = it->second;
  pending_.erase(it);
  const std::string reason = "The Electrum server did not answer \"" + call->method + "\" within " +
                             seconds(requestTimeout_);
  // Fails the late call with its own message before the rest. One time-out ends the whole
  // connection, so the other pending calls fail with the longer reason below.
  finish(call, nullptr, std::make_exception_ptr(Error(reason)));
  closeWith("The Electrum connection was closed: " + reason);
}

// The first reason wins: it goes to each pending call and to every later start(). closed_ is set
// before the channel is closed, because onClosed calls this method again and must find nothing to
// do.
void JsonRpcPeer::closeWith(const std::string& reason) {
  if (closed_) return;
  closed_ = true;
  closedReason_ = reason;
  channel_->close(reason);
  // The map is emptied before any call is finished, so the loop runs over a local copy that
  // nothing else can change.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, call] : pending) finish(call, nullptr, std::make_exception_ptr(Error(reason)));
}

}  // namespace pellar::electrum
