#pragma once

// The state of the wallet's link to its Electrum server, kept up to date on the event loop:
// connecting, connected at the tip's height, or not connected with the reason. One connection
// is held open and asked for the tip every few seconds, so that a new block is noticed and
// the screens can read their balances again; a failed connection is tried again after a
// while, or at once on retry().

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QTimer>

#include "wallet/electrum/client_details.h"
#include "wallet/electrum/electrum_client.h"

namespace pellar::status {

struct ConnectionStatus {
  enum class State { connecting, connected, notConnected };
  State state = State::connecting;
  QString host;
  quint16 port = 0;
  int64_t height = -1;  // the tip, once connected
  // Not connected: a short reason ("time-out", "certificate refused", "certificate changed",
  // "connection refused", ...) and the whole message.
  QString reason;
  QString detail;
  // A refused certificate: the fingerprint it presented and, when it changed, the one accepted
  // before ("sha256:" + hex).
  QString presentedFingerprint;
  QString acceptedFingerprint;

  bool certificateRefused() const { return !presentedFingerprint.isEmpty(); }
  QString server() const { return host + ":" + QString::number(port); }
  // "Connected to host:port at height N", "Connecting to host:port…",
  // "Not connected to host:port: reason".
  QString text() const;
  bool operator==(const ConnectionStatus&) const = default;
};

// The status of a connection attempt that failed with `error` (a CertificateRefused among
// them). Used by the monitor and by a one-off test of the server.
ConnectionStatus failedStatus(const electrum::ClientDetails& details, const std::exception& error);

// Whether `error` says the server could not be reached or refused (connection, time-out,
// certificate, handshake, a connection closed under a call), not that an answer was wrong.
bool isUnreachable(const std::exception& error);
// What the screens say when a read from the server failed: "Cannot reach the Electrum server
// host:port: reason" for an unreachable server, the error's own message otherwise.
QString unreachableText(const electrum::ClientDetails& details, const std::exception& error);

// One connection attempt to `details`: the version handshake and the tip. Never throws; the
// answer says what happened.
QCoro::Task<ConnectionStatus> testConnection(electrum::ClientDetails details,
                                             electrum::ConnectOptions options = {});

class ConnectionMonitor : public QObject {
  Q_OBJECT

 public:
  struct Options {
    std::chrono::milliseconds poll{5000};         // asking the tip while connected
    std::chrono::milliseconds retryAfter{15000};  // after a failed attempt
    electrum::ConnectOptions connect;
    // The server to use, read again at every new connection (the settings may have changed).
    std::function<electrum::ClientDetails()> details;
  };

  explicit ConnectionMonitor(Options options, QObject* parent = nullptr);
  ~ConnectionMonitor() override;

  // The application's monitor, over the settings' server; started on first use.
  static ConnectionMonitor& shared();

  const ConnectionStatus& status() const { return status_; }
  // Starts watching (nothing happens before); calling it again changes nothing.
  void start();
  // Drops the connection and connects again now: the user's retry, or a changed server.
  void retry();

 signals:
  void statusChanged();
  // The tip moved (a block arrived), and once at the first height known.
  void tipChanged(qint64 height);

 private:
  void tick();
  QCoro::Task<void> step(uint64_t generation);
  void setStatus(ConnectionStatus status);

  Options options_;
  ConnectionStatus status_;
  std::shared_ptr<electrum::PellarElectrumClient> client_;
  QTimer timer_;
  uint64_t generation_ = 0;
  bool started_ = false;
  bool busy_ = false;
};

}  // namespace pellar::status
