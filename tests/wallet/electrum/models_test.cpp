/*
 * Checks how JSON answers become the typed records of the models, and how those records print. A
 * sample transaction is parsed and altered, then read by fromJson, which must give the expected
 * fields or throw a TypeError naming the path of the offending member. The same altered samples
 * feed a comparison with Tx::fromCheckedText, the quick reading from raw text, which may decline a
 * text but must never disagree with fromJson. That comparison then goes on over randomly edited
 * texts. The remaining tests pin down script forms, balance, history, unspent and version results,
 * and the exact wording of toString.
 */
#include "wallet/electrum/models.h"

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "core/json/continuous_json_decoder.h"
#include "sample_tx.h"
#include "wallet/electrum/errors.h"

namespace pellar::electrum {
namespace {

JsonValue parse(const std::string& text) {
  return JsonValue::parse(text);
}

// A verbose transaction with one member replaced (or removed, for an empty value).
JsonValue txWith(const std::function<void(JsonValue&)>& change) {
  // The sample is parsed afresh on each call, so a change made for one case cannot leak into the
  // next. The callback gets the whole value by reference and may even replace it, as the case that
  // turns the result into an array does.
  JsonValue tx = parse(test::verboseTxJson("t1"));
  change(tx);
  return tx;
}

TEST(ElectrumModels, VerboseTransaction) {
  EXPECT_EQ(Tx::fromJson(parse(test::verboseTxJson("t1"))), test::expectedTx("t1"));

  // Unconfirmed: the block members are absent or null.
  const Tx pending = Tx::fromJson(txWith([](JsonValue& t) {
    // Both ways of lacking a value are covered: two members are removed and the third is sent as
    // null. All three must read as empty optionals.
    t.erase("blockhash");
    t.erase("confirmations");
    t["blocktime"] = nullptr;
  }));
  EXPECT_FALSE(pending.blockhash);
  EXPECT_FALSE(pending.confirmations);
  EXPECT_FALSE(pending.blocktime);
  // The transaction's own time is a separate member from blocktime and stays set when the block
  // members are gone.
  EXPECT_EQ(pending.time, 1700000000);

  // A vin with "coinbase" has no txid and no script signature even when they are sent.
  const Tx coinbase = Tx::fromJson(txWith([](JsonValue& t) {
    // The first input of the sample already carries "coinbase":"0101"; the two members added here
    // are ones an ordinary input would have, and the reading must drop them.
    t["vin"][0]["txid"] = "ignored";
    t["vin"][0]["scriptSig"] = {{"asm", ""}, {"hex", ""}};
  }));
  EXPECT_FALSE(coinbase.vin[0].txid);
  EXPECT_FALSE(coinbase.vin[0].scriptSig);
  EXPECT_EQ(coinbase.vin[0].coinbase, "0101");
}

// One way to spoil the sample. The message is searched for inside the error text, so it may be
// just the distinctive part of it, but it has to hold the full path of the member.
struct ShapeError {
  const char* name;
  std::function<void(JsonValue&)> change;
  const char* message;
};

// Answers of the right JSON but the wrong shape, each with the error it gives.
std::vector<ShapeError> shapeErrors() {
  // Input cases alter vin[1] because vin[0] is a coinbase input, whose script signature is
  // ignored. The reqSigs and addresses cases alter vout[0], the output that has both; vout[1] has
  // neither. The lambdas index the sample directly, so a change to its layout has to be followed
  // here.
  return {
      {"integer literal for a value", [](JsonValue& t) { t["vout"][0]["value"] = 1; },
       "Type error: \"result.vout[0].value\" is an integer, expected a floating-point number"},
      {"text for a value", [](JsonValue& t) { t["vout"][0]["value"] = "0.5"; },
       "\"result.vout[0].value\" is a text"},
      {"missing value", [](JsonValue& t) { t["vout"][0].erase("value"); },
       "\"result.vout[0].value\" is absent"},
      {"floating-point n", [](JsonValue& t) { t["vout"][0]["n"] = 0.0; },
       "\"result.vout[0].n\" is a floating-point number, expected an integer"},
      {"text version", [](JsonValue& t) { t["version"] = "1"; }, "\"result.version\" is a text"},
      {"missing hex", [](JsonValue& t) { t.erase("hex"); }, "\"result.hex\" is absent"},
      {"null txid", [](JsonValue& t) { t["txid"] = nullptr; }, "\"result.txid\" is null"},
      {"integer blockhash", [](JsonValue& t) { t["blockhash"] = 5; },
       "\"result.blockhash\" is an integer, expected a text or null"},
      {"floating-point confirmations", [](JsonValue& t) { t["confirmations"] = 2.0; },
       "\"result.confirmations\" is a floating-point number"},
      {"vin not an array", [](JsonValue& t) { t["vin"] = JsonValue::object(); },
       "\"result.vin\" is an object, expected an array"},
      {"missing scriptSig", [](JsonValue& t) { t["vin"][1].erase("scriptSig"); },
       "\"result.vin[1].scriptSig\" is absent"},
      {"scriptSig without hex", [](JsonValue& t) { t["vin"][1]["scriptSig"].erase("hex"); },
       "\"result.vin[1].scriptSig.hex\" is absent"},
      {"text vout index", [](JsonValue& t) { t["vin"][1]["vout"] = "1"; },
       "\"result.vin[1].vout\" is a text"},
      {"missing scriptPubKey", [](JsonValue& t) { t["vout"][1].erase("scriptPubKey"); },
       "\"result.vout[1].scriptPubKey\" is absent"},
      {"reqSigs without addresses",
       [](JsonValue& t) { t["vout"][0]["scriptPubKey"].erase("addresses"); },
       "\"result.vout[0].scriptPubKey.addresses\" is absent"},
      {"null reqSigs", [](JsonValue& t) { t["vout"][0]["scriptPubKey"]["reqSigs"] = nullptr; },
       "\"result.vout[0].scriptPubKey.reqSigs\" is null, expected an integer"},
      {"address that is not a text",
       [](JsonValue& t) { t["vout"][0]["scriptPubKey"]["addresses"][0] = 7; },
       "\"result.vout[0].scriptPubKey.addresses[0]\" is an integer"},
      {"integer asset amount",
       [](JsonValue& t) {
         // The 5 is stored as an integer and is refused, though its value would fit a
         // floating-point number; the amount 2.5 is accepted in the script test further down.
         t["vout"][0]["scriptPubKey"]["asset"] = {{"name", "A"}, {"amount", 5}};
       },
       "\"result.vout[0].scriptPubKey.asset.amount\" is an integer"},
      {"asset that is not an object",
       [](JsonValue& t) { t["vout"][0]["scriptPubKey"]["asset"] = "A"; },
       "\"result.vout[0].scriptPubKey.asset\" is a text, expected an object"},
      {"result that is not an object", [](JsonValue& t) { t = JsonValue::array(); },
       "\"result\" is an array, expected an object"},
  };
}

TEST(ElectrumModels, ShapeErrorsAreTypeErrors) {
  const std::vector<ShapeError> cases = shapeErrors();
  for (const auto& c : cases) {
    try {
      Tx::fromJson(txWith(c.change));
      // Reached only when fromJson returned without throwing. An exception of another type is not
      // caught here and fails the test as a whole, which ends the loop before the later cases.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const TypeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

// The reading straight from a checked text gives what fromJson gives, or leaves the text to it;
// the answers servers send are read by it.
TEST(ElectrumModels, ACheckedTextReadsAsItsValuesOrIsLeftToThem) {
  struct Case {
    std::string name;
    std::string text;
    // False unless a case sets it, so a case without the third member states that the quick
    // reading must decline the text.
    bool quick = false;  // read straight from the text
  };
  const std::string sample = test::verboseTxJson("t1");
  // Replaces the first occurrence only. The pattern has to match the sample's text exactly,
  // spacing included: if it is not found, the expectation names it and replace then throws for a
  // position past the end.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = sample;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  std::vector<Case> cases = {
      {"the sample", sample, true},
      {"its values' order and spacing", " \n" + txWith([](JsonValue&) {}).dump(2) + "\r\n\t", true},
      {"unconfirmed", txWith([](JsonValue& t) {
                        t.erase("blockhash");
                        t["height"] = nullptr;
                        t["blocktime"] = nullptr;
                      }).dump(),
       true},
      {"members it does not read, of every kind",
       replaced(R"("version":1,)",
                R"("version":1,"x":{"a":[1,"}]\"{",{"b":null}],"c":true},"y":[],"z":-1.5e-3,)"
                R"("w":"\u00e9\n",)"),
       true},
      {"a member it does not read, twice",
       replaced(R"("version":1,)", R"("x":1,"x":2,"version":1,)"), true},
      {"a real value in exponent form", replaced(R"("value":0.5)", R"("value":5E-1)"), true},
      {"the largest integers", replaced(R"("size":225)", R"("size":9223372036854775807)"), true},
      {"an integer past 64 bits", replaced(R"("size":225)", R"("size":9223372036854775808)")},
      {"a value past 64 bits", replaced(R"("value":0.5)", R"("value":18446744073709551616)")},
      {"a value that rounds to zero", replaced(R"("value":0.5)", R"("value":1e-400)")},
      {"an escape in a text it reads", replaced(R"("hex":"0100")", R"("hex":"01\u0030")")},
      {"an escape in a key", replaced(R"("hex":"0100")", R"("h\u0065x":"0100")")},
      {"a member read twice", replaced(R"("version":1,)", R"("version":1,"version":2,)")},
      {"a coinbase input's ignored members twice",
       replaced(R"({"coinbase":"0101",)", R"({"coinbase":"0101","txid":"a","txid":"b",)")},
      {"an asset", replaced(R"("type":"nulldata")",
                            R"("type":"nulldata","asset":{"name":"GOLD","amount":2.5})")},
  };
  // The shape errors join with quick false: a wrongly shaped answer must be declined, so that the
  // error comes from fromJson with its path. They also become starting texts for the random edits
  // below.
  for (const ShapeError& e : shapeErrors()) cases.push_back({e.name, txWith(e.change).dump()});
  // Whether the quick reading of `text` agrees with fromJson, or leaves it; `quick`, whether it
  // read it.
  auto agrees = [](const std::string& text, bool& quick) {
    // Exactly one of these is filled: the transaction fromJson built, or the reason it refused.
    std::optional<Tx> expected;
    std::string refused;
    try {
      expected = Tx::fromJson(decodeJsonText(text));
    } catch (const std::exception& e) {
      refused = e.what();
    }
    // Takes text already known to be JSON, which is why the random loop filters its texts before
    // it calls this.
    const std::optional<Tx> read = Tx::fromCheckedText(text);
    quick = read.has_value();
    // Declining counts as agreement whatever fromJson does, so this check alone would pass if
    // nothing were ever read. The flag set just above lets the callers catch that.
    if (!read) return testing::AssertionSuccess();
    if (!expected) return testing::AssertionFailure() << "read where fromJson says " << refused;
    if (*read != *expected)
      return testing::AssertionFailure() << toString(*read) << "\n" << toString(*expected);
    return testing::AssertionSuccess();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool quick = false;
    EXPECT_TRUE(agrees(c.text, quick));
    // Fails in both directions: a text that should be read quickly but is declined, and one that
    // should be declined but is read.
    EXPECT_EQ(quick, c.quick);
  }

  // The cases with characters changed, put in or taken out at random, wherever they are still
  // JSON (as a kept text always is).
  std::mt19937 random(20270104);
  // Mostly characters with a meaning in JSON, such as brackets, quotes, separators, the backslash,
  // digits and the parts of a number, so that edits often hit the structure or leave a text that
  // still parses.
  const std::string alphabet = "{}[]\",:\\ 0123456789.eE-+tfnulx";
  size_t checked = 0, read = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = cases[random() % cases.size()].text;
    // One to three edits for each text.
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      // The position may equal the size. For a text of 10 characters it runs from 0 to 10, where
      // 10 lets an insertion append, while erasing or overwriting there does nothing.
      const size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          text.insert(at, 1, c);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = c;
      }
    }
    try {
      // Texts that parse to something other than an object are skipped along with those that do
      // not parse, so neither counts as checked.
      if (!decodeJsonText(text).is_object()) continue;
    } catch (const std::exception&) {
      continue;
    }
    ++checked;
    bool quick = false;
    // Stops at the first disagreement and prints the edited text, which can then be added to the
    // cases above.
    ASSERT_TRUE(agrees(text, quick)) << text;
    read += quick;
  }
  // Enough of them are JSON, and of those enough are read, for the comparison to mean something.
  EXPECT_GT(checked, 2000u);
  EXPECT_GT(read, 500u);
}

