#pragma once

// A small HTTP/1.1 server for the local API, with every resource a client can make it hold
// bounded: the request line, the headers, the body, the requests waiting on one connection, the
// number of connections and how long a connection may sit idle or stall. Requests of one
// connection run side by side, and their answers go out in the order the requests came.
//
// Anything past a bound is answered with its status (414 request line, 431 headers, 413 body)
// and the connection closed; a request that cannot be read is answered 400 and closed. An
// HTTP/1.0 request or one with "Connection: close" is answered and the connection closed.

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

namespace pellar::api {

struct HttpLimits {
  qsizetype requestLine = 8 * 1024;  // method, target and version
  qsizetype headers = 16 * 1024;     // every header line together
  int headerCount = 100;
  qsizetype body = 16 * 1024;  // the API's routes take none; a small one is read and dropped
  int pipelined = 16;          // requests of one connection waiting for their answers
  qint64 unsentOutput = 8 * 1024 * 1024;  // no further request is read past this much unsent
  int connections = 256;
  std::chrono::milliseconds idleTimeout{15000};     // no request under way
  std::chrono::milliseconds requestTimeout{10000};  // a begun request, or an answer not taken
};

struct HttpRequest {
  QByteArray method;  // as sent: methods are case-sensitive
  QByteArray target;  // as sent
  QString path;       // the target's path, percent-decoded
  int majorVersion = 1;
  int minorVersion = 1;
  std::vector<std::pair<QByteArray, QByteArray>> headers;  // names as sent, values trimmed
};

struct HttpResponse {
  int status = 200;
  QByteArray contentType;
  QByteArray body;
  bool head = false;  // status line and headers only, with the length the body has
};

// The status line's reason text of the statuses this server writes.
QByteArray reasonPhrase(int status);

class HttpServer : public QObject {
  Q_OBJECT

 public:
  using Respond = std::function<void(HttpResponse)>;
  // Called once per request on the event loop; `respond` may be called then or later, once.
  // A response for a connection that is gone is dropped.
  using Handler = std::function<void(HttpRequest request, Respond respond)>;

  explicit HttpServer(Handler handler, HttpLimits limits = {}, QObject* parent = nullptr);
  ~HttpServer() override;

  // Listens on `address`, unshared (may be called for several addresses). The bound port, or 0
  // with `error` set.
  quint16 listen(const QHostAddress& address, quint16 port,
                 QAbstractSocket::SocketError* error = nullptr);
  void close();

  int connectionCount() const { return connections_; }
  const HttpLimits& limits() const { return limits_; }

 private:
  class Connection;
  struct Listener {
    QTcpServer* server = nullptr;
    QSocketNotifier* notifier = nullptr;
    bool retrying = false;
  };
  void accept(Listener& listener);
  void watch();
  void connectionEnded();
  void acceptFailed(Listener& listener, const char* reason);

  Handler handler_;
  HttpLimits limits_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  int connections_ = 0;
  bool acceptWorks_ = true;
};

}  // namespace pellar::api
