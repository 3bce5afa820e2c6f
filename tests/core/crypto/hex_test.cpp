/*
 * Checks that hex encoding is lower case and reversible for every byte value, that decoding takes
 * either case, and that malformed text is refused.
 */
#include "core/crypto/hex.h"

#include <gtest/gtest.h>

#include "core/common/error.h"

namespace pellar {

TEST(Hex, RoundTripsEveryByteValue) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  std::string text = hex::encode(all);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(text.substr(text.size() - 4), "feff");
  EXPECT_EQ(hex::decode(text), all);
  EXPECT_EQ(hex::decode("ABcd"), (Bytes{0xab, 0xcd}));
}

TEST(Hex, RejectsOddLengthAndNonDigits) {
  for (const char* bad : {"a", "abc", "0g", "zz", " 00"}) {
    // The predicate and the decoder must agree on what counts as hex.
    EXPECT_FALSE(hex::isHex(bad)) << bad;
    EXPECT_THROW(hex::decode(bad), Error) << bad;
  }
  EXPECT_TRUE(hex::decode("").empty());
}

}  // namespace pellar
