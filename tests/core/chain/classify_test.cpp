/*
 * Checks how output scripts, input scripts and witness stacks are sorted into named types. The
 * helpers build a well-formed signature, key and 1-of-1 multisig script, and the tables then spoil
 * one property at a time to show which ones the classifier depends on. The fallback differs by
 * source: unmatched outputs and inputs become "datadrop", while unmatched witnesses become
 * "nonstandard". An input script that cannot be split into chunks is an error instead of a type.
 */
#include "core/chain/classify.h"

#include <gtest/gtest.h>

#include "chain_vectors.h"
#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/chain/templates/pubkeyhash.h"
#include "core/chain/templates/witness_script_hash.h"
#include "core/chain/templates/witnesspubkeyhash.h"
#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

using script::Chunks;

// A strict DER signature (from the known answers) with SIGHASH_ALL appended.
Bytes scriptSignature(uint8_t hashType = 0x01) {
  // The DER part is 70 bytes: 30 44, then two integers of 02 20 and 32 bytes each. The hash type
  // makes it 71.
  Bytes sig = hex::decode(
      "304402201026ca749e478463bdd6d4b9cdf010106ec75ff94991d6918b6cb4ecf899ec8702207324034482"
      "055602d044b482abcce70360af94efb6add3055376e79f38e1b4a9");
  sig.push_back(hashType);
  return sig;
}