TEST(ElectrumModels, ScriptPubKeyReadingsByTheMembersPresent) {
  // An asset without reqSigs: the addresses are still kept, and units and reissuable, which were
  // not sent, read as 0.
  const auto asset = TxScriptPubKey::fromScriptPubKey(
      parse(R"({"asm":"a","hex":"h","type":"new_asset","addresses":["P1","P2"],)"
            R"("asset":{"name":"GOLD","amount":2.5,"ipfs_hash":"Qm"}})"),
      "k");
  EXPECT_EQ(asset.asset, "GOLD");
  EXPECT_EQ(asset.amount, 2.5);
  EXPECT_EQ(asset.units, 0);
  EXPECT_EQ(asset.reissuable, 0);
  EXPECT_EQ(asset.ipfsHash, "Qm");
  EXPECT_FALSE(asset.reqSigs);
  EXPECT_EQ(asset.addresses, (std::vector<std::string>{"P1", "P2"}));

  const auto memo = TxScriptPubKey::fromScriptPubKey(
      parse(
          R"({"asm":"a","hex":"h","type":"pubkeyhash","reqSigs":1,"addresses":["P1"],"message":"hi"})"),
      "k");
  // With reqSigs and no asset, "message" becomes the memo. Units stays empty here instead of 0,
  // but amount is 0.0 because it has a plain default.
  EXPECT_EQ(memo.assetMemo, "hi");
  EXPECT_EQ(memo.reqSigs, 1);
  EXPECT_FALSE(memo.asset);
  EXPECT_FALSE(memo.units);
  EXPECT_EQ(memo.amount, 0.0);

  // Neither "asset" nor "reqSigs": no addresses, even when some are sent.
  const auto bare = TxScriptPubKey::fromScriptPubKey(
      parse(R"({"asm":"a","hex":"h","type":"nonstandard","addresses":["P1"],"message":"x"})"), "k");
  EXPECT_FALSE(bare.addresses);
  EXPECT_FALSE(bare.assetMemo);
  EXPECT_FALSE(bare.reqSigs);
}

