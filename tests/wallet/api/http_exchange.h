#pragma once

// A plain HTTP/1.1 client for the API's tests and benchmark: one request written byte for byte
// on a loopback TCP connection, the answer kept as it arrived. It runs on the event loop, so
// the server under test may share the thread. And a loopback TCP relay that can hold a
// connection back, to make one fetch slow on purpose.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace pellar::test {

struct HttpAnswer {
  int status = 0;
  QByteArray statusLine;
  std::vector<std::pair<QByteArray, QByteArray>> headers;  // names as sent
  QByteArray body;
  QByteArray raw;  // every byte received
  // The value of the first header of that exact name, or none.
  std::optional<QByteArray> header(const QByteArray& name) const;
};

class HttpExchange {
 public:
  // Connects to the loopback `address` (127.0.0.1 unless given) on `port` and writes
  // `request` once connected. A HEAD answer ends with its headers.
  HttpExchange(quint16 port, QByteArray request, bool head = false,
               const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // "GET /path HTTP/1.1", Host and `extraHeaders` (each "Name: value"), and a blank line.
  static QByteArray requestText(const QByteArray& method, const QByteArray& path,
                                const QByteArray& host,
                                const std::vector<QByteArray>& extraHeaders = {});

  // A whole answer has arrived.
  bool complete() const;
  // The connection ended (closed by either side or failed) before or after the answer.
  bool ended() const { return ended_; }
  // Parses what arrived; status 0 when no whole answer is there.
  HttpAnswer answer() const;
  // Closes the connection from this side.
  void abort();
  // Milliseconds from the start to the whole answer (or to now).
  qint64 elapsed() const { return completedAfter_ >= 0 ? completedAfter_ : timer_.elapsed(); }

 private:
  std::optional<size_t> answerLength() const;

  std::unique_ptr<QTcpSocket> socket_;
  QByteArray request_;
  QByteArray received_;
  bool head_ = false;
  bool ended_ = false;
  QElapsedTimer timer_;
  qint64 completedAfter_ = -1;
};

// Runs the event loop until the exchange completes or ends (at most `milliseconds`); the
// answer.
HttpAnswer exchange(quint16 port, const QByteArray& request, bool head = false,
                    int milliseconds = 30000,
                    const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));

// Accepts on 127.0.0.1 and relays each connection to `targetPort`. Connections whose number
// (0, 1, ...) is held send nothing on until release().
class HoldingRelay {
 public:
  explicit HoldingRelay(quint16 targetPort);
  ~HoldingRelay();
  quint16 port() const { return port_; }
  void hold(int connection) { held_.insert({connection, true}); }
  void release();
  int connections() const { return static_cast<int>(links_.size()); }

 private:
  struct Link {
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> server;
    QByteArray pending;  // client bytes not yet sent on
    bool held = false;
  };
  void accept();
  void pump(Link& link);

  QTcpServer listener_;
  quint16 targetPort_;
  quint16 port_ = 0;
  std::map<int, bool> held_;
  std::vector<std::unique_ptr<Link>> links_;
};

}  // namespace pellar::test
