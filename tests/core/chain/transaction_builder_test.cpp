/*
 * Exercises the transaction builder from adding inputs and outputs through signing to the finished
 * transaction. The required order runs through all tests: inputs and outputs first, then
 * signatures, then build, because the first signature freezes the rest. Recorded transactions are
 * reproduced byte for byte with every intermediate value compared, and smaller tests cover error
 * messages and their precedence, multisig and data-drop inputs, and the independence of built
 * copies. Fixed keys, transaction ids and times make the results repeatable.
 */
#include "core/chain/transaction_builder.h"

#include <gtest/gtest.h>

#include "core/chain/address.h"
#include "core/chain/opcodes.h"
#include "core/chain/payments/datadrop.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/script.h"
#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "core/crypto/ecurve.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

using nlohmann::ordered_json;

Bytes h(const ordered_json& v) {
  return hex::decode(v.get<std::string>());
}
std::string hx(ByteView b) {
  return hex::encode(b);
}

// Parsed once and kept for the whole run, which allows a test to hold a pointer to one of the
// cases.
const ordered_json& vectors() {
  static const auto json = test::readJson("vectors/builder.json");
  return json;
}

// Requires f to throw an Error with exactly this message. A normal return is recorded as a
// failure, and other exception types escape to the test framework.
template <typename F>
void expectError(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "expected Error(\"" << message << "\")";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// Returned by reference on purpose: sign compares network objects, not their fields, so keys and
// builders here must all use this one and not a copy.
const NetworkType& net() {
  return networks::pellar();
}
// The time is part of the signed bytes, so it has to be fixed. The recorded cases must carry the
// same value, since the known-answer test compares each result with it.
constexpr uint32_t kTime = 1700000000;

// The builder prints progress lines; keep test output to the results.
class Quiet : public ::testing::Environment {
 public:
  void SetUp() override { diagnostics::setSink({}); }
};
// Initialised before main, so the environment is registered before the tests run. GoogleTest takes
// ownership of the object, and nothing here may delete it.
const auto* const quiet = ::testing::AddGlobalTestEnvironment(new Quiet);

// The private key is the SHA-256 of the seed text, so equal seeds give equal keys and signatures
// can be compared between runs.
ECPair keyOf(const std::string& seed, bool compressed = true) {
  return ECPair::fromPrivateKey(crypto::sha256(Bytes(seed.begin(), seed.end())), compressed, net());
}

// Hashing the number gives 64 hex digits that differ for each i, which keeps inputs from being
// refused as duplicates.
std::string txid(int i) {
  std::string s = "tx " + std::to_string(i);
  return hx(crypto::sha256(Bytes(s.begin(), s.end())));
}

std::string addressOf(const ECPair& pair) {
  return payments::P2PKH::fromPublicKey(pair.publicKey()).address(net());
}

// The signature hash preimage as the legacy algorithm defines it for SIGHASH_ALL: the
// transaction with every input script empty except vin's, which is the signScript, followed
// by the hash type as four little-endian bytes.
Bytes preimage(const Transaction& tx, size_t vin, const Bytes& signScript) {
  // Works on a clone, as the scripts are cleared below and the builder's own transaction must stay
  // as it is.
  Transaction copy = Transaction::clone(tx);
  for (auto& in : copy.inputs) in.script.clear();
  copy.inputs[vin].script = signScript;
  Bytes out = copy.toBuffer();
  out.insert(out.end(), {1, 0, 0, 0});
  return out;
}

// Compares the sign script, preimage, hash, signature, input script and final bytes in the order
// they depend on each other, so the first mismatch shows which step changed. Matching a recorded
// signature works only because signing the same hash with the same key gives the same bytes.
TEST(TransactionBuilder, ReproducesEveryKnownTransaction) {
  for (const auto& c : vectors()["cases"]) {
    SCOPED_TRACE(c["comment"].get<std::string>());
    ECPair pair = ECPair::fromPrivateKey(h(c["privateKey"]), c["compressed"].get<bool>(), net());
    ASSERT_EQ(hx(pair.publicKey()), c["publicKey"]);

    TransactionBuilder builder(net(), c["time"].get<uint32_t>());
    builder.setVersion(1);
    for (const auto& in : c["inputs"])
      builder.addInput(in["txid"].get<std::string>(), in["vout"].get<int64_t>(),
                       in["sequence"].get<int64_t>());
    for (const auto& out : c["outputs"]) {
      // Any kind other than "address" or "script" is handled as a null output whose payload is in
      // "data".
      std::string kind = out["kind"];
      if (kind == "address")
        builder.addOutput(out["address"].get<std::string>(), out["value"].get<int64_t>());
      else if (kind == "script")
        builder.addOutput(ByteView(h(out["script"])), out["value"].get<int64_t>());
      else
        builder.addNullOutput(h(out["data"]));
    }

    for (const auto& s : c["signing"]) {
      size_t vin = s["vin"];
      // A reveal spends the data-drop output in input 0 with the payload pieces.
      if (c.contains("pieces") && vin == 0) {
        std::vector<Bytes> pieces;
        for (const auto& p : c["pieces"]) pieces.push_back(h(p));
        builder.sign(pair, vin, pieces, h(c["redeemScript"]));
      } else {
        builder.sign(pair, vin);
      }
      const Input& input = builder.inputs()[vin];
      EXPECT_EQ(hx(input.signScript), s["signScript"]) << vin;
      EXPECT_EQ(hx(preimage(builder.transaction(), vin, input.signScript)), s["preimage"]) << vin;
      EXPECT_EQ(hx(builder.transaction().signatureHash(vin, input, 1)), s["sighash"]) << vin;
      // Stops the test here if there is no signature, because the next line indexes the first one.
      ASSERT_EQ(input.signatures.size(), 1u);
      EXPECT_EQ(hx(input.signatures[0].signature()), s["signature64"]) << vin;
    }

    Transaction tx = builder.build();
    // Input scripts are checked on the built transaction, since the builder leaves them empty in
    // its own.
    for (const auto& s : c["signing"])
      EXPECT_EQ(hx(tx.inputs[s["vin"].get<size_t>()].script), s["scriptSig"]) << s["vin"];
    EXPECT_EQ(tx.toHex(), c["tx"]);
    EXPECT_EQ(tx._byteLength(), c["txLength"].get<size_t>());
    EXPECT_EQ(tx.version, 1);
    EXPECT_EQ(tx.time, kTime);
  }
}

TEST(TransactionBuilder, PaymentInputScriptsAreLowRSignatureAndKey) {
  // Low R and low S keep every DER signature at 70 bytes or less (71 with the hash type).
  for (const auto& c : vectors()["cases"]) {
    // Skips the whole case, because a reveal's input script holds more than the two chunks
    // expected below.
    if (c.contains("pieces")) continue;
    for (const auto& s : c["signing"]) {
      auto chunks = script::decompile(h(s["scriptSig"]));
      ASSERT_TRUE(chunks.has_value());
      ASSERT_EQ(chunks->size(), 2u);
      // The 70 bytes are 2 of header and two integers of 2 + 32 bytes each. A high top bit in r or
      // s would add a padding byte and break the limit.
      EXPECT_LE((*chunks)[0].data().size(), 71u);
      EXPECT_EQ((*chunks)[0].data().back(), 0x01);
      EXPECT_EQ(hx((*chunks)[1].data()), c["publicKey"]);
    }
  }
}

TEST(TransactionBuilder, DataDropRevealPushesEachPieceMinimally) {
  const ordered_json* reveal = nullptr;
  // The pointer refers into the static document and so outlives the loop. If several cases match,
  // the last one is used.
  for (const auto& c : vectors()["cases"])
    if (c.contains("pieceLengths") && c["pieceLengths"] == ordered_json({520, 520, 100}))
      reveal = &c;
  ASSERT_NE(reveal, nullptr);
  Bytes script = h((*reveal)["signing"][0]["scriptSig"]);
  size_t at = 0;
  // Up to 75 the push opcode is itself the length, so this byte both bounds the signature (0x47 is
  // 71) and tells how far to skip.
  ASSERT_LE(script[at], 0x47);  // the signature push
  at += 1 + script[at];
  for (int i = 0; i < 2; ++i) {
    // 4d announces a two-byte little-endian length, and 08 02 is 0x0208, or 520. Each piece
    // therefore takes 3 + 520 bytes.
    EXPECT_EQ(hx(ByteView(script).subspan(at, 3)), "4d0802");
    at += 3 + 520;
  }
  // 4c has a single length byte: 0x64 is the 100-byte last piece, and 0x68 below is a redeem
  // script of 104 bytes.
  EXPECT_EQ(hx(ByteView(script).subspan(at, 2)), "4c64");
  at += 2 + 100;
  EXPECT_EQ(hx(ByteView(script).subspan(at, 2)), "4c68");
  // The view runs to the end of the script, so this also proves that nothing follows the redeem
  // script.
  EXPECT_EQ(hx(ByteView(script).subspan(at + 2)), (*reveal)["redeemScript"]);
}

TEST(TransactionBuilder, NullOutputLimit) {
  TransactionBuilder builder(net(), kTime);
  expectError([&] { builder.addNullOutput(Bytes(81, 0x61)); },
              "Too much data, max OP_RETURN size is 80");
  // A refused payload must not leave a partial output behind.
  EXPECT_TRUE(builder.transaction().outputs.empty());
  size_t at = builder.addNullOutput(Bytes(80, 0x61));
  const Output& out = builder.transaction().outputs[at];
  // OP_RETURN, the marker 4c, the length byte 50 (80) and the 80 data bytes add up to 83.
  EXPECT_EQ(out.script.size(), 83u);
  EXPECT_EQ(hx(ByteView(out.script).subspan(0, 3)), "6a4c50");
  EXPECT_EQ(out.value, 0);
  // A one-byte payload of 1..16 is written as its small-number opcode.
  EXPECT_EQ(hx(builder.transaction().outputs[builder.addNullOutput(Bytes{0x05})].script), "6a55");
}

TEST(TransactionBuilder, AddInputErrors) {
  for (const auto& e : vectors()["errors"]) {
    SCOPED_TRACE(e["comment"].get<std::string>());
    TransactionBuilder builder(net(), kTime);
    std::string error = e["error"];
    if (e.contains("expected_key")) {
      std::string key = e["expected_key"];
      // The key is 64 hex digits, one separator and the output index. Its hash is in internal byte
      // order while addInput expects the displayed order, hence the reversal.
      Bytes internal = hex::decode(key.substr(0, 64));
      std::reverse(internal.begin(), internal.end());
      int64_t vout = std::stoll(key.substr(65));
      builder.addInput(hx(internal), vout);
      expectError([&] { builder.addInput(hx(internal), vout); }, error);
      EXPECT_EQ(builder.transaction().inputs.size(), 1u);
      builder.addInput(hx(internal), vout + 1);  // another output of the same transaction
    } else if (error == "coinbase inputs not supported") {
      expectError([&] { builder.addInput(std::string(64, '0'), 0); }, error);
    } else if (error == "Too much data, max OP_RETURN size is 80") {
      expectError([&] { builder.addNullOutput(Bytes(81, 1)); }, error);
    } else if (error == "Transaction needs outputs") {
      builder.addInput(txid(1), 0);
      expectError([&] { builder.sign(keyOf("A"), 0); }, error);
    } else {
      // Makes an error case that no branch handles fail the test instead of being skipped.
      ADD_FAILURE() << "unhandled error case";
    }
  }
  TransactionBuilder builder(net(), kTime);
  struct Case {
    std::string hash;
    std::string error;
  };
  // Text that is not hex, or has an odd number of digits (63 here), gets a different message from
  // valid hex of the wrong size: 31, 33 or 0 bytes instead of 32.
  for (const auto& c : std::vector<Case>{{"xyz", "txHash invalid"},
                                         {txid(1).substr(1), "txHash invalid"},
                                         {txid(1).substr(2), "Invalid hash"},
                                         {txid(1) + "00", "Invalid hash"},
                                         {"", "Invalid hash"}}) {
    expectError([&] { builder.addInput(c.hash, 0); }, c.error);
  }
  expectError([&] { builder.addInput(txid(1), -1); }, "Invalid input index");
  // 2^32 is one more than the 32-bit sequence field can hold.
  expectError([&] { builder.addInput(txid(1), 0, int64_t{1} << 32); }, "Invalid input sequence");
  // The builder keeps signing data and transaction inputs in two parallel lists, and a refused
  // input must be in neither.
  EXPECT_TRUE(builder.inputs().empty());
  EXPECT_TRUE(builder.transaction().inputs.empty());
}

// addInput returns the position of the new input and stores the hash reversed from its displayed
// form. Without an explicit sequence the input gets 0xFFFFFFFF.
TEST(TransactionBuilder, InputsKeepTheirOrderAndSequence) {
  TransactionBuilder builder(net(), kTime);
  EXPECT_EQ(builder.addInput(txid(1), 2), 0u);
  EXPECT_EQ(builder.addInput(txid(2), 0, 7), 1u);
  const auto& ins = builder.transaction().inputs;
  Bytes reversed = hex::decode(txid(1));
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(ins[0].hash, reversed);
  EXPECT_EQ(ins[0].index, 2u);
  EXPECT_EQ(ins[0].sequence, 0xFFFFFFFFu);
  EXPECT_EQ(ins[1].sequence, 7u);
  EXPECT_EQ(builder.inputs().size(), 2u);
  EXPECT_EQ(builder.transaction().version, 2);  // until setVersion
}

TEST(TransactionBuilder, OutputsFromAddressesAndScripts) {
  TransactionBuilder builder(net(), kTime);
  ECPair pair = keyOf("A");
  size_t a = builder.addOutput(addressOf(pair), 1000);
  EXPECT_EQ(builder.transaction().outputs[a].script,
            payments::P2PKH::fromPublicKey(pair.publicKey()).outputScript());
  Bytes script{0x51};
  // The explicit view selects the overload that takes a finished script; the string overload reads
  // its argument as an address.
  size_t b = builder.addOutput(ByteView(script), 5);
  EXPECT_EQ(builder.transaction().outputs[b].script, script);
  EXPECT_EQ(builder.transaction().outputs[b].value, 5);
  expectError([&] { builder.addOutput("nonsense", 1); }, "nonsense has no matching Script");
  expectError([&] { builder.addOutput(addressOf(pair), 2'100'000'000'000'001); },
              "Invalid ouput value");
  // Only the two accepted calls have added an output.
  EXPECT_EQ(builder.transaction().outputs.size(), 2u);
}

// A builder with `n` inputs and one output, ready to sign.
TransactionBuilder paymentBuilder(size_t n, const ECPair& payee) {
  TransactionBuilder builder(net(), kTime);
  builder.setVersion(1);
  // Input i spends output 0 of its own transaction id, so the duplicate check is never hit.
  for (size_t i = 0; i < n; ++i) builder.addInput(txid(static_cast<int>(i)), 0);
  builder.addOutput(addressOf(payee), 10'000);
  return builder;
}

TEST(TransactionBuilder, SigningFreezesInputsAndOutputs) {
  ECPair pair = keyOf("A");
  TransactionBuilder builder = paymentBuilder(2, pair);
  // One signature out of two is enough to freeze the builder, as it already commits to all inputs
  // and outputs.
  builder.sign(pair, 0);
  const std::string invalidates = "No, this would invalidate signatures";
  expectError([&] { builder.addOutput(addressOf(pair), 1); }, invalidates);
  expectError([&] { builder.addOutput(ByteView(Bytes{0x51}), 1); }, invalidates);
  expectError([&] { builder.addNullOutput(Bytes{1, 2}); }, invalidates);
  expectError([&] { builder.addInput(txid(9), 0); }, invalidates);
  EXPECT_EQ(builder.transaction().inputs.size(), 2u);
  EXPECT_EQ(builder.transaction().outputs.size(), 1u);
}

TEST(TransactionBuilder, SignErrorsInOrder) {
  ECPair pair = keyOf("A");
  TransactionBuilder builder = paymentBuilder(3, pair);

  NetworkType lookalike = net();  // equal fields, another object
  // The private key is the same as pair's, which leaves the network object as the only reason for
  // refusal.
  ECPair foreign = ECPair::fromPrivateKey(pair.privateKey(), true, lookalike);
  expectError([&] { builder.sign(foreign, 0); }, "Inconsistent network");
  // Index 3 does not exist either, so this shows that the network is checked before the index.
  expectError([&] { builder.sign(foreign, 3); }, "Inconsistent network");
  expectError([&] { builder.sign(pair, 3); }, "No input at index: 3");

  builder.sign(pair, 0);
  expectError([&] { builder.sign(pair, 0); }, "Can't sign a complete transaction input");
  // A fully signed input is reported as complete even to a key that could not have signed it, so
  // that check precedes the one on the key.
  expectError([&] { builder.sign(keyOf("B"), 0); }, "Can't sign a complete transaction input");
  EXPECT_EQ(builder.inputs()[0].signatures.size(), 1u);
}

TEST(TransactionBuilder, BuildNeedsInputsOutputsAndEverySignature) {
  ECPair pair = keyOf("A");
  {
    TransactionBuilder empty(net(), kTime);
    // Inputs and outputs are both missing here, and the missing inputs are reported first.
    expectError([&] { empty.build(); }, "Transaction has no inputs");
    empty.addInput(txid(1), 0);
    expectError([&] { empty.build(); }, "Transaction has no outputs");
  }
  TransactionBuilder builder = paymentBuilder(2, pair);
  expectError([&] { builder.build(); }, "Transaction is not complete");
  // Inputs may be signed in any order, but build refuses until each has its signatures.
  builder.sign(pair, 1);
  expectError([&] { builder.build(); }, "Transaction is not complete");
  builder.sign(pair, 0);
  Transaction tx = builder.build();
  EXPECT_EQ(tx.inputs.size(), 2u);
}

// build writes the input scripts into a copy. The builder's own inputs stay empty, so it can be
// called repeatedly, and changes to one result reach neither the builder nor a later result.
TEST(TransactionBuilder, BuildReturnsACopy) {
  ECPair pair = keyOf("A");
  TransactionBuilder builder = paymentBuilder(2, pair);
  builder.sign(pair, 0);
  builder.sign(pair, 1);
  Transaction first = builder.build();
  Transaction second = builder.build();
  EXPECT_EQ(first.toHex(), second.toHex());
  for (const auto& in : builder.transaction().inputs) EXPECT_TRUE(in.script.empty());
  first.inputs[0].script.clear();
  EXPECT_EQ(builder.build().toHex(), second.toHex());
}

TEST(TransactionBuilder, SignaturesVerifyUnderTheSigningKey) {
  ECPair pair = keyOf("uncompressed", false);
  TransactionBuilder builder = paymentBuilder(2, keyOf("B"));
  builder.sign(pair, 0);
  builder.sign(pair, 1);
  Transaction tx = builder.build();
  for (size_t i = 0; i < 2; ++i) {
    auto chunks = script::decompile(tx.inputs[i].script);
    ASSERT_TRUE(chunks && chunks->size() == 2);
    EXPECT_EQ((*chunks)[1].data(), pair.publicKey());
    // The hash is computed anew from the built transaction, whose input scripts are now filled in.
    // It must still equal the signed one, so those scripts may not influence it.
    Bytes hash =
        tx.hashForSignature(i, payments::P2PKH::fromPublicKey(pair.publicKey()).outputScript(), 1);
    EXPECT_TRUE(
        ecurve::verify(hash, pair.publicKey(), builder.inputs()[i].signatures[0].signature()));
  }
}

TEST(TransactionBuilder, TimeIsPartOfTheSignedBytes) {
  ECPair pair = keyOf("A");
  // The two builders differ by one second and in nothing else. Unequal signatures prove something
  // only because signing is repeatable.
  TransactionBuilder a(net(), kTime), b(net(), kTime + 1);
  for (auto* builder : {&a, &b}) {
    builder->addInput(txid(1), 0);
    builder->addOutput(addressOf(pair), 1);
    builder->sign(pair, 0);
  }
  EXPECT_NE(a.inputs()[0].signatures[0].signature(), b.inputs()[0].signatures[0].signature());
}

// 2-of-3 multisig pay-to-script-hash: the script holds the signatures in key order.
Bytes multisigScript(const std::vector<const ECPair*>& keys, uint8_t m) {
  // Counts become opcodes by offset from OP_1, so 2 gives OP_2 and 3 gives OP_3. This holds for 1
  // to 16. The casts back to a byte make the chunk an opcode, since the addition yields an int.
  script::Chunks chunks{static_cast<uint8_t>(opcodes::OP_1 + m - 1)};
  for (const ECPair* k : keys) chunks.emplace_back(k->publicKey());
  chunks.emplace_back(static_cast<uint8_t>(opcodes::OP_1 + keys.size() - 1));
  chunks.emplace_back(opcodes::OP_CHECKMULTISIG);
  return script::compile(chunks);
}

TEST(TransactionBuilder, MultisigSignaturesAreOrderedByKey) {
  ECPair a = keyOf("A"), b = keyOf("B"), c = keyOf("C"), d = keyOf("D");
  Bytes redeem = multisigScript({&a, &b, &c}, 2);
  TransactionBuilder builder = paymentBuilder(1, a);

  expectError([&] { builder.sign(d, 0, std::nullopt, redeem); },
              "Key pair cannot sign for this input");
  // The last key signs first, so that signing order and key order differ in the checks below.
  builder.sign(c, 0, std::nullopt, redeem);
  expectError([&] { builder.build(); }, "Transaction is not complete");
  builder.sign(a, 0, std::nullopt, redeem);
  // b belongs to the script, but two signatures already meet the threshold of 2.
  expectError([&] { builder.sign(b, 0, std::nullopt, redeem); },
              "Can't sign a complete transaction input");

  Transaction tx = builder.build();
  auto chunks = script::decompile(tx.inputs[0].script);
  ASSERT_TRUE(chunks.has_value());
  ASSERT_EQ(chunks->size(), 4u);
  // OP_CHECKMULTISIG removes one stack element more than it uses, and this OP_0 supplies it.
  EXPECT_EQ((*chunks)[0], script::Chunk(opcodes::OP_0));
  // The builder lists signatures as they were made, c then a, while the script must follow the key
  // order, a then c, because OP_CHECKMULTISIG walks both lists in the same direction.
  EXPECT_EQ((*chunks)[1].data(), builder.inputs()[0].signatures[1].encode());  // a's
  EXPECT_EQ((*chunks)[2].data(), builder.inputs()[0].signatures[0].encode());  // c's
  EXPECT_EQ((*chunks)[3].data(), redeem);
  EXPECT_EQ(builder.inputs()[0].prevOutType, "scripthash");
}

TEST(TransactionBuilder, MultisigRedeemScriptErrorsPassThrough) {
  ECPair a = keyOf("A");
  TransactionBuilder builder = paymentBuilder(1, a);
  expectError(
      [&] {
        // The bytes are OP_1 and OP_CHECKMULTISIG with no keys or key count between them. The
        // parser's message must come out of sign unchanged.
        builder.sign(a, 0, std::nullopt, Bytes{0x51, 0xae});
      },
      "Too few script chunks");
}

TEST(TransactionBuilder, DataDropInputRecordsItsPieces) {
  ECPair pair = keyOf("A");
  std::vector<Bytes> pieces{Bytes(520, 0x70), Bytes{0x05}};
  // The digests run opposite to the pieces. The input script pushes pieces[0] first, which leaves
  // pieces[1] on top of the stack.
  std::vector<Bytes> digests{crypto::hash160(pieces[1]), crypto::hash160(pieces[0])};
  auto drop = payments::DataDrop::fromData(digests, pair.publicKey());
  TransactionBuilder builder = paymentBuilder(1, pair);
  builder.sign(pair, 0, pieces, drop.redeemScript());
  const Input& in = builder.inputs()[0];
  EXPECT_EQ(in.prevOutType, "datadrop");
  EXPECT_EQ(in.signScript, drop.redeemScript());
  ASSERT_TRUE(in.inputData.has_value());
  EXPECT_EQ(*in.inputData, pieces);
  auto chunks = script::decompile(builder.build().inputs[0].script);
  ASSERT_TRUE(chunks && chunks->size() == 4);
  EXPECT_EQ((*chunks)[1].data(), pieces[0]);
  // The one-byte piece 0x05 is pushed as an opcode, so it is compared as a chunk and not through
  // data(). Chunk 0 is the signature.
  EXPECT_EQ((*chunks)[2], script::Chunk(opcodes::OP_5));
  EXPECT_EQ((*chunks)[3].data(), drop.redeemScript());
}

TEST(TransactionBuilder, DataScriptWithoutRedeemScriptSignsAsPayToKeyHash) {
  ECPair pair = keyOf("A");
  TransactionBuilder builder = paymentBuilder(1, pair);
  // Pieces take effect only together with a redeem script. Here they are dropped, and the input
  // script holds just the signature and the key.
  builder.sign(pair, 0, std::vector<Bytes>{Bytes{1, 2, 3}});
  EXPECT_EQ(builder.inputs()[0].prevOutType, "pubkeyhash");
  EXPECT_FALSE(builder.inputs()[0].inputData.has_value());
  auto chunks = script::decompile(builder.build().inputs[0].script);
  ASSERT_TRUE(chunks && chunks->size() == 2);
}

}  // namespace
}  // namespace pellar
