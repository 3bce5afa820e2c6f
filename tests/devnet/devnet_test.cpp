/*
 * Starts a devnet server inside the test process and talks to it over TLS, comparing its JSON
 * answers with values worked out by hand. The fixture brings up a server before each test, and
 * startWith replaces it with another one over the same temporary directory, which is how restarts
 * are tested. Tests build and sign transactions locally, broadcast them, then read them back by
 * script hash or transaction id. With the block interval at 0, blocks come only from requests, so
 * heights can be stated exactly.
 */
#include "devnet/devnet.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/chain/script.h"
#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"
#include "tls_client.h"
#include "tx_factory.h"

namespace pellar::devnet {
namespace {

namespace fs = std::filesystem;
using test::Coin;
using test::Key;
using test::Signer;
using test::TlsClient;

// Units in one coin: amounts have six decimals, so "12.5" coins are 12,500,000 units.
constexpr int64_t kCoin = 1'000'000;

// Reads in binary mode, so a comparison with the text that was written is byte for byte.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An in-process devnet on an ephemeral port and a client pinned to its certificate.
class DevnetTest : public ::testing::Test {
 protected:
  Options options() const {
    Options o;
    // Port 0 lets the system pick a free port; startWith then asks the running server which one it
    // got.
    o.port = 0;
    o.certDir = QString::fromStdString((tmp_.path() / "certs").string());
    o.stateFile = QString::fromStdString((tmp_.path() / "state.json").string());
    // Turns the block timer off: a broadcast transaction stays in the mempool until a request
    // mines a block.
    o.blockIntervalSeconds = 0;
    return o;
  }
  // A failed connection returns from this method only. When that happens during SetUp, the test
  // body is not run.
  void startWith(Options o) {
    // The old client and server must be gone before the new server is made, because both servers
    // may use the same state file and certificate directory. Assigning the new server directly
    // would build it while the old one still lived.
    client_.reset();
    devnet_.reset();
    devnet_ = std::make_unique<Devnet>(std::move(o));
    devnet_->start();
    client_ = std::make_unique<TlsClient>();
    ASSERT_TRUE(client_->connect(devnet_->port(), devnet_->identity().certificate))
        << client_->lastError();
  }
  void SetUp() override { startWith(options()); }

  // Pays through the server, then fetches the raw transaction by the returned id and takes output
  // 0 as the spendable coin. Funding also mines a block: the first call on a fresh chain confirms
  // the coin at height 1.
  Coin fund(const Key& key, const std::string& coins) {
    const std::string txid = client_->call("devnet.fund", Json::array({key.address, coins}));
    const Transaction tx = Transaction::fromHex(
        client_->call("blockchain.transaction.get", {txid}).get<std::string>());
    return test::coinOf(tx, 0);
  }
  // Returns what the server answers, which for an accepted transaction is its id.
  std::string broadcast(const Transaction& tx) {
    return client_->call("blockchain.transaction.broadcast", {tx.toHex()});
  }

