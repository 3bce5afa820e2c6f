#pragma once

// The local HTTP listener that start-up binds before anything else. It serves the local API
// routes that are registered on server(); a request for any other path is answered 404.

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QtHttpServer/QHttpServer>

#include "wallet/settings/settings.h"

namespace pellar::ui {

inline constexpr quint16 kApiPort = 9000;
inline constexpr char kApiHost[] = "localhost";

class ApiListener : public QObject {
  Q_OBJECT

 public:
  // `client` is the Electrum server the API's requests use.
  explicit ApiListener(settings::ElectrumServer client, QObject* parent = nullptr);
  ApiListener(const ApiListener&) = delete;
  ApiListener& operator=(const ApiListener&) = delete;

  // Binds to the host name's loopback address and `port` (0: any free port) without
  // sharing the port. Answers the bound port, or 0 when the port cannot be bound.
  quint16 bind(const QString& host, quint16 port);

  // The console line of a bound listener: "Serving at http://<host>:<port>".
  QString servingLine() const;

  const settings::ElectrumServer& client() const { return client_; }
  QHttpServer& server() { return server_; }
  quint16 port() const { return port_; }

 private:
  settings::ElectrumServer client_;
  QHttpServer server_;
  QString host_;
  quint16 port_ = 0;
};

}  // namespace pellar::ui
