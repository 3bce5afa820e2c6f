/*
 * Turns connection attempts into ConnectionStatus values, once for testConnection() and repeatedly
 * for the monitor. There, tick() admits one step() at a time; step() connects if needed, asks for
 * the tip, publishes through setStatus() and arms the single-shot timer for the next tick. Steps
 * suspend at co_await, so generation_ tells a resumed step whether retry() or the destructor has
 * overtaken it, and a QPointer tells it whether the monitor still exists.
 */
#include "wallet/status/connection_monitor.h"

#include <QCoreApplication>
#include <QPointer>

#include "wallet/electrum/connect.h"
#include "wallet/status/balance.h"

namespace pellar::status {
namespace {

// The base of the connected and failed statuses too: starting from a fresh value leaves height at
// -1 and the reason and fingerprints empty, so nothing of an earlier state lingers.
ConnectionStatus startingStatus(const electrum::ClientDetails& details) {
  ConnectionStatus s;
  s.state = ConnectionStatus::State::connecting;
  s.host = details.host;
  s.port = details.port;
  return s;
}

}  // namespace

QString ConnectionStatus::text() const {
  switch (state) {
    case State::connecting:
      return QStringLiteral("Connecting to %1…").arg(server());
    case State::connected:
      return QStringLiteral("Connected to %1 at height %2").arg(server()).arg(height);
    case State::notConnected:
      // The two-argument arg() fills both places in one pass, so a "%2" inside the server name is
      // not taken for a placeholder.
      return QStringLiteral("Not connected to %1: %2").arg(server(), reason);
  }
  return {};
}

ConnectionStatus failedStatus(const electrum::ClientDetails& details, const std::exception& error) {
  ConnectionStatus s = startingStatus(details);
  s.state = ConnectionStatus::State::notConnected;
  s.detail = QString::fromUtf8(error.what());
  if (const auto* refused = dynamic_cast<const electrum::CertificateRefused*>(&error)) {
    s.presentedFingerprint = refused->presented;
    s.acceptedFingerprint = refused->accepted;
    s.reason = refused->changed() ? QStringLiteral("certificate changed")
                                  : QStringLiteral("certificate not trusted");
    return s;
  }
  const QString text = s.detail.toLower();
  // The first match wins, on lower-cased text: a message with both "timed out" and "closed" gives
  // "time-out", and "Connection refused" still matches.
  if (text.contains(QStringLiteral("no tls connection within")) ||
      text.contains(QStringLiteral("timed out")) || text.contains(QStringLiteral("time-out")))
    s.reason = QStringLiteral("time-out");
  else if (text.contains(QStringLiteral("certificate")))
    s.reason = QStringLiteral("certificate refused");
  else if (text.contains(QStringLiteral("connection refused")))
    s.reason = QStringLiteral("connection refused");
  else if (text.contains(QStringLiteral("host not found")))
    s.reason = QStringLiteral("host not found");
  else if (text.contains(QStringLiteral("closed")))
    s.reason = QStringLiteral("the server closed the connection");
  else
    s.reason = QStringLiteral("connection failed");
  return s;
}

// Goes by type for a refused certificate and by message text for the rest. The match is
// case-sensitive, so an error worded differently returns false and unreachableText() shows it
// unchanged.
bool isUnreachable(const std::exception& error) {
  if (dynamic_cast<const electrum::CertificateRefused*>(&error)) return true;
  const std::string text = error.what();
  for (const char* part :
       {"Could not connect to the Electrum server", "The certificate of the Electrum server",
        "failed the version handshake", "The Electrum connection",
        "The Electrum server closed the connection"}) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

QString unreachableText(const electrum::ClientDetails& details, const std::exception& error) {
  if (!isUnreachable(error)) return QString::fromUtf8(error.what());
  const ConnectionStatus s = failedStatus(details, error);
  return QStringLiteral("Cannot reach the Electrum server %1: %2").arg(s.server(), s.reason);
}

QCoro::Task<ConnectionStatus> testConnection(electrum::ClientDetails details,
                                             electrum::ConnectOptions options) {
  ConnectionStatus out = startingStatus(details);
  std::shared_ptr<electrum::PellarElectrumClient> client;
  try {
    auto connected = co_await electrum::PellarElectrumClient::connect(details, options);
    client = std::move(connected);
    const int64_t height = co_await client->getTipHeight();
    out.state = ConnectionStatus::State::connected;
    out.height = height;
  } catch (const std::exception& e) {
    out = failedStatus(details, e);
  }
  if (client) client->close();
  co_return out;
}

ConnectionMonitor::ConnectionMonitor(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  if (!options_.details) options_.details = [] { return electrum::clientDetails(); };
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &ConnectionMonitor::tick);
}

ConnectionMonitor::~ConnectionMonitor() {
  // Advanced before closing, so that a step resumed by the close finds itself outdated and
  // publishes nothing.
  ++generation_;
  if (client_) client_->close();
}

ConnectionMonitor& ConnectionMonitor::shared() {
  // A QPointer, because the application object owns the monitor and deletes it; the pointer then
  // turns null instead of dangling.
  static QPointer<ConnectionMonitor> monitor;
  if (!monitor) {
    monitor = new ConnectionMonitor(Options{}, QCoreApplication::instance());
    monitor->start();
  }
  return *monitor;
}

void ConnectionMonitor::start() {
  if (started_) return;
  started_ = true;
  // Queued, so the first step runs from the event loop and the caller can connect to the signals
  // first.
  QTimer::singleShot(0, this, &ConnectionMonitor::tick);
}

void ConnectionMonitor::retry() {
  started_ = true;
  ++generation_;
  timer_.stop();
  // A step under way sees its connection closed and its generation gone, and starts the next.
  if (client_) client_->close();
  client_.reset();
  try {
    setStatus(startingStatus(options_.details()));
  } catch (const std::exception&) {
    // The next step reports what is wrong with the settings.
  }
  if (!busy_) QTimer::singleShot(0, this, &ConnectionMonitor::tick);
}

void ConnectionMonitor::tick() {
  if (busy_) return;
  busy_ = true;
  step(generation_);
}

void ConnectionMonitor::setStatus(ConnectionStatus status) {
  // Compared before status_ is overwritten. A connecting or failed status has height -1, so
  // reconnecting at an unchanged height, say 100, counts as moved and emits tipChanged(100) again.
  const bool tipMoved =
      status.state == ConnectionStatus::State::connected && status.height != status_.height;
  if (status == status_) return;
  status_ = std::move(status);
  emit statusChanged();
  if (tipMoved) emit tipChanged(status_.height);
}

QCoro::Task<void> ConnectionMonitor::step(uint64_t generation) {
  QPointer<ConnectionMonitor> self(this);
  bool ok = false;
  // The local copy keeps the client alive across the awaits even when retry() resets client_.
  std::shared_ptr<electrum::PellarElectrumClient> client = client_;
  electrum::ClientDetails details;
  try {
    details = options_.details();
    if (!client || client->isClosed()) {
      client.reset();
      // A failure stays shown while it is tried again in the background; retry() shows the
      // new attempt itself.
      if (status_.state != ConnectionStatus::State::notConnected)
        setStatus(startingStatus(details));
      auto connected = co_await electrum::PellarElectrumClient::connect(details, options_.connect);
      client = std::move(connected);
      // client_ does not hold this new connection yet, so neither retry() nor the destructor could
      // close it; the overtaken step has to.
      if (!self || generation != self->generation_) {
        client->close();
        if (self) self->busy_ = false;
        if (self) QTimer::singleShot(0, self.data(), &ConnectionMonitor::tick);
        co_return;
      }
      client_ = client;
    }
    const int64_t height = co_await client->getTipHeight();
    // Checked before any member is read, as the monitor may have been destroyed during the await.
    if (!self) co_return;
    if (generation == generation_) {
      ConnectionStatus s = startingStatus(details);
      s.state = ConnectionStatus::State::connected;
      s.height = height;
      setStatus(std::move(s));
      ok = true;
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    // A failure caused by retry() closing the connection is outdated here, so it is not shown as
    // notConnected.
    if (generation == generation_) {
      if (client) client->close();
      client_.reset();
      setStatus(failedStatus(details, e));
    }
  }
  if (!self) co_return;
  busy_ = false;
  if (generation != generation_) {
    QTimer::singleShot(0, this, &ConnectionMonitor::tick);
    co_return;
  }
  // Counted from the end of the step: with the defaults, 5000 ms after a tip answer and 15000 ms
  // after a failure.
  timer_.start(ok ? options_.poll : options_.retryAfter);
}

}  // namespace pellar::status