  // Declared before the server and the client, so it is destroyed after them and the server has
  // its files until it ends.
  pellar::test::TempDir tmp_;
  std::unique_ptr<Devnet> devnet_;
  std::unique_ptr<TlsClient> client_;
  const Key alice_ = test::makeKey("alice");
  const Key bob_ = test::makeKey("bob");
};

// The second parameter is one protocol version or a pair of lowest and highest. The pair 1.2 to
// 1.4.2 covers 1.4 and is accepted; a lone 1.2, or the pair 1.5 to 1.6, does not and gets error 1.
TEST_F(DevnetTest, ServerVersion) {
  EXPECT_EQ(client_->call("server.version", {"PellarElectrum/1.12", "1.4"}),
            Json::array({"pellar-devnet 0.1.0", "1.4"}));
  EXPECT_EQ(client_->call("server.version", {"x", Json::array({"1.2", "1.4.2"})})[1], "1.4");
  EXPECT_EQ(client_->call("server.version")[1], "1.4");
  EXPECT_EQ(client_->callError("server.version", {"x", "1.2"})["code"], 1);
  EXPECT_EQ(client_->callError("server.version", {"x", Json::array({"1.5", "1.6"})})["code"], 1);
}

TEST_F(DevnetTest, FundedAddressAsTheWalletSeesIt) {
  const Coin coin = fund(alice_, "12.5");
  EXPECT_EQ(coin.value, 12'500'000);
  EXPECT_EQ(client_->call("blockchain.scripthash.get_balance", {alice_.scriptHash}),
            Json::parse(R"({"confirmed":12500000,"unconfirmed":0})"));
  EXPECT_EQ(client_->call("blockchain.scripthash.get_history", {alice_.scriptHash}),
            Json::parse(R"([{"height":1,"tx_hash":")" + coin.txid + R"("}])"));
  EXPECT_EQ(client_->call("blockchain.scripthash.listunspent", {alice_.scriptHash}),
            Json::parse(R"([{"tx_hash":")" + coin.txid +
                        R"(","tx_pos":0,"height":1,"value":12500000}])"));
  const Json v = client_->call("blockchain.transaction.get", {coin.txid, true});
  // Funding creates its coins in a coinbase transaction, so there is no earlier output to look up.
  EXPECT_TRUE(v["vin"][0].contains("coinbase"));
  EXPECT_EQ(v["vout"][0]["value"].get<double>(), 12.5);
  EXPECT_EQ(v["confirmations"], 1);

  // Mempool entries: height 0, and -1 for a spend of an unconfirmed output, with their fees.
  const Transaction t1 = test::pay(alice_, {coin}, bob_.script, 5 * kCoin, 2000);
  broadcast(t1);
  // Spends the 5 coins bob has just received: 1 coin goes to alice, 3000 units are the fee, and
  // the remaining 3,997,000 units return to bob as change.
  const Transaction t2 = test::pay(bob_, {test::coinOf(t1, 0)}, alice_.script, kCoin, 3000);
  broadcast(t2);
  EXPECT_EQ(client_->call("blockchain.scripthash.get_history", {bob_.scriptHash}),
            Json::parse(R"([{"height":0,"tx_hash":")" + t1.getId() + R"(","fee":2000},)" +
                        R"({"height":-1,"tx_hash":")" + t2.getId() + R"(","fee":3000}])"));
  // The unconfirmed part is a net sum: 5,000,000 received from t1, less the same 5,000,000 spent
  // by t2, plus 3,997,000 of change.
  EXPECT_EQ(
      client_->call("blockchain.scripthash.get_balance", {bob_.scriptHash}),
      Json::parse(R"({"confirmed":0,"unconfirmed":)" + std::to_string(4 * kCoin - 3000) + "}"));
  const Json unspent = client_->call("blockchain.scripthash.listunspent", {bob_.scriptHash});
  ASSERT_EQ(unspent.size(), 1u);  // t1's payment is spent by t2
  EXPECT_EQ(unspent[0]["tx_hash"], t2.getId());
  EXPECT_EQ(unspent[0]["height"], 0);
  // In the mempool the field is left out altogether, not given as 0.
  EXPECT_FALSE(
      client_->call("blockchain.transaction.get", {t2.getId(), true}).contains("confirmations"));

  // The fund made block 1, so this one is block 2, and it confirms t1 and t2 together.
  EXPECT_EQ(client_->call("devnet.mine"), Json::array({2}));
  EXPECT_EQ(client_->call("blockchain.transaction.get", {t2.getId(), true})["confirmations"], 1);
  // Without the verbose flag the answer is the raw transaction in hex.
  EXPECT_EQ(client_->call("blockchain.transaction.get", {t2.getId()}), t2.toHex());
}

