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
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket] { pending_.erase(socket); });
    // Bytes may have come with the handshake.
    if (socket->bytesAvailable() > 0) readFrom(socket);
  }
}

void ElectrumServer::readFrom(QSslSocket* socket) {
  Pending& pending = pending_[socket];
  pending.bytes += socket->readAll();
  qsizetype start = 0;
  qsizetype nl = pending.bytes.indexOf('\n', pending.scanned);
  while (nl >= 0) {
    const QByteArray line = pending.bytes.mid(start, nl - start);
    start = nl + 1;
    if (auto response = dispatcher_.handleLine(std::string_view(line.constData(), line.size())))
      socket->write(encodeLine(*response));
    if (socket->state() != QAbstractSocket::ConnectedState) return;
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
  }
}

}  // namespace pellar::devnet
