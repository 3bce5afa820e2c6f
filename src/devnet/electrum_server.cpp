#include "devnet/electrum_server.h"

#include <string>

#include <QHostAddress>
#include <QSslConfiguration>

#include "core/common/error.h"

namespace pellar::devnet {

namespace {
constexpr int kHandshakeTimeoutMs = 10000;

QByteArray encodeLine(const Json& value) {
  // Replace rather than throw on text that is not UTF-8: a reply must always leave.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  text.push_back('\n');
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

ElectrumServer::ElectrumServer(const TlsIdentity& identity, const RpcDispatcher& dispatcher,
                               qsizetype maxLineBytes, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), maxLineBytes_(maxLineBytes) {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(identity.certificate);
  config.setPrivateKey(identity.key);
  config.setPeerVerifyMode(QSslSocket::VerifyNone);
  config.setProtocol(QSsl::TlsV1_2OrLater);
  server_.setSslConfiguration(config);
  server_.setHandshakeTimeout(kHandshakeTimeoutMs);
  connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &ElectrumServer::acceptPending);
}

ElectrumServer::~ElectrumServer() {
  close();
}

void ElectrumServer::listen(quint16 port) {
  if (!server_.listen(QHostAddress::LocalHost, port))
    throw Error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                server_.errorString().toStdString());
}

quint16 ElectrumServer::port() const {
  return server_.serverPort();
}

void ElectrumServer::close() {
  // Connections still in their handshake belong to the listener, and one may have finished
  // it on the client's side already: they are dropped together with the accepted ones.
  // Taken from the pending list first, so that the listener does not delete them as well.
  while (server_.hasPendingConnections()) server_.nextPendingConnection()->setParent(this);
  QList<QSslSocket*> sockets = findChildren<QSslSocket*>();
  sockets += server_.findChildren<QSslSocket*>(Qt::FindDirectChildrenOnly);
  server_.close();
  for (QSslSocket* socket : sockets) {
    socket->disconnect(this);
    socket->abort();
    delete socket;
  }
  pending_.clear();
}

void ElectrumServer::acceptPending() {
  if (!server_.isListening()) return;
  while (server_.hasPendingConnections()) {
    auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
    if (!socket) continue;
    socket->setParent(this);
    // Answers are written as they are made: a short one must not wait for the client's
    // acknowledgement of the one before.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket] { pending_.erase(socket); });
    // Bytes may have come with the handshake.
    if (socket->bytesAvailable() > 0) readFrom(socket);
  }
}

void ElectrumServer::readFrom(QSslSocket* socket) {
  Pending& pending = pending_[socket];
  // Each answer leaves as soon as it is made, as a server that streams its answers does; the
  // flush may take in more input and signal it from inside this loop, which then reads it.
  if (pending.reading) return;
  pending.reading = true;
  while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() > 0) {
    pending.bytes += socket->readAll();
    qsizetype start = 0;
    qsizetype nl = pending.bytes.indexOf('\n', pending.scanned);
    while (nl >= 0) {
      const QByteArray line = pending.bytes.mid(start, nl - start);
      start = nl + 1;
      if (auto response = dispatcher_.handleLine(std::string_view(line.constData(), line.size()))) {
        socket->write(encodeLine(*response));
        socket->flush();
      }
      if (socket->state() != QAbstractSocket::ConnectedState) {
        pending.reading = false;
        return;
      }
      nl = pending.bytes.indexOf('\n', start);
    }
    if (start > 0) pending.bytes.remove(0, start);
    pending.scanned = pending.bytes.size();
    if (pending.bytes.size() > maxLineBytes_) {
      socket->write(
          encodeLine(errorResponse(nullptr, rpc_code::kInvalidRequest, "request line too long")));
      pending.bytes.clear();
      pending.scanned = 0;
      socket->disconnectFromHost();
      break;
    }
  }
  pending.reading = false;
}

}  // namespace pellar::devnet
