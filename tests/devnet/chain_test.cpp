/*
 * Checks the devnet chain's rules by calling it directly: which transactions it accepts, the
 * reason it gives for refusing others, and the history, coins and balances it reports. A test
 * first mines a block that pays a key, then builds and signs spends of that coin and submits them
 * as raw bytes. Accepted transactions wait in the mempool until the next mine call moves them into
 * a block. Refusals are matched by a part of their message, so the wording in the chain and the
 * wording here have to change together.
 */
#include "devnet/chain.h"

#include <gtest/gtest.h>

#include "core/chain/script.h"
#include "core/crypto/hex.h"
#include "tx_factory.h"

namespace pellar::devnet {
namespace {

using test::Coin;
using test::Key;
using test::Signer;

// Amounts are integers in the smallest unit, so 20 * kCoin is 20,000,000 and a fee of 1000 is a
// thousandth of a coin.
constexpr int64_t kCoin = 1'000'000;

// GoogleTest builds a new fixture for each test, so every test starts with its own chain and
// heights can be written as fixed numbers.
class ChainTest : public ::testing::Test {
 protected:
  // Mines a whole block to create the coin, so each call raises the height by one. The payment is
  // output 0 of the block's first transaction, which is why ordinary transactions start at index 1
  // in later checks.
  Coin fund(const Key& key, int64_t value) {
    const Block& b = chain_.mine(1800000000, {Chain::Payment{key.script, value}});
    return test::coinOf(b.transactions.front(), 0);
  }
  std::string accept(const Transaction& tx) { return chain_.accept(tx.toBuffer()); }
  // The reason a transaction is refused; empty when it is accepted.
  std::string rejection(const Transaction& tx) { return rejection(tx.toBuffer()); }
  // An accepted transaction stays in the mempool, so a check for an empty reason also changes the
  // chain. Only Rejected is caught; any other exception escapes and fails the test.
  std::string rejection(const Bytes& raw) {
    try {
      chain_.accept(raw);
      return "";
    } catch (const Rejected& e) {
      return e.what();
    }
  }

