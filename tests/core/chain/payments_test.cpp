/*
 * Tests the payment templates: hash-based outputs, data-drop scripts and multisig scripts.
 * Single-key templates are checked for hash length and exact script bytes. Data-drop tests build a
 * redeem script from digests and a key, parse it back, and compare it with known commitment and
 * reveal transactions. Multisig tests parse compiled scripts and fix the order in which faults are
 * reported. The fixture DataDropTest captures diagnostic output, because building a data drop
 * prints its redeem script.
 */
#include <gtest/gtest.h>

#include <functional>

#include "chain_vectors.h"
#include "core/chain/networks.h"
#include "core/chain/opcodes.h"
#include "core/chain/payments/datadrop.h"
#include "core/chain/payments/multisig.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/payments/p2sh.h"
#include "core/chain/payments/p2wpkh.h"
#include "core/chain/payments/p2wsh.h"
#include "core/chain/script.h"
#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

using script::Chunks;

// Parsed once, on the first call; key() and the tests share the same document.
const nlohmann::ordered_json& vectors() {
  static const auto json = test::readJson("vectors/address.json");
  return json;
}

// Gives the message of a thrown Error, or an empty string when the call returns, so success can be
// compared in the same way. Other exception types are not caught.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Public keys from the known answers: compressed keys 1, n-1, A, B and uncompressed 1.
Bytes key(size_t i) {
  // Maps the index to a position in the p2pkh vectors, so reordering that list in the file changes
  // which keys the tests use. Index 4 leads to entry 1, the uncompressed key; indexes 0 to 3 are
  // compressed.
  static const size_t order[] = {0, 2, 3, 5, 1};
  return test::hexBytes(vectors().at("p2pkh").at(order[i]).at("publicKey"));
}

TEST(Payments, TemplatesCheckTheirHashLength) {
  struct Case {
    const char* name;
    std::function<void(Bytes)> make;
    size_t length;
    const char* error;
  };
  const Case cases[] = {
      {"P2PKH", [](Bytes h) { payments::P2PKH{std::move(h)}; }, 20,
       "Invalid P2PKH public key hash length"},
      {"P2SH", [](Bytes h) { payments::P2SH{std::move(h)}; }, 20,
       "Invalid P2SH script hash length"},
      {"P2WPKH", [](Bytes h) { payments::P2WPKH{std::move(h)}; }, 20,
       "Invalid P2WPKH public key hash length"},
      {"P2WSH", [](Bytes h) { payments::P2WSH{std::move(h)}; }, 32,
       "Invalid P2WSH script hash length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { c.make(Bytes(c.length, 1)); }), "");
    // size_t{0} gives the list a single element type, which the range loop needs. For a 20-byte
    // hash the lengths tried are 0, 19 and 21.
    for (size_t wrong : {size_t{0}, c.length - 1, c.length + 1}) {
      EXPECT_EQ(errorOf([&] { c.make(Bytes(wrong, 1)); }), c.error) << wrong;
    }
  }
}

TEST(Payments, OutputScriptsOfTheTemplates) {
  const Bytes h20 = hex::decode("000102030405060708090a0b0c0d0e0f10111213");
  const Bytes h32(32, 0xAB);
  // The byte before each hash is its push length: 14 for 20 bytes, and 20 in hex for the 32 bytes
  // of P2WSH.
  EXPECT_EQ(hex::encode(payments::P2PKH(h20).outputScript()), "76a914" + hex::encode(h20) + "88ac");
  EXPECT_EQ(hex::encode(payments::P2SH(h20).outputScript()), "a914" + hex::encode(h20) + "87");
  EXPECT_EQ(hex::encode(payments::P2WPKH(h20).outputScript()), "0014" + hex::encode(h20));
  EXPECT_EQ(hex::encode(payments::P2WSH(h32).outputScript()), "0020" + hex::encode(h32));

  const Bytes pub = key(0);
  // Both key templates use the same HASH160 of the key, so one key has one hash in either kind of
  // address.
  EXPECT_EQ(payments::P2WPKH::fromPublicKey(pub).hash(), crypto::hash160(pub));
  EXPECT_EQ(payments::P2WPKH::fromPublicKey(pub).hash(),
            payments::P2PKH::fromPublicKey(pub).hash());
}

// Redirects diagnostics into lines_ for the length of a test. The sink captures this, so TearDown
// must put the standard error sink back before the fixture is destroyed; otherwise a later
// diagnostic would write into a dead object.
class DataDropTest : public testing::Test {
 protected:
  void SetUp() override {
    diagnostics::setSink([this](const diagnostics::Line& line) { lines_.emplace_back(line.text); });
  }
  void TearDown() override { diagnostics::setSink(diagnostics::standardErrorSink()); }

  std::vector<std::string> lines_;
};

TEST_F(DataDropTest, KnownAnswers) {
  for (const auto& item : vectors().at("dataDrop")) {
    SCOPED_TRACE(test::caseName(item));
    std::vector<Bytes> digests;
    for (const auto& d : item.at("digests")) digests.push_back(test::hexBytes(d));
    const Bytes pub = test::hexBytes(item.at("publicKey"));

    // Drops the lines of the previous vector, so that the count of one below refers to this
    // fromData call.
    lines_.clear();
    auto drop = payments::DataDrop::fromData(digests, pub);
    EXPECT_EQ(hex::encode(drop.redeemScript()), item.at("redeemScript").get<std::string>());
    EXPECT_EQ(drop.redeemScript().size(), item.at("redeemLength").get<size_t>());
    // Each digest takes 23 bytes: OP_HASH160, a push length, 20 bytes and OP_EQUALVERIFY. After
    // them come the key with its push length and a final OP_CHECKSIG. Two digests and a 33-byte
    // key make 46 + 1 + 33 + 1 = 81.
    EXPECT_EQ(drop.redeemScript().size(), 23 * digests.size() + 1 + pub.size() + 1);
    EXPECT_EQ(hex::encode(drop.hash()), item.at("scriptHash").get<std::string>());
    EXPECT_EQ(hex::encode(drop.outputScript()), item.at("outputScript").get<std::string>());
    // The output holds a hash of the redeem script, so its size stays the same however many
    // digests there are.
    EXPECT_EQ(drop.outputScript().size(), 23u);
    // The redeem script is printed as a diagnostic line.
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find(hex::encode(drop.redeemScript())), std::string::npos);

    // Parsing the redeem script must lead to the same hash and output as building it from its
    // parts.
    auto again = payments::DataDrop::fromScriptBytes(drop.redeemScript());
    EXPECT_EQ(again.hash(), drop.hash());
    EXPECT_EQ(again.outputScript(), drop.outputScript());
    EXPECT_EQ(again.redeemScript(), drop.redeemScript());
  }
}

