#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/chain/transaction.h"
#include "core/common/bytes.h"

// Signed transactions for the devnet's tests, made with the chain primitives directly.
namespace pellar::devnet::test {

struct Key {
  Bytes privateKey;
  Bytes publicKey;  // compressed
  Bytes script;     // the P2PKH output script of the key
  std::string address;
  std::string scriptHash;  // Electrum form
};

// A fixed key per seed.
Key makeKey(const std::string& seed);

// An output to spend: where it is and what locks it.
struct Coin {
  std::string txid;
  uint32_t index = 0;
  int64_t value = 0;
  Bytes script;
};

// How one input is signed.
struct Signer {
  const Key* key = nullptr;
  uint8_t hashType = 1;
  bool highS = false;
  bool wrongHash = false;  // sign another message than the signature hash
};

// Signature in script form (DER + hash type) for input `index`, committing to `scriptCode`.
Bytes signatureFor(const Transaction& tx, size_t index, ByteView scriptCode, const Signer& signer);

// Unsigned transaction with fixed time spending `coins` into `outputs`.
Transaction draft(const std::vector<Coin>& coins,
                  const std::vector<std::pair<Bytes, int64_t>>& outputs,
                  uint32_t time = 1700000000);

// Signs every input as a P2PKH spend by the key that locks it (or by `signer` when given).
void signP2pkh(Transaction& tx, const std::vector<Coin>& coins, const Signer& signer);

// A payment from `from` (spending `coins`) of `value` to `to`, change back to `from`.
Transaction pay(const Key& from, const std::vector<Coin>& coins, const Bytes& to, int64_t value,
                int64_t fee = 1000);

// The coin at output `index` of a transaction.
Coin coinOf(const Transaction& tx, uint32_t index);

// OP_RETURN pushing `size` bytes.
Bytes opReturn(size_t size);

// A data drop for `pieces` locked to `key`: the commitment's output script and the redeem
// script (digests of the pieces in reverse order).
struct Drop {
  Bytes outputScript;
  Bytes redeemScript;
};
Drop makeDrop(const std::vector<Bytes>& pieces, const Key& key);

// The input script of a reveal: signature, the pieces in order, the redeem script.
Bytes revealScript(const Bytes& signature, const std::vector<Bytes>& pieces, const Bytes& redeem);

}  // namespace pellar::devnet::test