  Chain chain_;
  const Key alice_ = test::makeKey("alice");
  const Key bob_ = test::makeKey("bob");
};

TEST_F(ChainTest, AcceptsAPaymentAndMinesIt) {
  const Coin coin = fund(alice_, 50 * kCoin);
  EXPECT_EQ(chain_.height(), 1);
  const Transaction tx = test::pay(alice_, {coin}, bob_.script, 20 * kCoin);
  const std::string txid = accept(tx);
  EXPECT_EQ(txid, tx.getId());
  EXPECT_FALSE(chain_.mempoolEmpty());
  const Block& block = chain_.mine(1800000100);
  EXPECT_EQ(block.height, 2);
  ASSERT_EQ(block.transactions.size(), 2u);
  EXPECT_EQ(block.transactions[1].getId(), txid);
  // blocks() starts with the block at height 1, so index 0 is the funding block and a block's
  // index is its height minus one.
  EXPECT_EQ(block.previousHash, chain_.blocks()[0].hash);
  EXPECT_TRUE(chain_.mempoolEmpty());
  EXPECT_EQ(chain_.balance(bob_.scriptHash).confirmed, 20 * kCoin);
  // Alice's change is 50,000,000 - 20,000,000 - 1000 = 29,999,000; the 1000 is the fee that pay
  // leaves when none is given.
  EXPECT_EQ(chain_.balance(alice_.scriptHash).confirmed, 30 * kCoin - 1000);
}

// The cases a wallet meets most (bad signature, high S, wrong key, double spend, missing
// input, outputs above inputs, OP_RETURN size, data drops) are checked over TLS in
// devnet_test.cpp; these are the remaining node rules.
TEST_F(ChainTest, RejectsWhatANodeRejects) {
  const Coin coin = fund(alice_, 50 * kCoin);
  const Coin other = fund(bob_, 5 * kCoin);
  const std::vector<std::pair<Bytes, int64_t>> toBob{{bob_.script, 10 * kCoin}};
  // Builds a fresh transaction for each case over the same coin. That works because a refused
  // transaction does not claim its inputs; if one case were accepted, the cases after it would
  // meet a double spend instead of their own reason.
  auto signedWith = [&](const Signer& s, std::vector<std::pair<Bytes, int64_t>> outs) {
    Transaction tx = test::draft({coin}, outs);
    test::signP2pkh(tx, {coin}, s);
    return tx.toBuffer();
  };
  Bytes trailing = signedWith(Signer{&alice_}, toBob);
  trailing.push_back(0);
  // The transaction id stays that of the real funding transaction, so the refusal has to come from
  // the output index and not from an unknown transaction.
  Coin noSuchOutput = coin;
  noSuchOutput.index = 5;
  Transaction noOutputTx = test::pay(alice_, {noSuchOutput}, bob_.script, kCoin);
  Transaction twice = test::draft({coin, coin}, toBob);
  test::signP2pkh(twice, {coin, coin}, Signer{&alice_});
  Transaction mixed = test::draft({coin, other}, toBob);
  // Input 0 is signed correctly, so the expected message names input 1 and shows that inputs after
  // the first are checked too.
  test::signP2pkh(mixed, {coin, other}, Signer{&alice_});  // bob's coin signed by alice

  struct Case {
    const char* name;
    Bytes raw;
    const char* reason;
  };
  const Case cases[] = {
      {"hash type other than ALL", signedWith(Signer{&alice_, 0x81}, toBob), "SIGHASH_ALL"},
      {"wrong key on a second input", mixed.toBuffer(), "input 1: the public key does not hash"},
      {"no such output", noOutputTx.toBuffer(), "has no output 5"},
      {"same output twice", twice.toBuffer(), "a second time"},
      {"OP_RETURN followed by an opcode",
       signedWith(Signer{&alice_}, {{hex::decode("6a0102ac"), 0}}), "data pushes only"},
      {"no outputs", signedWith(Signer{&alice_}, {}), "no outputs"},
      {"trailing bytes", trailing, "does not parse"},
      {"not a transaction", Bytes{1, 2, 3}, "does not parse"},
  };
  for (const Case& c : cases) {
    const std::string why = rejection(c.raw);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
  }
  // Nothing of the above reached the mempool; the honest payment still goes through.
  EXPECT_TRUE(chain_.mempoolEmpty());
  EXPECT_EQ(rejection(signedWith(Signer{&alice_}, {{test::opReturn(80), 0}})), "");
}

TEST_F(ChainTest, LockTimeAndUnsignedInputs) {
  const Coin coin = fund(alice_, 50 * kCoin);
  Transaction locked = test::draft({coin}, {{bob_.script, kCoin}});
  // The lock time is set before signing because the signature covers it; set afterwards, it would
  // also break the signature and the test could meet the wrong reason.
  locked.locktime = 5;
  test::signP2pkh(locked, {coin}, Signer{&alice_});
  EXPECT_NE(rejection(locked).find("lock time"), std::string::npos);
  const Transaction unsignedTx = test::draft({coin}, {{bob_.script, kCoin}});
  EXPECT_NE(rejection(unsignedTx).find("must push a signature and a public key"),
            std::string::npos);
}

TEST_F(ChainTest, DoubleSpendsInMempoolAndChain) {
  const Coin coin = fund(alice_, 50 * kCoin);
  const Transaction first = test::pay(alice_, {coin}, bob_.script, kCoin);
  const Transaction second = test::pay(alice_, {coin}, bob_.script, 2 * kCoin);
  accept(first);
  // The same conflict is reported differently depending on where the first spender is: as a double
  // spend while it waits in the mempool, and as already spent once mine has put it in a block.
  // Sending the first transaction again changes its message in the same way.
  EXPECT_NE(rejection(second).find("double spend"), std::string::npos) << rejection(second);
  EXPECT_NE(rejection(first).find("already in the mempool"), std::string::npos);
  chain_.mine(1800000100);
  EXPECT_NE(rejection(second).find("already spent in a block"), std::string::npos);
  EXPECT_NE(rejection(first).find("already in a block"), std::string::npos);
}

TEST_F(ChainTest, SpendsUnconfirmedOutputs) {
  const Coin coin = fund(alice_, 50 * kCoin);
  const Transaction a = test::pay(alice_, {coin}, bob_.script, 10 * kCoin);
  accept(a);
  const Transaction b = test::pay(bob_, {test::coinOf(a, 0)}, alice_.script, 4 * kCoin);
  accept(b);
  const Block& block = chain_.mine(1800000100);
  // The first transaction is the block's own, followed by a and then b. The parent has to come
  // before the child that spends its output.
  ASSERT_EQ(block.transactions.size(), 3u);
  EXPECT_EQ(block.transactions[1].getId(), a.getId());
  EXPECT_EQ(block.transactions[2].getId(), b.getId());
}

TEST_F(ChainTest, DataDropCommitAndReveal) {
  const Bytes p1(520, 0x41), p2(520, 0x42), p3{0x05};  // the last piece compiles to OP_5
  const std::vector<Bytes> pieces{p1, p2, p3};
  // The drop's output commits to a redeem script by hash, and that script in turn checks the
  // pieces. Spending it therefore means showing the redeem script and the pieces together with a
  // signature.
  const test::Drop drop = test::makeDrop(pieces, alice_);
  const Coin funds = fund(alice_, 50 * kCoin);
  const Transaction commit = test::pay(alice_, {funds}, drop.outputScript, 10000, 300000);
  accept(commit);
  chain_.mine(1800000100);
  const Coin dropCoin = test::coinOf(commit, 0);
  const Coin change = test::coinOf(commit, 1);

  // Spends the drop output and the commit's change together. Input 0 is signed over the redeem
  // script, input 1 over the change coin's own script and always by alice, so the signer argument
  // affects input 0 alone. The pieces are added after signing and are not covered by the
  // signature, so a wrong piece fails on its hash check. The inputs exceed the outputs by 310,000,
  // which is the fee.
  auto reveal = [&](const std::vector<Bytes>& shown, const Signer& signer) {
    Transaction tx = test::draft({dropCoin, change},
                                 {{bob_.script, kCoin},
                                  {hex::decode("6a024e36"), 0},
                                  {alice_.script, change.value + dropCoin.value - kCoin - 310000}});
    const Bytes sig0 = test::signatureFor(tx, 0, drop.redeemScript, signer);
    const Bytes sig1 = test::signatureFor(tx, 1, change.script, Signer{&alice_});
    tx.inputs[0].script = test::revealScript(sig0, shown, drop.redeemScript);
    tx.inputs[1].script = script::compile(script::Chunks{sig1, alice_.publicKey});
    return tx;
  };
  Bytes changed = p2;
  // Flips one bit, turning 0x42 into 0x62, and keeps the length at 520, so only the hash
  // comparison can notice the change.
  changed[7] ^= 0x20;
  struct Bad {
    const char* name;
    std::vector<Bytes> shown;
    Signer signer;
    const char* reason;
  };
  // For the missing piece only the input number is expected, without tying the test to the opcode
  // at which the script stops.
  const Bad bad[] = {
      {"a wrong piece", {p1, changed, p3}, Signer{&alice_}, "OP_EQUALVERIFY failed"},
      {"pieces out of order", {p2, p1, p3}, Signer{&alice_}, "OP_EQUALVERIFY failed"},
      {"a piece left out", {p1, p2}, Signer{&alice_}, "input 0:"},
      {"signed by another key", pieces, Signer{&bob_}, "the signature does not verify"},
      {"a bad signature", pieces, Signer{&alice_, 1, false, true}, "the signature does not verify"},
  };
  for (const Bad& b : bad) {
    const std::string why = rejection(reveal(b.shown, b.signer));
    EXPECT_NE(why.find(b.reason), std::string::npos) << b.name << ": " << why;
  }
  // The redeem script must be the committed one.
  Transaction other = reveal(pieces, Signer{&alice_});
  // This drop is consistent in itself: its piece, redeem script and signature belong together.
  // Only its hash differs from the one the commit paid to, so the refusal comes from that
  // comparison.
  const test::Drop otherDrop = test::makeDrop({p1}, alice_);
  other.inputs[0].script =
      test::revealScript(test::signatureFor(other, 0, otherDrop.redeemScript, Signer{&alice_}),
                         {p1}, otherDrop.redeemScript);
  EXPECT_NE(rejection(other).find("redeem script does not hash"), std::string::npos);

  // The refused attempts left both coins unspent, so the correct reveal can still use them. Its
  // acceptance shows that the cases above failed because of what each of them altered.
  EXPECT_EQ(rejection(reveal(pieces, Signer{&alice_})), "");
}

TEST_F(ChainTest, OutputsOfOpReturnAreNotSpendable) {
  const Coin coin = fund(alice_, 50 * kCoin);
  const Transaction tx =
      test::draft({coin}, {{test::opReturn(10), 0}, {alice_.script, 49 * kCoin}});
  Transaction signedTx = tx;
  test::signP2pkh(signedTx, {coin}, Signer{&alice_});
  accept(signedTx);
  // Output 0 is the OP_RETURN one and holds 0, so the spend below pays 0 with a fee of 0. With
  // alice's script put in, signing works as for a normal coin and the refusal is left to the rule
  // under test.
  Coin dead = test::coinOf(signedTx, 0);
  dead.script = alice_.script;  // sign as if it were ours
  const Transaction spend = test::pay(alice_, {dead}, bob_.script, 0, 0);
  EXPECT_NE(rejection(spend).find("OP_RETURN output and cannot be spent"), std::string::npos)
      << rejection(spend);
}

TEST_F(ChainTest, HistoryAndUnspentOrders) {
  const Coin c1 = fund(alice_, 10 * kCoin);  // block 1
  const Coin c2 = fund(alice_, 20 * kCoin);  // block 2
  // Block 3: alice pays bob from c1.
  const Transaction t1 = test::pay(alice_, {c1}, bob_.script, 3 * kCoin);
  accept(t1);
  chain_.mine(1800000200);
  // Mempool: alice pays bob from c2 (height 0), then bob spends that unconfirmed output (-1).
  const Transaction t2 = test::pay(alice_, {c2}, bob_.script, 5 * kCoin);
  accept(t2);
  const Transaction t3 = test::pay(bob_, {test::coinOf(t2, 0)}, alice_.script, 2 * kCoin);
  accept(t3);

  // Keeps only id and height, in the order returned, so the comparisons below check the sorting as
  // well as the content: blocks by height first, then the mempool.
  auto heights = [](const std::vector<HistoryEntry>& h) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& e : h) out.emplace_back(e.txid, e.height);
    return out;
  };
  using Hist = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(heights(chain_.history(alice_.scriptHash)),
            (Hist{{c1.txid, 1}, {c2.txid, 2}, {t1.getId(), 3}, {t2.getId(), 0}, {t3.getId(), -1}}));
  EXPECT_EQ(heights(chain_.history(bob_.scriptHash)),
            (Hist{{t1.getId(), 3}, {t2.getId(), 0}, {t3.getId(), -1}}));
  // A fee is expected only on mempool entries: t2 at height 0 and t3 at -1 have one, t1 at height
  // 3 has none.
  for (const HistoryEntry& e : chain_.history(bob_.scriptHash))
    EXPECT_EQ(e.fee.has_value(), e.height <= 0);
  EXPECT_EQ(chain_.history(std::string(64, '0')).size(), 0u);

