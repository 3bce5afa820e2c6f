/*
 * Checks the verbose JSON of transactions, down to the order of its keys. Each test mines or
 * accepts transactions on a fresh in-memory chain, then passes a transaction, its block or null,
 * and the current height to verboseTransaction. The payment test follows one transaction from the
 * mempool into a block, with outputs chosen to cover several script types. A last test covers the
 * conversion from units to coins.
 */
#include "devnet/verbose.h"

#include <gtest/gtest.h>

#include "core/chain/networks.h"
#include "core/chain/script.h"
#include "core/crypto/base58.h"
#include "core/crypto/hex.h"
#include "tx_factory.h"

namespace pellar::devnet {
namespace {

// One coin is a million units, hence six decimals.
constexpr int64_t kCoin = 1'000'000;

// Lists keys in the order in which the object iterates, so comparing with a Keys value checks
// order as well as names.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

using Keys = std::vector<std::string>;

class VerboseTest : public ::testing::Test {
 protected:
  Chain chain_;
  const test::Key alice_ = test::makeKey("alice");
  const test::Key bob_ = test::makeKey("bob");
};

TEST_F(VerboseTest, CoinbaseOfAFunding) {
  const Block& block = chain_.mine(1800000000, {Chain::Payment{alice_.script, 50 * kCoin}});
  // The funding payment is an output of the block's first transaction, so no separate transaction
  // has to be looked up.
  const Transaction& cb = block.transactions.front();
  const Json v = verboseTransaction(cb, &block, chain_.height());
  EXPECT_EQ(keysOf(v), (Keys{"txid", "hash", "version", "size", "vsize", "locktime", "time", "vin",
                             "vout", "hex", "blockhash", "confirmations", "blocktime"}));
  EXPECT_EQ(v["txid"], cb.getId());
  // "hash" repeats the txid; no second identifier is expected.
  EXPECT_EQ(v["hash"], cb.getId());
  ASSERT_EQ(v["vin"].size(), 1u);
  EXPECT_EQ(keysOf(v["vin"][0]), (Keys{"coinbase", "sequence"}));
  EXPECT_EQ(v["vin"][0]["coinbase"], hex::encode(cb.inputs[0].script));
  const Json& out = v["vout"][0];
  EXPECT_TRUE(out["value"].is_number_float());
  EXPECT_EQ(out["value"].get<double>(), 50.0);
  EXPECT_NE(v.dump().find("\"value\":50.0"), std::string::npos);  // a float even when whole
  EXPECT_EQ(keysOf(out["scriptPubKey"]), (Keys{"asm", "hex", "reqSigs", "type", "addresses"}));
  EXPECT_EQ(out["scriptPubKey"]["type"], "pubkeyhash");
  EXPECT_EQ(out["scriptPubKey"]["reqSigs"], 1);
  EXPECT_EQ(out["scriptPubKey"]["addresses"], Json::array({alice_.address}));
  EXPECT_EQ(v["blockhash"], block.hashHex());
  // The block holding the transaction counts as the first confirmation, so one at the tip has 1
  // and not 0.
  EXPECT_EQ(v["confirmations"], 1);
  EXPECT_EQ(v["blocktime"], block.time);
  EXPECT_EQ(v["time"], cb.time);
}

TEST_F(VerboseTest, PaymentInTheMempoolAndOnceMined) {
  const Block& funded = chain_.mine(1800000000, {Chain::Payment{alice_.script, 50 * kCoin}});
  const test::Coin coin = test::coinOf(funded.transactions.front(), 0);
  const Bytes p2sh = hex::decode("a914" + std::string(40, 'c') + "87");
  const Bytes payload = hex::decode("4e36000308444d52");
  const Bytes nulldata = script::compile(script::Chunks{uint8_t{0x6A}, payload});
  const Bytes nonstandard = {0x51};
  // The outputs add up to 49,500,001 units of the 50,000,000 spent, which leaves 499,999 as the
  // fee. Each has its own script type or amount to check: key hash, script hash with a single
  // unit, OP_RETURN, a bare OP_1, and change.
  Transaction tx = test::draft({coin},
                               {{bob_.script, 1'500'000},
                                {p2sh, 1},
                                {nulldata, 0},
                                {nonstandard, 0},
                                {alice_.script, 48 * kCoin}},
                               1712345678);
  test::signP2pkh(tx, {coin}, test::Signer{&alice_});
  const std::string txid = chain_.accept(tx.toBuffer());
  const auto located = chain_.find(txid);
  ASSERT_TRUE(located);
  // Found without a block means it is still in the mempool.
  ASSERT_EQ(located->block, nullptr);

  // With no block, the three keys blockhash, confirmations and blocktime must be absent, not null.
  const Json v = verboseTransaction(*located->transaction, nullptr, chain_.height());
  EXPECT_EQ(keysOf(v), (Keys{"txid", "hash", "version", "size", "vsize", "locktime", "time", "vin",
                             "vout", "hex"}));
  EXPECT_EQ(v["time"], 1712345678);  // the transaction's own time, unconfirmed too
  EXPECT_EQ(v["hex"], tx.toHex());
  EXPECT_EQ(v["size"], tx.toBuffer().size());
  EXPECT_EQ(v["vsize"], v["size"]);
  EXPECT_EQ(v["locktime"], 0);
  EXPECT_EQ(v["version"], 1);

  const Json& in = v["vin"][0];
  EXPECT_EQ(keysOf(in), (Keys{"txid", "vout", "scriptSig", "sequence"}));
  EXPECT_EQ(in["txid"], coin.txid);
  EXPECT_EQ(in["vout"], 0);
  EXPECT_EQ(in["sequence"], 4294967295u);
  const Bytes& sigPush = tx.inputs[0].script;
  // The first script byte is the length of the signature push, counting the hash type. For a
  // length of 71 this takes 70 bytes from offset 1, which is the DER part alone; the type shows up
  // as "[ALL]" instead.
  const std::string der = hex::encode(ByteView(sigPush).subspan(1, sigPush[0] - 1));
  EXPECT_EQ(in["scriptSig"]["asm"], der + "[ALL] " + hex::encode(alice_.publicKey));
  EXPECT_EQ(in["scriptSig"]["hex"], hex::encode(sigPush));

  const Json& vout = v["vout"];
  ASSERT_EQ(vout.size(), 5u);
  for (size_t n = 0; n < vout.size(); ++n) {
    EXPECT_EQ(vout[n]["n"], n);
    // Zero amounts must be floats too, so that a reader sees one number type in this field.
    EXPECT_TRUE(vout[n]["value"].is_number_float()) << n;
  }
  EXPECT_EQ(vout[0]["value"].get<double>(), 1.5);
  // A single unit must survive the conversion and not be rounded to zero.
  EXPECT_EQ(vout[1]["value"].get<double>(), 0.000001);
  EXPECT_EQ(vout[1]["scriptPubKey"]["type"], "scripthash");
  // A script hash address is the network's version byte followed by the 20-byte hash, in Base58
  // with a checksum.
  Bytes p2shPayload{networks::pellar().scriptHash};
  const Bytes h = hex::decode(std::string(40, 'c'));
  p2shPayload.insert(p2shPayload.end(), h.begin(), h.end());
  EXPECT_EQ(vout[1]["scriptPubKey"]["addresses"], Json::array({base58check::encode(p2shPayload)}));
  // Without an address to name, both reqSigs and addresses are left out rather than given as empty
  // values.
  EXPECT_EQ(keysOf(vout[2]["scriptPubKey"]), (Keys{"asm", "hex", "type"}));
  EXPECT_EQ(vout[2]["scriptPubKey"]["type"], "nulldata");
  EXPECT_EQ(vout[2]["scriptPubKey"]["asm"], "OP_RETURN 4e36000308444d52");
  EXPECT_EQ(vout[2]["value"].get<double>(), 0.0);
  EXPECT_EQ(keysOf(vout[3]["scriptPubKey"]), (Keys{"asm", "hex", "type"}));
  EXPECT_EQ(vout[3]["scriptPubKey"]["type"], "nonstandard");
  // 0x51 is OP_1, which the assembly text shows as a plain number.
  EXPECT_EQ(vout[3]["scriptPubKey"]["asm"], "1");

  // The first block takes the transaction from the mempool and the second is built on top, giving
  // two confirmations. The funding block is blocks()[0], so the payment sits in blocks()[1].
  chain_.mine(1800000100);
  chain_.mine(1800000200);
  // Looked up again, since the earlier result described the unconfirmed state.
  const auto mined = chain_.find(txid);
  ASSERT_NE(mined->block, nullptr);
  const Json m = verboseTransaction(*mined->transaction, mined->block, chain_.height());
  EXPECT_EQ(m["confirmations"], 2);
  EXPECT_EQ(m["blockhash"], chain_.blocks()[1].hashHex());
  EXPECT_EQ(m["blocktime"], chain_.blocks()[1].time);
  // Confirmation must not replace the transaction's own time with the block's.
  EXPECT_EQ(m["time"], 1712345678);
}

TEST(CoinValues, UnitsToCoins) {
  const std::pair<int64_t, double> cases[] = {
      {0, 0.0},       {1, 0.000001},         {10'000, 0.01},
      {300'000, 0.3}, {1'004'999, 1.004999}, {2'100'000'000'000'000, 2'100'000'000.0}};
  // EXPECT_EQ allows no tolerance on doubles, so the conversion must yield exactly the double that
  // the decimal literal stands for. The largest amount, 2.1e15 units, is below 2^53 and thus still
  // exact as a double.
  for (const auto& [units, coins] : cases) EXPECT_EQ(coinsOf(units), coins) << units;
}

}  // namespace
}  // namespace pellar::devnet
