// The fetch against pellar-devnet over TLS: payments sent with the chain primitives come back
// through the receiver's and the sender's histories, and the cache limits what is read again.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "core/iso/iso_data.h"
#include "fetch_support.h"
#include "support/test_data.h"
#include "wallet/ops/fetch.h"
#include "wallet/records/boxes.h"

namespace pellar::ops {
namespace {

using electrum::PellarElectrumClient;
using test::Account;
using test::Payer;
using test::run;

// Sent with each payment in this file. It is independent of the amount inside the ISO document,
// which is passed to payloadOfLength.
constexpr int64_t kCoin = 1'000'000;

// The devnet process is shared by the whole suite, so its chain carries over from one test to the
// next, while the client and the cache folder are new for each test. Tests therefore use addresses
// of their own; reusing one would bring another test's payments into its history.
class FetchOnDevnet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { devnet_ = new test::DevnetProcess(); }
  static void TearDownTestSuite() {
    delete devnet_;
    devnet_ = nullptr;
  }
  void SetUp() override {
    records::initialiseBoxStore(dir_.path(), [](std::string_view) {});
    client_ = run(PellarElectrumClient::connect(devnet_->details()));
  }
  void TearDown() override {
    // The pointer is null when connecting threw in SetUp, because GoogleTest still runs TearDown
    // then.
    if (client_) client_->close();
    records::closeBoxStore();
  }

  // A fresh account of this test, holding `coins`.
  Account funded(const std::string& name, int64_t coins = 200) {
    // The test's name is part of the seed, so "alice" is a different account in each test, yet the
    // same one whenever that test runs.
    Account account = Account::fromSeed(
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/" + name);
    nlohmann::ordered_json params = nlohmann::ordered_json::array({account.address, coins});
    run(client_->request("devnet.fund", std::move(params)));
    return account;
  }
  // Fetching also writes to the cache, so the result of a call depends on the fetches and stores
  // before it.
  IsoDataList fetch(const std::string& address) {
    return run(getIsoTransaction(*client_, address));
  }
  // Returns the height of the new block, which the tests compare with the heights in the cache.
  int64_t mine() { return run(test::mine(*client_)); }
  // The cache as the next process finds it.
  void restart() {
    records::closeBoxStore();
    records::initialiseBoxStore(dir_.path(), [](std::string_view) {});
  }

  static std::vector<std::string> txidsOf(const IsoDataList& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r->txid);
    return out;
  }