  auto coins = [](const std::vector<UnspentEntry>& u) {
    std::vector<std::tuple<std::string, uint32_t, int64_t, int>> out;
    for (const auto& e : u) out.emplace_back(e.txid, e.index, e.value, e.height);
    return out;
  };
  using Utxo = std::vector<std::tuple<std::string, uint32_t, int64_t, int>>;
  // alice: t1's change (block 3), then the mempool outputs t2 change and t3 payment; c2 is
  // spent in the mempool and left out.
  EXPECT_EQ(coins(chain_.unspent(alice_.scriptHash)), (Utxo{{t1.getId(), 1, 7 * kCoin - 1000, 3},
                                                            {t2.getId(), 1, 15 * kCoin - 1000, 0},
                                                            {t3.getId(), 0, 2 * kCoin, 0}}));
  // bob: t1's payment; t2's payment is spent by t3 in the mempool; t3's change.
  EXPECT_EQ(coins(chain_.unspent(bob_.scriptHash)),
            (Utxo{{t1.getId(), 0, 3 * kCoin, 3}, {t3.getId(), 1, 3 * kCoin - 1000, 0}}));

  // The confirmed part ignores the mempool, so c2 still counts: 20,000,000 + 6,999,000 =
  // 26,999,000. The unconfirmed part is the net mempool effect and can be negative: -20,000,000 +
  // 14,999,000 + 2,000,000 = -3,001,000. Their sum, 23,998,000, equals the three unspent outputs
  // listed above.
  const Balance a = chain_.balance(alice_.scriptHash);
  EXPECT_EQ(a.confirmed, 20 * kCoin + 7 * kCoin - 1000);
  EXPECT_EQ(a.unconfirmed, -20 * kCoin + (15 * kCoin - 1000) + 2 * kCoin);
  const Balance b = chain_.balance(bob_.scriptHash);
  EXPECT_EQ(b.confirmed, 3 * kCoin);
  // The 5 coins from t2 arrive and leave within the mempool and cancel out, so only t3's change of
  // 2,999,000 remains.
  EXPECT_EQ(b.unconfirmed, 5 * kCoin - 5 * kCoin + (3 * kCoin - 1000));