TEST_F(DevnetTest, BroadcastAcceptsAndRejectsWithReasons) {
  // Two separate coins: the large one feeds the data drop and its change, the small one is kept
  // for the double spend.
  const Coin coin = fund(alice_, "50");
  const Coin spare = fund(alice_, "1");
  const std::vector<std::pair<Bytes, int64_t>> toBob{{bob_.script, 10 * kCoin}};
  // Signs a draft whose outputs are exactly those given. No change output is added, so whatever
  // the outputs leave over is the fee, and a case can ask for more than the input holds.
  auto signedWith = [&](const Signer& s, const std::vector<std::pair<Bytes, int64_t>>& outs,
                        const Coin& c) {
    Transaction tx = test::draft({c}, outs);
    test::signP2pkh(tx, {c}, s);
    return tx;
  };
  // Keeps the value and script of a real coin and replaces only the transaction id, so the lookup
  // of the output is what fails.
  Coin missing = coin;
  missing.txid = std::string(64, 'e');

  // A data drop committed, then revealed with one piece changed.
  const std::vector<Bytes> pieces{Bytes(520, 0x31), Bytes(90, 0x32)};
  const test::Drop drop = test::makeDrop(pieces, alice_);
  // Locks 10,000 units in output 0 under the drop's script and pays a fee of 300,000. From
  // 50,000,000 units that leaves 49,690,000 as change in output 1, which most cases below try to
  // spend.
  const Transaction commit = test::pay(alice_, {coin}, drop.outputScript, 10000, 300000);
  EXPECT_EQ(broadcast(commit), commit.getId());
  // Must come before the spare coin is spent: a block mined later would confirm that payment, and
  // the double spend would no longer be against the mempool.
  client_->call("devnet.mine");
  // Spent in the mempool by an accepted payment; spending it again is a double spend.
  const Transaction spent = signedWith(Signer{&alice_}, {{alice_.script, kCoin - 1000}}, spare);
  EXPECT_EQ(broadcast(spent), spent.getId());
  // This draft pays 10 coins from a spare of 1, so its amounts do not add up either. The case
  // expects the double spend to be the reason reported.
  const Transaction doubleSpend = signedWith(Signer{&alice_}, toBob, spare);
  const Coin dropCoin = test::coinOf(commit, 0);
  const Coin change = test::coinOf(commit, 1);
  // Builds the spend of the drop output. The signature is made from the draft and the redeem
  // script, without the pieces, so a wrong piece leaves it valid and only the hash clause can
  // refuse the input. The one output is an OP_RETURN of value 0, so all 10,000 units go to the
  // fee.
  auto reveal = [&](const std::vector<Bytes>& shown) {
    Transaction tx = test::draft({dropCoin}, {{hex::decode("6a024e36"), 0}});
    tx.inputs[0].script = test::revealScript(
        test::signatureFor(tx, 0, drop.redeemScript, Signer{&alice_}), shown, drop.redeemScript);
    return tx;
  };
  Bytes wrongPiece = pieces[1];
  // Flips one bit and keeps the length, so the piece differs from the committed one in content
  // alone.
  wrongPiece[0] ^= 0x01;

  struct Case {
    const char* name;
    Transaction tx;
    const char* reason;
  };
  // All of these must be refused without marking their inputs as spent, because the accepted
  // transactions further down spend the same drop output and the same change. The amount case is
  // off by the smallest step: 49,690,001 units out of 49,690,000.
  const Case cases[] = {
      {"bad signature", signedWith(Signer{&alice_, 1, false, true}, toBob, change),
       "input 0: the signature does not verify"},
      {"high S", signedWith(Signer{&alice_, 1, true}, toBob, change), "high S"},
      {"wrong key", signedWith(Signer{&bob_}, toBob, change),
       "the public key does not hash to the output's key hash"},
      {"double spend", doubleSpend, "double spend"},
      {"missing input", test::pay(alice_, {missing}, bob_.script, kCoin), "missing input"},
      {"outputs above inputs",
       signedWith(Signer{&alice_}, {{bob_.script, change.value + 1}}, change),
       "are above the inputs"},
      {"data drop with a wrong piece", reveal({pieces[0], wrongPiece}), "OP_EQUALVERIFY failed"},
      {"OP_RETURN of 81 bytes", signedWith(Signer{&alice_}, {{test::opReturn(81), 0}}, change),
       "OP_RETURN carries 81 bytes"},
  };
  for (const Case& c : cases) {
    const Json error = client_->callError("blockchain.transaction.broadcast", {c.tx.toHex()});
    EXPECT_EQ(error["code"], 1) << c.name;
    const std::string message = error.value("message", "");
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
  }
  // Text that is not hex fails before there is a transaction to check, and still gets code 1.
  EXPECT_EQ(client_->callError("blockchain.transaction.broadcast", {"zz"})["code"], 1);

  // The honest versions go through.
  EXPECT_EQ(broadcast(reveal(pieces)), reveal(pieces).getId());
  // The limit on OP_RETURN data includes 80: this one is accepted, while 81 bytes were refused
  // above.
  const Transaction ok =
      signedWith(Signer{&alice_}, {{test::opReturn(80), 0}, {bob_.script, kCoin}}, change);
  EXPECT_EQ(broadcast(ok), ok.getId());
  const Json mempool = client_->call("blockchain.scripthash.get_history", {alice_.scriptHash});
  // The history ends with the transaction broadcast last, after the confirmed ones and the earlier
  // payment still in the mempool.
  EXPECT_EQ(mempool.back()["tx_hash"], ok.getId());
}