  static test::DevnetProcess* devnet_;
  test::QuietChain quiet_;
  test::TempDir dir_;
  std::unique_ptr<PellarElectrumClient> client_;
};

test::DevnetProcess* FetchOnDevnet::devnet_ = nullptr;

TEST_F(FetchOnDevnet, PaymentsOfEveryLengthComeBackThroughReceiverAndSender) {
  const Account alice = funded("alice");
  const Account bob = Account::fromSeed("fetch/bob");
  struct Case {
    const char* name;
    size_t length;
    int pacsType;
    uint64_t amount;  // its last byte is the payload's last byte
  };
  // The lengths 79 and 80 sit on either side of the step from an OP_RETURN output to revealed
  // pieces. 1,041 is 520 + 520 + 1, so the last piece is the payload's last byte, which comes from
  // the amount: 5 is written as OP_5, while 65 (0x41) needs a one-byte push. 1,043 leaves three
  // bytes, and 1,040 leaves no short piece.
  const Case cases[] = {
      {"USER in an OP_RETURN output", 40, 8, 25},
      {"BANK of 79 bytes in an OP_RETURN output", 79, 9, 31},
      {"USER of 80 bytes: one revealed piece", 80, 8, 25},
      {"BANK of 1,041 bytes: 520, 520 and a last byte written as OP_5", 1041, 9, 5},
      {"USER of 1,041 bytes: last piece a one-byte push", 1041, 8, 65},
      {"USER of 1,043 bytes: last piece of three bytes", 1043, 8, 0x1234},
      {"BANK of 1,040 bytes: two full pieces", 1040, 9, 77},
  };
  Payer payer(*client_, alice);
  std::map<std::string, iso::DataMain> sent;  // by txid
  std::vector<std::string> order;
  for (const Case& c : cases) {
    iso::DataMain data = test::payloadOfLength(c.length, c.pacsType, bob.address, c.amount);
    const std::string txid = run(payer.send(bob.address, kCoin, data.rawData));
    // A block for each payment fixes the history order to the order of sending, which the lists
    // are compared with below.
    mine();
    sent.emplace(txid, std::move(data));
    order.push_back(txid);
  }
  // Transactions that carry no readable payment are passed over without a word.
  run(payer.sendInOpReturn(bob.address, kCoin, Bytes{0x01, 0x02, 0x03}));
  run(payer.sendInOpReturn(bob.address, kCoin,
                           Bytes{0x4E, 0x36, 0x00, 0x07, 0x08, 'P', 'x', 'y', 'z', 'w', 'v'}));
  // Puts both unreadable transactions in a block of the history. Their txids are not in `order`,
  // so returning either one would fail the list comparisons.
  mine();

  // Bob has to be fetched before Alice: the first address stored gets the plain txid as key, and
  // the checks further down expect that to be Bob.
  const IsoDataList received = fetch(bob.address);
  const IsoDataList paid = fetch(alice.address);
  EXPECT_EQ(txidsOf(received), order) << "each payment once, in history order";
  EXPECT_EQ(txidsOf(paid), order);

  for (const auto& [list, isReceiver, address] :
       {std::tuple(&received, true, bob.address), std::tuple(&paid, false, alice.address)}) {
    for (const auto& record : *list) {
      const iso::DataMain& original = sent.at(record->txid);
      const std::string name = std::to_string(original.rawData.size()) + " bytes via " + address;
      EXPECT_EQ(record->data.rawData, original.rawData) << name;
      EXPECT_EQ(record->data.dottedData(), original.dottedData()) << name;
      EXPECT_EQ(record->data.data(), original.data()) << name;
      EXPECT_EQ(record->data.pacsType, original.pacsType) << name;
      EXPECT_EQ(record->receiver, isReceiver) << name;
      EXPECT_EQ(record->address, address) << name;
      ASSERT_TRUE(record->time.has_value()) << name;
      ASSERT_TRUE(record->height.has_value()) << name;
      EXPECT_GT(*record->height, 0) << name;
      // Time and height are taken from the record itself, so this comparison is about the document
      // generated from the payload, not about when the payment was mined.
      const iso::IsoData expected(original, isReceiver, record->txid, record->time, record->height,
                                  address);
      ASSERT_FALSE(expected.xmlData.empty()) << name;
      EXPECT_EQ(record->xmlData, expected.xmlData) << name;
    }
  }
  // Stored once for each address: under the txid for the address fetched first, beside it for
  // the other.
  EXPECT_EQ(records::isoDataBox().length(), 2 * std::size(cases));
  for (const auto& txid : order) {
    EXPECT_EQ(records::isoDataBox().get(txid)->address, bob.address);
    const auto other = records::isoDataBox().get(txid + "/" + alice.address);
    ASSERT_TRUE(other) << txid;
    EXPECT_EQ(other->address, alice.address);
    EXPECT_FALSE(other->receiver);
  }
  // The block with the unreadable transactions is higher than this one but does not raise the
  // height, because only stored payments count.
  EXPECT_EQ(getLastStoredHeight(bob.address), *received.back()->height);

  // The file holds each payment under its own key, as the fetch returned it.
  std::vector<std::pair<store::Key, std::shared_ptr<records::IsoDataRecord>>> kept;
  for (const auto* list : {&received, &paid})
    for (const auto& record : *list) kept.emplace_back(*record->key(), record);
  restart();
  for (const auto& [key, record] : kept) {
    const auto stored = records::isoDataBox().get(key);
    ASSERT_TRUE(stored) << key.toString();
    EXPECT_NE(stored, record);
    EXPECT_EQ(stored->txid, record->txid);
    EXPECT_EQ(stored->address, record->address);
    EXPECT_EQ(stored->receiver, record->receiver);
    EXPECT_EQ(stored->time, record->time);
    EXPECT_EQ(stored->height, record->height);
    EXPECT_EQ(stored->data.rawData, record->data.rawData) << key.toString();
    EXPECT_EQ(stored->data.data(), record->data.data());
    EXPECT_EQ(stored->data.dottedData(), record->data.dottedData());
    EXPECT_EQ(stored->xmlData, record->xmlData);
  }
}

TEST_F(FetchOnDevnet, ASecondFetchReadsOnlyFromTheLastCachedBlockOn) {
  const Account alice = funded("alice");
  const Account bob = Account::fromSeed("fetch/second/bob");
  Payer payer(*client_, alice);
  // A different amount gives each payment its own payload. Nothing is mined here, so the caller
  // decides which payments share a block: p1 is alone in `low`, while p2 and p3 are together in
  // `high`.
  auto pay = [&](uint64_t amount) {
    return run(payer.sendInOpReturn(bob.address, kCoin,
                                    test::payloadOfLength(30, 8, bob.address, amount).rawData));
  };
  const std::string p1 = pay(1);
  const int64_t low = mine();
  const std::string p2 = pay(2);
  const std::string p3 = pay(3);
  const int64_t high = mine();

  EXPECT_EQ(txidsOf(fetch(bob.address)), (std::vector<std::string>{p1, p2, p3}));
  EXPECT_EQ(getLastStoredHeight(bob.address), high);
  ASSERT_LT(low, high);

  // Take two payments out of the cache: the one below the last cached block is not read again,
  // the one in that block is decoded again and comes back.
  records::isoDataBox().deleteAll({store::Key(p1), store::Key(p2)});
  const std::string p4 = pay(4);
  const int64_t top = mine();
  const IsoDataList second = fetch(bob.address);
  EXPECT_EQ(txidsOf(second), (std::vector<std::string>{p3, p2, p4}))
      << "cached first, then the new ones in history order";
  EXPECT_EQ(getLastStoredHeight(bob.address), top);

  // Nothing new: the cached payments, each once, in key order.
  std::vector<std::string> cached{p2, p3, p4};
  // Bob is the only address fetched, so his records have plain txids as keys, and sorting the
  // txids gives the key order.
  std::sort(cached.begin(), cached.end());
  EXPECT_EQ(txidsOf(fetch(bob.address)), cached);
  EXPECT_EQ(records::isoDataBox().length(), 3u);
}

TEST_F(FetchOnDevnet, AnUnconfirmedPaymentIsReadOnTheFirstFetchAndAgainOnceInABlock) {
  const Account alice = funded("alice");
  const Account bob = Account::fromSeed("fetch/mempool/bob");
  Payer payer(*client_, alice);
  const std::string txid = run(
      payer.sendInOpReturn(bob.address, kCoin, test::payloadOfLength(30, 9, bob.address).rawData));
  const IsoDataList first = fetch(bob.address);
  ASSERT_EQ(txidsOf(first), std::vector<std::string>{txid});
  EXPECT_EQ(first[0]->height, std::optional<int64_t>(0)) << "the history's height of the mempool";
  // A mempool payment does not move the height, so the next fetch still covers the block that will
  // contain it.
  EXPECT_EQ(getLastStoredHeight(bob.address), 0);
  const int64_t block = mine();
  const IsoDataList second = fetch(bob.address);
  // One entry means that the confirmed version replaced the cached one; adding it beside the old
  // one would list the txid twice.
  ASSERT_EQ(txidsOf(second), std::vector<std::string>{txid});
  EXPECT_EQ(second[0]->height, std::optional<int64_t>(block)) << "read again, in place";
  EXPECT_EQ(getLastStoredHeight(bob.address), block);
  EXPECT_EQ(records::isoDataBox().length(), 1u);
  // After reopening, the block height must come from the file, which shows that the replacement
  // was written and not just returned.
  restart();
  ASSERT_EQ(txidsOf(getAllIsoData(bob.address)), std::vector<std::string>{txid});
  EXPECT_EQ(getAllIsoData(bob.address)[0]->height, std::optional<int64_t>(block));
}

TEST_F(FetchOnDevnet, TheListOfSeveralAddressesIsNewestFirstAndStoredForEach) {
  const Account alice = funded("alice");
  const Account bob = funded("bob");
  Payer fromAlice(*client_, alice);
  Payer fromBob(*client_, bob);
  const std::string older = run(fromAlice.sendInOpReturn(
      bob.address, kCoin, test::payloadOfLength(30, 8, bob.address).rawData));
  mine();
  // Transaction times are whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const std::string newer = run(fromBob.sendInOpReturn(
      alice.address, kCoin, test::payloadOfLength(30, 9, alice.address).rawData));
  mine();

  // Takes the connection details and not client_, so it makes its own connection. Each payment
  // appears once for each address involved: newest first, and for the same payment Alice before
  // Bob, as in the list passed in.
  const IsoDataList all =
      run(getDataListFromAddresses(devnet_->details(), {alice.address, bob.address}));
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& r : all) seen.emplace_back(r->txid, r->address);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{newer, alice.address},
                                                                    {newer, bob.address},
                                                                    {older, alice.address},
                                                                    {older, bob.address}}));
  // The newer payment went from Bob to Alice, so the same txid is incoming in her record and
  // outgoing in his.
  EXPECT_EQ(all[0]->receiver, true);
  EXPECT_EQ(all[1]->receiver, false);
  // Each address keeps its own record of both payments.
  EXPECT_EQ(records::isoDataBox().length(), 4u);
  for (const auto& address : {alice.address, bob.address}) {
    std::vector<std::string> kept = txidsOf(getAllIsoData(address));
    // Stored records come back in key order, and txids are hashes, so either payment may be first.
    // Sorting both sides compares the contents alone.
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> both{older, newer};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(kept, both) << address;
  }
}

