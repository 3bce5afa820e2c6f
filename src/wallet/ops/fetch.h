#pragma once

// The ISO payments in the history of wallet addresses, decoded and cached.
//
// Box "isoData" keeps every payment found in an address's history, once for each address:
// under its transaction id, or, when another address's record holds that key, under the id,
// "/" and the address. A payment cached before its block is read again once it has one.
// Box "mapData" keeps, under "lastCachedHeight", the highest block height among each
// address's cached payments: a later fetch reads the history again only from that block on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/common/bytes.h"
#include "wallet/electrum/client_details.h"
#include "wallet/electrum/electrum_client.h"
#include "wallet/electrum/models.h"
#include "wallet/records/records.h"

namespace pellar::ops {

using IsoDataList = std::vector<std::shared_ptr<records::IsoDataRecord>>;

// The key of the heights map in "mapData".
inline constexpr const char* kLastCachedHeightKey = "lastCachedHeight";

// Transactions asked for in one batch: a batch's answer stays small whatever the history.
inline constexpr size_t kFetchBatchSize = 100;
// Batches asked for and not yet answered while others are decoded and stored: the memory a
// fetch holds in answers is at most (kFetchBatchesAhead + 2) batches.
inline constexpr size_t kFetchBatchesAhead = 4;
// The last batches of a fetch are smaller, down to this size: what is left to decode and
// store once the last answer is in is small.
inline constexpr size_t kFetchSmallestBatch = 10;

// The size of the batch that starts at `from` of the `total` transactions a fetch reads:
// kFetchBatchSize, and within the last kFetchBatchSize half of what is left, down to
// kFetchSmallestBatch.
size_t fetchBatchSize(size_t from, size_t total);

// How far a fetch has come: `done` of the `total` transactions it reads (0 of n first).
using FetchProgress = std::function<void(size_t done, size_t total)>;
// The same over several addresses: the address being read (from 0) among `addresses`.
struct FetchProgressStep {
  size_t address = 0;
  size_t addresses = 0;
  size_t done = 0;
  size_t total = 0;
};
using FetchListProgress = std::function<void(const FetchProgressStep&)>;

// The cached payments of `address` followed by those newly decoded from its history, each
// once. On the open client, which the caller opens and closes: the history, the tip, and the
// transactions not yet cached for the address in batches of kFetchBatchSize, up to
// kFetchBatchesAhead of them asked for ahead, each batch decoded on a worker thread and its
// payments stored as it is read (made durable at once, and the heights raised once, when the
// fetch ends or stops), so that a fetch that stops is resumed where it stopped.
// Throws the history's, a batch's or a box's error (what earlier batches stored stays). A
// transaction that carries no readable payment is skipped without a word; one the server
// answers oddly (an id that is not its own or not the hash of its bytes, no time that can be,
// an error, a malformed object) is skipped with a console line, and a height above the
// server's tip or unlike the history's is not believed: the payment counts as unconfirmed.
QCoro::Task<IsoDataList> getIsoTransaction(electrum::PellarElectrumClient& client,
                                           std::string address, FetchProgress progress = {});

// What getIsoTransactionIfChanged found.
struct CachedPayments {
  // The address's payments as getIsoTransaction gives them; none when nothing was read from
  // the chain and the address's cache is still at the version the caller knew.
  std::optional<IsoDataList> payments;
  // Of the address's cache afterwards (see store::Box::version): equal versions, equal lists.
  uint64_t version = 0;
  // Transactions were read from the chain: the list then holds the newly read payments after
  // the cached ones rather than in the box's key order.
  bool fetched = false;
};

// getIsoTransaction for a caller that keeps what it made of the list of cache version
// `known`: when no transaction is read and the cache is still at that version, the payments
// are not read back from the box.
QCoro::Task<CachedPayments> getIsoTransactionIfChanged(electrum::PellarElectrumClient& client,
                                                       std::string address, uint64_t known);

// getIsoTransaction for each address in turn over one connection to `details`, newest first
// by time; payments without a time come first (they are the newest, not yet in a block), and
// equal times keep their history order.
QCoro::Task<IsoDataList> getDataListFromAddresses(electrum::ClientDetails details,
                                                  std::vector<std::string> addresses,
                                                  FetchListProgress progress = {});

// The records of "isoData" whose address is `address`, in the box's key order.
IsoDataList getAllIsoData(const std::string& address);

// The height stored for `address`, or 0 when there is none (or it is not a number).
int64_t getLastStoredHeight(const std::string& address);

// Writes the records that their address does not hold yet in "isoData" and raises the
// heights of their addresses. Records already stored are left alone, heights included.
void storeListIsoData(const IsoDataList& records);

// The payload a transaction carries: the data of its first output whose assembly text shows
// OP_RETURN, when that data starts with the ISO marker; for a data-drop reveal (the marker
// alone) the pieces revealed by input 0. None when the transaction carries no payload.
std::optional<Bytes> isoPayloadOf(const electrum::Tx& tx);

// The pieces that a data-drop unlocking script reveals (signature, pieces, redeem script),
// joined: read from the script bytes, where a piece of one byte from 1 to 16 (or 0x81) is
// written as a single opcode. None when the script does not decompile or holds an opcode
// among the pieces.
std::optional<Bytes> revealPayload(ByteView unlockingScript);

}  // namespace pellar::ops
