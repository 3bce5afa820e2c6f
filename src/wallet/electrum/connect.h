#pragma once

// The TLS connection to the Electrum server as a two-way channel of JSON values.
//
// The server's certificate is accepted when it chains to a root the platform trusts and
// names the host, or when it equals the certificate configured for the server
// (ClientDetails::certificate), or when it is the one the user accepted for this host and
// port (ClientDetails::acceptedFingerprint, trust on first use). Anything else closes the
// socket before a byte is written and fails connect() with a message that names the reason;
// a certificate refused for want of trust fails with CertificateRefused, which carries the
// fingerprint it presented so that the user can be asked to accept it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QSslSocket>

#include "core/common/error.h"
#include "wallet/electrum/client_details.h"
#include "wallet/electrum/json_newline_transformer.h"

namespace pellar::electrum {

// "sha256:" and the lower-case hex SHA-256 of the certificate's DER form.
QString fingerprintOf(const QSslCertificate& certificate);
// A fingerprint as people compare it: "AB:CD:..." (the "sha256:" prefix dropped).
QString displayFingerprint(const QString& fingerprint);

// A certificate that no trusted root vouches for, that is not the configured one, and that is
// not the one accepted for this host and port. `accepted` is empty on first use and holds the
// earlier fingerprint when the server's certificate has changed.
class CertificateRefused : public Error {
 public:
  CertificateRefused(const std::string& message, QString host, quint16 port, QString presented,
                     QString accepted)
      : Error(message),
        host(std::move(host)),
        port(port),
        presented(std::move(presented)),
        accepted(std::move(accepted)) {}
  bool changed() const { return !accepted.isEmpty(); }

  QString host;
  quint16 port = 0;
  QString presented;
  QString accepted;
};

// The object a connection worked for was destroyed (ConnectOptions::owner).
class OwnerGone : public Error {
 public:
  using Error::Error;
};

class JsonChannel : public QObject {
  Q_OBJECT

 public:
  // Takes the connected, encrypted socket; closes it when `owner` (if any) is destroyed.
  JsonChannel(QSslSocket* socket, JsonDecoderLimits limits, QObject* owner = nullptr);
  ~JsonChannel() override;

  // Writes one value as one line, and hands it to the system at once. Throws pellar::Error
  // when the channel is closed, and closes it when more than maxUnsentBytes would wait to be
  // written: a server that does not read what it is sent cannot make the client buffer
  // without end. Calls none of the handlers below: what the socket signals meanwhile is
  // taken up once control is back in the event loop.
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
  // Which objects of the values are kept as text (see JsonSink::keepText).
  std::function<bool(std::string_view key)> keepText;

 private:
  void readAvailable();
  void serverClosed(const std::string& reason);
  // Runs `step` now, or once control is back in the event loop when send() is under way.
  void unlessSending(std::function<void()> step);

  QPointer<QSslSocket> socket_;
  JsonNewlineTransformer transformer_;
  bool open_ = true;
  bool sending_ = false;
};

// Opens the TLS connection within options.connectTimeout (TCP and handshake together). The
// attempt fails with OwnerGone when options.owner is destroyed before it ends.
QCoro::Task<std::unique_ptr<JsonChannel>> connect(ClientDetails details, ConnectOptions options);

}  // namespace pellar::electrum
