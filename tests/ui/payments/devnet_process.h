#pragma once

// A pellar-devnet for one test: its own certificate folder and state file in a temporary
// folder, an ephemeral port on 127.0.0.1, a block one second after a transaction arrives, and
// an end by itself after five minutes (or when the object goes).

#include <string>

#include <QProcess>
#include <QStringList>

#include "support/test_data.h"
#include "wallet/electrum/client_details.h"

namespace pellar::test {

class PaymentsDevnet {
 public:
  PaymentsDevnet();
  ~PaymentsDevnet();
  PaymentsDevnet(const PaymentsDevnet&) = delete;
  PaymentsDevnet& operator=(const PaymentsDevnet&) = delete;

  quint16 port() const { return port_; }
  electrum::ClientDetails details() const;
  // The programs' options that point them at this devnet.
  QStringList commandLine() const;

  // Mines a block paying `coins` to `address`; the funding transaction's id.
  std::string fund(const std::string& address, int coins);
  // Mines `blocks` blocks.
  void mine(int blocks = 1);

 private:
  TempDir folder_;
  QProcess process_;
  quint16 port_ = 0;
  QString fingerprint_;
};

}  // namespace pellar::test
