#include "core/chain/script.h"

#include <gtest/gtest.h>

#include <sstream>

#include "chain_vectors.h"
#include "core/chain/opcodes.h"
#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

using script::Chunk;
using script::Chunks;
using test::chunksFromJson;
using test::hexBytes;

// Parsed on the first call and kept for the whole run, so references and iterators into the
// document stay valid across tests.
const nlohmann::ordered_json& scriptVectors() {
  static const auto json = test::readJson("vectors/script.json");
  return json;
}

const nlohmann::ordered_json& derVectors() {
  static const auto json = test::readJson("vectors/der.json");
  return json;
}

Bytes filled(size_t size, uint8_t value) {
  return Bytes(size, value);
}

TEST(ScriptCompile, KnownAnswers) {
  for (const auto& item : scriptVectors().at("compile")) {
    SCOPED_TRACE(test::caseName(item));
    Bytes compiled = script::compile(chunksFromJson(item.at("chunks")));
    EXPECT_EQ(hex::encode(compiled), item.at("script").get<std::string>());
    EXPECT_EQ(compiled.size(), item.at("length").get<size_t>());
  }
  for (const auto& item : scriptVectors().at("compile_raw")) {
    SCOPED_TRACE(test::caseName(item));
    // This overload takes bytes that are already a script. The view points into a temporary that
    // lives until the end of the full expression, which covers the call.
    EXPECT_EQ(hex::encode(script::compile(ByteView(hexBytes(item.at("raw"))))),
              item.at("script").get<std::string>());
  }
}

