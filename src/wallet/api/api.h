#pragma once

// The local HTTP API on the loopback interface:
//   GET  /api/json/<address>   200, "Content-type: application/json", the payments as JSON
//   GET  /api/xml/<address>    200, "Content-type: application/xml", one XML document
//   HEAD on either path        the same status and headers, no body
//   anything else              404, "Route not found"
// A route that fails (no connection, a failed fetch, a document that cannot be served)
// answers 500 "Internal Server Error" and writes "Error thrown by handler." and the error to
// the console. A request whose Host header names anything but localhost, 127.0.0.1 or [::1]
// is refused with 403, so that a web page cannot reach the API through DNS rebinding.
//
// Requests overlap on the thread's event loop: each opens its own Electrum connection, runs its
// own fetch and is answered when that fetch ends. A client that leaves before its answer is
// simply not written to.

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QtHttpServer/QHttpServer>

#include "wallet/electrum/client_details.h"

namespace pellar::api {

class Api : public QObject {
  Q_OBJECT

 public:
  static constexpr quint16 kDefaultPort = 9000;
  static constexpr const char* kHostName = "localhost";

  // Requests fetch from the server `details` names.
  explicit Api(electrum::ClientDetails details, QObject* parent = nullptr);
  // With the server of the application's settings.
  explicit Api(QObject* parent = nullptr);
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // Binds 127.0.0.1 on `port` (0: any free port), unshared, and the same port of ::1 where
  // the machine has an IPv6 loopback. False when 127.0.0.1 cannot be bound.
  bool listen(quint16 port = kDefaultPort);

  // The address that is always bound, and the port (0 before a successful listen).
  QHostAddress address() const { return QHostAddress(QHostAddress::LocalHost); }
  quint16 port() const { return port_; }
  QString hostName() const { return QString::fromLatin1(kHostName); }
  // "Serving at http://localhost:<port>"
  QString servingLine() const;

  const electrum::ClientDetails& details() const { return details_; }

 private:
  void addRoutes();

  electrum::ClientDetails details_;
  QHttpServer server_;
  quint16 port_ = 0;
};

}  // namespace pellar::api
