#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pellar::devnet {

using Json = nlohmann::ordered_json;

// JSON-RPC error codes as Electrum servers use them.
namespace rpc_code {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kBadRequest = 1;  // also: a transaction the server rejects
inline constexpr int kNotFound = 2;    // no such transaction
}  // namespace rpc_code

// Thrown by a method to answer with a JSON-RPC error object.
class RpcError : public std::runtime_error {
 public:
  RpcError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Newline-delimited JSON-RPC 2.0: one line in, at most one line out. Methods take the
// positional parameters (always an array, [] when absent) and return the result.
class RpcDispatcher {
 public:
  using Method = std::function<Json(const Json& params)>;

  void add(const std::string& name, Method method);
  bool has(const std::string& name) const { return methods_.count(name) != 0; }

  // The response to one incoming line: an object, a batch array, or nothing when the line
  // held only notifications (or only white space).
  std::optional<Json> handleLine(std::string_view line) const;

  // One request object (already parsed); nothing for a notification.
  std::optional<Json> handleRequest(const Json& request) const;

 private:
  std::map<std::string, Method, std::less<>> methods_;
};

// An error response with the given id (null when the request's id is unknown).
Json errorResponse(const Json& id, int code, const std::string& message);

}  // namespace pellar::devnet
