/*
 * Checks the WIF form of private keys at two levels: encodeRaw and decodeRaw handle the payload of
 * version, 32-byte key and optional 01 flag, and encode and decode wrap that in Base58Check. Known
 * answers cover both levels, and the remaining tests cover the payload rules and damaged text.
 */
#include "core/chain/wif.h"

#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/crypto/base58.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

Bytes h(const nlohmann::ordered_json& v) {
  return hex::decode(v.get<std::string>());
}

template <typename F>
void expectError(F&& f, const std::string& message) {
  // Unlike a comparison with an empty string, a call that returns normally is reported as a
  // failure of its own.
  try {
    f();
    ADD_FAILURE() << "expected Error(\"" << message << "\")";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(Wif, RoundTripsKnownAnswers) {
  auto json = test::readJson("vectors/wif_points.json");
  for (const auto& c : json["wif"]) {
    SCOPED_TRACE(c["comment"].get<std::string>());
    Bytes key = h(c["privateKey"]);
    bool compressed = c["compressed"];
    EXPECT_EQ(hex::encode(wif::encodeRaw(0x9E, key, compressed)), c["payload"]);
    EXPECT_EQ(wif::encode(WIF{0x9E, key, compressed}), c["wif"]);
    WIF back = wif::decode(c["wif"].get<std::string>());
    EXPECT_EQ(back.version, 0x9E);
    EXPECT_EQ(back.privateKey, key);
    EXPECT_EQ(back.compressed, compressed);
  }
}

TEST(Wif, DecodeRawChecksLengthThenFlag) {
  Bytes key(32, 0x11);
  struct Case {
    Bytes raw;
    std::string error;
  };
  // Builds version, the first keyLen key bytes and a tail. keyLen must not exceed 32, the size of
  // key.
  auto with = [&](std::initializer_list<uint8_t> tail, size_t keyLen = 32) {
    Bytes raw{0x9E};
    raw.insert(raw.end(), key.begin(), key.begin() + static_cast<long>(keyLen));
    raw.insert(raw.end(), tail);
    return raw;
  };
  // A payload of 33 bytes is uncompressed and one of 34 is compressed, provided the last byte is
  // 01. So 00 and 02 at the right length fail on the flag, while 35, 32, 0 and 1 bytes fail on
  // length before a flag is looked at.
  for (const auto& c : std::vector<Case>{{with({0x00}), "Invalid compression flag"},
                                         {with({0x02}), "Invalid compression flag"},
                                         {with({0x01, 0x01}), "Invalid WIF length"},
                                         {with({}, 31), "Invalid WIF length"},
                                         {Bytes{}, "Invalid WIF length"},
                                         {Bytes{0x9E}, "Invalid WIF length"}}) {
    expectError([&] { wif::decodeRaw(c.raw); }, c.error);
  }
  WIF plain = wif::decodeRaw(with({}));
  EXPECT_FALSE(plain.compressed);
  EXPECT_EQ(plain.privateKey, key);
  WIF packed = wif::decodeRaw(with({0x01}));
  EXPECT_TRUE(packed.compressed);
  EXPECT_EQ(packed.privateKey, key);
  // The version is taken as it is; the network check belongs to the key pair.
  Bytes other = with({0x01});
  other[0] = 0x80;
  EXPECT_EQ(wif::decodeRaw(other).version, 0x80);
}

TEST(Wif, EncodeRawNeedsA32ByteKey) {
  for (size_t len : {0u, 31u, 33u})
    expectError([&] { wif::encodeRaw(0x9E, Bytes(len, 1), true); }, "Invalid privateKey length");
  Bytes raw = wif::encodeRaw(0x9E, Bytes(32, 1), false);
  EXPECT_EQ(raw.size(), 33u);
  EXPECT_EQ(raw.front(), 0x9E);
}

TEST(Wif, DecodeFailsOnBadBase58Check) {
  std::string good = wif::encode(WIF{0x9E, Bytes(32, 1), true});
  std::string bad = good;
  // Picks a letter that surely differs from the present one, and both are valid Base58, so it is
  // the checksum that must catch the change.
  bad.back() = bad.back() == 'a' ? 'b' : 'a';
  EXPECT_THROW(wif::decode(bad), Error);
  EXPECT_THROW(wif::decode(good.substr(1)), Error);
  // The digit 0 is not in the Base58 alphabet, so this fails before any checksum is compared.
  EXPECT_THROW(wif::decode("0" + good.substr(1)), Error);
}

}  // namespace
}  // namespace pellar
