#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/common/error.h"

namespace pellar::electrum {

// A JSON-RPC error answered by the server for one request: what() is the server's message.
class RpcError : public Error {
 public:
  RpcError(int64_t code, const std::string& message, nlohmann::json data = nullptr)
      : Error(message), code_(code), data_(std::move(data)) {}
  int64_t code() const { return code_; }
  const nlohmann::json& data() const { return data_; }
  // "JSON-RPC error <code>: <message>", for the console.
  std::string describe() const { return "JSON-RPC error " + std::to_string(code_) + ": " + what(); }

 private:
  int64_t code_;
  nlohmann::json data_;
};

// A result of another shape than the call expects (a missing member, a text where an
// integer is expected, an integer where a floating-point number is expected).
class TypeError : public Error {
 public:
  using Error::Error;
};

}  // namespace pellar::electrum