TEST_F(FetchOnDevnet, AFailedFetchStoresNothing) {
  const Account alice = funded("alice");
  const Account bob = Account::fromSeed("fetch/failed/bob");
  Payer payer(*client_, alice);
  run(payer.sendInOpReturn(bob.address, kCoin, test::payloadOfLength(30, 8, bob.address).rawData));
  // The payment is in a block before the connection is closed, so there is something to store and
  // an empty cache really is the result of the failure.
  mine();
  // TearDown calls close() again on this client, so a second call has to be harmless.
  client_->close();
  EXPECT_ANY_THROW(fetch(bob.address));
  EXPECT_EQ(records::isoDataBox().length(), 0u);
  EXPECT_FALSE(records::mapDataBox().get(kLastCachedHeightKey));

  // A copy, so the shared devnet's details stay as they are. The server is the same and reachable;
  // the different pinned fingerprint makes this fetch fail while connecting, whereas the one above
  // failed on a closed client.
  electrum::ClientDetails nowhere = devnet_->details();
  nowhere.certificate = "sha256:" + QString(64, '0');
  EXPECT_ANY_THROW(run(getDataListFromAddresses(nowhere, {bob.address})))
      << "certificate not accepted";
  EXPECT_EQ(records::isoDataBox().length(), 0u);
}

}  // namespace
}  // namespace pellar::ops
