/*
 * Checks base64 with the standard alphabet and mandatory padding, in both directions, and that the
 * decoder throws Error on text that an encoder would not have produced.
 */
#include "core/crypto/base64.h"

#include <gtest/gtest.h>

#include "core/common/error.h"

namespace pellar {
namespace {

Bytes bytesOf(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

TEST(Base64, PublishedVectors) {
  struct Case {
    std::string plain, encoded;
  };
  for (const auto& c : std::vector<Case>{{"", ""},
                                         {"f", "Zg=="},
                                         {"fo", "Zm8="},
                                         {"foo", "Zm9v"},
                                         {"foob", "Zm9vYg=="},
                                         {"fooba", "Zm9vYmE="},
                                         {"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(base64::encode(bytesOf(c.plain)), c.encoded);
    EXPECT_EQ(base64::decode(c.encoded), bytesOf(c.plain)) << c.encoded;
  }
}

TEST(Base64, UsesPlusAndSlash) {
  // The 24 bits split into the six-bit values 62, 63, 62, 63, which are the two symbols that the
  // URL-safe alphabet replaces.
  EXPECT_EQ(base64::encode(Bytes{0xfb, 0xff, 0xbf}), "+/+/");
  EXPECT_EQ(base64::decode("+/+/"), (Bytes{0xfb, 0xff, 0xbf}));
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(base64::decode(base64::encode(all)), all);
}

TEST(Base64, RejectsMalformedText) {
  // "Zh==" and "Zm9=" have the right shape but leave nonzero bits under the padding; accepting
  // them would give one byte string several spellings.
  for (const char* bad : {"Zg", "Zg=", "Zm9", "Z===", "=Zg=", "Zg==Zg==", "Zm=v", "Zm9v\n", "Zm9-",
                          "Zm9_", "Zh==", "Zm9=", "Zm 9v"})
    EXPECT_THROW(base64::decode(bad), Error) << bad;
}

}  // namespace
}  // namespace pellar
