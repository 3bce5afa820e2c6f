/*
 * Checks how address texts turn into output scripts, and which error text is thrown when they do
 * not. Known addresses and their expected values come from a JSON vector file, while the other
 * inputs are built in the tests: base58check payloads from a chosen version and hash length, and
 * segwit texts through a small encoder. Scripts are mostly compared as hex and errors as text, so
 * one expected string can serve either outcome. The segwit steps need a changed copy of the
 * network parameters, because the network's own prefix is refused earlier.
 */
#include "core/chain/address.h"

#include <gtest/gtest.h>

#include "chain_vectors.h"
#include "core/chain/bech32/bech32.h"
#include "core/chain/networks.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/payments/p2sh.h"
#include "core/common/error.h"
#include "core/crypto/base58.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

// The file is parsed on the first call and kept in a static, so the references handed out stay
// valid while the tests loop over them.
const nlohmann::ordered_json& vectors() {
  static const auto json = test::readJson("vectors/address.json");
  return json;
}

// Gives the text of the Error thrown, or an empty string when the address yields a script, so an
// address accepted by mistake fails the comparison with a non-empty message. Exceptions of other
// types pass through to the test.
std::string scriptError(const std::string& address, const NetworkType& network) {
  try {
    address::addressToOutputScript(address, network);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// A segwit address text of a version and program, for the human-readable part given.
std::string segwitText(const std::string& hrp, uint8_t version, const Bytes& program) {
  // The version is a 5-bit value of its own and is not regrouped with the bits of the program.
  std::vector<uint8_t> data{version};
  uint32_t acc = 0;
  int bits = 0;
  for (uint8_t byte : program) {
    // Old bits may run off the top of acc without harm, since it is unsigned and at most 12 low
    // bits are still waiting to be read. For bytes 0x22 0x22 the first gives 4 and leaves 010;
    // with the second that makes 01000100010, which gives 8 and 17 and leaves one bit.
    acc = acc << 8 | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      data.push_back(static_cast<uint8_t>((acc >> bits) & 31));
    }
  }
  // Leftover bits are padded with zeros on the right. A 20-byte program has 160 bits, exactly 32
  // groups, and needs none; a 32-byte one has 256 bits, 51 groups and one bit over, which is
  // shifted by 4 into a 52nd.
  if (bits) data.push_back(static_cast<uint8_t>((acc << (5 - bits)) & 31));
  return bech32::Bech32Codec::encode(hrp, data);
}

TEST(Address, P2pkhOfKnownKeys) {
  const NetworkType& network = networks::pellar();
  for (const auto& item : vectors().at("p2pkh")) {
    SCOPED_TRACE(test::caseName(item));
    auto p2pkh = payments::P2PKH::fromPublicKey(test::hexBytes(item.at("publicKey")));
    const auto address = p2pkh.address(network);
    EXPECT_EQ(hex::encode(p2pkh.hash()), item.at("hash160").get<std::string>());
    EXPECT_EQ(address, item.at("address").get<std::string>());
    // The storage key is the first 12 characters of the address.
    EXPECT_EQ(address.substr(0, 12), item.at("storageKey").get<std::string>());
    EXPECT_EQ(hex::encode(p2pkh.outputScript()), item.at("outputScript").get<std::string>());

    Bytes payload = base58check::decode(address);
    // One version byte and a 20-byte hash; the ASSERT also guards the index on the next line.
    ASSERT_EQ(payload.size(), 21u);
    EXPECT_EQ(payload[0], 0x1E);
    EXPECT_EQ(address::addressToOutputScript(address, network), p2pkh.outputScript());
    EXPECT_TRUE(address::validateAddress(address, network));
  }
}

TEST(Address, OutputScriptsAndErrorsOfKnownAddresses) {
  for (const auto& item : vectors().at("addressToOutputScript")) {
    SCOPED_TRACE(test::caseName(item));
    const auto address = item.at("address").get<std::string>();
    // A null error marks an address that must give a script; otherwise the field holds the exact
    // text expected.
    if (item.at("error").is_null()) {
      EXPECT_EQ(hex::encode(address::addressToOutputScript(address, networks::pellar())),
                item.at("outputScript").get<std::string>());
      EXPECT_TRUE(address::validateAddress(address, networks::pellar()));
    } else {
      EXPECT_EQ(scriptError(address, networks::pellar()), item.at("error").get<std::string>());
      EXPECT_FALSE(address::validateAddress(address, networks::pellar()));
    }
  }
}

TEST(Address, Base58PayloadsByVersionAndLength) {
  struct Case {
    uint8_t version;
    size_t hashLength;
    std::string expected;  // script prefix, or the error text
  };
  const Case cases[] = {
      {0x1E, 20, "76a914"},
      {0x21, 20, "a914"},
      {0x1E, 19, "Invalid P2PKH public key hash length"},
      {0x1E, 0, "Invalid P2PKH public key hash length"},
      {0x21, 21, "Invalid P2SH script hash length"},
      {0x9E, 20, "Invalid version or Network mismatch"},  // a WIF version is no address
      {0x00, 20, "Invalid version or Network mismatch"},
      {0x1F, 20, "Invalid version or Network mismatch"},
  };
  for (const Case& c : cases) {
    // The braces turn the version into an int, so the trace shows a number and not a character.
    SCOPED_TRACE(testing::Message() << int{c.version} << "/" << c.hashLength);
    Bytes payload{c.version};
    // The hash bytes count up from 0xC0, so a shifted or reversed copy in the script would not
    // match.
    for (size_t i = 0; i < c.hashLength; ++i) payload.push_back(static_cast<uint8_t>(0xC0 + i));
    const std::string address = base58check::encode(payload);
    try {
      Bytes script = address::addressToOutputScript(address, networks::pellar());
      EXPECT_EQ(hex::encode(script).substr(0, c.expected.size()), c.expected);
      // The prefix is hex, two digits to a byte: "76a914" has 6 digits, so the hash is read from
      // byte 3 of the script, and for "a914" from byte 2. Those 20 bytes must equal the payload
      // without its version.
      EXPECT_EQ(Bytes(script.begin() + static_cast<std::ptrdiff_t>(c.expected.size() / 2),
                      script.begin() + static_cast<std::ptrdiff_t>(c.expected.size() / 2 + 20)),
                Bytes(payload.begin() + 1, payload.end()));
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
  // A payload too short to hold a version.
  EXPECT_EQ(scriptError(base58check::encode(Bytes{}), networks::pellar()),
            "Invalid version or Network mismatch");
}

TEST(Address, P2shAddressRoundTrip) {
  const Bytes hash = hex::decode("d3d828d0db9b015b663a8334f3ce8bfd55a17b7f");
  payments::P2SH p2sh(hash);
  const std::string address = p2sh.address(networks::pellar());
  EXPECT_EQ(address::addressToOutputScript(address, networks::pellar()), p2sh.outputScript());
  // The hash sits between a914 (OP_HASH160 and a push of 20 bytes) and 87 (OP_EQUAL).
  EXPECT_EQ(hex::encode(p2sh.outputScript()), "a914d3d828d0db9b015b663a8334f3ce8bfd55a17b7f87");
}

TEST(Address, BrokenTextsHaveNoMatchingScript) {
  const std::string good = vectors().at("p2pkh").at(0).at("address").get<std::string>();
  std::string flipped = good;
  // Whatever stands at this place is replaced by a different letter, and both letters belong to
  // the base58 alphabet, so it is the checksum that no longer fits.
  flipped[10] = flipped[10] == 'a' ? 'b' : 'a';
  for (const std::string& text : {flipped, good.substr(1), std::string(), std::string("0OIl")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(scriptError(text, networks::pellar()), text + " has no matching Script");
    EXPECT_FALSE(address::validateAddress(text, networks::pellar()));
  }
}

TEST(Address, PellarSegwitAddressesAreNotAccepted) {
  // The network's own bech32 part is unknown to the segwit decoder.
  const Bytes program(20, 0x11);
  // Version 0 with 20 bytes is a pair the next test sees accepted under "bc", so the refusal here
  // comes from the prefix.
  const std::string text = segwitText("pl", 0, program);
  EXPECT_EQ(scriptError(text, networks::pellar()), text + " has no matching Script");
}

TEST(Address, SegwitStepsOnANetworkWithAnAcceptedPart) {
  // The steps after the segwit decoder are reachable only for a network whose bech32 part the
  // decoder accepts; a copy of the parameters with "bc" shows them.
  NetworkType network = networks::pellar();
  // Only this local copy changes; the other tests keep the network's own prefix.
  network.bech32 = "bc";
  const Bytes p20(20, 0x22), p32(32, 0x33), p40(40, 0x44);
  struct Case {
    std::string text;
    std::string expected;  // script hex or error text
  };
  // A version 0 script is 00, the program's length (14 hex for 20 bytes, 20 hex for 32) and the
  // program. The last row has both a foreign prefix and version 1 and must report the prefix,
  // which fixes the order of the two checks.
  const Case cases[] = {
      {segwitText("bc", 0, p20), "0014" + hex::encode(p20)},
      {segwitText("bc", 0, p32), "0020" + hex::encode(p32)},
      {segwitText("bc", 1, p32), "Invalid address version"},
      {segwitText("bc", 16, p40), "Invalid address version"},
      {segwitText("tb", 0, p20), "Invalid prefix or Network mismatch"},
      {segwitText("tb", 1, p20), "Invalid prefix or Network mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      EXPECT_EQ(hex::encode(address::addressToOutputScript(c.text, network)), c.expected);
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
}

}  // namespace
}  // namespace pellar
