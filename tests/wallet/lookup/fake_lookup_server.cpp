/*
 * Answers HTTP requests on loopback with canned replies, driven by Qt signals on the event loop
 * the tests share with the client. Bytes of a connection gather in a buffer until the blank line
 * that ends the header; the parsed request is then recorded and either answered at once or parked
 * until release(). The answer is picked when it is written, so a mode or reply set during a hold
 * applies to the parked sockets too.
 */
#include "fake_lookup_server.h"

#include <stdexcept>

namespace pellar::test {

FakeLookupServer::FakeLookupServer() {
  if (!server_.listen(QHostAddress::LocalHost, 0))
    throw std::runtime_error("the fake lookup service cannot listen on 127.0.0.1");
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    // One newConnection signal may stand for several pending connections, so the queue is drained.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      socket->setParent(this);
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      // Buffers are keyed by pointer: a later socket allocated at the same address must not
      // inherit old bytes.
      connect(socket, &QObject::destroyed, this, [this, socket] { buffers_.erase(socket); });
    }
  });
}

FakeLookupServer::~FakeLookupServer() {
  server_.close();
}

QString FakeLookupServer::baseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeLookupServer::onReadable(QTcpSocket* socket) {
  QByteArray& buffer = buffers_[socket];
  buffer += socket->readAll();
  const qsizetype end = buffer.indexOf("\r\n\r\n");
  // The header may arrive in pieces; the buffer keeps them for the next readyRead.
  if (end < 0) return;
  Request request;
  // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. value() gives an empty
  // array where a part is missing.
  const QList<QByteArray> lines = buffer.left(end).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  request.method = first.value(0);
  request.target = first.value(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
      request.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
  }
  buffer.clear();
  requests_.push_back(std::move(request));
  if (held_) {
    waiting_.push_back(socket);
    return;
  }
  answer(socket);
}

void FakeLookupServer::release() {
  held_ = false;
  // The list is copied and emptied first, so answering cannot disturb the loop. A QPointer is null
  // if its socket was deleted during the hold.
  const auto waiting = waiting_;
  waiting_.clear();
  for (const auto& socket : waiting) {
    if (socket) answer(socket);
  }
}

void FakeLookupServer::answer(QTcpSocket* socket) {
  switch (mode_) {
    case Mode::silent:
      return;
    case Mode::hangUp:
      socket->abort();
      return;
    case Mode::reply:
      break;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply_.status) + " Status\r\n";
  if (!reply_.contentType.isEmpty()) head += "Content-Type: " + reply_.contentType + "\r\n";
  head += "Content-Length: " + QByteArray::number(reply_.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  socket->write(head + reply_.body);
  // Unlike abort(), this closes only after the pending bytes are written.
  socket->disconnectFromHost();
}

QByteArray FakeLookupServer::institutionBody(const QByteArray& id, const QByteArray& name,
                                             const QByteArray& address, const QByteArray& postcode,
                                             const QByteArray& country, const QByteArray& city) {
  // Arguments go in unescaped, so raw non-UTF-8 bytes pass through, but a quote or backslash would
  // break the JSON.
  return R"({"success":true,"data":{"id":")" + id + R"(","address":")" + address +
         R"(","postcode":")" + postcode + R"(","branch_code":"XXX","bank":{"id":7,"name":")" +
         name + R"("},"country":{"id":")" + country +
         R"(","name":"Somewhere"},"city":{"id":3,"name":")" + city + R"("}}})";
}

}  // namespace pellar::test
