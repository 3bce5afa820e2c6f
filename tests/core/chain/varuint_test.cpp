/*
 * Checks the variable-length integer encoding in both directions, including its failures. Known
 * values go through the allocating encode, the encode into a caller's buffer and decode, which
 * must agree on bytes and size. Bad values and buffers that are too small throw, whereas
 * incomplete input gives an empty result.
 */
#include "core/chain/varuint.h"

#include <gtest/gtest.h>

#include "chain_vectors.h"
#include "core/chain/bytes_reader_writer.h"
#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

const nlohmann::ordered_json& vectors() {
  static const auto json = test::readJson("vectors/script.json");
  return json;
}

TEST(VarUint, KnownAnswersEncodeAndDecode) {
  for (const auto& item : vectors().at("varuint")) {
    const auto n = item.at("n").get<int64_t>();
    SCOPED_TRACE(n);
    EXPECT_EQ(varuint::encodingLength(n), item.at("encodingLength").get<int>());
    EXPECT_EQ(hex::encode(varuint::encode(n)), item.at("bytes").get<std::string>());

    // Twelve bytes hold the longest encoding, nine bytes, at offset 2 with one to spare. The 0xEE
    // filler makes a read or write at the wrong offset visible.
    Bytes buffer(12, 0xEE);
    EXPECT_EQ(varuint::encode(n, buffer, 2), item.at("encodingLength").get<size_t>());
    auto decoded = varuint::decode(buffer, 2);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->value, static_cast<uint64_t>(n));
    EXPECT_EQ(decoded->size, item.at("encodingLength").get<size_t>());
  }
}

TEST(VarUint, RejectsValuesOutsideUInt53) {
  for (const auto& item : vectors().at("varuint_errors")) {
    const auto n = item.at("n").get<int64_t>();
    SCOPED_TRACE(n);
    // The unary plus turns each lambda into a plain function pointer, giving both list elements
    // the one type that the loop needs.
    for (auto call :
         {+[](int64_t v) { varuint::encodingLength(v); }, +[](int64_t v) { varuint::encode(v); }}) {
      try {
        call(n);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), item.at("error").get<std::string>());
      }
    }
  }
}

TEST(VarUint, DecodeOfATruncatedEncodingIsAbsent) {
  // fd, fe and ff promise 2, 4 and 8 more bytes; the longest text here has 7 after ff.
  for (const char* text : {"", "fd", "fdff", "fe000001", "ff00000000010000"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(varuint::decode(hex::decode(text)));
  }
}

TEST(VarUint, EncodeThatDoesNotFitWritesNothing) {
  Bytes buffer(4, 0x00);
  // 65536 takes five bytes and the buffer has four; the next call starts at its end.
  EXPECT_THROW(varuint::encode(65536, buffer, 0), RangeError);
  EXPECT_THROW(varuint::encode(1, buffer, 4), RangeError);
  EXPECT_EQ(buffer, Bytes(4, 0x00));
}

}  // namespace
}  // namespace pellar
