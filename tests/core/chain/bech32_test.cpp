/*
 * Pins the behaviour of Bech32Codec in both directions: it decodes BIP 173 strings and
 * known-answer vectors and encodes valid ones back. Failures go mostly through decodeError, which
 * turns an exception into its message so that tables can pair an input with an exact text. One
 * test catches the concrete exception classes instead, to read the values they carry. The last
 * tests probe the checksum by substituting characters, and the length limit by building strings
 * exactly at and just past it.
 */
#include "core/chain/bech32/bech32.h"

#include <gtest/gtest.h>

#include "chain_vectors.h"
#include "core/chain/bech32/exceptions.h"
#include "support/test_data.h"

namespace pellar {
namespace {

using bech32::Bech32Codec;

// The message of the error that decoding `text` throws, or "" when it decodes.
std::string decodeError(const std::string& text) {
  // Only Bech32Error becomes text; another exception type escapes from here and fails the calling
  // test.
  try {
    Bech32Codec::decode(text);
  } catch (const bech32::Bech32Error& e) {
    return e.what();
  }
  return "";
}

// Touches ASCII A to Z alone, which is enough to compare with the encoder's lower-case output:
// A12UEL5L has to come back as a12uel5l.
std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

TEST(Bech32, Bip173ValidStringsDecodeAndReEncode) {
  // Two entries have a '1' inside the human readable part, so they decode only if the last '1' is
  // taken as the separator. In the one starting with "11", the first '1' is the whole prefix.
  const char* valid[] = {
      "A12UEL5L",
      "a12uel5l",
      "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
      "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
      "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
      "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w",
      "?1ezyfcl",
  };
  for (const char* text : valid) {
    SCOPED_TRACE(text);
    bech32::Bech32 decoded;
    ASSERT_NO_THROW(decoded = Bech32Codec::decode(text));
    EXPECT_EQ(Bech32Codec::encode(decoded.hrp, decoded.data), lowered(text));
  }
  auto abc = Bech32Codec::decode("abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw");
  EXPECT_EQ(abc.hrp, "abcdef");
  // After the separator come 38 characters: 32 data symbols, then 6 of checksum that decode leaves
  // out. The data spells the alphabet in order, hence the values 0 to 31.
  ASSERT_EQ(abc.data.size(), 32u);
  for (uint8_t i = 0; i < 32; ++i) EXPECT_EQ(abc.data[i], i);
}

TEST(Bech32, Bip173InvalidStringsFailWithTheirReason) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string hrpRange = "The human readable part contains invalid characters: ";
  const std::string emptyHrp = "The human readable part should have non zero length.";
  // The \x escapes stand in literals of their own because a hex escape swallows all hex digits
  // after it: "\x20" joined to "1nwldj5" would start with \x201.
  const Case cases[] = {
      {"\x20"
       "1nwldj5",
       hrpRange + "\x20"},
      {"\x7f"
       "1axkwrx",
       hrpRange + "\x7f"},
      {"\x80"
       "1eym55h",
       hrpRange + "\x80"},
      {"an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pv"
       "x",
       "The bech32 string is too long: 91 (>90)"},
      {"pzry9x0s0muk", "separator '1' at invalid position: -1"},
      {"1pzry9x0s0muk", emptyHrp},
      {"x1b4n0q5v", "A character is undefined in bech32: b"},
      {"li1dgmt3", "Checksum is shorter than 6 characters"},
      {"de1lg7wt\xff", "A character is undefined in bech32: \xff"},
      {"A1G7SGD8", "Checksum verification failed"},
      {"10a06t8", emptyHrp},
      {"1qzzfhee", emptyHrp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decodeError(c.text), c.error);
  }
}

TEST(Bech32, ErrorsCarryTheirValues) {
  try {
    // This text has no separator either, so TooLong also shows that the length is checked first.
    Bech32Codec::decode(std::string(91, 'q'));
    FAIL();
  } catch (const bech32::TooLong& e) {
    EXPECT_EQ(e.length(), 91u);
  }
  try {
    Bech32Codec::decode("bc1Qqqqsyqcyq5rqwzqfpg9scrgwpugpzysn4v0345");
    FAIL();
  } catch (const bech32::MixedCase& e) {
    EXPECT_EQ(e.input(), "bc1Qqqqsyqcyq5rqwzqfpg9scrgwpugpzysn4v0345");
  }
  try {
    Bech32Codec::decode("nosep");
    FAIL();
  } catch (const bech32::InvalidSeparator& e) {
    EXPECT_EQ(e.position(), -1);
  }
  try {
    Bech32Codec::decode("bc1qqqqbqqqqqq");
    FAIL();
  } catch (const bech32::OutOfBoundChars& e) {
    EXPECT_EQ(e.character(), "b");
  }
  // A multi-byte character is reported whole.
  EXPECT_EQ(decodeError("bc1qq\xc3\xa9qqqqqq"), "A character is undefined in bech32: \xc3\xa9");
}

TEST(Bech32, ChecksOrderOfTheKnownAnswers) {
  const auto vectors = test::readJson("vectors/address.json");
  for (const auto& item : vectors.at("bech32_decode")) {
    SCOPED_TRACE(test::caseName(item));
    const auto text = item.at("text").get<std::string>();
    // A null result marks a text that must fail, and bech32_error then holds the exact message.
    if (item.at("bech32").is_null()) {
      EXPECT_EQ(decodeError(text), item.at("bech32_error").get<std::string>());
      continue;
    }
    auto decoded = Bech32Codec::decode(text);
    EXPECT_EQ(decoded.hrp, item.at("bech32").at("hrp").get<std::string>());
    EXPECT_EQ(decoded.data, item.at("bech32").at("data").get<std::vector<uint8_t>>());
  }
}

TEST(Bech32, EveryCharacterChangeIsCaught) {
  // Changing any one data or checksum character to any other alphabet character breaks
  // the checksum.
  const std::string good = "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw";
  const std::string alphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
  // The 38 positions with 31 replacements each give 1178 altered strings. The unchanged character
  // is skipped because that string would decode.
  for (size_t i = good.find('1') + 1; i < good.size(); ++i) {
    for (char c : alphabet) {
      if (c == good[i]) continue;
      std::string bad = good;
      bad[i] = c;
      EXPECT_EQ(decodeError(bad), "Checksum verification failed") << bad;
    }
  }
}

TEST(Bech32, LengthLimitIsNinetyCharacters) {
  std::vector<uint8_t> data(90 - 2 - 6, 0);  // "a" + "1" + data + checksum = 90
  const std::string text = Bech32Codec::encode("a", data);
  ASSERT_EQ(text.size(), 90u);
  EXPECT_NO_THROW(Bech32Codec::decode(text));
  data.push_back(0);
  // encode is called outside decodeError's try block, so the test also needs encode to accept 83
  // symbols and leave the limit to decode.
  EXPECT_EQ(decodeError(Bech32Codec::encode("a", data)), "The bech32 string is too long: 91 (>90)");
  // Symbols are five bits wide, so 31 is the largest and 32 is the first value refused.
  EXPECT_THROW(Bech32Codec::encode("a", {32}), Error);
}

}  // namespace
}  // namespace pellar