TEST(ElectrumModels, ScripthashResults) {
  EXPECT_EQ(ScripthashBalance::fromJson(parse(R"({"confirmed":7,"unconfirmed":-3})")),
            (ScripthashBalance{7, -3}));
  // A height of -1 is kept as sent, and the unknown member "fee" is ignored. The last field is not
  // in the answer and starts empty.
  EXPECT_EQ(ScripthashHistory::listFromJson(
                parse(R"([{"height":-1,"tx_hash":"a","fee":9},{"height":3,"tx_hash":"b"}])")),
            (std::vector<ScripthashHistory>{{-1, "a", ""}, {3, "b", ""}}));
  EXPECT_TRUE(ScripthashHistory::listFromJson(parse("[]")).empty());
  // The entries do not say which script hash they belong to; the second argument supplies it. The
  // expected fields stand in the order of the struct, not of the JSON: 2 is the position, 10000
  // the value, 0 the height.
  EXPECT_EQ(ScripthashUnspent::listFromJson(
                parse(R"([{"height":0,"tx_hash":"a","tx_pos":2,"value":10000}])"), "sh"),
            (std::vector<ScripthashUnspent>{{"sh", "a", 2, 10000, 0, ""}}));

  // Covers missing members, wrong containers and wrong number kinds. 7.0 and 1e4 are whole numbers
  // in value but floating-point literals, so they are refused. A version must be an array of
  // exactly two texts: one element, three elements or a number in second place all fail.
  const std::vector<std::function<void()>> bad = {
      [] { ScripthashBalance::fromJson(parse(R"({"confirmed":7})")); },
      [] { ScripthashBalance::fromJson(parse(R"({"confirmed":7.0,"unconfirmed":0})")); },
      [] { ScripthashBalance::fromJson(parse(R"([7,0])")); },
      [] { ScripthashHistory::listFromJson(parse(R"([{"height":"1","tx_hash":"a"}])")); },
      [] { ScripthashHistory::listFromJson(parse(R"({"height":1,"tx_hash":"a"})")); },
      [] { ScripthashHistory::listFromJson(parse(R"([["a"]])")); },
      [] {
        ScripthashUnspent::listFromJson(parse(R"([{"height":0,"tx_hash":"a","tx_pos":2}])"), "s");
      },
      [] {
        ScripthashUnspent::listFromJson(
            parse(R"([{"height":0,"tx_hash":"a","tx_pos":2,"value":1e4}])"), "s");
      },
      [] { ServerVersion::fromJson(parse(R"("1.4")")); },
      [] { ServerVersion::fromJson(parse(R"(["a"])")); },
      [] { ServerVersion::fromJson(parse(R"(["a","1.4","x"])")); },
      [] { ServerVersion::fromJson(parse(R"(["a",1.4])")); },
  };
  // The lambdas have no names, so the index is what identifies a failing one, counted from 0.
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_THROW(bad[i](), TypeError) << "case " << i;
  EXPECT_EQ(ServerVersion::fromJson(parse(R"(["S 1.0","1.4"])")), (ServerVersion{"S 1.0", "1.4"}));
}

