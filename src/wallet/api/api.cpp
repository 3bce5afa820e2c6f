#include "wallet/api/api.h"

#include <iostream>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "wallet/api/routes.h"

namespace pellar::api {

namespace {

using Status = QHttpServerResponder::StatusCode;
using Method = QHttpServerRequest::Method;

const QByteArray kPlainText = "text/plain; charset=utf-8";

// Writes a whole answer; for HEAD the status line and headers only, with the length the body
// would have.
void answer(QHttpServerResponder& responder, Status status, const QByteArray& type,
            const QByteArray& body, bool head) {
  if (!head) {
    responder.write(body, {{"Content-type", type}}, status);
    return;
  }
  responder.writeStatusLine(status);
  responder.writeHeader("Content-type", type);
  responder.writeHeader("Content-Length", QByteArray::number(body.size()));
  responder.writeBody("", 0);
}

// Refuses (403) a request whose Host header names another host than the loopback. A request
// without one cannot come from a browser and is served.
bool refuseForeignHost(const QHttpServerRequest& request, QHttpServerResponder& responder) {
  int hosts = 0;
  QByteArray host;
  for (const auto& [name, value] : request.headers()) {
    if (name.compare("host", Qt::CaseInsensitive) != 0) continue;
    ++hosts;
    host = value.trimmed();
  }
  if (hosts == 0 || (hosts == 1 && isLoopbackHost(host.toStdString()))) return false;
  answer(responder, Status::Forbidden, kPlainText, "Forbidden", request.method() == Method::Head);
  return true;
}

// One request from its fetch to its answer; runs on its own while the loop serves others.
QCoro::Task<> serve(electrum::ClientDetails details, Route route, std::string address, bool head,
                    QHttpServerResponder responder) {
  // The client may leave while the fetch runs: its socket is then gone, and writing to it
  // would touch freed memory.
  QPointer<QTcpSocket> socket(responder.socket());
  Status status = Status::Ok;
  QByteArray type = contentType(route);
  QByteArray body;
  try {
    const std::string text = co_await routeBody(std::move(details), route, std::move(address));
    body = QByteArray::fromStdString(text);
  } catch (const std::exception& e) {
    std::cerr << "Error thrown by handler.\n" << e.what() << std::endl;
    status = Status::InternalServerError;
    type = kPlainText;
    body = "Internal Server Error";
  }
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) co_return;
  answer(responder, status, type, body, head);
}

}  // namespace

Api::Api(electrum::ClientDetails details, QObject* parent)
    : QObject(parent), details_(std::move(details)) {
  addRoutes();
}

Api::Api(QObject* parent) : Api(electrum::clientDetails(), parent) {}

void Api::addRoutes() {
  auto route = [this](const char* path, Method method, Route kind) {
    server_.route(path, method,
                  [this, kind, method](const QString& address, const QHttpServerRequest& request,
                                       QHttpServerResponder&& responder) {
                    if (refuseForeignHost(request, responder)) return;
                    serve(details_, kind, address.toStdString(), method == Method::Head,
                          std::move(responder));
                  });
  };
  route("/api/json/<arg>", Method::Get, Route::json);
  route("/api/xml/<arg>", Method::Get, Route::xml);
  // A GET route does not answer HEAD: each path has its own HEAD route.
  route("/api/json/<arg>", Method::Head, Route::json);
  route("/api/xml/<arg>", Method::Head, Route::xml);

  // Unknown paths, and known paths with another method.
  server_.setMissingHandler(
      [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        if (refuseForeignHost(request, responder)) return;
        answer(responder, Status::NotFound, kPlainText, "Route not found",
               request.method() == Method::Head);
      });
}

bool Api::listen(quint16 port) {
  const quint16 bound = server_.listen(QHostAddress(QHostAddress::LocalHost), port);
  if (bound == 0) return false;
  port_ = bound;
  // "localhost" names the IPv6 loopback too, and some clients try only that. A machine
  // without it (or with the port taken there) is served on 127.0.0.1 alone, without a word.
  auto ipv6 = std::make_unique<QTcpServer>();
  if (ipv6->listen(QHostAddress(QHostAddress::LocalHostIPv6), bound))
    server_.bind(ipv6.release());  // the HTTP server takes it as its child
  return true;
}

QString Api::servingLine() const {
  return QStringLiteral("Serving at http://%1:%2").arg(hostName()).arg(port_);
}

}  // namespace pellar::api
