/*
 * Turns one line of JSON text into at most one reply. handleLine parses the text and splits
 * batches, and handleRequest checks each request, finds its method among those registered through
 * add and calls it. Standard exceptions thrown by a method become error replies, so one failing
 * request does not end its batch.
 */
#include "devnet/rpc.h"

#include <exception>
#include <utility>

#include "core/common/error.h"

namespace pellar::devnet {

namespace {

bool isValidId(const Json& id) {
  return id.is_null() || id.is_string() || id.is_number();
}

Json resultResponse(const Json& id, Json result) {
  Json out;
  out["jsonrpc"] = "2.0";
  out["result"] = std::move(result);
  out["id"] = id;
  return out;
}

}  // namespace

Json errorResponse(const Json& id, int code, const std::string& message) {
  Json out;
  out["jsonrpc"] = "2.0";
  out["error"] = Json{{"code", code}, {"message", message}};
  out["id"] = id;
  return out;
}

// Adding a name again replaces the earlier method.
void RpcDispatcher::add(const std::string& name, Method method) {
  methods_[name] = std::move(method);
}

std::optional<Json> RpcDispatcher::handleRequest(const Json& request) const {
  if (!request.is_object())
    return errorResponse(nullptr, rpc_code::kInvalidRequest, "invalid request");
  // The key's presence decides: "id": null is answered, a missing id is not.
  const bool notification = !request.contains("id");
  const Json id = notification ? Json() : request["id"];
  // An id of another type is not echoed; the reply carries null.
  if (!isValidId(id))
    return errorResponse(nullptr, rpc_code::kInvalidRequest, "invalid request id");
  // Methods still run for a notification; just the reply is dropped, errors included.
  auto answer = [&](Json response) -> std::optional<Json> {
    if (notification) return std::nullopt;
    return response;
  };
  auto method = request.find("method");
  if (method == request.end() || !method->is_string())
    return answer(errorResponse(id, rpc_code::kInvalidRequest, "missing method"));
  Json params = Json::array();
  if (auto p = request.find("params"); p != request.end() && !p->is_null()) {
    if (!p->is_array())
      return answer(errorResponse(id, rpc_code::kInvalidParams,
                                  "params must be an array of positional values"));
    params = *p;
  }
  const std::string& name = method->get_ref<const std::string&>();
  auto found = methods_.find(name);
  if (found == methods_.end())
    return answer(errorResponse(id, rpc_code::kMethodNotFound, "unknown method \"" + name + "\""));
  // The std::exception handler has to come last, as it would also catch RpcError and
  // Json::exception.
  try {
    return answer(resultResponse(id, found->second(params)));
  } catch (const RpcError& e) {
    return answer(errorResponse(id, e.code(), e.what()));
  } catch (const Error& e) {
    return answer(errorResponse(id, rpc_code::kBadRequest, e.what()));
  } catch (const Json::exception& e) {
    return answer(
        errorResponse(id, rpc_code::kInvalidParams, std::string("invalid params: ") + e.what()));
  } catch (const std::exception& e) {
    return answer(
        errorResponse(id, rpc_code::kInternalError, std::string("internal error: ") + e.what()));
  }
}

std::optional<Json> RpcDispatcher::handleLine(std::string_view line) const {
  // Also covers the lone '\r' of a blank line ended by CRLF.
  if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
  // With false, bad text yields a discarded value instead of an exception.
  Json message = Json::parse(line, nullptr, false);
  if (message.is_discarded()) return errorResponse(nullptr, rpc_code::kParseError, "parse error");
  if (!message.is_array()) return handleRequest(message);
  if (message.empty()) return errorResponse(nullptr, rpc_code::kInvalidRequest, "empty batch");
  Json responses = Json::array();
  // A nested array is not an object, so it gets its own "invalid request" entry.
  for (const Json& request : message) {
    if (auto response = handleRequest(request)) responses.push_back(std::move(*response));
  }
  // A batch of notifications alone gets no reply, not even [].
  if (responses.empty()) return std::nullopt;
  return responses;
}

}  // namespace pellar::devnet