// A compressed key of 33 bytes with prefix 02; it is the secp256k1 generator point, so it lies on
// the curve.
Bytes publicKey() {
  return hex::decode("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
}

Bytes multisig1of1() {
  return script::compile(
      Chunks{opcodes::OP_1, publicKey(), opcodes::OP_1, opcodes::OP_CHECKMULTISIG});
}

TEST(Classify, TypeNames) {
  // std::less<> has to match the comparator of the map that types::all() returns, or the two maps
  // could not be compared with ==.
  const std::map<std::string, std::string, std::less<>> expected = {
      {"P2SM", "multisig"},
      {"NONSTANDARD", "nonstandard"},
      {"NULLDATA", "nulldata"},
      {"P2PK", "pubkey"},
      {"P2PKH", "pubkeyhash"},
      {"P2SH", "scripthash"},
      {"P2WPKH", "witnesspubkeyhash"},
      {"P2WSH", "witnessscripthash"},
      {"WITNESS_COMMITMENT", "witnesscommitment"},
      {"DATA_DROP", "datadrop"},
  };
  EXPECT_EQ(classify::types::all(), expected);
}

TEST(Classify, Outputs) {
  const Bytes h20(20, 0x5A);
  // 0x14 is the push length of the 20-byte hash, which makes this script 25 bytes and the witness
  // form below 22.
  const Bytes p2pkh = hex::decode("76a914" + hex::encode(h20) + "88ac");
  const Bytes p2wpkh = hex::decode("0014" + hex::encode(h20));
  struct Case {
    const char* name;
    Bytes script;
    const char* type;
  };
  // Only the two public key hash templates get a type of their own here. The P2SH and P2WSH shapes
  // are expected to come out as "datadrop", although the type table also has names for them.
  std::vector<Case> cases = {
      {"P2PKH", p2pkh, "pubkeyhash"},
      {"P2WPKH", p2wpkh, "witnesspubkeyhash"},
      {"OP_RETURN", hex::decode("6a024e36"), "datadrop"},
      {"P2SH", hex::decode("a914" + hex::encode(h20) + "87"), "datadrop"},
      {"P2WSH", hex::decode("0020" + std::string(64, '1')), "datadrop"},
      {"empty", Bytes{}, "datadrop"},
      {"P2PKH one byte longer", concat({p2pkh, Bytes{0x00}}), "datadrop"},
      {"P2WPKH one byte shorter", Bytes(p2wpkh.begin(), p2wpkh.end() - 1), "datadrop"},
  };
  // Each fixed byte of the P2PKH template matters.
  for (size_t at : {0, 1, 2, 23, 24}) {
    // Offsets 3 to 22 are left out because they hold the hash, where any value is a match.
    Bytes broken = p2pkh;
    broken[at] ^= 0x01;
    cases.push_back({"P2PKH with a changed template byte", broken, "datadrop"});
  }
  for (size_t at : {0, 1}) {
    // Changing offset 1 turns the push length 0x14 into 0x15, one more than the bytes that follow.
    // classifyOutput has to answer "datadrop" for that, not throw.
    Bytes broken = p2wpkh;
    broken[at] ^= 0x01;
    cases.push_back({"P2WPKH with a changed template byte", broken, "datadrop"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << hex::encode(c.script));
    EXPECT_EQ(classify::classifyOutput(c.script), c.type);
  }
}

TEST(Classify, Inputs) {
  struct Case {
    const char* name;
    Bytes script;
    const char* type;
  };
  // Prefix 04 announces a 65-byte uncompressed key, so these 33 bytes are no valid key.
  Bytes badKey = publicKey();
  badKey[0] = 0x04;
  const Case cases[] = {
      {"signature and key", script::compile(Chunks{scriptSignature(), publicKey()}), "pubkeyhash"},
      {"ANYONECANPAY signature", script::compile(Chunks{scriptSignature(0x81), publicKey()}),
       "pubkeyhash"},
      {"hash type 0", script::compile(Chunks{scriptSignature(0x00), publicKey()}), "datadrop"},
      {"invalid key", script::compile(Chunks{scriptSignature(), badKey}), "datadrop"},
      {"three chunks", script::compile(Chunks{scriptSignature(), Bytes(20, 1), publicKey()}),
       "datadrop"},
      {"key only", script::compile(Chunks{publicKey()}), "datadrop"},
      {"opcodes", Bytes{opcodes::OP_1, opcodes::OP_2, opcodes::OP_3}, "datadrop"},
      {"empty", Bytes{}, "datadrop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify::classifyInput(c.script), c.type);
  }
  try {
    // 4c is OP_PUSHDATA1 with length 5, but three bytes follow, so the script has no chunk form to
    // classify.
    classify::classifyInput(hex::decode("4c05aabb00"));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid script");
  }
}

TEST(Classify, Witnesses) {
  struct Case {
    const char* name;
    std::vector<Bytes> stack;
    const char* type;
  };
  // A multisig witness is an empty item, then up to threshold signatures, then the multisig
  // script. With a 1-of-1 script, zero or one signature matches and two do not. The first item
  // must have no bytes at all: Bytes{0} is one zero byte and fails.
  const Case cases[] = {
      {"signature and key", {scriptSignature(), publicKey()}, "witnesspubkeyhash"},
      {"multisig", {Bytes{}, scriptSignature(), multisig1of1()}, "witnessscripthash"},
      {"multisig with no signature yet", {Bytes{}, multisig1of1()}, "witnessscripthash"},
      {"more signatures than the threshold",
       {Bytes{}, scriptSignature(), scriptSignature(), multisig1of1()},
       "nonstandard"},
      {"first item not empty", {Bytes{0}, scriptSignature(), multisig1of1()}, "nonstandard"},
      {"signature with hash type 4",
       {Bytes{}, scriptSignature(0x04), multisig1of1()},
       "nonstandard"},
      {"empty signature", {Bytes{}, Bytes{}, multisig1of1()}, "nonstandard"},
      {"last item no multisig", {Bytes{}, scriptSignature(), publicKey()}, "nonstandard"},
      {"one item", {Bytes{}}, "nonstandard"},
      {"nothing", {}, "nonstandard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify::classifyWitness(c.stack), c.type);
  }
}

TEST(Classify, PubkeyhashInputCheckNeedsDataChunks) {
  // An opcode where the signature or the key should be is no match.
  EXPECT_FALSE(templates::pubkeyhash::inputCheck(Chunks{opcodes::OP_0, publicKey()}));
  EXPECT_FALSE(templates::pubkeyhash::inputCheck(Chunks{scriptSignature(), opcodes::OP_1}));
  EXPECT_TRUE(templates::pubkeyhash::inputCheck(Chunks{scriptSignature(), publicKey()}));
}

}  // namespace
}  // namespace pellar