TEST_F(DataDropTest, DigestsKeepTheirOrder) {
  const Bytes a(20, 0x0A), b(20, 0x0B);
  auto ab = payments::DataDrop::fromData({a, b}, key(0));
  auto ba = payments::DataDrop::fromData({b, a}, key(0));
  EXPECT_NE(ab.hash(), ba.hash());
  auto chunks = script::decompile(ab.redeemScript());
  ASSERT_TRUE(chunks);
  // Three chunks for each digest, then the key and OP_CHECKSIG: 3 + 3 + 2. The digests are
  // therefore at indexes 1 and 4.
  ASSERT_EQ(chunks->size(), 8u);
  EXPECT_EQ((*chunks)[1], script::Chunk(a));
  EXPECT_EQ((*chunks)[4], script::Chunk(b));
}

// The reveals of the builder's known answers: the redeem script commits to the pieces'
// digests in reverse order, the pieces make up the payload, and the commitment just before
// each reveal pays the data-drop output script.
TEST_F(DataDropTest, RevealsOfTheKnownTransactions) {
  const auto builder = test::readJson("vectors/builder.json");
  const auto& cases = builder.at("cases");
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& item = cases[i];
    // Cases without pieces are not reveals; they are visited again as cases[i - 1] when they come
    // just before one.
    if (!item.contains("pieces")) continue;
    SCOPED_TRACE(test::caseName(item));
    std::vector<Bytes> pieces;
    Bytes payload;
    for (const auto& p : item.at("pieces")) {
      pieces.push_back(test::hexBytes(p));
      // Pieces are joined in file order, which is the order of the payload and the opposite of the
      // digest order below.
      payload.insert(payload.end(), pieces.back().begin(), pieces.back().end());
    }
    EXPECT_EQ(hex::encode(payload), item.at("payload").get<std::string>());
    EXPECT_EQ(payload.size(), item.at("payloadLength").get<size_t>());
    // Has to be a fatal check, since the loop indexes both lists with k.
    ASSERT_EQ(pieces.size(), item.at("pieceLengths").size());
    for (size_t k = 0; k < pieces.size(); ++k)
      EXPECT_EQ(pieces[k].size(), item.at("pieceLengths").at(k).get<size_t>()) << k;

    std::vector<Bytes> digests;
    for (const auto& d : item.at("digests_in_redeem_order")) digests.push_back(test::hexBytes(d));
    ASSERT_EQ(digests.size(), pieces.size());
    // With three pieces, digests[0] belongs to pieces[2]. A script consumes its stack from the
    // top, so pieces pushed in payload order are met last one first.
    for (size_t k = 0; k < pieces.size(); ++k)
      EXPECT_EQ(digests[k], crypto::hash160(pieces[pieces.size() - 1 - k])) << k;

    auto drop = payments::DataDrop::fromData(digests, test::hexBytes(item.at("publicKey")));
    EXPECT_EQ(hex::encode(drop.redeemScript()), item.at("redeemScript").get<std::string>());
    EXPECT_EQ(drop.redeemScript().size(), item.at("redeemLength").get<size_t>());
    EXPECT_EQ(hex::encode(drop.outputScript()), item.at("dataDropOutputScript").get<std::string>());

    // The commitment is found by position, so in the vector file it must stand directly before its
    // reveal. This check also keeps i - 1 from wrapping around at zero.
    ASSERT_GT(i, 0u);
    const auto& commitment = cases[i - 1];
    ASSERT_EQ(commitment.at("outputs").at(0).at("kind"), "script");
    EXPECT_EQ(commitment.at("outputs").at(0).at("script"), item.at("dataDropOutputScript"));
  }
}

