#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/chain/transaction.h"
#include "core/common/bytes.h"

namespace pellar::devnet {

// A transaction the chain refuses, with the reason in words.
class Rejected : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The Electrum script hash of an output script: SHA-256, byte-reversed, lower-case hex.
std::string scriptHashOf(ByteView outputScript);

// Largest serialised transaction accepted, in bytes.
inline constexpr size_t kMaxTransactionSize = 100'000;

struct Block {
  int height = 0;
  uint32_t time = 0;
  Bytes previousHash;  // internal byte order; zeros for the first block
  Bytes merkleRoot;
  Bytes hash;                             // hash256 of the 80-byte header, internal byte order
  std::vector<Transaction> transactions;  // the coinbase first

  // Display form of the hash (byte-reversed hex).
  std::string hashHex() const;
};

// The 80-byte header whose hash256 is the block's hash.
Bytes blockHeader(const Block& block);

struct Balance {
  int64_t confirmed = 0;
  int64_t unconfirmed = 0;  // what the mempool adds or takes away
};

struct HistoryEntry {
  std::string txid;
  int height = 0;  // block height; 0 in the mempool, -1 there when spending unconfirmed outputs
  std::optional<int64_t> fee;  // mempool entries only
};

struct UnspentEntry {
  std::string txid;
  uint32_t index = 0;
  int64_t value = 0;
  int height = 0;  // 0 in the mempool
};

// Where a known transaction is.
struct Located {
  const Transaction* transaction = nullptr;
  const Block* block = nullptr;  // none while in the mempool
};

// An in-memory chain: blocks from height 1, the unspent outputs, and a mempool of accepted
// transactions waiting for the next block. Every transaction is checked as a node checks
// a relayed one before it enters the mempool.
class Chain {
 public:
  Chain() = default;
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  int height() const { return static_cast<int>(blocks_.size()); }
  const std::vector<Block>& blocks() const { return blocks_; }
  // Mempool transactions in the order they were accepted.
  std::vector<const Transaction*> mempool() const;
  bool mempoolEmpty() const { return mempoolOrder_.empty(); }

  // Checks and adds a transaction to the mempool; returns its id. Throws Rejected.
  std::string accept(ByteView raw);

  // A payment the coinbase of a new block makes.
  struct Payment {
    Bytes script;
    int64_t value = 0;
  };
  // Makes a block at `time` (moved up to the previous block's time if earlier) holding a
  // coinbase that makes `payments` and every mempool transaction. Returns the new block.
  const Block& mine(uint32_t time, const std::vector<Payment>& payments = {});

  // Adds a block that was made before (from a state file): its coinbase and transactions
  // are checked again. Throws Rejected, leaving the chain as it was, when they do not fit.
  void restoreBlock(uint32_t time, const std::vector<Bytes>& rawTransactions);

  Balance balance(const std::string& scriptHash) const;
  std::vector<HistoryEntry> history(const std::string& scriptHash) const;
  std::vector<UnspentEntry> unspent(const std::string& scriptHash) const;
  std::optional<Located> find(const std::string& txid) const;

  // Output scripts seen in any transaction, by script hash.
  std::optional<Bytes> scriptOf(const std::string& scriptHash) const;

 private:
  struct OutPoint {
    std::string txid;
    uint32_t index = 0;
    auto operator<=>(const OutPoint&) const = default;
  };
  struct Coin {
    Bytes script;
    int64_t value = 0;
    int height = 0;                      // 0 while its transaction is in the mempool
    std::optional<std::string> spentBy;  // a mempool transaction
  };
  struct MempoolEntry {
    Transaction transaction;
    std::vector<Coin> spent;  // the coins its inputs take, in input order
    int64_t fee = 0;
    bool spendsUnconfirmed = false;
  };
  struct Position {
    int height = 0;  // 0 in the mempool
    size_t index = 0;
  };

  // Checks a transaction against the chain and the mempool; returns the coins it spends
  // and its fee. Throws Rejected.
  std::pair<std::vector<Coin>, int64_t> check(const Transaction& tx, ByteView raw) const;
  void checkInputScript(const Transaction& tx, size_t input, const Coin& coin) const;
  void addOutputs(const Transaction& tx, int height);
  void connect(Block block);
  Transaction makeCoinbase(int height, uint32_t time, const std::vector<Payment>& payments) const;

  std::vector<Block> blocks_;
  std::map<OutPoint, Coin> coins_;
  std::map<std::string, MempoolEntry> mempoolEntries_;
  std::vector<std::string> mempoolOrder_;
  std::map<std::string, Position> confirmed_;                // txid -> block position
  std::map<std::string, std::vector<std::string>> history_;  // script hash -> confirmed txids
  std::map<std::string, Bytes> scripts_;                     // script hash -> script
};

}  // namespace pellar::devnet
