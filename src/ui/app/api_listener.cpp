#include "ui/app/api_listener.h"

#include <QHostInfo>

namespace pellar::ui {

ApiListener::ApiListener(settings::ElectrumServer client, QObject* parent)
    : QObject(parent), client_(std::move(client)) {
  server_.setMissingHandler([](const QHttpServerRequest&, QHttpServerResponder&& responder) {
    responder.write(QHttpServerResponder::StatusCode::NotFound);
  });
}

quint16 ApiListener::bind(const QString& host, quint16 port) {
  QHostAddress address;
  if (host == QLatin1String(kApiHost)) {
    address = QHostAddress(QHostAddress::LocalHost);
  } else if (!address.setAddress(host)) {
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.addresses().isEmpty()) return 0;
    address = info.addresses().constFirst();
  }
  port_ = server_.listen(address, port);
  host_ = host;
  return port_;
}

QString ApiListener::servingLine() const {
  return QStringLiteral("Serving at http://%1:%2").arg(host_).arg(port_);
}

}  // namespace pellar::ui
