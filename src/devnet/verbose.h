#pragma once

#include "core/chain/transaction.h"
#include "devnet/chain.h"
#include "devnet/rpc.h"

namespace pellar::devnet {

// Value in whole coins (1,000,000 units each) as a floating-point number.
double coinsOf(int64_t units);

// A transaction as "blockchain.transaction.get" shows it with verbose set, in the shape the
// chain's reference node gives: txid, hash, version, size, vsize, locktime, time, vin, vout,
// hex, and for a mined transaction blockhash, confirmations and blocktime.
Json verboseTransaction(const Transaction& tx, const Block* block, int tipHeight);

}  // namespace pellar::devnet
