#pragma once

// Test helpers: throwaway TLS identities, a scripted TLS server on 127.0.0.1, a silent TCP
// port, and a way to run a coroutine to its end from a test.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <nlohmann/json.hpp>

#include "wallet/electrum/client_details.h"

namespace pellar::test {

// A fresh EC key and certificate. `names` go into the subject alternative names
// ("DNS:localhost", "IP:127.0.0.1"). Self-signed unless an issuer is given.
struct TlsIdentity {
  QSslCertificate certificate;
  QSslKey key;
  std::string certificatePem;
  std::string keyPem;
  // "sha256:" and the hex SHA-256 of the certificate's DER form.
  QString fingerprint() const;
};
TlsIdentity makeIdentity(const std::string& commonName, const std::string& names,
                         const TlsIdentity* issuer = nullptr, bool isAuthority = false);

// One identity for "localhost" and 127.0.0.1, made once for the test program.
const TlsIdentity& localhostIdentity();

// A TLS server that records the lines it receives and answers as the test scripts it.
// "server.version" is answered at once unless answerVersion is false.
class ScriptedServer : public QObject {
 public:
  explicit ScriptedServer(const TlsIdentity& identity);
  quint16 port() const { return port_; }

  // Called with each request line (parsed) other than an answered "server.version".
  std::function<void(ScriptedServer&, const nlohmann::json& request)> onRequest;
  bool answerVersion = true;
  // Stops reading what the client sends (its bytes then wait in the client and the kernel),
  // as a server that floods the client and never reads its answers.
  void stopReading();

  std::vector<std::string> lines;  // every complete line received, without its "\n"
  std::string received;            // every byte received
  int connections = 0;

  void send(const std::string& bytes);
  // Writes the pieces one after the other, `gap` apart, so that they arrive apart.
  void sendInPieces(std::vector<std::string> pieces, std::chrono::milliseconds gap);
  void closeConnection();
  // Whether the last connection is still open on the server's side.
  bool connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

  // {"jsonrpc":"2.0","result":<resultJson>,"id":<id>} and "\n".
  static std::string result(int64_t id, const std::string& resultJson);

 private:
  void readLines();

  QSslServer server_;
  QPointer<QSslSocket> socket_;
  quint16 port_ = 0;
  std::string pending_;
  bool reading_ = true;
};

// The growth of this process's resident memory at its peak, from the moment it was made.
class PeakMemory {
 public:
  PeakMemory();  // resets the peak to the memory in use now
  size_t growth() const;

 private:
  size_t start_ = 0;
};

// Accepts TCP connections and never says a word.
class SilentServer {
 public:
  SilentServer();
  quint16 port() const { return port_; }
  // The connections accepted and not yet closed by the client.
  int openConnections() const;

 private:
  QTcpServer server_;
  std::vector<QTcpSocket*> accepted_;
  quint16 port_ = 0;
};

template <typename T>
struct Outcome {
  std::optional<T> value;
  std::string error;  // what() of the exception, when the task failed
};

template <typename T>
QCoro::Task<Outcome<T>> capture(std::function<QCoro::Task<T>()> body) {
  Outcome<T> out;
  try {
    out.value = co_await body();
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  co_return out;
}

// Runs the coroutine on the event loop until it ends.
template <typename T>
Outcome<T> run(std::function<QCoro::Task<T>()> body) {
  return QCoro::waitFor(capture<T>(std::move(body)));
}

// Lets the event loop run for a while (for what must not happen).
void spin(std::chrono::milliseconds time);
// Lets the event loop run until `done` holds, at most `limit`; whether it holds.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// 127.0.0.1, the server's port, and localhostIdentity() pinned by its fingerprint.
electrum::ClientDetails pinned(const ScriptedServer& server);

}  // namespace pellar::test
