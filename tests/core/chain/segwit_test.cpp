/*
 * Tests the decoding of segwit addresses into human readable part, witness version and program.
 * The published BIP 173 examples and recorded vectors cover valid and invalid text, with failures
 * checked by their exact message. The last test builds its own addresses through the Bech32
 * encoder to pin down which human readable parts are accepted.
 */
#include "core/chain/bech32/segwit.h"

#include <gtest/gtest.h>

#include "chain_vectors.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

using segwit::SegwitCodec;

// Returns the message of the Bech32Error, or an empty string when decoding succeeds, so a wrongly
// accepted address shows up as a mismatch with the expected message. Other exception types pass
// through and fail the test.
std::string decodeError(const std::string& text) {
  try {
    SegwitCodec::decode(text);
  } catch (const bech32::Bech32Error& e) {
    return e.what();
  }
  return "";
}

// Upper-case text must decode to a lower-case part. The rows with versions 1, 2 and 16 carry the
// BIP 173 checksum, not the Bech32m one, and still have to decode.
TEST(Segwit, Bip173ValidAddresses) {
  struct Case {
    const char* text;
    const char* hrp;
    int version;
    const char* program;
  };
  const Case cases[] = {
      {"BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4", "bc", 0,
       "751e76e8199196d454941c45d1b3a323f1433bd6"},
      {"tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7", "tb", 0,
       "1863143c14c5166804bd19203356da136c985678cd4d27a1b8c6329604903262"},
      {"bc1pw508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3zarvary0c5xw7k7grplx", "bc", 1,
       "751e76e8199196d454941c45d1b3a323f1433bd6751e76e8199196d454941c45d1b3a323f1433bd6"},
      {"BC1SW50QA3JX3S", "bc", 16, "751e"},
      {"bc1zw508d6qejxtdg4y5r3zarvaryvg6kdaj", "bc", 2, "751e76e8199196d454941c45d1b3a323"},
      {"tb1qqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesrxh6hy", "tb", 0,
       "000000c4a5cad46221b2a187905e5266362b99d5e91c6ce24d165dab93e86433"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    segwit::Segwit decoded;
    ASSERT_NO_THROW(decoded = SegwitCodec::decode(c.text));
    EXPECT_EQ(decoded.hrp, c.hrp);
    EXPECT_EQ(decoded.version, c.version);
    EXPECT_EQ(hex::encode(decoded.program), c.program);
  }
}

// A program may have 2 to 40 bytes, and version 0 allows only 20 or 32, hence the error for length
// 16. The padding rows differ: one has too many leftover bits, the other has leftover bits that
// are not zero.
TEST(Segwit, Bip173InvalidAddresses) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"tc1qw508d6qejxtdg4y5r3zarvary0c5xw7kg3g4ty", "Human readable part should be 'bc' or 'tb'."},
      {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t5", "Checksum verification failed"},
      {"BC13W508D6QEJXTDG4Y5R3ZARVARY0C5XW7KN40WF2", "Witness version 17 > 16"},
      {"bc1rw5uspcuh", "Program length is invalid: too short"},
      {"bc10w508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3zarvary0c5xw7kw5rljs90",
       "Program length is invalid: too long"},
      {"BC1QR508D6QEJXTDG4Y5R3ZARVARYV98GJ9P",
       "Program length is invalid: version 0 invalid with length 16"},
      {"tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sL5k7",
       "The human readable part is mixed case, should either be all lower or all upper case: "
       "tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sL5k7"},
      {"bc1zw508d6qejxtdg4y5r3zarvaryvqyzf3du", "Invalid padding: illegal zero padding"},
      {"tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3pjxtptv",
       "Invalid padding: non zero"},
      {"bc1gmk9yu", "Program length is invalid: empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decodeError(c.text), c.error);
  }
}

TEST(Segwit, KnownAnswers) {
  const auto vectors = test::readJson("vectors/address.json");
  for (const auto& item : vectors.at("bech32_decode")) {
    SCOPED_TRACE(test::caseName(item));
    const auto text = item.at("text").get<std::string>();
    // A null entry means the text must be refused, and the expected message is then in
    // segwit_error.
    if (item.at("segwit").is_null()) {
      EXPECT_EQ(decodeError(text), item.at("segwit_error").get<std::string>());
      continue;
    }
    auto decoded = SegwitCodec::decode(text);
    EXPECT_EQ(decoded.hrp, item.at("segwit").at("hrp").get<std::string>());
    EXPECT_EQ(decoded.version, item.at("segwit").at("version").get<int>());
    EXPECT_EQ(hex::encode(decoded.program), item.at("segwit").at("program").get<std::string>());
  }
}

TEST(Segwit, AcceptsOnlyItsHumanReadableParts) {
  // The same 20-byte version 0 program under each part.
  std::vector<uint8_t> data = {0};
  // Each entry is a five-bit group, so 32 of them make 160 bits, exactly 20 bytes with no padding.
  // The leading 0 is the version and is not part of the program.
  for (int i = 0; i < 32; ++i) data.push_back(static_cast<uint8_t>(i % 32));
  for (const char* hrp : {"bc", "tb", "pc", "tpc", "pcrt", "pl", "ltc", "b"}) {
    SCOPED_TRACE(hrp);
    // The checksum covers the human readable part, so each text is encoded afresh. Swapping the
    // part in a finished address would fail on the checksum instead.
    const std::string text = bech32::Bech32Codec::encode(hrp, data);
    const std::string part = hrp;
    const bool accepted =
        part == "bc" || part == "tb" || part == "pc" || part == "tpc" || part == "pcrt";
    if (accepted) {
      auto decoded = SegwitCodec::decode(text);
      EXPECT_EQ(decoded.hrp, part);
      EXPECT_EQ(decoded.program.size(), 20u);
    } else {
      EXPECT_EQ(decodeError(text), "Human readable part should be 'bc' or 'tb'.");
    }
  }
}

}  // namespace
}  // namespace pellar
