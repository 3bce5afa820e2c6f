#pragma once

// The ISO payments in the history of wallet addresses, decoded and cached.
//
// Box "isoData" keeps every payment found, under its transaction id, written once and never
// changed. Box "mapData" keeps, under "lastCachedHeight", the highest block height among each
// address's cached payments: a later fetch reads the history again only from that block on.

#include <cstdint>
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

// The cached payments of `address` followed by those newly decoded from its history, each
// once. One history request and one batch of transactions on the open client, which the
// caller opens and closes. The new payments are stored before it returns. Throws the
// history's, the batch's or a box's error, and then stores nothing; a transaction that does
// not carry a readable payment is skipped without a word.
QCoro::Task<IsoDataList> getIsoTransaction(electrum::PellarElectrumClient& client,
                                           std::string address);

// getIsoTransaction for each address in turn over one connection to `details`, newest first
// by time; payments without a time come first (they are the newest, not yet in a block), and
// equal times keep their history order.
QCoro::Task<IsoDataList> getDataListFromAddresses(electrum::ClientDetails details,
                                                  std::vector<std::string> addresses);

// The records of "isoData" whose address is `address`, in the box's key order.
IsoDataList getAllIsoData(const std::string& address);

// The height stored for `address`, or 0 when there is none (or it is not a number).
int64_t getLastStoredHeight(const std::string& address);

// Writes the records whose txid is not yet in "isoData" and raises the heights of their
// addresses. Records already stored are left alone, heights included.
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