TEST(ElectrumModels, TextForms) {
  EXPECT_EQ(toString(ScripthashBalance{7, -3}), "ScripthashBalance(confirmed: 7, unconfirmed: -3)");
  // The printed order differs from the order of the fields: the height comes first in the struct
  // but after the hash in the text.
  EXPECT_EQ(toString(ScripthashHistory{5, "ab", ""}),
            "ScripthashHistory(txHash: ab, height: 5, memo: )");
  EXPECT_EQ(toString(ScripthashUnspent{"sh", "ab", 1, 2500000, 0, ""}),
            "ScripthashUnspent(scripthash: sh, txHash: ab, txPos: 1, value: 2500000, height: 0, "
            "symbol: )");
  const Tx tx = test::expectedTx("t1");
  // Pins the whole text, including how empty optionals print as null while the amount, which is
  // never empty, prints as 0.0.
  EXPECT_EQ(toString(tx.vout[0].scriptPubKey),
            "TxScriptPubKey(asm: OP_DUP OP_HASH160 ab OP_EQUALVERIFY OP_CHECKSIG, hex: 76a9, "
            "type: pubkeyhash, reqSigs: 1, addresses: [PA], asset: null, amount: 0.0, units: null, "
            "reissuable: null, assetMemo: null, ipfsHash: null)");
  EXPECT_EQ(toString(tx.vout[1].scriptPubKey),
            "TxScriptPubKey(asm: OP_RETURN 6869, hex: 6a026869, type: nulldata, reqSigs: null, "
            "addresses: null, asset: null, amount: 0.0, units: null, reissuable: null, "
            "assetMemo: null, ipfsHash: null)");
  const std::string text = toString(tx);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix;
  // the inputs that follow are not compared in full.
  EXPECT_EQ(text.rfind("Transaction(txid: t1, hash: t1, blockhash: bh, blocktime: 1700000100, "
                       "confirmations: 2, height: null, hex: 0100, locktime: 0, size: 225, "
                       "vsize: 225, time: 1700000000, version: 1, memo: null, vin: [TxVin(",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("vout: [TxVout(value: 0.5, n: 0, "), std::string::npos) << text;
}

}  // namespace
}  // namespace pellar::electrum