  // Once mined, everything is confirmed at height 4 in mempool order.
  chain_.mine(1800000300);
  EXPECT_EQ(heights(chain_.history(bob_.scriptHash)),
            (Hist{{t1.getId(), 3}, {t2.getId(), 4}, {t3.getId(), 4}}));
  EXPECT_EQ(chain_.balance(bob_.scriptHash).unconfirmed, 0);
}

TEST_F(ChainTest, BlockTimesNeverGoBack) {
  chain_.mine(1800000500);
  // The requested time is 500 seconds before the previous block's, so the block takes the previous
  // time instead; equal times are allowed.
  const Block& b = chain_.mine(1800000000);
  EXPECT_EQ(b.time, 1800000500u);
}

TEST_F(ChainTest, RestoredBlocksAreCheckedAgain) {
  const Coin coin = fund(alice_, 50 * kCoin);
  const Transaction tx = test::pay(alice_, {coin}, bob_.script, kCoin);
  accept(tx);
  const Block& mined = chain_.mine(1800000100);

  Chain copy;
  // Replays each block from its time and raw transactions, including the block's own first one.
  // Equal hashes and bob's single coin show that both the blocks and the coin records are rebuilt
  // from these bytes alone.
  for (const Block& b : chain_.blocks()) {
    std::vector<Bytes> raws;
    for (const Transaction& t : b.transactions) raws.push_back(t.toBuffer());
    copy.restoreBlock(b.time, raws);
  }
  EXPECT_EQ(copy.blocks().back().hash, mined.hash);
  EXPECT_EQ(copy.unspent(bob_.scriptHash).size(), 1u);

  // A block whose transaction spends a coin twice is refused and leaves nothing behind.
  Chain bad;
  // The funding block is restored first so that the coin exists and the next block can fail only
  // for spending it twice.
  bad.restoreBlock(chain_.blocks()[0].time, {chain_.blocks()[0].transactions[0].toBuffer()});
  const Transaction again = test::pay(alice_, {coin}, alice_.script, kCoin);
  EXPECT_THROW(bad.restoreBlock(1800000100, {chain_.blocks()[1].transactions[0].toBuffer(),
                                             tx.toBuffer(), again.toBuffer()}),
               Rejected);
  // The refused block held a valid spend before the conflicting one, so alice's coin still being
  // unspent shows that a block is applied as a whole or not at all. This also means tx alone would
  // be a valid spend in the last check, which leaves the missing coinbase as the cause.
  EXPECT_EQ(bad.height(), 1);
  EXPECT_TRUE(bad.mempoolEmpty());
  EXPECT_EQ(bad.unspent(alice_.scriptHash).size(), 1u);
  EXPECT_THROW(bad.restoreBlock(1800000100, {tx.toBuffer()}), Rejected);  // no coinbase
}

}  // namespace
}  // namespace pellar::devnet