TEST_F(DevnetTest, BadRequests) {
  struct Case {
    const char* method;
    Json params;
    int code;
    const char* says = "";  // part of the message, where it matters
  };
  // Code 1 stands for parameters that are missing, of the wrong type or out of range. Code 2 is
  // for a well-formed id that no transaction has, such as 64 zeros, and -32601 is JSON-RPC's code
  // for an unknown method. The id ending in g has the right length but is not hex, and 1.0000001
  // coins needs a seventh decimal.
  const Case cases[] = {
      {"blockchain.scripthash.get_balance", {"abc"}, 1, "abc is not a valid script hash"},
      {"blockchain.scripthash.get_history", Json::array(), 1, "missing script hash"},
      {"blockchain.scripthash.listunspent", {12}, 1, "the script hash must be a text"},
      {"blockchain.transaction.get", {std::string(64, '0')}, 2},
      {"blockchain.transaction.get", {std::string(64, '0'), "yes"}, 1},
      {"blockchain.transaction.get",
       {std::string(63, 'a') + "g"},
       1,
       "is not a valid transaction id"},
      {"blockchain.transaction.get", Json::array(), 1, "missing transaction id"},
      {"blockchain.transaction.get", {7}, 1, "the transaction id must be a text"},
      {"blockchain.transaction.broadcast", {1}, 1},
      {"devnet.fund", {"not an address", 1}, 1},
      {"devnet.fund", {alice_.address, 0}, 1},
      {"devnet.fund", {alice_.address, "1.0000001"}, 1},
      {"devnet.mine", {0}, 1},
      {"devnet.mine", {1001}, 1},
      {"no.such.method", Json::array(), -32601},
  };
  for (const Case& c : cases) {
    const Json error = client_->callError(c.method, c.params);
    EXPECT_EQ(error["code"], c.code) << c.method << c.params.dump();
    EXPECT_NE(error.value("message", "").find(c.says), std::string::npos)
        << c.method << c.params.dump() << ": " << error.dump();
  }
  // No refused call may have mined on the way, including the fund and mine requests with bad
  // arguments.
  EXPECT_EQ(devnet_->chain().height(), 0);
}

