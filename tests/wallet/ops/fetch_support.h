#pragma once

// Test and benchmark helpers for the fetch: the pellar-devnet launcher (support/devnet.h),
// accounts with fixed keys, and ISO payments built with the chain primitives and broadcast to
// the devnet (an OP_RETURN payment, or a data-drop commitment followed by its reveal).

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QProcess>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "core/chain/ecpair.h"
#include "core/common/bytes.h"
#include "core/iso/payload.h"
#include "support/devnet.h"
#include "support/run_task.h"
#include "wallet/electrum/client_details.h"
#include "wallet/electrum/electrum_client.h"

namespace pellar::test {

// Runs a coroutine on the event loop until it ends and rethrows its error.
template <typename T>
T run(QCoro::Task<T> task) {
  return runTask(std::move(task));
}

// Lets the event loop run until `done` holds or the time is up; whether it holds.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000);

// A key pair made from a seed text, with its P2PKH address.
struct Account {
  static Account fromSeed(const std::string& seed);
  ECPair key;
  std::string address;
};

// A payload of exactly `length` bytes (at least 20) for `receiver`: a USER (8) or BANK (9)
// payment with a remittance text filling it up and the settlement amount `amount` as its last
// record, so that the payload's last byte is the amount's last byte.
iso::DataMain payloadOfLength(size_t length, int pacsType, const std::string& receiver,
                              uint64_t amount = 25);

// Payments from one account, built and signed here and broadcast to the devnet.
class Payer {
 public:
  static constexpr int64_t kFee = 300'000;
  static constexpr int64_t kDropValue = 10'000;

  Payer(electrum::PellarElectrumClient& client, Account account)
      : client_(client), account_(std::move(account)) {}
  const Account& account() const { return account_; }

  // One transaction: `units` to `to`, change back, the payload in an OP_RETURN output.
  QCoro::Task<std::string> sendInOpReturn(std::string to, int64_t units, Bytes payload);
  // A commitment to the payload's pieces (520 bytes each), a block, then the reveal paying
  // `units` to `to` with the marker in its OP_RETURN output. The reveal's id.
  QCoro::Task<std::string> sendByDataDrop(std::string to, int64_t units, Bytes payload);
  // The payload's way as the wallet chooses it: OP_RETURN below 80 bytes, else a data drop.
  QCoro::Task<std::string> send(std::string to, int64_t units, Bytes payload);

  // Splits the account's coins into `count` outputs of `value` to itself, and mines them.
  // Returns the outpoints (txid, index).
  QCoro::Task<std::vector<std::pair<std::string, uint32_t>>> split(int count, int64_t value);
  // The transaction of an OP_RETURN payment spending one given output of `value`, whose
  // value beyond `units` is the fee. Raw hex.
  std::string paymentFrom(const std::pair<std::string, uint32_t>& coin, const std::string& to,
                          int64_t units, const Bytes& payload) const;
  // A data-drop send in two transactions made from given outputs, for many sends at once: the
  // commitment to the payload's pieces spends `coin` (worth kFee + kDropValue), the reveal
  // spends the commitment's drop output and `coin2` (worth units + kFee). Raw hex each.
  std::string commitmentFrom(const std::pair<std::string, uint32_t>& coin,
                             const Bytes& payload) const;
  std::string revealFrom(const std::string& commitment,
                         const std::pair<std::string, uint32_t>& coin2, const std::string& to,
                         int64_t units, const Bytes& payload) const;

 private:
  // Outputs of the account covering `need`, largest first; their total.
  QCoro::Task<std::pair<std::vector<std::pair<std::string, uint32_t>>, int64_t>> select(
      int64_t need);

  electrum::PellarElectrumClient& client_;
  Account account_;
};

// Mines `blocks` blocks on the devnet; the new tip's height.
QCoro::Task<int64_t> mine(electrum::PellarElectrumClient& client, int blocks = 1);

// The Electrum script hash of an address.
std::string scriptHashOf(const std::string& address);

// Silences the chain primitives' diagnostic lines while it lives.
class QuietChain {
 public:
  QuietChain();
  ~QuietChain();
};

}  // namespace pellar::test
