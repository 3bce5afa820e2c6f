/*
 * Checks the script helpers against scripts spelled out in hex and against a JSON file of DER
 * vectors. Hex is decoded to bytes, handed to the helper, and the answer is compared as assembly
 * text, parsed operations or a yes/no result. One fixed signature and key are reused with
 * different hash type bytes, so cases that differ in that byte alone show how it steers the
 * rendering.
 */
#include "devnet/script_ops.h"

#include <string>

#include <gtest/gtest.h>

#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar::devnet {
namespace {

namespace so = script_ops;

// A DER signature (with hash type 01) and a compressed key from a signed vector transaction.
const std::string kSig =
    "304402201a2f8ecb2f529b2edac5faee189ef4396181a146dde3425205d26d89a10b995702201b6c82cfe192c4cc"
    "08a1cbb606bc3a5f266b80c1ce7f1292fd1719848852d8a3";
const std::string kKey = "03753cb6e638d24d3a0fe5b6d6784f311f59a1d6f8d35b75661b2b02a313feb311";

// Prefixes hex data with the opcode that pushes it. Two hex digits make one byte, so the 70-byte
// signature plus its type byte gives n = 71 and the prefix "47", and the 33-byte key gets "21".
std::string push(const std::string& hexData) {
  const size_t n = hexData.size() / 2;
  std::string prefix;
  // Up to 75 bytes the length itself is the opcode; from 0x4c on, PUSHDATA1 carries it in one
  // byte. That byte ends at 255, which is why the 520-byte piece further down writes its own
  // PUSHDATA2 prefix.
  if (n < 0x4c) {
    prefix = hex::encode(Bytes{static_cast<uint8_t>(n)});
  } else {
    prefix = "4c" + hex::encode(Bytes{static_cast<uint8_t>(n)});
  }
  return prefix + hexData;
}

struct AsmCase {
  const char* name;
  std::string script;
  // Allows signature decoding: the same push reads "[ALL]" with true and plain hex with false.
  bool inputScript;
  std::string asmText;
};

// Pushes of up to four bytes print as little-endian numbers whose top bit is the sign: e803 is
// 0x03e8 = 1000, and ffffffff is minus 0x7fffffff. The same rule turns the marker 4e36 into 0x364e
// = 13902.
TEST(ScriptAsm, RendersLikeTheNode) {
  const AsmCase cases[] = {
      {"one-byte push is its number", "0107", false, "7"},
      {"one-byte push of 0x05 reads like OP_5", "0105", false, "5"},
      {"OP_5", "55", false, "5"},
      {"OP_0 and OP_16", "0060", false, "0 16"},
      {"OP_1NEGATE", "4f", false, "-1"},
      {"one-byte 0x81 is minus one", "0181", false, "-1"},
      {"negative zero shows as 0", "0180", false, "0"},
      {"two-byte little-endian", "02e803", false, "1000"},
      {"four-byte push is a number", "04ffffff7f", false, "2147483647"},
      {"four-byte push with the sign bit", "04ffffffff", false, "-2147483647"},
      {"five-byte push is hex", "050102030405", false, "0102030405"},
      {"PUSHDATA1 of 3 bytes still a number", "4c03010000", false, "1"},
      {"pay to key hash", "76a914b2ae35c0fd76e3f968c17acf2f7670a06659b02088ac", false,
       "OP_DUP OP_HASH160 b2ae35c0fd76e3f968c17acf2f7670a06659b020 OP_EQUALVERIFY OP_CHECKSIG"},
      {"pay to script hash", "a914b2ae35c0fd76e3f968c17acf2f7670a06659b02087", false,
       "OP_HASH160 b2ae35c0fd76e3f968c17acf2f7670a06659b020 OP_EQUAL"},
      {"OP_RETURN with data", "6a054e36000308", false, "OP_RETURN 4e36000308"},
      {"OP_RETURN with the two-byte marker", "6a024e36", false, "OP_RETURN 13902"},
      {"signature in an input script", push(kSig + "01") + push(kKey), true,
       kSig + "[ALL] " + kKey},
      {"the same push in an output script stays hex", push(kSig + "01"), false, kSig + "01"},
      {"hash type 0x81", push(kSig + "81"), true, kSig + "[ALL|ANYONECANPAY]"},
      {"hash type 0x03", push(kSig + "03"), true, kSig + "[SINGLE]"},
      {"undefined hash type stays hex", push(kSig + "04"), true, kSig + "04"},
      {"broken DER stays hex", push("31" + kSig.substr(2) + "01"), true,
       "31" + kSig.substr(2) + "01"},
      {"no signature decoding after OP_RETURN", "6a" + push(kSig + "01"), true,
       "OP_RETURN " + kSig + "01"},
      {"names of renamed no-ops", "b1b2", false, "OP_CHECKLOCKTIMEVERIFY OP_CHECKSEQUENCEVERIFY"},
      {"unknown and invalid opcodes", "baff", false, "OP_UNKNOWN OP_INVALIDOPCODE"},
      {"push past the end",
       "76"
       "05"
       "0102",
       false, "OP_DUP [error]"},
      {"truncated PUSHDATA2 prefix", "4d01", false, "[error]"},
      {"empty script", "", false, ""},
  };
  for (const AsmCase& c : cases) {
    EXPECT_EQ(so::toAsm(hex::decode(c.script), c.inputScript), c.asmText) << c.name;
  }
}

TEST(ScriptAsm, RevealPiecesStayHexWhenLongerThanFourBytes) {
  // signature, two pieces, redeem script: the wallet reads the middle items back as hex.
  const std::string piece1(2 * 520, 'a');
  // Five bytes, one more than the longest push shown as a number.
  const std::string piece2 = "0102030405";
  const std::string redeem = "a914" + std::string(40, '1') + "88ac";
  // 4d takes a two-byte little-endian length: 0802 is 0x0208 = 520.
  const std::string script = push(kSig + "01") + "4d0802" + piece1 + push(piece2) + push(redeem);
  EXPECT_EQ(so::toAsm(hex::decode(script), true),
            kSig + "[ALL] " + piece1 + " " + piece2 + " " + redeem);
}

TEST(ScriptOps, ParseKeepsPushesAsWritten) {
  // A non-minimal push stays a push; the two-byte script is read as a push too.
  auto ops = so::parse(hex::decode("0105"));
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 1u);
  EXPECT_TRUE((*ops)[0].isPush());
  EXPECT_EQ((*ops)[0].data, Bytes{0x05});

