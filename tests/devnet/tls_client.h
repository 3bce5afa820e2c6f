#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QByteArray>
#include <QSslCertificate>
#include <QSslSocket>

#include <nlohmann/json.hpp>

namespace pellar::devnet::test {

using Json = nlohmann::ordered_json;

// Runs the event loop until `done` holds or `timeoutMs` passes; true when it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// A plain JSON-RPC client over TLS that trusts exactly one certificate, for talking to a
// server that runs on the same event loop.
class TlsClient {
 public:
  TlsClient() = default;
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // Connects to 127.0.0.1:port and checks that the server shows `pinned` under the name
  // "localhost". The error text is left in lastError() on failure.
  bool connect(quint16 port, const QSslCertificate& pinned);
  const std::string& lastError() const { return error_; }

  // Writes bytes as they are.
  void sendRaw(const QByteArray& bytes);
  // The next line from the server, parsed; none on time-out or disconnection.
  std::optional<Json> readLine(int timeoutMs = 10000);
  // Sends one request and returns the whole response object.
  Json request(const std::string& method, const Json& params = Json::array());
  // The result of a request; fails the current test on an error response.
  Json call(const std::string& method, const Json& params = Json::array());
  // The error object of a request that must fail; fails the test on a result.
  Json callError(const std::string& method, const Json& params = Json::array());

  bool isConnected() const;
  QSslSocket& socket() { return socket_; }

 private:
  QSslSocket socket_;
  QByteArray buffer_;
  std::string error_;
  int nextId_ = 0;
};

}  // namespace pellar::devnet::test
