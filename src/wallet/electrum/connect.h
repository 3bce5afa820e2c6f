#pragma once

// The TLS connection to the Electrum server as a two-way channel of JSON values.
//
// The server's certificate is accepted when it chains to a root the platform trusts and
// names the host, or when it equals the certificate configured for the server
// (ClientDetails::certificate). Anything else closes the socket and fails connect() with a
// message that names the reason.

#include <functional>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QSslSocket>

#include "wallet/electrum/client_details.h"
#include "wallet/electrum/json_newline_transformer.h"

namespace pellar::electrum {

class JsonChannel : public QObject {
  Q_OBJECT

 public:
  // Takes the connected, encrypted socket.
  JsonChannel(QSslSocket* socket, JsonDecoderLimits limits);
  ~JsonChannel() override;

  // Writes one value as one line. Throws pellar::Error when the channel is closed, and
  // closes it when more than maxUnsentBytes would wait to be written: a server that does
  // not read what it is sent cannot make the client buffer without end.
  void send(const nlohmann::ordered_json& value);
  size_t maxUnsentBytes = size_t{8} << 20;
  // The estimated memory of the value last delivered to onValue.
  size_t lastValueMemory() const { return transformer_.lastValueMemory(); }
  // Closes the socket; onClosed receives `reason`. Safe from within the handlers.
  void close(const std::string& reason);
  bool isOpen() const { return open_; }

  // Set by the owner before the event loop runs again.
  std::function<void(JsonValue&&)> onValue;
  std::function<void(const std::string& message, bool fatal)> onStreamError;
  std::function<void(const std::string& reason)> onClosed;  // once

 private:
  void readAvailable();
  void serverClosed(const std::string& reason);

  QPointer<QSslSocket> socket_;
  JsonNewlineTransformer transformer_;
  bool open_ = true;
};

// Opens the TLS connection within options.connectTimeout (TCP and handshake together).
QCoro::Task<std::unique_ptr<JsonChannel>> connect(ClientDetails details, ConnectOptions options);

}  // namespace pellar::electrum
