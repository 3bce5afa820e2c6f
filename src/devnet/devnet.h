#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include <QObject>
#include <QTimer>

#include "devnet/certificate.h"
#include "devnet/chain.h"
#include "devnet/electrum_server.h"
#include "devnet/options.h"
#include "devnet/rpc.h"

namespace pellar::devnet {

inline constexpr const char* kServerName = "pellar-devnet 0.1.0";
inline constexpr const char* kProtocolVersion = "1.4";

// The running devnet: the chain, its state file, the block timer and the Electrum server
// with the control methods. Everything runs on the thread's event loop.
class Devnet : public QObject {
  Q_OBJECT

 public:
  // Progress lines go to `log` (nothing when empty).
  explicit Devnet(Options options, std::function<void(const std::string&)> log = {},
                  QObject* parent = nullptr);
  ~Devnet() override;

  // Loads or makes the certificate, loads the state file, makes the --fund block on a new
  // chain and starts listening. Throws pellar::Error, leaving every file as it was.
  void start();
  // Stops listening and the block timer; the state file is already up to date.
  void stop();

  quint16 port() const;
  const TlsIdentity& identity() const { return identity_; }
  const Chain& chain() const { return chain_; }
  const RpcDispatcher& dispatcher() const { return dispatcher_; }

  // The machine-readable ready line (a JSON object).
  std::string readyLine() const;

 signals:
  void blockMade(int height);

 private:
  void addMethods();
  std::string broadcast(const std::string& rawHex);
  const Block& mine(const std::vector<Chain::Payment>& payments = {});
  void changed();
  void loadState();
  void saveState();
  // The faucet's payment to a script hash queried for the first time, when it knows the script.
  void maybeFaucet(const std::string& scriptHash);
  void say(const std::string& line) const;

  Options options_;
  std::function<void(const std::string&)> log_;
  TlsIdentity identity_;
  Chain chain_;
  RpcDispatcher dispatcher_;
  std::unique_ptr<ElectrumServer> server_;
  QTimer blockTimer_;
  std::set<std::string> faucetPaid_;
};

}  // namespace pellar::devnet