// Sizes up to 75 are their own prefix byte. Above that come 4c with one length byte, 4d with two
// and 4e with four, the length being little-endian: 520 is 0x0208 and so becomes 4d 08 02. The
// table takes the last size of each form and the first of the next.
TEST(ScriptCompile, PushPrefixGrowsWithTheData) {
  struct Case {
    size_t size;
    std::string prefix;
  };
  const Case cases[] = {{2, "02"},       {75, "4b"},      {76, "4c4c"},      {255, "4cff"},
                        {256, "4d0001"}, {520, "4d0802"}, {65535, "4dffff"}, {65536, "4e00000100"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes data = filled(c.size, 0xAB);
    Bytes compiled = script::compile(Chunks{data, opcodes::OP_CHECKSIG});
    // Two hex digits make one prefix byte, and the final 1 is OP_CHECKSIG. The assertion stops the
    // test before the slices below could run outside a wrong-sized result.
    ASSERT_EQ(compiled.size(), c.prefix.size() / 2 + c.size + 1);
    EXPECT_EQ(hex::encode(ByteView(compiled).first(c.prefix.size() / 2)), c.prefix);
    EXPECT_EQ(compiled.back(), opcodes::OP_CHECKSIG);
    // Every data byte lands after the prefix.
    EXPECT_EQ(Bytes(compiled.begin() + static_cast<std::ptrdiff_t>(c.prefix.size() / 2),
                    compiled.end() - 1),
              data);
  }
}

TEST(ScriptDecompile, KnownAnswers) {
  for (const auto& item : scriptVectors().at("decompile")) {
    SCOPED_TRACE(test::caseName(item));
    auto chunks = script::decompile(hexBytes(item.at("script")));
    auto expected = test::optionalChunksFromJson(item.at("chunks"));
    // Both sides are optional, so a script that must not parse matches only an absent result.
    EXPECT_EQ(chunks, expected);
    if (chunks) {
      EXPECT_EQ(hex::encode(script::compile(*chunks)), item.at("recompiled").get<std::string>());
    } else {
      EXPECT_TRUE(item.at("recompiled").is_null());
    }
  }
}

// Data that a single opcode can push does not come back as data: 0x05 returns as OP_5, the empty
// push as OP_0 and 0x81 as OP_1NEGATE. 0x00 and 0x11 have no such opcode and stay data, as do the
// longer pushes.
TEST(ScriptDecompile, RoundTripKeepsDataExceptMinimalPushes) {
  const Bytes key = filled(33, 0x02);
  const Chunks input = {
      opcodes::OP_DUP, Bytes{0x05},   Bytes{},        Bytes{0x81}, Bytes{0x00},
      Bytes{0x11},     filled(80, 7), filled(300, 9), key,         opcodes::OP_CHECKSIG};
  const Chunks expected = {
      opcodes::OP_DUP, opcodes::OP_5,  opcodes::OP_0, opcodes::OP_1NEGATE, Bytes{0x00}, Bytes{0x11},
      filled(80, 7),   filled(300, 9), key,           opcodes::OP_CHECKSIG};
  EXPECT_EQ(script::decompile(script::compile(input)), expected);
}

TEST(ScriptDecompile, TruncatedPushesAreAbsent) {
  // Every strict prefix of a script that ends in a push of 3 bytes cuts that push short.
  const Bytes whole = hex::decode(
      "51"
      "4e03000000aabbcc");
  // The script has 9 bytes. Cuts at 3 to 5 end inside the four-byte length, while cuts at 6 to 8
  // leave the length of 3 complete but supply only 0, 1 or 2 data bytes.
  for (size_t n = 3; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(script::decompile(ByteView(whole).first(n)), std::nullopt);
  }
  EXPECT_TRUE(script::decompile(whole).has_value());
}

// Only the empty string, the bytes 0x01 to 0x10 and 0x81 have an opcode. 0x00 is not the same as
// empty, 0x80 gets no opcode either, and two bytes never qualify.
TEST(ScriptMinimalOp, SingleOpcodePushes) {
  struct Case {
    Bytes data;
    std::optional<uint8_t> op;
  };
  const Case cases[] = {
      {{}, opcodes::OP_0},           {{0x01}, opcodes::OP_1},      {{0x10}, opcodes::OP_16},
      {{0x81}, opcodes::OP_1NEGATE}, {{0x00}, std::nullopt},       {{0x11}, std::nullopt},
      {{0x80}, std::nullopt},        {{0x01, 0x01}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex::encode(c.data));
    EXPECT_EQ(script::asMinimalOP(c.data), c.op);
  }
}

// An opcode counts by its distance from 0x50, which makes OP_RESERVED 0 and OP_16 16, and OP_0 is
// 0 as well. A one-byte push gives the byte itself, up to 255. Empty data is absent although OP_0
// is 0, so callers must tell absent from zero.
TEST(ScriptUint8FromChunk, ReadsSmallNumbers) {
  struct Case {
    Chunk chunk;
    std::optional<int> value;
  };
  const Case cases[] = {
      {opcodes::OP_0, 0},
      {opcodes::OP_1, 1},
      {opcodes::OP_16, 16},
      {opcodes::OP_RESERVED, 0},
      {opcodes::OP_NOP, std::nullopt},
      {opcodes::OP_1NEGATE, std::nullopt},
      {opcodes::OP_CHECKMULTISIG, std::nullopt},
      {Bytes{0x14}, 20},
      {Bytes{0xFF}, 255},
      {Bytes{}, std::nullopt},
      {Bytes{0x01, 0x00}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::ostringstream name;
    name << c.chunk;
    SCOPED_TRACE(name.str());
    EXPECT_EQ(script::uint8FromChunk(c.chunk), c.value);
  }
}

TEST(ScriptDer, ToDerKnownAnswers) {
  for (const auto& item : derVectors().at("toDER")) {
    SCOPED_TRACE(item.at("input").get<std::string>());
    EXPECT_EQ(hex::encode(script::toDER(hexBytes(item.at("input")))),
              item.at("toDER").get<std::string>());
  }
}

TEST(ScriptDer, EncodeSignatureKnownAnswers) {
  for (const auto& item : derVectors().at("encodeSignature")) {
    SCOPED_TRACE(test::caseName(item));
    Bytes encoded =
        script::encodeSignature(hexBytes(item.at("signature")), item.at("hashType").get<int64_t>());
    EXPECT_EQ(hex::encode(encoded), item.at("encoded").get<std::string>());
    EXPECT_EQ(encoded.size(), item.at("length").get<size_t>());
    EXPECT_TRUE(script::isCanonicalScriptSignature(encoded));
  }
}

TEST(ScriptDer, EncodeSignatureErrorsInOrder) {
  for (const auto& item : derVectors().at("encodeSignature_errors")) {
    SCOPED_TRACE(test::caseName(item));
    try {
      script::encodeSignature(hexBytes(item.at("signature")), item.at("hashType").get<int64_t>());
      // Reached only when the call returns normally. The message is compared in full, so changing
      // its wording breaks the vectors, and an exception that is not an Error escapes the handler
      // and fails the test.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), item.at("error").get<std::string>());
    }
  }
}

TEST(ScriptDer, Bip66EncodeKnownAnswersAndErrors) {
  for (const auto& item : derVectors().at("bip66encode")) {
    SCOPED_TRACE(test::caseName(item));
    const Bytes r = hexBytes(item.at("r"));
    const Bytes s = hexBytes(item.at("s"));
    if (item.at("error").is_null()) {
      Bytes der = script::bip66encode(r, s);
      EXPECT_EQ(hex::encode(der), item.at("result").get<std::string>());
      // Whatever the encoder accepts, the checker must accept too.
      EXPECT_TRUE(script::bip66check(der));
    } else {
      try {
        script::bip66encode(r, s);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), item.at("error").get<std::string>());
      }
    }
  }
}