// The sender is identified by the P2PKH address of the public key, also in cases that spend or
// create data drops.
TEST(Payments, SenderAddressesOfTheKnownTransactions) {
  const auto builder = test::readJson("vectors/builder.json");
  for (const auto& item : builder.at("cases")) {
    SCOPED_TRACE(test::caseName(item));
    EXPECT_EQ(payments::P2PKH::fromPublicKey(test::hexBytes(item.at("publicKey")))
                  .address(networks::pellar()),
              item.at("senderAddress").get<std::string>());
  }
}
TEST_F(DataDropTest, RejectsScriptsWithoutAKeyBeforeTheLastChunk) {
  const Bytes h(20, 1);
  struct Case {
    const char* name;
    Bytes script;
  };
  // The parser takes the chunk before the last one as the key, so it needs at least two chunks and
  // a data push in that place. In the final case 21 announces 33 bytes and two follow, so the
  // script does not split into chunks at all.
  const Case cases[] = {
      {"ends in two opcodes",
       script::compile(
           Chunks{opcodes::OP_HASH160, h, opcodes::OP_EQUALVERIFY, opcodes::OP_CHECKSIG})},
      {"one chunk", Bytes{opcodes::OP_CHECKSIG}},
      {"empty", Bytes{}},
      {"push runs past the end", hex::decode("21aabb")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { payments::DataDrop::fromScriptBytes(c.script); }),
              "Invalid data drop script");
  }
  // An empty key compiles to OP_0, which is no push of a key.
  EXPECT_EQ(errorOf([&] { payments::DataDrop::fromData({h}, Bytes{}); }),
            "Invalid data drop script");
}

TEST(Multisig, ParsesKeysAndThreshold) {
  const Bytes k0 = key(0), k1 = key(1), k2 = key(2), unc = key(4);
  auto two = payments::MultisigScript::fromScriptBytes(
      script::compile(Chunks{opcodes::OP_2, k0, k1, k2, opcodes::OP_3, opcodes::OP_CHECKMULTISIG}));
  // Threshold and key count are the numbers at the two ends: OP_2, three keys, OP_3 reads as 2 of
  // 3. The keys come back in script order.
  EXPECT_EQ(two.threshold(), 2);
  EXPECT_EQ(two.pubkeys(), (std::vector<Bytes>{k0, k1, k2}));

  // An uncompressed 65-byte key is accepted as well.
  auto one = payments::MultisigScript::fromScriptBytes(
      script::compile(Chunks{opcodes::OP_1, unc, opcodes::OP_1, opcodes::OP_CHECKMULTISIG}));
  EXPECT_EQ(one.threshold(), 1);
  EXPECT_EQ(one.pubkeys(), std::vector<Bytes>{unc});

  // Counts above 16 are pushed as one byte.
  Chunks many{Bytes{17}};
  // Fills twenty places from four different keys, so the same key may appear more than once in a
  // script.
  for (int i = 0; i < 20; ++i) many.emplace_back(key(static_cast<size_t>(i % 4)));
  // OP_16 is the highest number opcode, so 20 is written as a push of the single byte 0x14, like
  // the threshold 17 above.
  many.emplace_back(Bytes{20});
  many.emplace_back(opcodes::OP_CHECKMULTISIG);
  auto twenty = payments::MultisigScript::fromScriptBytes(script::compile(many));
  EXPECT_EQ(twenty.threshold(), 17);
  EXPECT_EQ(twenty.pubkeys().size(), 20u);
}

