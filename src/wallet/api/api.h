#pragma once

// The local HTTP API on the loopback interface:
//   GET  /api/json/<address>   200, "Content-type: application/json", the payments as JSON
//   GET  /api/xml/<address>    200, "Content-type: application/xml", one XML document
//   HEAD on either path        the same status and headers, no body
//   anything else              404, "Route not found"
// A route that fails (no connection, a failed fetch, an address that cannot be one) answers
// 500 "Internal Server Error" and writes "Error thrown by handler." and the error to the
// console. A request whose Host header names anything but localhost, 127.0.0.1 or [::1] is
// refused with 403, so that a web page cannot reach the API through DNS rebinding.
//
// Requests overlap on the thread's event loop, and simultaneous requests for one address share
// one fetch. The HTTP layer bounds what a client can make the program hold (HttpLimits); the
// answers of one connection go out in request order.

#include <QHostAddress>
#include <QObject>
#include <QString>

#include "base/ports.h"
#include "wallet/api/http_server.h"
#include "wallet/electrum/client_details.h"

namespace pellar::api {

class Api : public QObject {
  Q_OBJECT

 public:
  static constexpr quint16 kDefaultPort = base::kApiPort;
  static constexpr const char* kHostName = "localhost";

  // Requests fetch from the server `details` names.
  explicit Api(electrum::ClientDetails details, QObject* parent = nullptr);
  Api(electrum::ClientDetails details, HttpLimits limits, QObject* parent = nullptr);
  // With the server of the application's settings.
  explicit Api(QObject* parent = nullptr);
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // Binds `port` (0: any free port) of 127.0.0.1 and of ::1, unshared. False when either is
  // taken; a machine without an IPv6 loopback is served on 127.0.0.1 alone.
  bool listen(quint16 port = kDefaultPort);

  // The address that is always bound, and the port (0 before a successful listen).
  QHostAddress address() const { return QHostAddress(QHostAddress::LocalHost); }
  quint16 port() const { return port_; }
  QString hostName() const { return QString::fromLatin1(kHostName); }
  // "Serving at http://localhost:<port>"
  QString servingLine() const;

  const electrum::ClientDetails& details() const { return details_; }
  int connectionCount() const { return server_.connectionCount(); }

 private:
  void handle(HttpRequest request, HttpServer::Respond respond);

  electrum::ClientDetails details_;
  HttpServer server_;
  quint16 port_ = 0;
};

}  // namespace pellar::api