TEST(ScriptDer, Bip66CheckKnownAnswers) {
  for (const auto& item : derVectors().at("bip66check")) {
    SCOPED_TRACE(test::caseName(item));
    EXPECT_EQ(script::bip66check(hexBytes(item.at("bytes"))), item.at("bip66check").get<bool>());
  }
}

TEST(ScriptDer, Bip66CheckNeverReadsPastTheEnd) {
  // Every prefix of a valid encoding is invalid, and reading it stays inside the buffer
  // (the sanitizer build watches the reads).
  const Bytes der = hex::decode(
      "304402201026ca749e478463bdd6d4b9cdf010106ec75ff94991d6918b6cb4ecf899ec8702207324034482"
      "055602d044b482abcce70360af94efb6add3055376e79f38e1b4a9");
  ASSERT_TRUE(script::bip66check(der));
  for (size_t n = 0; n < der.size(); ++n) {
    // Copying gives a buffer of exactly n bytes. A view into der would hide an overrun, since the
    // bytes after the cut would still be valid memory.
    Bytes cut(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(script::bip66check(cut)) << n;
  }
}

TEST(ScriptDer, CanonicalScriptSignatureKnownAnswers) {
  for (const auto& item : derVectors().at("isCanonicalScriptSignature")) {
    SCOPED_TRACE(test::caseName(item));
    EXPECT_EQ(script::isCanonicalScriptSignature(hexBytes(item.at("bytes"))),
              item.at("isCanonicalScriptSignature").get<bool>());
  }
  // Input too short to hold a DER body before the hash type byte must give false rather than read
  // outside the buffer.
  EXPECT_FALSE(script::isCanonicalScriptSignature(Bytes{}));
  EXPECT_FALSE(script::isCanonicalScriptSignature(Bytes{0x01}));
}

TEST(ScriptDer, ToBigEndianFromDerKnownAnswers) {
  for (const auto& item : derVectors().at("toBigEndianFromDER")) {
    SCOPED_TRACE(item.at("input").get<std::string>());
    EXPECT_EQ(hex::encode(script::toBigEndianFromDER(hexBytes(item.at("input")))),
              item.at("toBigEndianFromDER").get<std::string>());
  }
}

// The halves are chosen for their leading bytes. A DER integer drops leading zeros but gains a
// zero byte when its top bit is set: the half ending in ff shrinks to 00 ff, the one starting with
// 80 grows to 33 bytes, and the one starting with 7f stays at 32.
TEST(ScriptDer, SignatureHalvesSurviveTheRoundTrip) {
  // The DER integers of encodeSignature read back to the 32-byte halves they came from.
  const Bytes signatures[] = {
      hex::decode("00000000000000000000000000000000000000000000000000000000000000ff"
                  "8000000000000000000000000000000000000000000000000000000000000001"),
      hex::decode("0080aa00000000000000000000000000000000000000000000000000000000cc"
                  "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
  };
  for (const Bytes& sig : signatures) {
    Bytes encoded = script::encodeSignature(sig, 1);
    // The layout is 30, total length, 02, length of r, r, 02, length of s, s, hash type. For the
    // first signature r takes 2 bytes, so the length of s is at index 7 and s starts at index 8.
    const size_t lenR = encoded[3];
    ByteView r = ByteView(encoded).subspan(4, lenR);
    ByteView s = ByteView(encoded).subspan(6 + lenR, encoded[5 + lenR]);
    EXPECT_EQ(script::toBigEndianFromDER(r), Bytes(sig.begin(), sig.begin() + 32));
    EXPECT_EQ(script::toBigEndianFromDER(s), Bytes(sig.begin() + 32, sig.end()));
  }
}

}  // namespace
}  // namespace pellar
