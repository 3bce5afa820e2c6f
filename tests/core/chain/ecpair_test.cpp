/*
 * Exercises ECPair from construction to signing: import from WIF or raw private key, random
 * generation, export, public key derivation and signatures. Known answers supply exact bytes, and
 * expectError compares full messages, so the wording of errors and which check reports first are
 * part of what is tested. A pair refers to the NetworkType object it was given instead of holding
 * its own, which several tests confirm by comparing addresses; that object therefore has to
 * outlive the pair.
 */
#include "core/chain/ecpair.h"

#include <deque>

#include <gtest/gtest.h>

#include "core/chain/input_signature.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/wif.h"
#include "core/common/error.h"
#include "core/crypto/base58.h"
#include "core/crypto/ecurve.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

Bytes h(const nlohmann::ordered_json& v) {
  return hex::decode(v.get<std::string>());
}

// The static local parses the file on first use, and later calls return a reference to the same
// document.
const nlohmann::ordered_json& vectors() {
  static const auto json = test::readJson("vectors/wif_points.json");
  return json;
}

// Runs the callable and demands an Error with exactly this text. A call that returns normally is
// recorded as a failure without ending the test, and other exception types pass through.
template <typename F>
void expectError(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "expected Error(\"" << message << "\")";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

const NetworkType& net() {
  return networks::pellar();
}

TEST(ECPair, FromWifKnownAnswers) {
  for (const auto& c : vectors()["wif"]) {
    SCOPED_TRACE(c["comment"].get<std::string>());
    ECPair pair = ECPair::fromWIF(c["wif"].get<std::string>(), net());
    EXPECT_EQ(pair.privateKey(), h(c["privateKey"]));
    EXPECT_EQ(pair.compressed(), c["compressed"].get<bool>());
    EXPECT_EQ(hex::encode(pair.publicKey()), c["publicKey"]);
    EXPECT_EQ(&pair.network(), &net());
    EXPECT_EQ(pair.toWIF(), c["wif"]);
    EXPECT_EQ(payments::P2PKH::fromPublicKey(pair.publicKey()).address(net()), c["address"]);
  }
}

TEST(ECPair, FromWifErrorsInTheirOrder) {
  for (const auto& c : vectors()["wif_invalid"]) {
    SCOPED_TRACE(c["comment"].get<std::string>());
    std::string text = c["wif"];
    if (c.contains("payload")) {
      // Encoding the payload again must give the same text. This proves that the vector's checksum
      // is right, so the error below comes from the WIF checks and not from base58.
      ASSERT_EQ(base58check::encode(h(c["payload"])), text);
      expectError([&] { ECPair::fromWIF(text, net()); }, c["error"]);
    } else {
      // Bad checksum: the decoder's own message.
      EXPECT_THROW(ECPair::fromWIF(text, net()), Error);
    }
  }
}

TEST(ECPair, FromWifChecksTheNetworkItWasGiven) {
  NetworkType other = net();
  // Any value other than the 0x9E of net() would do. Both directions are then tried, so neither
  // network accepts the other's export.
  other.wif = 0x80;
  std::string text = ECPair::fromPrivateKey(Bytes(32, 7), true, net()).toWIF();
  expectError([&] { ECPair::fromWIF(text, other); }, "Invalid network version");
  ECPair pair = ECPair::fromPrivateKey(Bytes(32, 7), true, other);
  EXPECT_EQ(&ECPair::fromWIF(pair.toWIF(), other).network(), &other);
  expectError([&] { ECPair::fromWIF(pair.toWIF(), net()); }, "Invalid network version");
}

TEST(ECPair, FromPrivateKeyErrors) {
  for (const auto& c : vectors()["fromPrivateKey_errors"])
    expectError([&] { ECPair::fromPrivateKey(h(c["privateKey"]), true, net()); }, c["error"]);
  // The vectors are followed by one key that is a byte too long.
  expectError([&] { ECPair::fromPrivateKey(Bytes(33, 1), true, net()); },
              "Expected property privateKey of type Buffer(Length: 32)");
}

TEST(ECPair, CompressionDefaultsToTrue) {
  Bytes key = crypto::sha256(Bytes{'A'});
  ECPair pair = ECPair::fromPrivateKey(key, std::nullopt, net());
  EXPECT_TRUE(pair.compressed());
  EXPECT_EQ(pair.publicKey().size(), 33u);
  ECPair full = ECPair::fromPrivateKey(key, false, net());
  // Compressed is a prefix plus x, 33 bytes; uncompressed is prefix 04 plus x and y, 65 bytes.
  ASSERT_EQ(full.publicKey().size(), 65u);
  EXPECT_EQ(full.publicKey()[0], 0x04);
  // Same x coordinate in both encodings.
  EXPECT_TRUE(std::equal(pair.publicKey().begin() + 1, pair.publicKey().end(),
                         full.publicKey().begin() + 1));
}

TEST(ECPair, ExportedWifIsACompressedPellarPayload) {
  ECPair pair = ECPair::fromPrivateKey(crypto::sha256(Bytes{'B'}), true, net());
  Bytes payload = base58check::decode(pair.toWIF());
  // 34 is one version byte, 32 key bytes and the trailing 01 that marks a compressed key.
  ASSERT_EQ(payload.size(), 34u);
  EXPECT_EQ(payload.front(), 0x9E);
  EXPECT_EQ(payload.back(), 0x01);
  ECPair back = ECPair::fromWIF(pair.toWIF(), net());
  EXPECT_EQ(back.privateKey(), pair.privateKey());
  EXPECT_TRUE(back.compressed());
}

TEST(ECPair, UncompressedWifGivesA65BytePublicKey) {
  Bytes key = crypto::sha256(Bytes{'C'});
  // Passing false leaves out the compression marker, and fromWIF must take its absence as
  // compressed() == false. Exporting again gives the same text, so the flag survives the round
  // trip.
  std::string text = base58check::encode(wif::encodeRaw(0x9E, key, false));
  ECPair pair = ECPair::fromWIF(text, net());
  EXPECT_FALSE(pair.compressed());
  ASSERT_EQ(pair.publicKey().size(), 65u);
  EXPECT_EQ(pair.publicKey()[0], 0x04);
  EXPECT_EQ(pair.toWIF(), text);
}

TEST(ECPair, MakeRandomDrawsAgainOutsideTheRange) {
  Bytes one(32, 0);
  one.back() = 1;
  // Valid private keys run from 1 to n - 1. Zero, the curve order n itself and all ff bytes lie
  // outside, so three draws are discarded and the fourth, the smallest valid key, is used.
  std::deque<Bytes> draws{Bytes(32, 0), Bytes(ecurve::n.begin(), ecurve::n.end()), Bytes(32, 0xff),
                          one};
  size_t asked = 0;
  ECPair pair = ECPair::makeRandom(net(), [&](size_t count) {
    EXPECT_EQ(count, 32u);
    ++asked;
    Bytes b = draws.front();
    draws.pop_front();
    return b;
  });
  EXPECT_EQ(asked, 4u);
  EXPECT_EQ(pair.privateKey(), one);
  EXPECT_TRUE(pair.compressed());
}

TEST(ECPair, MakeRandomRejectsAShortDraw) {
  // A draw of the wrong length is an error and is not drawn again, unlike a 32-byte value out of
  // range.
  expectError([] { ECPair::makeRandom(net(), [](size_t) { return Bytes(31, 5); }); },
              "Expected Buffer(Length: 32)");
}

TEST(ECPair, MakeRandomFromTheSecureSource) {
  ECPair a = ECPair::makeRandom(net());
  ECPair b = ECPair::makeRandom(net());
  EXPECT_TRUE(ecurve::isPrivate(a.privateKey()));
  EXPECT_TRUE(a.compressed());
  // Two independent 256-bit draws coincide with negligible probability, so equal keys would mean a
  // source that repeats itself.
  EXPECT_NE(a.privateKey(), b.privateKey());
  EXPECT_EQ(&a.network(), &net());
}

TEST(ECPair, SignsWithTheDeterministicSignature) {
  auto sigs = test::readJson("vectors/signatures.json");
  for (const auto& c : sigs["cases"]) {
    ECPair pair = ECPair::fromPrivateKey(h(c["privateKey"]), true, net());
    // Signing is deterministic, which is what allows comparison with stored bytes; a random nonce
    // would give a different signature on each run.
    Bytes sig = pair.sign(h(c["hash"]));
    EXPECT_EQ(hex::encode(sig), c["signature"]) << c["comment"];
    // Script form with SIGHASH_ALL, as the input scripts carry it.
    EXPECT_EQ(hex::encode(InputSignature(sig, 1).encode()), c["der_hashtype1"]) << c["comment"];
    EXPECT_TRUE(ecurve::verify(h(c["hash"]), pair.publicKey(), sig));
  }
  ECPair pair = ECPair::fromPrivateKey(Bytes(32, 9), true, net());
  expectError([&] { pair.sign(Bytes(31, 0)); }, "Expected Hash");
}

TEST(ECPair, CopiesAndMovesKeepTheKey) {
  ECPair a = ECPair::fromPrivateKey(Bytes(32, 3), false, net());
  // Taken before any copy is made, as the reference for the objects below.
  const Bytes pub = a.publicKey();
  ECPair copy = a;
  EXPECT_EQ(copy.privateKey(), a.privateKey());
  EXPECT_EQ(copy.publicKey(), pub);
  ECPair moved = std::move(copy);
  EXPECT_EQ(moved.privateKey(), Bytes(32, 3));
  EXPECT_FALSE(moved.compressed());
  ECPair assigned = ECPair::fromPrivateKey(Bytes(32, 4), true, net());
  // The target starts with another key and the other compression flag, so both must be replaced.
  // The WIF comparison covers key, flag and version byte together.
  assigned = moved;
  EXPECT_EQ(assigned.publicKey(), pub);
  EXPECT_EQ(assigned.toWIF(), a.toWIF());
}

}  // namespace
}  // namespace pellar
