#pragma once

// A pellar-devnet program for one test, benchmark or suite: its own folder (certificate and,
// when asked, the chain's state file), an ephemeral port on 127.0.0.1, and one time-out policy
// for coming up and for stopping. It stops by its pid when the object dies, by itself after its
// lifetime, and with the test program when that crashes (the parent-death signal).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/test_data.h"
#include "wallet/electrum/client_details.h"

namespace pellar::test {

struct DevnetOptions {
  // Address and whole coins paid in the first block.
  std::vector<std::pair<std::string, int64_t>> funds;
  // Seconds from a transaction entering the mempool to its block; 0 mines only when asked
  // (devnet.mine, devnet.fund).
  int blockInterval = 0;
  // The program ends by itself after this many seconds, whatever becomes of the test.
  int lifetimeSeconds = 900;
  // Keeps the chain and the mempool in a state file of the folder, so that a start after a
  // stop carries on with them.
  bool keepState = false;
  // The folder of its certificate and state; empty: a temporary folder of its own, removed
  // with the object.
  std::filesystem::path folder;
};

class DevnetProcess {
 public:
  // The time-outs, the same for every test: starting the program, its ready line (generous:
  // a loaded machine makes the certificate slowly), and the wait after each stop signal.
  static constexpr std::chrono::milliseconds kStartTimeout{10'000};
  static constexpr std::chrono::milliseconds kReadyTimeout{30'000};
  static constexpr std::chrono::milliseconds kStopTimeout{10'000};

  // Starts the program and waits for its ready line; throws std::runtime_error saying why
  // when it does not come up.
  explicit DevnetProcess(DevnetOptions options = {});
  ~DevnetProcess();
  DevnetProcess(const DevnetProcess&) = delete;
  DevnetProcess& operator=(const DevnetProcess&) = delete;

  // Starts it again after stop(), on `port` (0: a new ephemeral one) with the same folder and
  // certificate; throws as the constructor does.
  void start(quint16 port = 0);
  // SIGTERM to its pid (the program saves its state and ends), SIGKILL when it has not ended
  // within kStopTimeout; whether it has ended.
  bool stop();
  bool running() const { return process_.state() != QProcess::NotRunning; }

  quint16 port() const { return port_; }
  qint64 pid() const { return pid_; }
  const std::filesystem::path& folder() const { return folder_; }
  // "sha256:" and the hex SHA-256 of the certificate it serves.
  const QString& fingerprint() const { return fingerprint_; }
  // The PEM file of that certificate.
  const QString& certificateFile() const { return certificateFile_; }
  // 127.0.0.1, the port, and the certificate pinned by its fingerprint.
  electrum::ClientDetails details() const;
  // The programs' options that point them at this devnet, pinned the same way.
  QStringList commandLine() const;

  // devnet.fund: a block paying `coins` whole coins to `address`; the funding transaction's id.
  std::string fund(const std::string& address, int coins) const;
  // devnet.mine: `blocks` new blocks.
  void mine(int blocks = 1) const;

 private:
  DevnetOptions options_;
  std::optional<TempDir> ownFolder_;
  std::filesystem::path folder_;
  QProcess process_;
  qint64 pid_ = 0;
  quint16 port_ = 0;
  QString fingerprint_;
  QString certificateFile_;
};

}  // namespace pellar::test
