#pragma once

// The chain of the end-to-end run: a pellar-devnet program on an ephemeral port of 127.0.0.1,
// making a block one second after a transaction enters its mempool, as a user's local chain
// does. It is stopped by its pid when the object dies, and stops by itself after its lifetime.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/run_task.h"
#include "wallet/electrum/client_details.h"
#include "wallet/electrum/models.h"

namespace pellar::e2e {

class Devnet {
 public:
  // Starts the program in `folder` (its certificate is made there) and waits for its ready
  // line. Throws std::runtime_error when it does not come up.
  Devnet(const std::filesystem::path& folder, int lifetimeSeconds);
  ~Devnet();
  Devnet(const Devnet&) = delete;
  Devnet& operator=(const Devnet&) = delete;

  quint16 port() const { return port_; }
  qint64 pid() const { return pid_; }
  // The PEM file of the certificate it serves.
  const QString& certificateFile() const { return certificate_; }
  // 127.0.0.1, the port, the certificate pinned.
  electrum::ClientDetails details() const;
  // The same as the wallet's command-line options.
  QStringList walletOptions() const;

  // Stops the program (SIGTERM to its pid, then SIGKILL); whether it has ended.
  bool stop();

 private:
  QProcess process_;
  qint64 pid_ = 0;
  quint16 port_ = 0;
  QString certificate_;
};

// Runs a coroutine on the event loop until it ends and rethrows its error.
template <typename T>
T run(QCoro::Task<T> task) {
  return test::runTask(std::move(task));
}

// devnet.fund: a block paying `coins` to `address`; the funding transaction's id.
QCoro::Task<std::string> fund(electrum::ClientDetails details, std::string address, int coins);

// The confirmed and unconfirmed balance of an address, in units.
struct Balance {
  int64_t confirmed = 0;
  int64_t unconfirmed = 0;
};
QCoro::Task<Balance> balanceOf(electrum::ClientDetails details, std::string address);

// The height of a transaction in the address's history (0 or less while unconfirmed), or none
// when the history does not list it.
QCoro::Task<std::optional<int64_t>> heightIn(electrum::ClientDetails details, std::string address,
                                             std::string txid);

// A transaction as the server describes it (verbose).
QCoro::Task<electrum::Tx> transaction(electrum::ClientDetails details, std::string txid);

}  // namespace pellar::e2e
