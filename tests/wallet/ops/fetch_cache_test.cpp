// Reading payloads out of transactions, and the cache of decoded payments, without a server.
#include <gtest/gtest.h>

#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/crypto/hex.h"
#include "core/iso/payload.h"
#include "fetch_support.h"
#include "support/test_data.h"
#include "wallet/ops/fetch.h"
#include "wallet/records/boxes.h"

namespace pellar::ops {
namespace {

using script::Chunk;
using script::Chunks;

// Plain strings serve as addresses here. payment() compares with kBob to decide the receiver flag,
// so a record kept for kAlice is the sender's view of the same document.
const std::string kAlice = "PAlice1111111111111111111111111111";
const std::string kBob = "PBobby2222222222222222222222222222";

// Byte i is first + 7 * i modulo 256: filled(520, 1) begins 1, 8, 15 and wraps to 4 at index 37.
// Pieces made with different first values differ at every index, so pieces joined in the wrong
// order cannot equal the expected bytes.
Bytes filled(size_t size, uint8_t first) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(first + i * 7);
  return b;
}

// An unlocking script of a reveal: a signature-like push, the pieces, a redeem-like push.
Bytes revealScript(const std::vector<Bytes>& pieces) {
  // Parentheses matter: Bytes(71, 0x30) is 71 bytes of value 0x30, while Bytes{0x05} in the cases
  // below is a single byte.
  Chunks chunks{Bytes(71, 0x30)};
  // The push form of each piece is left to script::compile, which is how a one-byte piece can end
  // up as an opcode instead of a data push.
  for (const Bytes& piece : pieces) chunks.emplace_back(piece);
  chunks.emplace_back(Bytes(60, 0xa9));
  return script::compile(chunks);
}

Bytes joined(const std::vector<Bytes>& pieces) {
  Bytes out;
  for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The expected value is the plain concatenation of the pieces, so the reader has to turn
// small-number opcodes back into their byte. A reader that took data pushes alone would lose the
// last byte of the OP_5, OP_16 and OP_1NEGATE cases.
TEST(RevealPayload, JoinsThePiecesBetweenSignatureAndRedeemScriptForEveryPieceForm) {
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;
  };
  const Case cases[] = {
      {"one piece of 80 bytes", {filled(80, 1)}},
      {"520, 520 and a last byte written as OP_5", {filled(520, 1), filled(520, 2), Bytes{0x05}}},
      {"520, 520 and a last byte 0x41 (a one-byte push)",
       {filled(520, 1), filled(520, 2), Bytes{0x41}}},
      {"a last byte 0x10 written as OP_16", {filled(520, 3), Bytes{0x10}}},
      {"a last byte 0x81 written as OP_1NEGATE", {filled(520, 3), Bytes{0x81}}},
      {"a last byte 0x00 (a one-byte push, not OP_0)", {filled(520, 3), Bytes{0x00}}},
      {"last pieces of two to four bytes", {filled(520, 4), Bytes{0x01, 0x02}, Bytes{7, 8, 9, 10}}},
      {"a piece of 255 bytes (PUSHDATA1)", {filled(255, 9)}},
  };
  for (const Case& c : cases) {
    const Bytes script = revealScript(c.pieces);
    EXPECT_EQ(revealPayload(script), std::optional<Bytes>(joined(c.pieces))) << c.name;
  }
  // The forms the cases rely on are what the script compiler writes.
  const auto chunks = script::decompile(revealScript({filled(520, 1), Bytes{0x05}}));
  // Four chunks are the signature, the 520-byte piece, the byte 5 and the redeem script. Index 2
  // is therefore the small piece, and OP_1 + 4 is OP_5. If the compiler wrote a data push instead,
  // the opcode cases above would pass without testing opcodes.
  ASSERT_TRUE(chunks);
  ASSERT_EQ(chunks->size(), 4u);
  EXPECT_EQ((*chunks)[2], Chunk(opcodes::OP_1 + 4));
}

TEST(RevealPayload, RefusesScriptsThatAreNotSignaturePiecesRedeemScript) {
  Bytes truncated = revealScript({filled(100, 1)});
  // Cuts into the final push: its prefix still announces 60 bytes, but 50 are left.
  truncated.resize(truncated.size() - 10);
  const Bytes withOpcode = script::compile(
      Chunks{Bytes(71, 0x30), filled(100, 1), Chunk(opcodes::OP_RETURN), Bytes(60, 0xa9)});
  EXPECT_EQ(revealPayload(truncated), std::nullopt) << "a push runs past the end";
  EXPECT_EQ(revealPayload(withOpcode), std::nullopt) << "an opcode that pushes nothing";
  EXPECT_EQ(revealPayload(Bytes{}), std::nullopt) << "no chunks";
  EXPECT_EQ(revealPayload(script::compile(Chunks{Bytes(71, 0x30)})), std::nullopt) << "one chunk";
  // Two chunks are a well-formed script with nothing between them, so the result is an empty
  // payload and not nullopt. Callers have to tell the two apart.
  EXPECT_EQ(revealPayload(script::compile(Chunks{Bytes(71, 0x30), Bytes(60, 0xa9)})), Bytes{})
      << "signature and redeem script only: nothing revealed";
}

// The script is stored twice, as hex of the compiled bytes and as readable text. The text shows
// the data without its push prefix, whereas the hex includes it: 78 bytes are past the 75-byte
// limit of a direct push and get OP_PUSHDATA1 and a length byte.
electrum::TxVout opReturnOutput(ByteView data, int64_t n) {
  electrum::TxVout out;
  out.n = n;
  const Bytes script = script::compile(Chunks{opcodes::OP_RETURN, Bytes(data.begin(), data.end())});
  out.scriptPubKey.hex = hex::encode(script);
  out.scriptPubKey.asm_ = "OP_RETURN " + hex::encode(data);
  out.scriptPubKey.type = "nulldata";
  return out;
}

electrum::TxVout paymentOutput(int64_t n) {
  electrum::TxVout out;
  out.n = n;
  out.value = 1.5;
  // A pay-to-public-key-hash script written by hand: 0x14 announces 20 bytes, which are the 40 hex
  // digits.
  out.scriptPubKey.hex = "76a914" + std::string(40, '1') + "88ac";
  out.scriptPubKey.asm_ =
      "OP_DUP OP_HASH160 " + std::string(40, '1') + " OP_EQUALVERIFY OP_CHECKSIG";
  out.scriptPubKey.type = "pubkeyhash";
  return out;
}

electrum::Tx transaction(std::vector<electrum::TxVout> outputs,
                         std::optional<Bytes> input0 = std::nullopt) {
  electrum::Tx tx;
  tx.txid = tx.hash = std::string(64, 'a');
  tx.vout = std::move(outputs);
  if (input0) {
    electrum::TxVin in;
    in.txid = std::string(64, 'b');
    in.vout = 0;
    // The first field deliberately does not match the script, so a payload can be found only by
    // decoding the hex.
    in.scriptSig = electrum::TxScriptSig{"shown differently", hex::encode(*input0)};
    tx.vin.push_back(in);
  }
  return tx;
}

// The first OP_RETURN output decides the result: if it is not ISO, a later valid one is not tried.
// When it holds just the marker, the payload comes from input 0, and the revealed bytes are
// returned as joined; the 521 bytes expected here are filler, not an ISO document.
TEST(IsoPayloadOf, TakesTheFirstOpReturnOutputOnly) {
  const Bytes iso = test::payloadOfLength(40, 8, kBob).rawData;
  const Bytes iso78 = test::payloadOfLength(78, 9, kBob).rawData;
  const Bytes notIso = {0x01, 0x02, 0x03};
  const std::vector<Bytes> pieces = {filled(520, 1), Bytes{0x05}};
  struct Case {
    const char* name;
    electrum::Tx tx;
    std::optional<Bytes> payload;
  };
  const Case cases[] = {
      {"payment with the payload after the coins",
       transaction({paymentOutput(0), opReturnOutput(iso, 1)}), iso},
      {"a 78-byte payload behind a one-byte length prefix", transaction({opReturnOutput(iso78, 0)}),
       iso78},
      {"no OP_RETURN output", transaction({paymentOutput(0)}), std::nullopt},
      {"first OP_RETURN not ISO, a later one ISO",
       transaction({opReturnOutput(notIso, 0), opReturnOutput(iso, 1)}), std::nullopt},
      {"first OP_RETURN ISO, a later one anything",
       transaction({opReturnOutput(iso, 0), opReturnOutput(notIso, 1)}), iso},
      {"reveal: the marker alone, the pieces in input 0",
       transaction({paymentOutput(0), opReturnOutput(iso::isoTransaction(), 1)},
                   revealScript(pieces)),
       joined(pieces)},
      {"reveal without inputs", transaction({opReturnOutput(iso::isoTransaction(), 0)}),
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(isoPayloadOf(c.tx), c.payload) << c.name;

  // A coinbase-like input 0 carries no unlocking script.
  electrum::Tx coinbase = transaction({opReturnOutput(iso::isoTransaction(), 0)});
  // Unlike the "reveal without inputs" case, vin has an entry here, so checking that the list is
  // not empty is not enough before reading the script.
  coinbase.vin.push_back(electrum::TxVin{std::string("03a0"), 0xFFFFFFFF, {}, {}, {}});
  EXPECT_EQ(isoPayloadOf(coinbase), std::nullopt);
}

// The cache boxes in a folder of their own, as a fresh process would find them.
class Cache : public ::testing::Test {
 protected:
  void SetUp() override {
    records::initialiseBoxStore(dir.path(), [](std::string_view) {});
  }
  void TearDown() override { records::closeBoxStore(); }
  // Closing and reopening the same folder makes later reads come from the files and not from the
  // record objects a test still holds.
  void restart() {
    records::closeBoxStore();
    records::initialiseBoxStore(dir.path(), [](std::string_view) {});
  }
  // The id character repeated 64 times is the txid, so key order follows the letters. The document
  // is addressed to kBob in every case; only the record's address and receiver flag change with
  // the view. The amount is part of the payload, so another amount makes another document under
  // the same txid.
  static std::shared_ptr<records::IsoDataRecord> payment(char id, const std::string& address,
                                                         std::optional<int64_t> height,
                                                         int64_t amount = 25) {
    auto data = test::payloadOfLength(40, 8, kBob, static_cast<uint64_t>(amount));
    return std::make_shared<records::IsoDataRecord>(iso::IsoData(
        std::move(data), address == kBob, std::string(64, id), 1704067200, height, address));
  }
  // The first character is enough to name a record, because payment() repeats it through the whole
  // txid.
  static std::vector<std::string> txids(const IsoDataList& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r->txid.substr(0, 1));
    return out;
  }

  test::TempDir dir;
};

TEST_F(Cache, HeightsRiseWithNewPaymentsOnlyAndSurviveARestart) {
  EXPECT_EQ(getLastStoredHeight(kAlice), 0);
  EXPECT_FALSE(records::mapDataBox().get(kLastCachedHeightKey)) << "absent before any store";

  storeListIsoData(
      {payment('c', kAlice, 7), payment('a', kAlice, 12), payment('b', kBob, std::nullopt)});
  EXPECT_EQ(getLastStoredHeight(kAlice), 12);
  EXPECT_EQ(getLastStoredHeight(kBob), 0) << "a payment without a height does not count";

  // A stored txid is skipped whole: neither its (changed) record nor its height is written.
  auto again = payment('a', kAlice, 40, 99);
  // For Alice, the stored 'a' is skipped together with its height 40, and 9 is below 12, so her
  // height stays. Bob had a payment without a height, so his rises from 0 to 3.
  storeListIsoData({again, payment('d', kAlice, 9), payment('e', kBob, 3)});
  EXPECT_EQ(getLastStoredHeight(kAlice), 12) << "9 is below, 40 belonged to a stored record";
  EXPECT_EQ(getLastStoredHeight(kBob), 3);

  restart();
  EXPECT_EQ(getLastStoredHeight(kAlice), 12);
  EXPECT_EQ(getLastStoredHeight(kBob), 3);
  const auto stored = records::isoDataBox().get(std::string(64, 'a'));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->height, std::optional<int64_t>(12));
  // The original amount 25, not the 99 of the skipped copy, shows that the first record was left
  // alone.
  EXPECT_EQ(stored->data.dottedData().at("CdtTrfTxInf.IntrBkSttlmAmt"), 25);
  EXPECT_EQ(records::isoDataBox().length(), 5u);
}

TEST_F(Cache, StoredRecordsOfAnAddressComeBackInKeyOrderWithTheirDocuments) {
  const auto first = payment('f', kAlice, 2);
  storeListIsoData(
      {first, payment('b', kBob, 2), payment('a', kAlice, 3), payment('c', kAlice, std::nullopt)});
  restart();
  const auto alice = getAllIsoData(kAlice);
  // Records went in as f, a, c for Alice and come back as a, c, f. That makes index 2 the record
  // called first.
  EXPECT_EQ(txids(alice), (std::vector<std::string>{"a", "c", "f"}));
  EXPECT_EQ(txids(getAllIsoData(kBob)), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(getAllIsoData("PNobody").empty());
  // Without this check, two empty documents would compare equal and the next line would prove
  // nothing.
  ASSERT_FALSE(first->xmlData.empty());
  EXPECT_EQ(alice[2]->xmlData, first->xmlData);
  EXPECT_EQ(alice[2]->data.rawData, first->data.rawData);
}

TEST_F(Cache, APaymentIsStoredOnceForEachAddressWhateverTheOrder) {
  // Step by step: 'a' for Alice takes the plain key, 'a' for Bob goes beside it, and the second
  // 'a' for Alice is a duplicate. The next call skips Bob's 'a', gives Bob the plain key of 'b'
  // and puts Alice's 'b' beside it, which makes four records.
  storeListIsoData({payment('a', kAlice, 5), payment('a', kBob, 8), payment('a', kAlice, 9)});
  storeListIsoData({payment('a', kBob, 8), payment('b', kBob, 2), payment('b', kAlice, 3)});
  restart();
  EXPECT_EQ(records::isoDataBox().length(), 4u);
  EXPECT_EQ(txids(getAllIsoData(kAlice)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(txids(getAllIsoData(kBob)), (std::vector<std::string>{"a", "b"}));
  // The first address stored keeps the plain key; the other's record is keyed beside it.
  EXPECT_EQ(records::isoDataBox().get(std::string(64, 'a'))->address, kAlice);
  EXPECT_EQ(records::isoDataBox().get(std::string(64, 'a') + "/" + kBob)->address, kBob);
  EXPECT_EQ(records::isoDataBox().get(std::string(64, 'b'))->address, kBob);
  EXPECT_EQ(getAllIsoData(kAlice)[0]->height, std::optional<int64_t>(5)) << "the first one kept";
  // The skipped duplicate at 9 does not count, and 3 is below 5.
  EXPECT_EQ(getLastStoredHeight(kAlice), 5);
  EXPECT_EQ(getLastStoredHeight(kBob), 8);
}

TEST_F(Cache, ACacheWrittenWhenPaymentsWereKeptOnceLoadsAndIsReadAgain) {
  // As the program wrote it before: Bob's payment kept under Alice, who was fetched first, and
  // both heights set, so that Bob's fetch would never read the payment again.
  records::isoDataBox().put(std::string(64, 'a'), payment('a', kAlice, 5));
  store::Map heights{{store::Value(kAlice), store::Value(5)},
                     {store::Value(kBob), store::Value(7)}};
  records::mapDataBox().put(kLastCachedHeightKey, store::Value(heights));
  restart();
  // Reading alone does not drop the old heights; the first store does.
  EXPECT_EQ(getLastStoredHeight(kBob), 7);
  storeListIsoData({payment('b', kBob, 7)});
  EXPECT_EQ(getLastStoredHeight(kBob), 7) << "heights start again from the payments stored since";
  EXPECT_EQ(getLastStoredHeight(kAlice), 0) << "Alice reads her history again";
  EXPECT_EQ(txids(getAllIsoData(kAlice)), std::vector<std::string>{"a"}) << "her payment stays";
  // The restart shows that the drop is remembered in the files. If it were repeated, Bob's 7 would
  // be gone after Alice's payment is stored.
  restart();
  storeListIsoData({payment('c', kAlice, 9)});
  EXPECT_EQ(getLastStoredHeight(kAlice), 9) << "heights are dropped once only";
  EXPECT_EQ(getLastStoredHeight(kBob), 7);
}

TEST_F(Cache, AnUnreadableHeightsEntryCountsAsNoneAndIsReplaced) {
  records::mapDataBox().put(kLastCachedHeightKey, store::Value("not a map"));
  EXPECT_EQ(getLastStoredHeight(kAlice), 0);
  storeListIsoData({payment('a', kAlice, 4)});
  EXPECT_EQ(getLastStoredHeight(kAlice), 4);

  store::Map heights{{store::Value(kAlice), store::Value("four")},
                     {store::Value(kBob), store::Value(6)}};
  // This map has to be written after the first store above. That store used up the one-time
  // dropping of old heights; on a fresh cache the next store would discard the map, and Bob's 6
  // with it.
  records::mapDataBox().put(kLastCachedHeightKey, store::Value(heights));
  EXPECT_EQ(getLastStoredHeight(kAlice), 0);
  EXPECT_EQ(getLastStoredHeight(kBob), 6);
  // One unreadable value costs just its own address: Alice counts from 0 and gets 2, while Bob's
  // entry is kept.
  storeListIsoData({payment('b', kAlice, 2)});
  EXPECT_EQ(getLastStoredHeight(kAlice), 2);
  EXPECT_EQ(getLastStoredHeight(kBob), 6);
}

}  // namespace
}  // namespace pellar::ops