TEST_F(DevnetTest, BatchAnswersEveryRequest) {
  const Coin a = fund(alice_, "1");
  const Coin b = fund(bob_, "2");
  Json batch = Json::array();
  const std::string ids[] = {a.txid, b.txid, std::string(64, '1')};
  for (int i = 0; i < 3; ++i)
    batch.push_back(Json{{"jsonrpc", "2.0"},
                         {"method", "blockchain.transaction.get"},
                         {"id", i + 1},
                         {"params", {ids[i], true}}});
  // The whole batch travels as one line, since the newline ends a request; the answers come back
  // as one line too.
  client_->sendRaw(QByteArray::fromStdString(batch.dump() + "\n"));
  const auto answer = client_->readLine();
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->is_array());
  ASSERT_EQ(answer->size(), 3u);
  EXPECT_EQ((*answer)[0]["id"], 1);
  EXPECT_EQ((*answer)[0]["result"]["txid"], a.txid);
  EXPECT_EQ((*answer)[1]["result"]["txid"], b.txid);
  // The unknown id gives an error in its own entry and leaves the other two answers intact.
  EXPECT_EQ((*answer)[2]["error"]["code"], 2);
}

TEST_F(DevnetTest, MineReturnsTheNewHeights) {
  // A fresh chain stands at height 0, so three blocks get heights 1 to 3. They are mined although
  // the mempool is empty.
  EXPECT_EQ(client_->call("devnet.mine", {3}), Json::array({1, 2, 3}));
  // Without a count, one block is mined.
  EXPECT_EQ(client_->call("devnet.mine", Json::array()), Json::array({4}));
  EXPECT_EQ(devnet_->chain().height(), 4);
}

TEST_F(DevnetTest, BlockTimerMinesTheMempool) {
  Options o = options();
  o.blockIntervalSeconds = 1;
  startWith(o);
  const Coin coin = fund(alice_, "3");
  const Transaction tx = test::pay(alice_, {coin}, bob_.script, kCoin);
  broadcast(tx);
  EXPECT_FALSE(
      client_->call("blockchain.transaction.get", {tx.getId(), true}).contains("blockhash"));
  // No request mines here, so an empty mempool means that the timer has put the payment in a
  // block.
  ASSERT_TRUE(test::waitUntil([&] { return devnet_->chain().mempoolEmpty(); }, 5000));
  EXPECT_EQ(client_->call("blockchain.transaction.get", {tx.getId(), true})["confirmations"], 1);
  // No transactions, no blocks.
  test::waitUntil([] { return false; }, 1500);
  // Block 1 is the fund and block 2 the timer's. The 1.5 seconds just spent are longer than the
  // one-second interval, so a tick with an empty mempool has added nothing.
  EXPECT_EQ(devnet_->chain().height(), 2);
}

TEST_F(DevnetTest, FaucetPaysAKnownScriptOnce) {
  Options o = options();
  // A balance request can now make the server pay. It is given only a script hash, which cannot be
  // turned back into a script, so the script must first have appeared in a transaction.
  o.faucetUnits = 3 * kCoin;
  startWith(o);
  // Nothing is known about a script hash nobody has paid to: there is nothing to pay to.
  EXPECT_EQ(client_->call("blockchain.scripthash.get_balance", {bob_.scriptHash})["confirmed"], 0);
  const Coin coin = fund(alice_, "5");  // alice's script is known now
  const Transaction tx = test::pay(alice_, {coin}, bob_.script, kCoin);
  broadcast(tx);
  client_->call("devnet.mine");
  const int before = devnet_->chain().height();
  // The request itself triggers the payment: bob's 1 coin and the faucet's 3 are already in this
  // answer, and the payment took one block of its own.
  EXPECT_EQ(client_->call("blockchain.scripthash.get_balance", {bob_.scriptHash})["confirmed"],
            4 * kCoin);
  EXPECT_EQ(devnet_->chain().height(), before + 1);
  // Two outputs, the payment from alice and the one from the faucet. This second question about
  // the same script hash does not pay again, so the height stays as it was.
  EXPECT_EQ(client_->call("blockchain.scripthash.listunspent", {bob_.scriptHash}).size(), 2u);
  EXPECT_EQ(devnet_->chain().height(), before + 1);
}

