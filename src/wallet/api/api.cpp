#include "wallet/api/api.h"

#include <string>

#include <qcoro/qcorotask.h>

#include "core/common/diagnostics.h"
#include "wallet/api/routes.h"
#include "wallet/logging/logging.h"

namespace pellar::api {

namespace {

const QByteArray kPlainText = "text/plain; charset=utf-8";

HttpResponse plain(int status, const QByteArray& body) {
  return HttpResponse{status, kPlainText, body, false};
}

// Whether a request whose Host header names another host than the loopback must be refused. A
// request without one cannot come from a browser and is served; two are refused.
bool foreignHost(const HttpRequest& request) {
  int hosts = 0;
  QByteArray host;
  for (const auto& [name, value] : request.headers) {
    if (name.compare("host", Qt::CaseInsensitive) != 0) continue;
    ++hosts;
    host = value;
  }
  return !(hosts == 0 || (hosts == 1 && isLoopbackHost(host.toStdString())));
}

// "/api/json/<address>" and "/api/xml/<address>" with GET or HEAD; the address is one whole
// path segment.
std::optional<std::pair<Route, std::string>> matchRoute(const HttpRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
  for (const auto& [prefix, route] : {std::pair{QStringLiteral("/api/json/"), Route::json},
                                      std::pair{QStringLiteral("/api/xml/"), Route::xml}}) {
    if (!request.path.startsWith(prefix)) continue;
    const QString address = request.path.mid(prefix.size());
    if (address.isEmpty() || address.contains(QLatin1Char('/'))) return std::nullopt;
    return std::pair{route, address.toStdString()};
  }
  return std::nullopt;
}

// One request from its fetch to its answer; runs on its own while the loop serves others.
QCoro::Task<> serve(electrum::ClientDetails details, Route route, std::string address,
                    HttpServer::Respond respond) {
  HttpResponse response{200, contentType(route), {}, false};
  try {
    const std::string text = co_await routeBody(std::move(details), route, std::move(address));
    response.body = QByteArray::fromStdString(text);
  } catch (const std::exception& e) {
    qCWarning(logging::lcApi).noquote()
        << "Error thrown by handler.\n" + logging::quote(QString::fromUtf8(e.what()));
    response = plain(500, "Internal Server Error");
  } catch (...) {
    qCWarning(logging::lcApi).noquote() << "Error thrown by handler.";
    response = plain(500, "Internal Server Error");
  }
  // A client that left is simply not written to.
  respond(std::move(response));
}

}  // namespace

Api::Api(electrum::ClientDetails details, HttpLimits limits, QObject* parent)
    : QObject(parent),
      details_(std::move(details)),
      server_(
          [this](HttpRequest request, HttpServer::Respond respond) {
            handle(std::move(request), std::move(respond));
          },
          limits, this) {}

Api::Api(electrum::ClientDetails details, QObject* parent)
    : Api(std::move(details), HttpLimits{}, parent) {}

Api::Api(QObject* parent) : Api(electrum::clientDetails(), parent) {}

void Api::handle(HttpRequest request, HttpServer::Respond respond) {
  if (foreignHost(request)) {
    respond(plain(403, "Forbidden"));
    return;
  }
  auto route = matchRoute(request);
  if (!route) {
    // Unknown paths, and known paths with another method.
    respond(plain(404, "Route not found"));
    return;
  }
  serve(details_, route->first, std::move(route->second), std::move(respond));
}

bool Api::listen(quint16 port) {
  // With port 0 the free port of 127.0.0.1 may be taken on ::1: then another one is tried.
  for (int attempt = 0; attempt < (port == 0 ? 20 : 1); ++attempt) {
    server_.close();
    const quint16 bound = server_.listen(QHostAddress(QHostAddress::LocalHost), port);
    if (bound == 0) return false;
    // "localhost" names the IPv6 loopback too, and clients that resolve it so try only that:
    // another program holding it there would receive them. A machine without it is served on
    // 127.0.0.1 alone.
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    if (server_.listen(QHostAddress(QHostAddress::LocalHostIPv6), bound, &error) != 0 ||
        (error != QAbstractSocket::AddressInUseError &&
         error != QAbstractSocket::SocketAccessError)) {
      port_ = bound;
      return true;
    }
  }
  server_.close();
  return false;
}

QString Api::servingLine() const {
  return QStringLiteral("Serving at http://%1:%2").arg(hostName()).arg(port_);
}

}  // namespace pellar::api
