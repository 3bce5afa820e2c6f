/*
 * Checks the digest functions and the salted BLAKE2b HMAC built for signing nonces against known
 * answers, mostly read from one JSON file. Equal results alone would not show which HMAC block
 * size is in use, so the answer for the other size is checked as a mismatch, and salts of the
 * wrong length must throw Error.
 */
#include "core/crypto/hashes.h"

#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

const nlohmann::ordered_json& vectors() {
  static const auto json = test::readJson("vectors/hashes.json");
  return json;
}

Bytes h(const nlohmann::ordered_json& v) {
  return hex::decode(v.get<std::string>());
}

TEST(Hashes, DigestsMatchKnownAnswers) {
  for (const auto& c : vectors()["hash"]) {
    SCOPED_TRACE(c["comment"].get<std::string>());
    Bytes in = h(c["input"]);
    EXPECT_EQ(hex::encode(crypto::sha256(in)), c["sha256"]);
    // Both names must give the plain single SHA-256, unlike hash256 below, which has its own
    // answer.
    EXPECT_EQ(hex::encode(crypto::hashSha256(in)), c["sha256"]);
    EXPECT_EQ(hex::encode(crypto::hash160(in)), c["hash160"]);
    EXPECT_EQ(hex::encode(crypto::hash256(in)), c["hash256"]);
  }
}

TEST(Hashes, Ripemd160OfPublishedInputs) {
  // The digest OpenSSL must supply from its default provider.
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{
           {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
           {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
       }) {
    Bytes in(c.in.begin(), c.in.end());
    EXPECT_EQ(hex::encode(crypto::ripemd160(in)), c.out) << c.in;
  }
}

TEST(Hashes, SaltedBlake2bMatchesKnownAnswers) {
  for (const auto& c : vectors()["blake2b256_salted"]) {
    EXPECT_EQ(hex::encode(crypto::blake2b256Salted(h(c["input"]), h(c["salt"]))), c["blake2b256"])
        << c["salt"] << " " << c["input"];
  }
}

TEST(Hashes, HmacUsesA64ByteBlock) {
  for (const auto& c : vectors()["hmac_blake2b256"]) {
    SCOPED_TRACE(c["comment"].get<std::string>());
    Bytes mac = crypto::hmacBlake2b256(h(c["salt"]), h(c["key"]), h(c["msg"]));
    EXPECT_EQ(hex::encode(mac), c["hmac_block64"]);
    // BLAKE2b works on 128-byte blocks, so a generic HMAC would pad the key to 128. This one pads
    // to 64, and changing that would change every result.
    EXPECT_NE(hex::encode(mac), c["hmac_block128_NOT_USED"]);
  }
}

TEST(Hashes, HmacOfPartsEqualsHmacOfTheirConcatenation) {
  // The empty middle part must add nothing, not even a separator or a length.
  Bytes salt(16, 0), key(32, 0x11), a{1, 2, 3}, b{}, c{4, 5};
  EXPECT_EQ(crypto::hmacBlake2b256(salt, key, {a, b, c}),
            crypto::hmacBlake2b256(salt, key, Bytes{1, 2, 3, 4, 5}));
}

TEST(Hashes, SaltMustBe16Bytes) {
  // Lengths just below and above 16 are refused, not padded or cut, and so is an empty salt.
  for (size_t len : {0u, 15u, 17u, 32u}) {
    Bytes salt(len, 0);
    EXPECT_THROW(crypto::blake2b256Salted({}, salt), Error) << len;
    EXPECT_THROW(crypto::hmacBlake2b256(salt, Bytes(32), Bytes{}), Error) << len;
  }
}

}  // namespace
}  // namespace pellar
