/*
 * Checks the pairing of a 64-byte raw signature with a hash type, and its script form: DER
 * followed by the hash type byte. Known signatures fix the exact encoding, and tables list which
 * sizes and hash types the constructor takes or refuses.
 */
#include "core/chain/input_signature.h"

#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

// Fails when nothing is thrown or when the message differs in any character.
template <typename F>
void expectError(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "expected Error(\"" << message << "\")";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(InputSignature, ScriptFormIsDerAndHashType) {
  auto json = test::readJson("vectors/signatures.json");
  for (const auto& c : json["cases"]) {
    InputSignature sig(hex::decode(c["signature"].get<std::string>()), 1);
    EXPECT_EQ(hex::encode(sig.encode()), c["der_hashtype1"]) << c["comment"];
    EXPECT_EQ(sig.hashType(), 1);
  }
}

TEST(InputSignature, AcceptsTheSixHashTypes) {
  Bytes sig(64, 0x11);
  // The base types 1, 2 and 3, and the same three with the 0x80 bit set.
  for (int64_t t : {1, 2, 3, 0x81, 0x82, 0x83}) {
    InputSignature s(sig, t);
    EXPECT_EQ(s.encode().back(), static_cast<uint8_t>(t)) << t;
  }
}

TEST(InputSignature, RejectsBadSizesAndHashTypes) {
  struct Case {
    size_t size;
    int64_t hashType;
    std::string error;
  };
  // The pair {0, 9} is wrong twice and shows that the size is checked first. 0x101 would become
  // the valid type 1 if it were cut to a byte, so the range check has to see the full int64_t.
  for (const auto& c : std::vector<Case>{{63, 1, "Signature size should be 64 bytes"},
                                         {65, 1, "Signature size should be 64 bytes"},
                                         {0, 9, "Signature size should be 64 bytes"},
                                         {64, 0, "Hash type is invalid"},
                                         {64, 4, "Hash type is invalid"},
                                         {64, 0x80, "Hash type is invalid"},
                                         {64, 0x84, "Hash type is invalid"},
                                         {64, 0x101, "Hash type is invalid"},
                                         {64, -1, "Hash type is invalid"}}) {
    expectError([&] { InputSignature(Bytes(c.size, 0x11), c.hashType); }, c.error);
  }
}

}  // namespace
}  // namespace pellar
