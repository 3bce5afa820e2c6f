/*
 * Pins down how a Transaction is built, written, parsed, cloned and hashed for signing, mostly
 * against known answers from two JSON vector files. fromJson turns a vector entry into a
 * Transaction through addInput and addOutput, and the tests then compare bytes, fields, ids or
 * signature hashes with the recorded ones. errorOf reduces a thrown Error to its message, so
 * success and failure are both compared as text. The parsed vectors are the shared state and are
 * read-only; the tests build their own transactions and need no particular order.
 */
#include "core/chain/transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "chain_vectors.h"
#include "core/chain/address.h"
#include "core/chain/networks.h"
#include "core/common/error.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "support/test_data.h"

namespace pellar {
namespace {

// The file is parsed on the first call and kept for the rest of the process, so the returned
// reference stays valid and a file that cannot be read fails inside the test that asks for it, not
// during static initialisation.
const nlohmann::ordered_json& vectors() {
  static const auto json = test::readJson("vectors/transaction.json");
  return json;
}

const nlohmann::ordered_json& builderVectors() {
  static const auto json = test::readJson("vectors/builder.json");
  return json;
}

// An empty result means that the call returned normally, which is why some tests expect "". Only
// Error is caught: another exception type, such as std::length_error, passes through and fails the
// test instead of being mistaken for a rejection.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Converts between the two byte orders of a transaction hash: inputs store it as it is serialised,
// while ids are written as text in the opposite order. The parameter is a copy, so the caller's
// bytes keep their order.
Bytes reversed(Bytes bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// Already in stored order: it goes into inputs and appears in the serialised bytes without being
// reversed.
const Bytes kHashA =
    hex::decode("8bb2cbe993c07f859fc8251619bcd4e6ff90267248b6a79660ec15696670ef44");

// A transaction as the known answers write it. "inputs" given as a text stands for 253
// inputs spending outputs 0..252 of one transaction.
Transaction fromJson(const nlohmann::ordered_json& json) {
  // The time is passed in because the default constructor reads the clock, which would make the
  // bytes and hashes differ on each run.
  Transaction tx(json.at("time").get<uint32_t>());
  tx.version = json.at("version").get<int32_t>();
  if (json.at("inputs").is_string()) {
    // 253 is the smallest count that no longer fits in a single length byte: 252 is written as fc,
    // 253 as fdfd00. The inputs differ only in their index and keep the default sequence and empty
    // script.
    for (int i = 0; i < 253; ++i) tx.addInput(kHashA, i);
  } else {
    // Index and sequence are read as 64-bit numbers, the width Input accepts, so a value beyond 32
    // bits reaches its range checks instead of being cut down here.
    for (const auto& in : json.at("inputs"))
      tx.addInput(test::hexBytes(in.at("hash")), in.at("index").get<int64_t>(),
                  in.at("sequence").get<int64_t>(), test::hexBytes(in.at("script")));
  }
  for (const auto& out : json.at("outputs"))
    tx.addOutput(test::hexBytes(out.at("script")), out.at("value").get<int64_t>());
  return tx;
}

// The 89-byte example: one input, one P2PKH output.
Transaction simpleTransaction() {
  // Depends on the order of the vector file: the first "serialise" entry must stay the 89-byte
  // one, because several tests use its fixed offsets, amount and id.
  return fromJson(vectors().at("serialise").at(0).at("tx"));
}

TEST(Transaction, SerialisationKnownAnswers) {
  for (const auto& item : vectors().at("serialise")) {
    SCOPED_TRACE(test::caseName(item));
    const Transaction tx = fromJson(item.at("tx"));
    const auto bytes = item.at("bytes").get<std::string>();
    const auto length = item.at("length").get<size_t>();
    EXPECT_EQ(tx.toHex(), bytes);
    EXPECT_EQ(tx.toBuffer().size(), length);
    EXPECT_EQ(tx._byteLength(), length);
    // Without witness data every size measure follows from the plain length. Weight counts each
    // such byte four times, so 89 bytes weigh 356 and the virtual size is again 89.
    EXPECT_EQ(tx.virtualSize(), length);
    EXPECT_EQ(tx.weight(), 4 * length);
    EXPECT_FALSE(tx.hasWitnesses());
  }
}

TEST(Transaction, TheEightyNineByteExample) {
  const Transaction tx = simpleTransaction();
  const std::string text = tx.toHex();
  // Offsets below count hex digits, two per byte. The fields add up as 4 + 4 + 1 + 32 + 4 + 1 + 4
  // + 1 + 8 + 1 + 25 + 4 = 89 bytes, hence 178 digits. The assertion stops the test early, since
  // substr throws when it starts past the end.
  ASSERT_EQ(text.size(), 178u);
  EXPECT_EQ(text.substr(0, 8), "01000000");  // version
  // Integers are little-endian: 1700000000 is 0x6553f100, so its lowest byte 00 comes first.
  EXPECT_EQ(text.substr(8, 8), "00f15365");  // time 1700000000
  EXPECT_EQ(text.substr(16, 2), "01");       // one input
  EXPECT_EQ(text.substr(18, 64), hex::encode(kHashA));
  EXPECT_EQ(text.substr(82, 8), "00000000");  // index
  EXPECT_EQ(text.substr(90, 2), "00");        // empty script
  EXPECT_EQ(text.substr(92, 8), "ffffffff");  // sequence
  EXPECT_EQ(text.substr(100, 2), "01");       // one output
  // The amount takes eight bytes, lowest first: 1000000 is 0x0f4240.
  EXPECT_EQ(text.substr(102, 16), "40420f0000000000");
  // 0x19 announces a 25-byte script, which fills digits 120 to 169 and puts the lock time at 170.
  EXPECT_EQ(text.substr(118, 2), "19");
  EXPECT_EQ(text.substr(170, 8), "00000000");  // lock time
}

TEST(Transaction, OutputValues) {
  Transaction tx(0);
  tx.addOutput(Bytes{}, 5'000'000'000);
  // With no inputs the amount starts after version (4), time (4) and the two counts (1 + 1), at
  // byte 10 or digit 20. The value 5000000000 needs more than 32 bits, so its fifth byte, 01,
  // shows that the upper half is written too.
  EXPECT_EQ(hex::encode(tx.toBuffer()).substr(20, 16), "00f2052a01000000");

  const auto& bad = vectors().at("output_value_error");
  EXPECT_EQ(errorOf([&] { tx.addOutput(Bytes{}, bad.at("value").get<int64_t>()); }),
            bad.at("error").get<std::string>());
  EXPECT_EQ(errorOf([&] { tx.addOutput(Bytes{}, -1); }), "Invalid ouput value");
  // The two rejected calls must leave nothing behind: the value is checked before an output joins
  // the list.
  EXPECT_EQ(tx.outputs.size(), 1u);
  // The upper limit is inclusive: 2100000000000000 is accepted here, and the parsing test rejects
  // the same amount plus one.
  EXPECT_EQ(errorOf([&] { tx.addOutput(Bytes{}, 2'100'000'000'000'000); }), "");
  // An output whose value was never set is not written with a made-up amount.
  tx.outputs.push_back(Output{});
  // Pushing straight into outputs bypasses the check in addOutput, so serialisation has to check
  // for a missing value itself.
  EXPECT_EQ(errorOf([&] { tx.toBuffer(); }), "Invalid ouput value");
  // A value buffer replaces the eight amount bytes, so seven bytes are refused when the Output is
  // constructed.
  EXPECT_EQ(errorOf([] { Output(Bytes{}, std::nullopt, Bytes(7, 0)); }),
            "Invalid output value buffer");
}

TEST(Transaction, InputConstructionErrors) {
  // Keyed by the comment text of the vector entries, so a new or reworded entry in the file needs
  // a matching key here.
  const std::map<std::string, std::function<void()>> makers = {
      {"31-byte hash", [] { Input(Bytes(31, 1), 0); }},
      {"index 2^32", [] { Input(kHashA, int64_t{1} << 32); }},
      {"sequence 2^32", [] { Input(kHashA, 0, int64_t{1} << 32); }},
      {"sequence -1", [] { Input(kHashA, 0, -1); }},
  };
  for (const auto& item : vectors().at("input_errors")) {
    const auto name = item.at("comment").get<std::string>();
    SCOPED_TRACE(name);
    auto maker = makers.find(name);
    // Must come before the use of maker->second, because dereferencing end() is undefined.
    ASSERT_NE(maker, makers.end()) << "a case this test does not know";
    EXPECT_EQ(errorOf(maker->second), item.at("error").get<std::string>());
  }
  EXPECT_EQ(errorOf([] { Input(kHashA, -1); }), "Invalid input index");
  EXPECT_EQ(errorOf([] { Input(Bytes(33, 1), 0); }), "Invalid input hash");
  // 4294967295 is the largest value for both index and sequence, and the cases above show that
  // 4294967296 is refused.
  EXPECT_EQ(errorOf([] { Input(kHashA, 0xFFFFFFFF, 0xFFFFFFFF); }), "");

  Transaction tx(0);
  EXPECT_EQ(errorOf([&] { tx.addInput(Bytes(31, 1), 0); }), "Invalid input hash");
  // A failed addInput leaves the list as it was, so a caller that catches the error does not keep
  // a half-made input.
  EXPECT_TRUE(tx.inputs.empty());
}

// Both add methods return the position of the new entry, counted separately for each list: the
// first output gets 0 although two inputs are already there. Callers can use the result directly
// as an index.
TEST(Transaction, AddInputDefaultsAndPositions) {
  Transaction tx(0);
  EXPECT_EQ(tx.addInput(kHashA, 3), 0u);
  EXPECT_EQ(tx.addInput(kHashA, 4, 7, Bytes{0x51}), 1u);
  EXPECT_EQ(tx.addOutput(Bytes{0x6a}, 0), 0u);
  EXPECT_EQ(tx.addOutput(Bytes{0x6a}, 1), 1u);
  EXPECT_EQ(tx.inputs[0].sequence, 0xFFFFFFFFu);
  EXPECT_TRUE(tx.inputs[0].script.empty());
  EXPECT_TRUE(tx.inputs[0].witness.empty());
  EXPECT_EQ(tx.inputs[1].sequence, 7u);
  EXPECT_EQ(tx.inputs[1].script, Bytes{0x51});
  EXPECT_FALSE(tx.inputs[0].isSigned);
  EXPECT_TRUE(tx.inputs[0].signatures.empty());
}

// An input counts as a witness input for either of two reasons: it carries witness items, or its
// prevOutType names a witness kind. The type is looked at on each call, so changing the tag
// changes the answer at once.
TEST(Transaction, WitnessInputs) {
  Input plain(kHashA, 0);
  EXPECT_FALSE(plain.isWitness());
  Input withWitness(kHashA, 0, 1, Bytes{}, {Bytes{1}, Bytes{2, 3}});
  EXPECT_TRUE(withWitness.isWitness());
  // The constructor takes signScript from the last witness item, here {2, 3} and not {1}.
  EXPECT_EQ(withWitness.signScript, (Bytes{2, 3}));
  Input tagged(kHashA, 0);
  tagged.prevOutType = "witnessscripthash";
  EXPECT_TRUE(tagged.isWitness());
  tagged.prevOutType = "pubkeyhash";
  EXPECT_FALSE(tagged.isWitness());

  Transaction tx(0);
  tx.addInput(kHashA, 0);
  EXPECT_FALSE(tx.hasWitnesses());
  // The tag is set after the input was added, and no witness items exist yet. hasWitnesses still
  // reports true, so it reads the present state of the inputs rather than something remembered by
  // addInput.
  tx.inputs[0].prevOutType = "witnesspubkeyhash";
  EXPECT_TRUE(tx.hasWitnesses());
}

// Completeness is worked out from the signature count at the time of the call. Without a threshold
// one signature is enough; raising the threshold to 2 makes the same input incomplete again until
// a second one is added.
TEST(Transaction, InputCompletion) {
  Input in(kHashA, 0);
  EXPECT_FALSE(in.isComplete());
  in.addSignature(InputSignature(Bytes(64, 1), 1));
  EXPECT_TRUE(in.isSigned);
  EXPECT_TRUE(in.isComplete());
  in.threshold = 2;
  EXPECT_FALSE(in.isComplete());
  in.addSignature(InputSignature(Bytes(64, 2), 1));
  EXPECT_TRUE(in.isComplete());
}

TEST(Transaction, SignatureHashKnownAnswers) {
  for (const auto& item : vectors().at("hashForSignature")) {
    SCOPED_TRACE(test::caseName(item));
    const Transaction tx = fromJson(item.at("tx"));
    // Signature hashing blanks and replaces scripts, so it has to work on a copy. Comparing the
    // bytes before and after would reveal a change made to the transaction itself.
    const Bytes before = tx.toBuffer();
    const Bytes hash = tx.hashForSignature(item.at("inIndex").get<size_t>(),
                                           test::hexBytes(item.at("prevOutScript")),
                                           item.at("hashType").get<uint32_t>());
    EXPECT_EQ(hex::encode(hash), item.at("hash").get<std::string>());
    // The transaction itself is left as it was.
    EXPECT_EQ(tx.toBuffer(), before);

    // Only signScript is set, which shows that signatureHash takes nothing else it needs from the
    // passed input: outpoint, sequence and outputs come from the transaction at the given index.
    Input input;
    input.signScript = test::hexBytes(item.at("prevOutScript"));
    EXPECT_EQ(tx.signatureHash(item.at("inIndex").get<size_t>(), input,
                               item.at("hashType").get<uint32_t>()),
              hash);
  }
}

TEST(Transaction, SignatureHashPastTheInputsIsOne) {
  const Transaction tx = simpleTransaction();
  // The transaction has one input, so index 1 is out of range. As in Bitcoin, this gives a fixed
  // hash, 31 zero bytes and then 01, and no error, so a caller must check the index before
  // signing.
  EXPECT_EQ(tx.hashForSignature(1, Bytes{0x51}, 1), transaction::one());
  EXPECT_EQ(hex::encode(transaction::one()), std::string(62, '0') + "01");
  // 4c says that the next byte holds a push length; 05 promises five bytes but only aa follows, so
  // the script cannot be split into its parts.
  EXPECT_EQ(errorOf([&] { tx.hashForSignature(0, hex::decode("4c05aa"), 1); }), "Invalid script");
}

TEST(Transaction, TheTimeIsSigned) {
  Transaction a = simpleTransaction();
  Transaction b = simpleTransaction();
  // Everything but the time stays equal, so a difference in the hashes can come only from that
  // field.
  b.time = a.time + 1;
  const Bytes script = a.outputs[0].script;
  EXPECT_NE(a.hashForSignature(0, script, 1), b.hashForSignature(0, script, 1));
  EXPECT_NE(a.toHex(), b.toHex());
}

TEST(Transaction, SignatureHashesOfBuiltTransactions) {
  // Signed transactions read back: each input's signature hash over its signScript is the
  // one that was signed, although the input scripts are now filled in.
  for (const auto& item : builderVectors().at("cases")) {
    SCOPED_TRACE(test::caseName(item));
    const Transaction tx = Transaction::fromHex(item.at("tx").get<std::string>());
    for (const auto& signing : item.at("signing")) {
      const auto vin = signing.at("vin").get<size_t>();
      EXPECT_EQ(hex::encode(tx.hashForSignature(vin, test::hexBytes(signing.at("signScript")), 1)),
                signing.at("sighash").get<std::string>())
          << "input " << vin;
      // Confirms that the parsed inputs really hold their final scripts. With empty ones the hash
      // check above would not show that existing scripts are ignored.
      EXPECT_EQ(hex::encode(tx.inputs[vin].script), signing.at("scriptSig").get<std::string>());
    }
  }
}

TEST(Transaction, ParsingBuiltTransactions) {
  for (const auto& item : builderVectors().at("cases")) {
    SCOPED_TRACE(test::caseName(item));
    const auto text = item.at("tx").get<std::string>();
    const Transaction tx = Transaction::fromHex(text);
    // The text must come back unchanged, since the id is a hash of these bytes and one differing
    // byte would give another id.
    EXPECT_EQ(tx.toHex(), text);
    EXPECT_EQ(tx._byteLength(), item.at("txLength").get<size_t>());
    EXPECT_EQ(tx.version, 1);
    EXPECT_EQ(tx.time, item.at("time").get<uint32_t>());
    EXPECT_EQ(tx.locktime, 0u);
    // The counts are asserted, not merely expected, because the loops index both sides with the
    // same i.
    ASSERT_EQ(tx.inputs.size(), item.at("inputs").size());
    for (size_t i = 0; i < tx.inputs.size(); ++i) {
      const auto& in = item.at("inputs").at(i);
      // The vectors give the txid in display order, while the input holds the hash in serialised
      // order.
      EXPECT_EQ(tx.inputs[i].hash, reversed(test::hexBytes(in.at("txid"))));
      EXPECT_EQ(tx.inputs[i].index, in.at("vout").get<uint32_t>());
      EXPECT_EQ(tx.inputs[i].sequence, in.at("sequence").get<uint32_t>());
    }
    ASSERT_EQ(tx.outputs.size(), item.at("outputs").size());
    for (size_t i = 0; i < tx.outputs.size(); ++i) {
      const auto& out = item.at("outputs").at(i);
      // Address outputs are checked by deriving the script again from the address. Null outputs
      // must carry no amount and start with 0x6A, OP_RETURN. An output of another kind is covered
      // only by the count and the round trip.
      if (out.at("kind") == "address") {
        EXPECT_EQ(tx.outputs[i].value, out.at("value").get<int64_t>());
        EXPECT_EQ(tx.outputs[i].script,
                  address::addressToOutputScript(out.at("address").get<std::string>(),
                                                 networks::pellar()));
      } else if (out.at("kind") == "null") {
        EXPECT_EQ(tx.outputs[i].value, 0);
        EXPECT_EQ(tx.outputs[i].script[0], 0x6A);
      }
    }
  }
}

TEST(Transaction, IdsOfCommitmentsAreWhatTheRevealsSpend) {
  const auto& cases = builderVectors().at("cases");
  int checked = 0;
  // Stops one short of the end because each commitment is compared with the case after it: the
  // vector file must keep a reveal directly behind its commitment. Writing i + 1 < size() also
  // avoids the wrap-around of size() - 1 on an empty list.
  for (size_t i = 0; i + 1 < cases.size(); ++i) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (cases[i].at("comment").get<std::string>().rfind("commitment", 0) != 0) continue;
    SCOPED_TRACE(test::caseName(cases[i]));
    const Transaction commitment = Transaction::fromHex(cases[i].at("tx").get<std::string>());
    EXPECT_EQ(commitment.getId(), cases[i + 1].at("inputs").at(0).at("txid").get<std::string>());
    EXPECT_EQ(commitment.getHash(), reversed(hex::decode(commitment.getId())));
    ++checked;
  }
  // Without this the test would pass without checking anything if no comment began with
  // "commitment".
  EXPECT_GT(checked, 0);
  // Computed with a separate double SHA-256.
  EXPECT_EQ(simpleTransaction().getId(),
            "fb77c0efe0a2dda601e66787d4af475015b2bc9a2f1ea512fd470d6c3bc250cf");
}

TEST(Transaction, ParsingKnownSerialisations) {
  for (const auto& item : vectors().at("serialise")) {
    SCOPED_TRACE(test::caseName(item));
    const auto bytes = item.at("bytes").get<std::string>();
    const Transaction tx = Transaction::fromHex(bytes);
    // The fields are compared with a transaction built from the JSON, because a round trip alone
    // would still succeed if reading and writing made the same mistake, such as swapping two
    // fields.
    const Transaction expected = fromJson(item.at("tx"));
    EXPECT_EQ(tx.toHex(), bytes);
    EXPECT_EQ(tx.time, expected.time);
    ASSERT_EQ(tx.inputs.size(), expected.inputs.size());
    for (size_t i = 0; i < tx.inputs.size(); ++i) {
      EXPECT_EQ(tx.inputs[i].hash, expected.inputs[i].hash);
      EXPECT_EQ(tx.inputs[i].index, expected.inputs[i].index);
      EXPECT_EQ(tx.inputs[i].sequence, expected.inputs[i].sequence);
      EXPECT_EQ(tx.inputs[i].script, expected.inputs[i].script);
    }
    ASSERT_EQ(tx.outputs.size(), expected.outputs.size());
    for (size_t i = 0; i < tx.outputs.size(); ++i) {
      EXPECT_EQ(tx.outputs[i].value, expected.outputs[i].value);
      EXPECT_EQ(tx.outputs[i].script, expected.outputs[i].script);
    }
  }
}

TEST(Transaction, ParsingRejectsDamagedBytes) {
  const Bytes good = simpleTransaction().toBuffer();
  // Cuts the bytes at every length from 0 to 88. Each cut must give the same error, whichever
  // field it falls in, and the empty input is no exception.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(errorOf([&] { Transaction::fromBuffer(ByteView(good).first(n)); }),
              "Invalid transaction: truncated");
  }
  EXPECT_EQ(errorOf([&] {
              Transaction::fromBuffer(concat({good, Bytes{0x00}}));
            }),
            "Invalid transaction: unexpected data after the end");

  struct Case {
    const char* name;
    std::string hex;
    const char* error;
  };
  // Version 1 and time 1700000000, so that reading gets past the fixed fields and reaches the part
  // each case damages.
  const std::string head = "0100000000f15365";
  const std::string input = hex::encode(kHashA) + "00000000" + "00" + "ffffffff";
  // fd0100 spells the count 1 in three bytes where 01 would do; accepting it would allow two
  // encodings of one transaction. The huge count, 2^64 - 1, must end as truncated, so memory
  // cannot be reserved on its word. fe00000001 claims a script of 16777216 bytes. The amount
  // 0140075af0750700 is 2100000000000001, one above the limit.
  const Case cases[] = {
      {"input count written wide", head + "fd0100" + input + "00" + "00000000",
       "Invalid transaction: non-canonical length"},
      {"script length written wide",
       head + "01" + hex::encode(kHashA) + "00000000" + "fd0000" + "ffffffff" + "00" + "00000000",
       "Invalid transaction: non-canonical length"},
      {"huge input count", head + "ffffffffffffffffff" + input, "Invalid transaction: truncated"},
      {"script longer than the rest", head + "01" + hex::encode(kHashA) + "00000000" + "fe00000001",
       "Invalid transaction: truncated"},
      {"value above the supply", head + "00" + "01" + "0140075af0750700" + "00" + "00000000",
       "Invalid ouput value"},
      {"value of all ones", head + "00" + "01" + "ffffffffffffffff" + "00" + "00000000",
       "Invalid ouput value"},
      {"not hex", "0100zz", "Invalid hex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { Transaction::fromHex(c.hex); }), c.error);
  }
}

TEST(Transaction, CloneCarriesOnlyWhatTheSignatureHashNeeds) {
  // The fields get values that differ from their defaults; otherwise a dropped field would look
  // the same as a copied one.
  Transaction tx(1234);
  tx.version = 2;
  tx.locktime = 99;
  tx.addInput(kHashA, 5, 6, Bytes{0x51});
  // This reference is used again after the clone, and it stays valid because no further input is
  // added to tx.
  Input& in = tx.inputs[0];
  in.witness = {Bytes{1}};
  in.value = 1000;
  in.prevOutScript = Bytes{0xAC};
  in.prevOutType = "pubkeyhash";
  in.signScript = Bytes{0x76};
  in.pubkeys = {Bytes(33, 2)};
  in.addSignature(InputSignature(Bytes(64, 1), 1));
  in.threshold = 1;
  in.inputData = std::vector<Bytes>{Bytes{9}};
  tx.outputs.emplace_back(Bytes{0x6A}, 10, Bytes(8, 0xFF));
  tx.outputs[0].pubkeys = {Bytes{1}};
  tx.outputs[0].signatures = {Bytes{2}};

  const Transaction copy = Transaction::clone(tx);
  EXPECT_EQ(copy.version, 2);
  EXPECT_EQ(copy.time, 1234u);
  // The copy starts with lock time 0, not the 99 set above, so a clone need not serialise to the
  // same bytes as its source.
  EXPECT_EQ(copy.locktime, 0u);
  ASSERT_EQ(copy.inputs.size(), 1u);
  const Input& c = copy.inputs[0];
  EXPECT_EQ(c.hash, kHashA);
  EXPECT_EQ(c.index, 5u);
  EXPECT_EQ(c.sequence, 6u);
  EXPECT_EQ(c.script, Bytes{0x51});
  EXPECT_EQ(c.prevOutScript, Bytes{0xAC});
  EXPECT_EQ(c.pubkeys, in.pubkeys);
  EXPECT_EQ(c.signatures, in.signatures);
  EXPECT_TRUE(c.witness.empty());
  EXPECT_FALSE(c.prevOutType);
  EXPECT_FALSE(c.value);
  EXPECT_TRUE(c.signScript.empty());
  EXPECT_FALSE(c.threshold);
  EXPECT_FALSE(c.inputData);
  // The signatures are carried over but the flag is not, so isSigned on a copy does not tell
  // whether signatures are present.
  EXPECT_FALSE(c.isSigned);
  ASSERT_EQ(copy.outputs.size(), 1u);
  EXPECT_EQ(copy.outputs[0].script, Bytes{0x6A});
  EXPECT_EQ(copy.outputs[0].value, 10);
  EXPECT_EQ(copy.outputs[0].valueBuffer, Bytes(8, 0xFF));
  EXPECT_TRUE(copy.outputs[0].pubkeys.empty());
  EXPECT_TRUE(copy.outputs[0].signatures.empty());

  // Independent: changing the copy leaves the original alone.
  Transaction other = Transaction::clone(tx);
  // One script grows and another is emptied, which would show in tx if the copy shared its
  // storage.
  other.inputs[0].script.push_back(0x00);
  other.outputs[0].script.clear();
  EXPECT_EQ(tx.inputs[0].script, Bytes{0x51});
  EXPECT_EQ(tx.outputs[0].script, Bytes{0x6A});
}

TEST(Transaction, Constants) {
  EXPECT_TRUE(transaction::emptyScript().empty());
  EXPECT_TRUE(transaction::emptyWitness().empty());
  EXPECT_EQ(transaction::valueUint64Max(), Bytes(8, 0xFF));
  EXPECT_TRUE(transaction::blankOutput().script.empty());
  EXPECT_EQ(transaction::blankOutput().valueBuffer, Bytes(8, 0xFF));
  // The blank output has no value, only eight ff bytes in valueBuffer. Read as a number they are
  // 2^64 - 1, far above what the value check lets through, so the raw buffer is the way to express
  // them.
  EXPECT_FALSE(transaction::blankOutput().value);
}

TEST(Transaction, CoinbaseHash) {
  EXPECT_TRUE(Transaction::isCoinbaseHash(Bytes(32, 0)));
  // Differs from zero in the last byte alone, so a comparison that stops early would be caught.
  Bytes almost(32, 0);
  almost[31] = 1;
  EXPECT_FALSE(Transaction::isCoinbaseHash(almost));
  EXPECT_FALSE(Transaction::isCoinbaseHash(kHashA));
  // A wrong length is an error and not a plain false, even when all the bytes are zero.
  EXPECT_EQ(errorOf([] { Transaction::isCoinbaseHash(Bytes(31, 0)); }), "Invalid hash");
  EXPECT_EQ(errorOf([] { Transaction::isCoinbaseHash(Bytes(33, 0)); }), "Invalid hash");
}

TEST(Transaction, NewTransactionsTakeTheTimeNow) {
  using namespace std::chrono;
  // The clock is read on both sides of the construction, because comparing with a single reading
  // would fail whenever the second changes in between.
  const auto before = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const Transaction tx;
  const auto after = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_GE(tx.time, static_cast<uint32_t>(before));
  EXPECT_LE(tx.time, static_cast<uint32_t>(after + 1));  // rounding may go up by one
  EXPECT_EQ(tx.version, 1);
  EXPECT_EQ(tx.locktime, 0u);
  EXPECT_TRUE(tx.inputs.empty());
  EXPECT_TRUE(tx.outputs.empty());
}

TEST(Transaction, TextFormForDiagnostics) {
  Transaction tx = simpleTransaction();
  const std::string text = tx.toString();
  // Inputs come first, then outputs, joined without a separator.
  EXPECT_EQ(text, tx.inputs[0].toString() + tx.outputs[0].toString());
  // Again a prefix test through rfind. An unset optional prints as null while an empty script
  // prints as nothing, so the two states stay distinguishable in the text.
  EXPECT_EQ(text.rfind("Input{hash: " + hex::encode(kHashA) +
                           ", index: 0, sequence: 4294967295, "
                           "value: null, script: , signScript: , prevOutScript: null, pubkeys: [], "
                           "signatures: [], witness: [], prevOutType: null}",
                       0),
            0u);
  EXPECT_EQ(tx.outputs[0].toString(),
            "Output{script: " + hex::encode(tx.outputs[0].script) +
                ", value: 1000000, valueBuffer: null, pubkeys: [], signatures: []}");
}

}  // namespace
}  // namespace pellar
