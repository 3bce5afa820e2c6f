/*
 * Checks the two layers of Base58 coding: plain base58, and base58check, which adds a checksum to
 * the payload. Fixed pairs are run in both directions, so an encoder and decoder that are wrong in
 * the same way still fail, and a bad text must make the decoder throw Error.
 */
#include "core/crypto/base58.h"

#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

TEST(Base58Check, EncodesAndDecodesKnownAnswers) {
  auto json = test::readJson("vectors/base58check.json");
  for (const auto& c : json["valid"]) {
    Bytes payload = hex::decode(c["payload"].get<std::string>());
    std::string text = c["text"];
    EXPECT_EQ(base58check::encode(payload), text);
    EXPECT_EQ(base58check::decode(text), payload) << text;
  }
}

TEST(Base58Check, RejectsBadTexts) {
  auto json = test::readJson("vectors/base58check.json");
  for (const auto& c : json["invalid"]) {
    EXPECT_THROW(base58check::decode(c["text"].get<std::string>()), Error) << c["comment"];
  }
  // Too short to carry a checksum, and characters outside the alphabet.
  for (const char* bad : {"", "1", "111", "3QJmn", "3QJmnh ", "3QJmnI", "3QJmnl", "3QJmnO"})
    EXPECT_THROW(base58check::decode(bad), Error) << bad;
}

TEST(Base58, LeadingZerosAndRoundTrip) {
  struct Case {
    std::string hex, text;
  };
  // Each leading zero byte becomes one "1", and the rest is a base 58 number. For 0000ff that
  // gives "11", then 255 = 4 * 58 + 23, whose digits are "5" and "Q".
  for (const auto& c : std::vector<Case>{{"", ""},
                                         {"00", "1"},
                                         {"0000", "11"},
                                         {"39", "z"},
                                         {"3a", "21"},
                                         {"0000ff", "115Q"},
                                         {"ffffffff", "7YXq9G"}}) {
    EXPECT_EQ(base58::encode(hex::decode(c.hex)), c.text) << c.hex;
    EXPECT_EQ(hex::encode(base58::decode(c.text)), c.hex) << c.text;
  }
  // Falling values put 0xff first, so this long input has no leading zeros.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(255 - i);
  EXPECT_EQ(base58::decode(base58::encode(all)), all);
}

}  // namespace
}  // namespace pellar