TEST(Multisig, ErrorsInTheOrderChecked) {
  const Bytes k0 = key(0), k1 = key(1), k2 = key(2);
  Bytes badKey = k1;
  badKey[0] = 0x04;  // a compressed key's bytes under the uncompressed prefix
  const auto CMS = opcodes::OP_CHECKMULTISIG;
  // The count pushed at the end agrees with the 21 keys, so nothing but the upper limit of 20 can
  // refuse this script.
  Chunks twentyOne{opcodes::OP_1};
  for (int i = 0; i < 21; ++i) twentyOne.emplace_back(k0);
  twentyOne.emplace_back(Bytes{21});
  twentyOne.emplace_back(CMS);

  struct Case {
    const char* name;
    Bytes script;
    const char* error;
  };
  // The expected order is: split into chunks, at least four chunks, final opcode, key count,
  // script size, each key, threshold. A script with n keys must have n + 3 chunks; two keys with a
  // count of 1 give 5 chunks where 4 are expected. A push of two AE bytes ends in the byte value
  // of OP_CHECKMULTISIG, yet it is data and does not count as the opcode. The last case has a bad
  // key and a bad threshold, and the key is reported.
  const Case cases[] = {
      {"truncated push", hex::decode("5221aabb"), "Script is invalid"},
      {"three chunks", script::compile(Chunks{opcodes::OP_1, k0, CMS}), "Too few script chunks"},
      {"ends in CHECKSIG",
       script::compile(Chunks{opcodes::OP_1, k0, opcodes::OP_1, opcodes::OP_CHECKSIG}),
       "Script must end in a CHECKMULTISIG"},
      {"ends in a push", script::compile(Chunks{opcodes::OP_1, k0, opcodes::OP_1, Bytes(2, 0xAE)}),
       "Script must end in a CHECKMULTISIG"},
      {"zero keys", script::compile(Chunks{opcodes::OP_1, k0, opcodes::OP_0, CMS}),
       "Must have 1-20 public keys in a multisig script"},
      {"no key count", script::compile(Chunks{opcodes::OP_1, k0, opcodes::OP_NOP, CMS}),
       "Must have 1-20 public keys in a multisig script"},
      {"21 keys", script::compile(twentyOne), "Must have 1-20 public keys in a multisig script"},
      {"count too low", script::compile(Chunks{opcodes::OP_1, k0, k1, opcodes::OP_1, CMS}),
       "The script size is inccorect for the number of public keys"},
      {"count too high", script::compile(Chunks{opcodes::OP_1, k0, opcodes::OP_3, CMS}),
       "The script size is inccorect for the number of public keys"},
      {"second key invalid",
       script::compile(Chunks{opcodes::OP_1, k0, badKey, k2, opcodes::OP_3, CMS}),
       "Public key 1 is invalid"},
      {"first key an opcode",
       script::compile(Chunks{opcodes::OP_1, opcodes::OP_DUP, k1, opcodes::OP_2, CMS}),
       "Public key 0 is invalid"},
      {"threshold above keys",
       script::compile(Chunks{opcodes::OP_4, k0, k1, k2, opcodes::OP_3, CMS}),
       "The threshold must be from 1 up-to the number of public keys"},
      {"threshold zero", script::compile(Chunks{opcodes::OP_0, k0, k1, opcodes::OP_2, CMS}),
       "The threshold must be from 1 up-to the number of public keys"},
      {"no threshold", script::compile(Chunks{opcodes::OP_NOP, k0, k1, opcodes::OP_2, CMS}),
       "The threshold must be from 1 up-to the number of public keys"},
      {"bad key before bad threshold",
       script::compile(Chunks{opcodes::OP_4, k0, badKey, opcodes::OP_2, CMS}),
       "Public key 1 is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { payments::MultisigScript::fromScriptBytes(c.script); }), c.error);
  }
}

}  // namespace
}  // namespace pellar
