#pragma once

// The local HTTP API as start-up binds it, before anything else: the API object made with the
// application's Electrum server, listening on the loopback address of "localhost".

#include <QObject>
#include <QString>

#include "base/ports.h"
#include "wallet/api/api.h"

namespace pellar::ui {

using base::kApiPort;
inline constexpr char kApiHost[] = "localhost";

class ApiListener : public QObject {
  Q_OBJECT

 public:
  // The API with the Electrum server of the settings (read when it is made; a bad setting
  // throws pellar::Error).
  explicit ApiListener(QObject* parent = nullptr);

  // Binds `port` (0: any free port) of the loopback address, unshared. Answers the bound port,
  // or 0 when it cannot be bound.
  quint16 bind(quint16 port);

  // "Serving at http://localhost:<port>"
  QString servingLine() const { return api_->servingLine(); }
  quint16 port() const { return api_->port(); }
  api::Api& api() { return *api_; }

 private:
  api::Api* api_;
};

}  // namespace pellar::ui