TEST_F(DevnetTest, StateSurvivesARestart) {
  const Coin coin = fund(alice_, "7");
  const Transaction t1 = test::pay(alice_, {coin}, bob_.script, 2 * kCoin);
  broadcast(t1);
  client_->call("devnet.mine");
  const Transaction t2 = test::pay(bob_, {test::coinOf(t1, 0)}, alice_.script, kCoin);
  broadcast(t2);  // stays in the mempool
  // Answers taken before the restart, to be compared whole afterwards. Bob's history and alice's
  // unspent outputs both depend on t2, so they can match only if the mempool is restored along
  // with the blocks.
  const Json historyBefore = client_->call("blockchain.scripthash.get_history", {bob_.scriptHash});
  const Json unspentBefore =
      client_->call("blockchain.scripthash.listunspent", {alice_.scriptHash});
  const Json verboseBefore = client_->call("blockchain.transaction.get", {t1.getId(), true});
  const QString fingerprint = devnet_->identity().fingerprint;

  startWith(options());
  // The certificate is read back from its directory and not made anew; otherwise clients pinned to
  // it could no longer connect.
  EXPECT_EQ(devnet_->identity().fingerprint, fingerprint);
  // The fund and the mined block. Restoring t2 must not confirm it.
  EXPECT_EQ(devnet_->chain().height(), 2);
  EXPECT_EQ(client_->call("blockchain.scripthash.get_history", {bob_.scriptHash}), historyBefore);
  EXPECT_EQ(client_->call("blockchain.scripthash.listunspent", {alice_.scriptHash}), unspentBefore);
  EXPECT_EQ(client_->call("blockchain.transaction.get", {t1.getId(), true}), verboseBefore);
  // The restored mempool transaction is still a spend of its output.
  const Json again =
      client_->callError("blockchain.transaction.broadcast",
                         {test::pay(bob_, {test::coinOf(t1, 0)}, bob_.script, kCoin).toHex()});
  EXPECT_NE(again.value("message", "").find("double spend"), std::string::npos);
}

TEST_F(DevnetTest, DamagedStateFileStopsTheStartAndIsKept) {
  fund(alice_, "1");
  // The server has to be gone before the file is edited, so that it cannot write its own state
  // over the damage.
  client_.reset();
  devnet_.reset();
  const fs::path state = tmp_.path() / "state.json";
  std::string text = readFile(state);
  // Change one transaction byte: the block no longer matches its recorded hash.
  const size_t at = text.find("ffffffff") + 20;
  // Either way the new character is a hex digit different from the old one, so the file still
  // parses and the comparison of hashes has to catch the change.
  text[at] = text[at] == '0' ? '1' : '0';
  // Three depths of damage: valid state with altered content, valid JSON of another format, and
  // text that is not JSON.
  const std::string cases[] = {text, "{\"format\": \"something else\"}", "not json"};
  for (const std::string& damaged : cases) {
    std::ofstream(state, std::ios::binary | std::ios::trunc) << damaged;
    Devnet devnet(options());
    EXPECT_THROW(devnet.start(), Error) << damaged.substr(0, 40);
    // A failed start must leave the file byte for byte as it was; starting a fresh chain over it
    // would lose the old one.
    EXPECT_EQ(readFile(state), damaged);
  }
}

TEST_F(DevnetTest, FundOptionOnlyOnANewChain) {
  Options o = options();
  // A state file that the server started by SetUp has not used, so this chain is new.
  o.stateFile = QString::fromStdString((tmp_.path() / "other.json").string());
  o.funds = {{alice_.address, 4 * kCoin}, {bob_.address, kCoin}};
  startWith(o);
  // Both payments share one block.
  EXPECT_EQ(devnet_->chain().height(), 1);
  EXPECT_EQ(client_->call("blockchain.scripthash.get_balance", {bob_.scriptHash})["confirmed"],
            kCoin);
  // The same options again, funds included. The state file now exists, so nothing is paid: alice
  // keeps 4 coins instead of 8.
  startWith(o);
  EXPECT_EQ(devnet_->chain().height(), 1);
  EXPECT_EQ(client_->call("blockchain.scripthash.get_balance", {alice_.scriptHash})["confirmed"],
            4 * kCoin);
}

}  // namespace
}  // namespace pellar::devnet
