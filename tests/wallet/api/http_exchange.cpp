/*
 * Sends one prepared request over a Qt socket, appends whatever comes back to a single buffer and
 * re-reads that buffer to decide whether the answer is whole. Socket signals fill the buffer and
 * set the end flag and the completion time, so nothing moves unless the thread runs its event
 * loop; exchange() does that by polling. answerLength() is the shared measure: complete() compares
 * the buffer with it and answer() cuts the body by it. The relay pairs each accepted client with
 * its own socket to the target and buffers client bytes until pump() may pass them on.
 */
#include "http_exchange.h"

#include <thread>

#include <QCoreApplication>
#include <QHostAddress>

namespace pellar::test {

std::optional<QByteArray> HttpAnswer::header(const QByteArray& name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return std::nullopt;
}

HttpExchange::HttpExchange(quint16 port, QByteArray request, bool head, const QHostAddress& address)
    : socket_(std::make_unique<QTcpSocket>()), request_(std::move(request)), head_(head) {
  timer_.start();
  QTcpSocket* s = socket_.get();
  QObject::connect(s, &QTcpSocket::connected, s, [this] { socket_->write(request_); });
  QObject::connect(s, &QTcpSocket::readyRead, s, [this] {
    received_ += socket_->readAll();
    // Only the first completion is timed; bytes that arrive later leave the figure alone.
    if (completedAfter_ < 0 && complete()) completedAfter_ = timer_.elapsed();
  });
  QObject::connect(s, &QTcpSocket::disconnected, s, [this] { ended_ = true; });
  // A refused connection never emits disconnected, so this handler is what ends the wait. An error
  // on a socket still connected does not count as the end.
  QObject::connect(s, &QTcpSocket::errorOccurred, s, [this](QAbstractSocket::SocketError) {
    if (socket_->state() != QAbstractSocket::ConnectedState) ended_ = true;
  });
  s->connectToHost(address, port);
}

HttpExchange::~HttpExchange() {
  if (socket_) {
    // Cuts the handlers first: abort() can emit disconnected, and its lambda would write to an
    // object being destroyed.
    socket_->disconnect();
    socket_->abort();
  }
}

QByteArray HttpExchange::requestText(const QByteArray& method, const QByteArray& path,
                                     const QByteArray& host,
                                     const std::vector<QByteArray>& extraHeaders) {
  QByteArray text = method + " " + path + " HTTP/1.1\r\n";
  // A null host leaves the line out, while an empty one that is not null still writes "Host: ".
  if (!host.isNull()) text += "Host: " + host + "\r\n";
  for (const auto& h : extraHeaders) text += h + "\r\n";
  return text + "\r\n";
}

// Gives headers plus body in bytes, or none before the blank line. With the blank line at offset
// 40 and Content-Length 5 it gives 44 + 5 = 49; without that header the body counts as 0.
std::optional<size_t> HttpExchange::answerLength() const {
  const qsizetype end = received_.indexOf("\r\n\r\n");
  if (end < 0) return std::nullopt;
  const size_t headLength = static_cast<size_t>(end) + 4;
  // A HEAD answer may name a Content-Length whose body is never sent; counting it would wait until
  // the timeout.
  if (head_) return headLength;
  size_t length = 0;
  for (const QByteArray& line : received_.left(end).split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
      length = line.mid(colon + 1).trimmed().toULongLong();
  }
  return headLength + length;
}

bool HttpExchange::complete() const {
  const auto length = answerLength();
  return length && static_cast<size_t>(received_.size()) >= *length;
}

HttpAnswer HttpExchange::answer() const {
  HttpAnswer out;
  out.raw = received_;
  const auto length = answerLength();
  if (!length || static_cast<size_t>(received_.size()) < *length) return out;
  const qsizetype end = received_.indexOf("\r\n\r\n");
  const QList<QByteArray> lines = received_.left(end).split('\n');
  out.statusLine = lines.front().trimmed();
  const QList<QByteArray> words = out.statusLine.split(' ');
  if (words.size() >= 2) out.status = words[1].toInt();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) out.headers.emplace_back(line.left(colon), line.mid(colon + 1).trimmed());
  }
  // Bytes beyond the stated length stay in raw only.
  out.body = received_.mid(end + 4, static_cast<qsizetype>(*length) - (end + 4));
  return out;
}

void HttpExchange::abort() {
  socket_->abort();
  ended_ = true;
}

HttpAnswer exchange(quint16 port, const QByteArray& request, bool head, int milliseconds,
                    const QHostAddress& address) {
  HttpExchange x(port, request, head, address);
  QElapsedTimer timer;
  timer.start();
  while (!x.complete() && !x.ended() && timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents() returns at once when nothing is pending; the pause keeps the loop from
    // spinning.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return x.answer();
}

HoldingRelay::HoldingRelay(quint16 targetPort) : targetPort_(targetPort) {
  QObject::connect(&listener_, &QTcpServer::newConnection, &listener_, [this] { accept(); });
  listener_.listen(QHostAddress(QHostAddress::LocalHost), 0);
  port_ = listener_.serverPort();
}

HoldingRelay::~HoldingRelay() {
  for (auto& link : links_) {
    if (link->client) link->client->disconnect();
    if (link->server) link->server->disconnect();
    delete link->client.data();
    delete link->server.data();
  }
}

void HoldingRelay::accept() {
  while (QTcpSocket* client = listener_.nextPendingConnection()) {
    // Takes the socket from the listener, so the destructor here is its one owner.
    client->setParent(nullptr);
    const int number = static_cast<int>(links_.size());
    auto link = std::make_unique<Link>();
    // The handlers keep this pointer; it stays valid when links_ grows because each Link has its
    // own allocation.
    Link* l = link.get();
    l->client = client;
    l->server = new QTcpSocket();
    // Read once on accept, so hold() must be called before the connection arrives.
    l->held = held_.count(number) != 0;
    links_.push_back(std::move(link));
    QObject::connect(client, &QTcpSocket::readyRead, client, [this, l] {
      l->pending += l->client->readAll();
      pump(*l);
    });
    QObject::connect(l->server, &QTcpSocket::connected, l->server, [this, l] { pump(*l); });
    QObject::connect(l->server, &QTcpSocket::readyRead, l->server, [l] {
      if (l->client) l->client->write(l->server->readAll());
    });
    QObject::connect(client, &QTcpSocket::disconnected, client, [l] {
      if (l->server) l->server->disconnectFromHost();
    });
    QObject::connect(l->server, &QTcpSocket::disconnected, l->server, [l] {
      if (l->client) l->client->disconnectFromHost();
    });
    l->server->connectToHost(QHostAddress(QHostAddress::LocalHost), targetPort_);
  }
}

void HoldingRelay::pump(Link& link) {
  // Returning early keeps the pending bytes for the next call, from connected or release().
  if (link.held || !link.server || link.server->state() != QAbstractSocket::ConnectedState) return;
  if (!link.pending.isEmpty()) link.server->write(link.pending);
  link.pending.clear();
}

void HoldingRelay::release() {
  held_.clear();
  for (auto& link : links_) {
    link->held = false;
    pump(*link);
  }
}

}  // namespace pellar::test
