/*
 * Keeps a small chain in memory: blocks, a mempool, and the coins that can be spent. Raw
 * transactions enter through accept(), which changes nothing until check() has passed; mine()
 * gathers a coinbase and the whole mempool into a block, and connect() applies that block.
 * restoreBlock() replays saved blocks through the same checks. A coin at height 0 was made in the
 * mempool, and spentBy names the mempool transaction that claims a coin; the coin itself stays
 * until connect() confirms the spend. Queries join the per-script history of the blocks with a
 * scan of the mempool.
 */
#include "devnet/chain.h"

#include <algorithm>
#include <utility>

#include "core/chain/check_types.h"
#include "core/chain/networks.h"
#include "core/chain/script.h"
#include "core/common/error.h"
#include "core/crypto/ecurve.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "devnet/interpreter.h"
#include "devnet/output_scripts.h"
#include "devnet/script_ops.h"

namespace pellar::devnet {

namespace {

// Together with an all-zero hash this index marks a coinbase input; check() refuses that pair in
// any submitted transaction.
constexpr uint32_t kNullIndex = 0xFFFFFFFF;
constexpr uint32_t kBlockVersion = 1;
constexpr uint32_t kBlockBits = 0x207FFFFF;  // nobody competes for these blocks

// Hashes are held in raw byte order but written as text in reverse: bytes 01 02 03 give "030201".
// Txids, block hashes and script hashes used as lookup keys all take this form.
std::string reversedHex(ByteView bytes) {
  Bytes reversed(bytes.rbegin(), bytes.rend());
  return hex::encode(reversed);
}

void putU32(Bytes& out, uint32_t v) {
  // Lowest byte first: 0x207FFFFF is written as FF FF 7F 20.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Hashes neighbours pairwise, level by level, until one hash remains. A lone coinbase's hash is
// itself the root. The list must not be empty, which holds because blocks are built with a
// coinbase first.
Bytes merkleRoot(const std::vector<Transaction>& txs) {
  std::vector<Bytes> level;
  for (const Transaction& tx : txs) level.push_back(tx.getHash());
  while (level.size() > 1) {
    // An odd level pairs its last hash with itself: three hashes a, b, c become (a,b) and (c,c),
    // then one root.
    if (level.size() % 2) level.push_back(level.back());
    std::vector<Bytes> next;
    for (size_t i = 0; i < level.size(); i += 2)
      next.push_back(crypto::hash256(concat({level[i], level[i + 1]})));
    level = std::move(next);
  }
  return level.front();
}

}  // namespace

// With 32-byte hashes this is 80 bytes: version, previous hash, merkle root, time, bits and a
// nonce of 0. The block's hash is taken over it, so previousHash, merkleRoot and time must be set
// first.
Bytes blockHeader(const Block& b) {
  Bytes header;
  putU32(header, kBlockVersion);
  header.insert(header.end(), b.previousHash.begin(), b.previousHash.end());
  header.insert(header.end(), b.merkleRoot.begin(), b.merkleRoot.end());
  putU32(header, b.time);
  putU32(header, kBlockBits);
  putU32(header, 0);
  return header;
}

namespace {

Bytes blockHash(const Block& b) {
  return crypto::hash256(blockHeader(b));
}

// Minimal little-endian number with a sign bit, as a coinbase carries its height.
Bytes heightBytes(int height) {
  // Height 300 (0x012C) gives 2C 01. Height 128 gives 80 00: the extra zero keeps the top bit,
  // which is the sign, clear. Height 0 gives no bytes.
  Bytes out;
  for (auto v = static_cast<uint32_t>(height); v; v >>= 8) out.push_back(static_cast<uint8_t>(v));
  if (!out.empty() && (out.back() & 0x80)) out.push_back(0);
  return out;
}

bool isCoinbase(const Transaction& tx) {
  return tx.inputs.size() == 1 && tx.inputs[0].index == kNullIndex &&
         std::all_of(tx.inputs[0].hash.begin(), tx.inputs[0].hash.end(),
                     [](uint8_t b) { return b == 0; });
}

std::string txidOfInput(const Input& in) {
  return reversedHex(in.hash);
}

std::string outpointText(const std::string& txid, uint32_t index) {
  return txid + ":" + std::to_string(index);
}

// Pieces of a strict DER signature: r and s as 32 big-endian bytes.
std::pair<Bytes, Bytes> derParts(ByteView sig) {
  // The layout is 30 len 02 lenR R 02 lenS S, then the hash type. With lenR = 33, lenS sits at
  // index 38 and S starts at 39. Nothing is bounds-checked here, so the signature must have passed
  // isStrictDerWithHashType() first.
  const size_t lenR = sig[3];
  const size_t lenS = sig[5 + lenR];
  return {script::toBigEndianFromDER(sig.subspan(4, lenR)),
          script::toBigEndianFromDER(sig.subspan(6 + lenR, lenS))};
}

}  // namespace

std::string scriptHashOf(ByteView outputScript) {
  return reversedHex(crypto::sha256(outputScript));
}

std::string Block::hashHex() const {
  return reversedHex(hash);
}

std::vector<const Transaction*> Chain::mempool() const {
  // The pointers lead into the mempool's own entries, which connect() clears, so they must not be
  // kept across a new block.
  std::vector<const Transaction*> out;
  for (const std::string& txid : mempoolOrder_)
    out.push_back(&mempoolEntries_.at(txid).transaction);
  return out;
}

std::optional<Bytes> Chain::scriptOf(const std::string& scriptHash) const {
  auto it = scripts_.find(scriptHash);
  if (it == scripts_.end()) return std::nullopt;
  return it->second;
}

// Looks in the mempool before the blocks; a null block in the result means unconfirmed. The
// pointers refer to the chain's own storage and should be used before the chain changes.
std::optional<Located> Chain::find(const std::string& txid) const {
  if (auto m = mempoolEntries_.find(txid); m != mempoolEntries_.end())
    return Located{&m->second.transaction, nullptr};
  if (auto c = confirmed_.find(txid); c != confirmed_.end()) {
    // Heights start at 1, so the block at height 1 is blocks_[0].
    const Block& block = blocks_[static_cast<size_t>(c->second.height - 1)];
    return Located{&block.transactions[c->second.index], &block};
  }
  return std::nullopt;
}

// ---- checks -------------------------------------------------------------------------------

void Chain::checkInputScript(const Transaction& tx, size_t input, const Coin& coin) const {
  const std::string where = "input " + std::to_string(input) + ": ";
  const Bytes& scriptSig = tx.inputs[input].script;
  // Remembers that a well-formed signature failed to verify, so that finish() can name that cause
  // instead of a plain false result.
  bool signatureFailed = false;

  // Makes the signature callback for one script. scriptCode is the script the signature must
  // cover: the output's own script for a key hash, the redeem script for a script hash.
  auto checkerFor = [&](const Bytes& scriptCode) {
    return [&, scriptCode](ByteView sig, ByteView publicKey) -> bool {
      // An empty signature is an ordinary false that the script may act on, whereas a malformed
      // one throws and ends the evaluation.
      if (sig.empty()) return false;
      if (!script_ops::isStrictDerWithHashType(sig))
        throw interpreter::ScriptError("the signature is not strict DER");
      if (sig.back() != 0x01)
        throw interpreter::ScriptError("signature hash type " + std::to_string(sig.back()) +
                                       " is not SIGHASH_ALL (1)");
      auto [r, s] = derParts(sig);
      // If (r, s) verifies, so does (r, n - s). Accepting only the lower half leaves one valid
      // form, so nobody can alter a signature, and with it the txid, by flipping s.
      if (ecurve::compare(s, ecurve::nDiv2) > 0)
        throw interpreter::ScriptError("the signature has a high S value");
      if (!ecurve::isPoint(publicKey))
        throw interpreter::ScriptError("the public key is not a valid curve point");
      bool good = false;
      // verify() is given r and s joined as 64 bytes, so parts of any other length count as a
      // failed signature.
      if (r.size() == 32 && s.size() == 32) {
        const Bytes sighash = tx.hashForSignature(input, scriptCode, 1);
        try {
          good = ecurve::verify(sighash, publicKey, concat({r, s}));
        } catch (const Error&) {
          good = false;  // r or s out of range
        }
      }
      if (!good) signatureFailed = true;
      return good;
    };
  };
  auto finish = [&](const interpreter::Stack& stack) {
    if (!stack.empty() && interpreter::isTrue(stack.back())) return;
    throw Rejected(where + (signatureFailed ? "the signature does not verify"
                                            : "the script evaluated to false"));
  };

  // Two output types can be spent: key hash and script hash. Interpreter errors are rethrown as
  // Rejected with the input's number, so callers handle one kind of refusal.
  try {
    if (auto keyHash = output_scripts::keyHashOf(coin.script)) {
      interpreter::Stack stack = interpreter::pushesOf(scriptSig);
      if (stack.size() != 2)
        throw Rejected(where + "the input script must push a signature and a public key");
      // The pushes are signature first, public key second, so stack[1] is the key.
      if (crypto::hash160(stack[1]) != *keyHash)
        throw Rejected(where + "the public key does not hash to the output's key hash");
      interpreter::run(coin.script, stack, checkerFor(coin.script));
      finish(stack);
    } else if (auto scriptHash = output_scripts::redeemHashOf(coin.script)) {
      interpreter::Stack stack = interpreter::pushesOf(scriptSig);
      if (stack.empty()) throw Rejected(where + "the input script pushes no redeem script");
      // Copied before the pop, which destroys the stack's element. What remains on the stack are
      // the redeem script's arguments.
      const Bytes redeem = stack.back();
      stack.pop_back();
      if (crypto::hash160(redeem) != *scriptHash)
        throw Rejected(where + "the redeem script does not hash to the output's script hash");
      interpreter::run(redeem, stack, checkerFor(redeem));
      finish(stack);
    } else {
      throw Rejected(where + "the output it spends has a script type this chain cannot spend");
    }
  } catch (const interpreter::ScriptError& e) {
    throw Rejected(where + e.what());
  }
}

std::pair<std::vector<Chain::Coin>, int64_t> Chain::check(const Transaction& tx,
                                                          ByteView raw) const {
  // Validates without changing the chain, from cheap structural tests to script execution. On
  // success it returns copies of the spent coins in input order and the fee; the first broken rule
  // throws Rejected.
  if (raw.size() > kMaxTransactionSize)
    throw Rejected("transaction of " + std::to_string(raw.size()) + " bytes is above the " +
                   std::to_string(kMaxTransactionSize) + "-byte limit");
  if (tx.inputs.empty()) throw Rejected("transaction has no inputs");
  if (tx.outputs.empty()) throw Rejected("transaction has no outputs");
  if (tx.locktime != 0)
    throw Rejected("lock time must be 0: signatures on this chain do not cover it");
  const std::string txid = tx.getId();
  if (mempoolEntries_.count(txid))
    throw Rejected("transaction " + txid + " is already in the mempool");
  if (confirmed_.count(txid)) throw Rejected("transaction " + txid + " is already in a block");

  int64_t outTotal = 0;
  for (size_t n = 0; n < tx.outputs.size(); ++n) {
    const Output& out = tx.outputs[n];
    const int64_t value = out.value.value_or(0);
    // Compares against the room left below the maximum instead of adding first, so outTotal cannot
    // pass satoshiMax.
    if (!check_types::isSatoshi(value) || outTotal > check_types::satoshiMax - value)
      throw Rejected("output values add up to more than the coin's supply");
    outTotal += value;
    if (output_scripts::isOpReturn(out.script)) {
      auto data = output_scripts::opReturnDataSize(out.script);
      if (!data)
        throw Rejected("output " + std::to_string(n) +
                       ": OP_RETURN must be followed by data pushes only");
      const auto limit = static_cast<size_t>(networks::pellar().opReturnLimit);
      if (*data > limit)
        throw Rejected("output " + std::to_string(n) + ": OP_RETURN carries " +
                       std::to_string(*data) + " bytes of data, more than " +
                       std::to_string(limit));
    }
  }

  std::vector<Coin> spent;
  // Catches one transaction naming the same output twice; spentBy cannot show that, as no coin is
  // marked until accept() has the result.
  std::set<OutPoint> seen;
  int64_t inTotal = 0;
  for (size_t i = 0; i < tx.inputs.size(); ++i) {
    const Input& in = tx.inputs[i];
    const OutPoint op{txidOfInput(in), in.index};
    const std::string where = "input " + std::to_string(i) + ": ";
    if (in.index == kNullIndex && Transaction::isCoinbaseHash(in.hash))
      throw Rejected(where + "only a coinbase may have a null previous output");
    if (!seen.insert(op).second)
      throw Rejected(where + "spends " + outpointText(op.txid, op.index) + " a second time");
    auto coin = coins_.find(op);
    // No coin can mean four things, told apart here for the message: unknown transaction, no such
    // output, an OP_RETURN output that never became a coin, or a coin that connect() removed when
    // its spend was confirmed.
    if (coin == coins_.end()) {
      const auto located = find(op.txid);
      if (!located)
        throw Rejected(where + "missing input: no transaction " + op.txid +
                       " in the chain or the mempool");
      if (op.index >= located->transaction->outputs.size())
        throw Rejected(where + "missing input: transaction " + op.txid + " has no output " +
                       std::to_string(op.index));
      if (output_scripts::isOpReturn(located->transaction->outputs[op.index].script))
        throw Rejected(where + "output " + outpointText(op.txid, op.index) +
                       " is an OP_RETURN output and cannot be spent");
      throw Rejected(where + "output " + outpointText(op.txid, op.index) +
                     " is already spent in a block");
    }
    // The first spender to reach the mempool keeps the coin; there is no replacement by a later
    // transaction.
    if (coin->second.spentBy)
      throw Rejected(where + "double spend: output " + outpointText(op.txid, op.index) +
                     " is already spent by mempool transaction " + *coin->second.spentBy);
    spent.push_back(coin->second);
    inTotal += coin->second.value;
  }
  if (outTotal > inTotal)
    throw Rejected("outputs (" + std::to_string(outTotal) + " units) are above the inputs (" +
                   std::to_string(inTotal) + " units)");
  // Scripts run only once every input has a coin, so spent[i] belongs to tx.inputs[i].
  for (size_t i = 0; i < tx.inputs.size(); ++i) checkInputScript(tx, i, spent[i]);
  // The fee is what the outputs leave over: inputs of 5000 and outputs of 4800 give 200. The test
  // above keeps it from being negative.
  return {std::move(spent), inTotal - outTotal};
}

// ---- changes ------------------------------------------------------------------------------

std::string Chain::accept(ByteView raw) {
  Transaction tx;
  try {
    tx = Transaction::fromBuffer(raw);
  } catch (const Error& e) {
    throw Rejected(std::string("the transaction does not parse: ") + e.what());
  }
  // Requires an exact round trip, so that the stored transaction, its txid and the size checked
  // all stand for the bytes submitted.
  if (tx.toBuffer() != Bytes(raw.begin(), raw.end()))
    throw Rejected("the transaction does not parse: its bytes do not encode back the same");
  auto [spent, fee] = check(tx, raw);

  const std::string txid = tx.getId();
  MempoolEntry entry;
  entry.fee = fee;
  // Coins are marked rather than erased, because balance() still counts them as confirmed until a
  // block takes the spend. at() cannot miss here, since check() has just found each coin.
  for (size_t i = 0; i < tx.inputs.size(); ++i) {
    Coin& coin = coins_.at(OutPoint{txidOfInput(tx.inputs[i]), tx.inputs[i].index});
    coin.spentBy = txid;
    if (coin.height == 0) entry.spendsUnconfirmed = true;
  }
  entry.spent = std::move(spent);
  // Height 0 makes the outputs spendable at once by later mempool transactions. This needs tx
  // intact, so it comes before the move below.
  addOutputs(tx, 0);
  entry.transaction = std::move(tx);
  mempoolEntries_.emplace(txid, std::move(entry));
  mempoolOrder_.push_back(txid);
  return txid;
}

// Runs twice for a mempool transaction: with height 0 on acceptance and with the block's height in
// connect(). The second run updates the same coin and leaves spentBy alone, so a claim by a later
// mempool transaction survives.
void Chain::addOutputs(const Transaction& tx, int height) {
  const std::string txid = tx.getId();
  for (size_t n = 0; n < tx.outputs.size(); ++n) {
    const Output& out = tx.outputs[n];
    if (output_scripts::isOpReturn(out.script)) continue;  // nobody can spend it
    scripts_.emplace(scriptHashOf(out.script), out.script);
    Coin& coin = coins_[OutPoint{txid, static_cast<uint32_t>(n)}];
    coin.script = out.script;
    coin.value = out.value.value_or(0);
    coin.height = height;
  }
}

Transaction Chain::makeCoinbase(int height, uint32_t time,
                                const std::vector<Payment>& payments) const {
  Transaction tx(time);
  // The height in the script gives coinbases of different blocks different txids even when time
  // and payments are equal; confirmed_ is keyed by txid and relies on that.
  script::Chunks chunks;
  chunks.emplace_back(heightBytes(height));
  const std::string tag = "pellar-devnet";
  chunks.emplace_back(Bytes(tag.begin(), tag.end()));
  tx.addInput(Bytes(32, 0), kNullIndex, kNullIndex, script::compile(chunks));
  for (const Payment& p : payments) tx.addOutput(p.script, p.value);
  // A block always has a coinbase, and a transaction always has an output.
  if (payments.empty()) tx.addOutput(Bytes{script_ops::kOpReturn}, 0);
  return tx;
}

void Chain::connect(Block block) {
  // Order matters: the hash covers the header, so the previous hash and merkle root are filled in
  // first, and the block is stored only after coins and history are updated.
  block.height = height() + 1;
  block.previousHash = blocks_.empty() ? Bytes(32, 0) : blocks_.back().hash;
  block.merkleRoot = merkleRoot(block.transactions);
  block.hash = blockHash(block);
  for (size_t index = 0; index < block.transactions.size(); ++index) {
    const Transaction& tx = block.transactions[index];
    const std::string txid = tx.getId();
    // A set, so a transaction that both spends from and pays to a script enters its history once.
    // balance() and unspent() walk that history and would count coins twice otherwise.
    std::set<std::string> touched;
    if (!isCoinbase(tx)) {
      for (const Input& in : tx.inputs) {
        // The coin is there because accept() saw it, and a parent comes before its child in the
        // block, so its outputs have already been added.
        auto coin = coins_.find(OutPoint{txidOfInput(in), in.index});
        touched.insert(scriptHashOf(coin->second.script));
        coins_.erase(coin);
      }
    }
    addOutputs(tx, block.height);
    for (const Output& out : tx.outputs) touched.insert(scriptHashOf(out.script));
    for (const std::string& sh : touched) history_[sh].push_back(txid);
    confirmed_[txid] = Position{block.height, index};
  }
  // Both callers copy the whole mempool into the block, so nothing unconfirmed is lost here.
  mempoolEntries_.clear();
  mempoolOrder_.clear();
  blocks_.push_back(std::move(block));
}

const Block& Chain::mine(uint32_t time, const std::vector<Payment>& payments) {
  Block block;
  // Block time never runs backwards: asked for 100 after a block at 120, the new block gets 120.
  block.time = blocks_.empty() ? time : std::max(time, blocks_.back().time);
  block.transactions.push_back(makeCoinbase(height() + 1, block.time, payments));
  // Acceptance order puts each parent before the transactions that spend it, as connect() needs.
  for (const std::string& txid : mempoolOrder_)
    block.transactions.push_back(mempoolEntries_.at(txid).transaction);
  connect(std::move(block));
  return blocks_.back();
}

void Chain::restoreBlock(uint32_t time, const std::vector<Bytes>& rawTransactions) {
  // Replay uses the mempool as its workspace, so it must start empty; otherwise unrelated
  // transactions would end up in the restored block.
  if (!mempoolEntries_.empty()) throw Error("blocks are restored before the mempool");
  const std::string where = "block " + std::to_string(height() + 1) + ": ";
  if (!blocks_.empty() && time < blocks_.back().time)
    throw Rejected(where + "its time is before the previous block's");
  if (rawTransactions.empty()) throw Rejected(where + "it has no coinbase");
  Transaction coinbase;
  try {
    coinbase = Transaction::fromBuffer(rawTransactions.front());
  } catch (const Error& e) {
    throw Rejected(where + "the coinbase does not parse: " + e.what());
  }
  if (!isCoinbase(coinbase) || coinbase.outputs.empty())
    throw Rejected(where + "the first transaction is not a coinbase");
  // A repeated txid would overwrite the earlier transaction's place in confirmed_.
  if (find(coinbase.getId())) throw Rejected(where + "the coinbase repeats an earlier one");

  // Since the mempool was empty at the start, each spentBy mark and each coin at height 0 comes
  // from this block's earlier transactions. Clearing them all undoes a partly replayed block.
  auto rollback = [&] {
    for (auto& [op, coin] : coins_) coin.spentBy.reset();
    std::erase_if(coins_, [](const auto& kv) { return kv.second.height == 0; });
    mempoolEntries_.clear();
    mempoolOrder_.clear();
  };
  // Starts at 1 because the coinbase, at index 0, would be refused by check().
  for (size_t i = 1; i < rawTransactions.size(); ++i) {
    try {
      accept(rawTransactions[i]);
    } catch (const Rejected& e) {
      rollback();
      throw Rejected(where + "transaction " + std::to_string(i) + ": " + e.what());
    }
  }
  Block block;
  block.time = time;
  block.transactions.push_back(std::move(coinbase));
  for (const std::string& txid : mempoolOrder_)
    block.transactions.push_back(mempoolEntries_.at(txid).transaction);
  connect(std::move(block));
}

// ---- queries ------------------------------------------------------------------------------

std::vector<HistoryEntry> Chain::history(const std::string& scriptHash) const {
  // Confirmed transactions come first, in chain order, then the mempool in order of acceptance.
  // Only the latter carry a fee.
  std::vector<HistoryEntry> out;
  if (auto it = history_.find(scriptHash); it != history_.end()) {
    for (const std::string& txid : it->second)
      out.push_back(HistoryEntry{txid, confirmed_.at(txid).height, std::nullopt});
  }
  for (const std::string& txid : mempoolOrder_) {
    const MempoolEntry& entry = mempoolEntries_.at(txid);
    // Uses the coin copies saved at acceptance, so the scripts being spent are known without
    // looking up earlier transactions.
    bool touches = std::any_of(entry.spent.begin(), entry.spent.end(),
                               [&](const Coin& c) { return scriptHashOf(c.script) == scriptHash; });
    touches = touches ||
              std::any_of(entry.transaction.outputs.begin(), entry.transaction.outputs.end(),
                          [&](const Output& o) { return scriptHashOf(o.script) == scriptHash; });
    // Height -1 tells that an input was itself unconfirmed when accepted, 0 that all inputs were
    // in blocks.
    if (touches) out.push_back(HistoryEntry{txid, entry.spendsUnconfirmed ? -1 : 0, entry.fee});
  }
  return out;
}

std::vector<UnspentEntry> Chain::unspent(const std::string& scriptHash) const {
  std::vector<UnspentEntry> out;
  // History lists transactions, not coins, so each output is looked up again: a missing coin was
  // spent in a block, and one with spentBy is claimed by the mempool. Both are left out.
  auto collect = [&](const std::string& txid, const Transaction& tx) {
    for (size_t n = 0; n < tx.outputs.size(); ++n) {
      auto coin = coins_.find(OutPoint{txid, static_cast<uint32_t>(n)});
      if (coin == coins_.end() || coin->second.spentBy) continue;
      if (scriptHashOf(coin->second.script) != scriptHash) continue;
      out.push_back(
          UnspentEntry{txid, static_cast<uint32_t>(n), coin->second.value, coin->second.height});
    }
  };
  if (auto it = history_.find(scriptHash); it != history_.end()) {
    for (const std::string& txid : it->second) collect(txid, *find(txid)->transaction);
  }
  for (const std::string& txid : mempoolOrder_) collect(txid, mempoolEntries_.at(txid).transaction);
  return out;
}

Balance Chain::balance(const std::string& scriptHash) const {
  // Confirmed counts coins made in blocks even if the mempool already spends them; unconfirmed
  // holds the net change. Spending a coin of 1000 with 690 coming back gives confirmed 1000 and
  // unconfirmed -310, together 690.
  Balance b;
  if (auto it = history_.find(scriptHash); it != history_.end()) {
    for (const std::string& txid : it->second) {
      const Transaction& tx = *find(txid)->transaction;
      for (size_t n = 0; n < tx.outputs.size(); ++n) {
        auto coin = coins_.find(OutPoint{txid, static_cast<uint32_t>(n)});
        if (coin != coins_.end() && scriptHashOf(coin->second.script) == scriptHash)
          b.confirmed += coin->second.value;
      }
    }
  }
  for (const std::string& txid : mempoolOrder_) {
    const MempoolEntry& entry = mempoolEntries_.at(txid);
    for (const Coin& c : entry.spent)
      if (scriptHashOf(c.script) == scriptHash) b.unconfirmed -= c.value;
    // OP_RETURN outputs are skipped because addOutputs() makes no coin for them, which keeps this
    // sum in step with the confirmed one after mining.
    for (const Output& o : entry.transaction.outputs)
      if (!output_scripts::isOpReturn(o.script) && scriptHashOf(o.script) == scriptHash)
        b.unconfirmed += o.value.value_or(0);
  }
  return b;
}

}  // namespace pellar::devnet
