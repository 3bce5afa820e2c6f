#pragma once

// What the end-to-end run asks of its chain (a pellar-devnet started by support/devnet.h):
// the wallet's options for it, funds, balances, heights and transactions.

#include <cstdint>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

#include "support/devnet.h"
#include "support/run_task.h"
#include "wallet/electrum/client_details.h"
#include "wallet/electrum/models.h"

namespace pellar::e2e {

// The wallet's command-line options for `devnet`, its certificate pinned by the PEM file a
// user would point the wallet at.
QStringList walletOptions(const test::DevnetProcess& devnet);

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
