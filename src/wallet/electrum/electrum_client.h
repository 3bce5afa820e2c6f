#pragma once

// The client of one Electrum server: connect, a few calls, close. A client belongs to the
// one operation that opened it. Time-outs: 5 seconds for TCP and TLS together, then 30
// seconds for each request or batch (ConnectOptions); a request that runs out of time closes
// the connection.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QString>

#include "wallet/electrum/base_client.h"
#include "wallet/electrum/client_details.h"
#include "wallet/electrum/models.h"

namespace pellar::electrum {

class PellarElectrumClient : public BaseClient {
 public:
  static constexpr const char* kClientName = "PellarElectrum/1.12";
  static constexpr const char* kProtocolVersion = "1.4";

  // Opens the connection and announces the client ("server.version"); fails when the
  // connection, the certificate or the handshake fails.
  static QCoro::Task<std::unique_ptr<PellarElectrumClient>> connect(ClientDetails details,
                                                                    ConnectOptions options = {});
  // With the server of the application's settings.
  static QCoro::Task<std::unique_ptr<PellarElectrumClient>> connect();

  const QString& host() const { return host_; }
  quint16 port() const { return port_; }
  // "PellarElectrumClient connected to host:port"
  std::string toString() const;

  QCoro::Task<ServerVersion> serverVersion(std::string clientName);
  QCoro::Task<ScripthashBalance> getBalance(std::string scripthash);
  QCoro::Task<std::vector<ScripthashHistory>> getHistory(std::string scripthash);
  QCoro::Task<std::vector<ScripthashUnspent>> getUnspent(std::string scripthash);
  // The transaction id the server answers.
  QCoro::Task<std::string> broadcastTransaction(std::string rawHex);
  QCoro::Task<Tx> getTransaction(std::string txid);
  // One batch; the transactions in the order of `txids`. Nothing is sent for none.
  QCoro::Task<std::vector<Tx>> getTransactions(std::vector<std::string> txids);
  // The same batch, each answer as the server sent it or the error of its own call, so that
  // one odd transaction costs only itself. While `asText` answers true, the answers that
  // arrive may come as their JSON text (see JsonRpcPeer::Call::resultAsText).
  QCoro::Task<std::vector<JsonRpcPeer::Settled>> getTransactionResults(
      std::vector<std::string> txids, std::function<bool()> asText = {});
  // The height of the server's tip ("blockchain.headers.subscribe"; the server may send new
  // tips later, which are not read).
  QCoro::Task<int64_t> getTipHeight();

 private:
  PellarElectrumClient(std::unique_ptr<JsonChannel> channel, const ClientDetails& details,
                       std::chrono::milliseconds requestTimeout);

  QString host_;
  quint16 port_ = 0;
};

}  // namespace pellar::electrum
