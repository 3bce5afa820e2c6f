#pragma once

#include <unordered_map>

#include <QObject>
#include <QSslServer>
#include <QSslSocket>

#include "devnet/certificate.h"
#include "devnet/rpc.h"

namespace pellar::devnet {

// The TLS listener on 127.0.0.1: newline-delimited JSON-RPC, one dispatcher for every
// connection. Requests of one connection are answered in the order they arrive.
class ElectrumServer : public QObject {
  Q_OBJECT

 public:
  // Longest request line accepted; a client that sends more without a line feed is
  // answered with an error and disconnected.
  static constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;

  ElectrumServer(const TlsIdentity& identity, const RpcDispatcher& dispatcher,
                 qsizetype maxLineBytes = kMaxLineBytes, QObject* parent = nullptr);
  ~ElectrumServer() override;

  // Listens on 127.0.0.1; port 0 picks a free one. Fails with pellar::Error.
  void listen(quint16 port);
  quint16 port() const;
  // Stops listening and closes every connection.
  void close();

 private:
  void acceptPending();
  void readFrom(QSslSocket* socket);

  struct Pending {
    QByteArray bytes;       // received, not yet a whole line
    qsizetype scanned = 0;  // bytes already known to hold no line feed
    bool reading = false;   // within readFrom: a flush may signal more input
  };

  const RpcDispatcher& dispatcher_;
  const qsizetype maxLineBytes_;
  QSslServer server_;
  std::unordered_map<QSslSocket*, Pending> pending_;
};

}  // namespace pellar::devnet