  // The length bytes 0001 mean 0x0100 = 256, matched by 512 hex digits.
  auto big = so::parse(hex::decode("4d0001" + std::string(512, '0')));
  ASSERT_TRUE(big);
  EXPECT_EQ((*big)[0].data.size(), 256u);

  // Five bytes are promised but two follow, and 4e lacks its four length bytes. Parsing gives no
  // result at all here, while toAsm prints "[error]" for a broken push.
  EXPECT_FALSE(so::parse(hex::decode("4c050102")));
  EXPECT_FALSE(so::parse(hex::decode("4e")));
}

TEST(ScriptOps, StrictDerWithHashTypeFollowsTheDerVectors) {
  // Every strict-DER answer of the vectors, with a hash type byte after the DER bytes.
  const auto vectors = pellar::test::readJson("vectors/der.json");
  for (const auto& c : vectors["bip66check"]) {
    const Bytes der = hex::decode(c["bytes"].get<std::string>());
    Bytes withType = der;
    withType.push_back(0x01);
    EXPECT_EQ(so::isStrictDerWithHashType(withType), c["bip66check"].get<bool>())
        << c["comment"].get<std::string>();
  }
  // Without even a hash type byte the answer must be false.
  EXPECT_FALSE(so::isStrictDerWithHashType(Bytes{}));
}

TEST(ScriptOps, PushOnly) {
  // Reads as OP_0, a one-byte push of 4f, OP_1 and OP_16.
  EXPECT_TRUE(so::isPushOnly(*so::parse(hex::decode("00014f5160"))));
  // 0x50 lies numerically below OP_1 and OP_16, so comparing against the highest push opcode would
  // not be enough.
  EXPECT_FALSE(so::isPushOnly(*so::parse(hex::decode("0050"))));  // OP_RESERVED
  EXPECT_FALSE(so::isPushOnly(*so::parse(hex::decode("0076"))));  // OP_DUP
}

}  // namespace
}  // namespace pellar::devnet
