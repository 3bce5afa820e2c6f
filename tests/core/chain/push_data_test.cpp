/*
 * Checks the length prefixes that scripts put before pushed data, in both directions. Recorded
 * vectors drive the encoder, whose output is then read back by the decoder, and a second set
 * drives the decoder alone, including buffers it must reject. The last test covers encodes that do
 * not fit and a number too large for any prefix.
 */
#include "core/chain/push_data.h"

#include <gtest/gtest.h>

#include "chain_vectors.h"
#include "core/chain/bytes_reader_writer.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

const nlohmann::ordered_json& vectors() {
  static const auto json = test::readJson("vectors/script.json");
  return json;
}

TEST(PushData, EncodeKnownAnswers) {
  for (const auto& item : vectors().at("push_data_encode")) {
    const auto n = item.at("n").get<uint64_t>();
    SCOPED_TRACE(n);
    const int length = push_data::encodingLength(n);
    EXPECT_EQ(length, item.at("encodingLength").get<int>());
    // Written at an offset, into a buffer with room to spare: only the prefix changes.
    Bytes buffer(3 + 5 + 2, 0xEE);
    auto written = push_data::encode(buffer, n, 3);
    EXPECT_EQ(written.size, static_cast<size_t>(length));
    EXPECT_EQ(written.buffer.data(), buffer.data());
    EXPECT_EQ(hex::encode(ByteView(buffer).subspan(3, written.size)),
              item.at("prefix").get<std::string>());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), Bytes(3, 0xEE));
    // The prefix may fill up to 7 of the 10 bytes after the offset of 3. For n = 300 it takes 3,
    // so the last 4 must still be 0xEE.
    EXPECT_EQ(Bytes(buffer.begin() + 3 + length, buffer.end()), Bytes(7 - length, 0xEE));
    // And it reads back.
    auto decoded = push_data::decode(buffer, 3);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->number, n);
    EXPECT_EQ(decoded->size, static_cast<size_t>(length));
  }
}

TEST(PushData, DecodeKnownAnswers) {
  for (const auto& item : vectors().at("push_data_decode")) {
    SCOPED_TRACE(item.dump());
    auto decoded =
        push_data::decode(test::hexBytes(item.at("buffer")), item.at("offset").get<size_t>());
    const auto& result = item.at("result");
    if (result.is_null()) {
      EXPECT_FALSE(decoded);
    } else {
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->number, result.at("n").get<uint32_t>());
      EXPECT_EQ(decoded->size, result.at("size").get<size_t>());
    }
  }
  // An offset beyond the end yields an absent result, not an exception.
  EXPECT_FALSE(push_data::decode(Bytes{0x01}, 5));
}

TEST(PushData, EncodeThatDoesNotFitThrowsAndWritesNothing) {
  Bytes buffer(3, 0x00);
  // 300 needs three bytes, a marker and a two-byte length, but only two remain after offset 1.
  EXPECT_THROW(push_data::encode(buffer, 300, 1), RangeError);
  EXPECT_THROW(push_data::encode(buffer, 1, 3), RangeError);
  EXPECT_EQ(buffer, Bytes(3, 0x00));
  // 2^32 is one more than a four-byte length can hold.
  EXPECT_THROW(push_data::encode(buffer, uint64_t{1} << 32, 0), Error);
}

}  // namespace
}  // namespace pellar
