/*
 * Pins down how server JSON becomes the records of models.h, and how those records print. Valid
 * input goes through the fromJson, listFromJson and fromScriptPubKey readers and is compared with
 * expected records; broken input must raise TypeError. The transaction tests share the sample of
 * sample_tx.h, changed by one edit per case, so a failure points at one member. The reading is
 * strict about number literals: an integer where a floating-point number is expected is refused,
 * and the other way round.
 */
#include "wallet/electrum/models.h"

#include <functional>

#include <gtest/gtest.h>

#include "sample_tx.h"
#include "wallet/electrum/errors.h"

namespace pellar::electrum {
namespace {

// The tests rely on the parser keeping integer and floating-point literals apart, so that 7 and
// 7.0 arrive as different types.
JsonValue parse(const std::string& text) {
  return JsonValue::parse(text);
}

// A verbose transaction with one member replaced (or removed, for an empty value).
JsonValue txWith(const std::function<void(JsonValue&)>& change) {
  // The sample is built anew on each call, so an edit made for one case cannot leak into the next.
  JsonValue tx = parse(test::verboseTxJson("t1"));
  change(tx);
  return tx;
}

TEST(ElectrumModels, VerboseTransaction) {
  EXPECT_EQ(Tx::fromJson(parse(test::verboseTxJson("t1"))), test::expectedTx("t1"));

  // Unconfirmed: the block members are absent or null.
  const Tx pending = Tx::fromJson(txWith([](JsonValue& t) {
    // Two members are removed and the third is set to null, so both ways of leaving a value out
    // are covered.
    t.erase("blockhash");
    t.erase("confirmations");
    t["blocktime"] = nullptr;
  }));
  EXPECT_FALSE(pending.blockhash);
  EXPECT_FALSE(pending.confirmations);
  EXPECT_FALSE(pending.blocktime);
  // The time member is read on its own and survives the loss of blocktime. The sample gives them
  // different values, 1700000000 and 1700000100, so a mix-up would show.
  EXPECT_EQ(pending.time, 1700000000);

  // A vin with "coinbase" has no txid and no script signature even when they are sent.
  const Tx coinbase = Tx::fromJson(txWith([](JsonValue& t) {
    // In the sample vin[0] holds just coinbase and sequence, so both members have to be added
    // before the reader can be seen to pass over them.
    t["vin"][0]["txid"] = "ignored";
    t["vin"][0]["scriptSig"] = {{"asm", ""}, {"hex", ""}};
  }));
  EXPECT_FALSE(coinbase.vin[0].txid);
  EXPECT_FALSE(coinbase.vin[0].scriptSig);
  EXPECT_EQ(coinbase.vin[0].coinbase, "0101");
}

TEST(ElectrumModels, ShapeErrorsAreTypeErrors) {
  // One edit of the valid sample and the text the error must contain. The message is matched as a
  // fragment, so it may leave out the start or the end of the full text.
  struct Case {
    const char* name;
    std::function<void(JsonValue&)> change;
    const char* message;
  };
  // The paths start at "result" and carry array indexes, so an expected message names the exact
  // place of the edit. The first case spells out the "Type error: " prefix and the expected type;
  // later ones keep to the part that sets them apart. The index matters: vin[1] is the spending
  // input, and vout[0] is the output with reqSigs and addresses.
  const std::vector<Case> cases = {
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
         // The nested braces build an object with two members. An amount of 5 is refused for being
         // an integer literal, while 2.5 is read in the script test below.
         t["vout"][0]["scriptPubKey"]["asset"] = {{"name", "A"}, {"amount", 5}};
       },
       "\"result.vout[0].scriptPubKey.asset.amount\" is an integer"},
      {"asset that is not an object",
       [](JsonValue& t) { t["vout"][0]["scriptPubKey"]["asset"] = "A"; },
       "\"result.vout[0].scriptPubKey.asset\" is a text, expected an object"},
      {"result that is not an object", [](JsonValue& t) { t = JsonValue::array(); },
       "\"result\" is an array, expected an object"},
  };
  for (const auto& c : cases) {
    try {
      // The result is dropped because the call has to throw. If it returns, the next line records
      // a failure under the case's name and the loop goes on, so one run reports the other broken
      // cases too.
      Tx::fromJson(txWith(c.change));
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const TypeError& e) {
      // An exception of another type is not caught here and ends the test, so this loop checks the
      // error type as well as its text.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

TEST(ElectrumModels, ScriptPubKeyReadingsByTheMembersPresent) {
  // With "asset" present and "reqSigs" absent, the addresses are still read and reqSigs stays
  // empty.
  const auto asset = TxScriptPubKey::fromScriptPubKey(
      parse(R"({"asm":"a","hex":"h","type":"new_asset","addresses":["P1","P2"],)"
            R"("asset":{"name":"GOLD","amount":2.5,"ipfs_hash":"Qm"}})"),
      "k");
  EXPECT_EQ(asset.asset, "GOLD");
  EXPECT_EQ(asset.amount, 2.5);
  // The JSON gives neither units nor reissuable. An asset script then reads them as 0, unlike a
  // script without an asset, where units stays empty.
  EXPECT_EQ(asset.units, 0);
  EXPECT_EQ(asset.reissuable, 0);
  EXPECT_EQ(asset.ipfsHash, "Qm");
  EXPECT_FALSE(asset.reqSigs);
  EXPECT_EQ(asset.addresses, (std::vector<std::string>{"P1", "P2"}));

  // With "reqSigs" and no "asset", the "message" member ends up in assetMemo. The amount is a
  // plain 0.0 here, not an empty value.
  const auto memo = TxScriptPubKey::fromScriptPubKey(
      parse(
          R"({"asm":"a","hex":"h","type":"pubkeyhash","reqSigs":1,"addresses":["P1"],"message":"hi"})"),
      "k");
  EXPECT_EQ(memo.assetMemo, "hi");
  EXPECT_EQ(memo.reqSigs, 1);
  EXPECT_FALSE(memo.asset);
  EXPECT_FALSE(memo.units);
  EXPECT_EQ(memo.amount, 0.0);

  // Neither "asset" nor "reqSigs": no addresses, even when some are sent.
  const auto bare = TxScriptPubKey::fromScriptPubKey(
      parse(R"({"asm":"a","hex":"h","type":"nonstandard","addresses":["P1"],"message":"x"})"), "k");
  // The input does send an address and a message, so these checks prove that both are dropped, not
  // merely missing.
  EXPECT_FALSE(bare.addresses);
  EXPECT_FALSE(bare.assetMemo);
  EXPECT_FALSE(bare.reqSigs);
}

TEST(ElectrumModels, ScripthashResults) {
  // The unconfirmed part may be negative, so it must stay a signed number.
  EXPECT_EQ(ScripthashBalance::fromJson(parse(R"({"confirmed":7,"unconfirmed":-3})")),
            (ScripthashBalance{7, -3}));
  // A height of -1 is kept as sent, the extra "fee" member is ignored, and the last field of the
  // record starts as an empty text.
  EXPECT_EQ(ScripthashHistory::listFromJson(
                parse(R"([{"height":-1,"tx_hash":"a","fee":9},{"height":3,"tx_hash":"b"}])")),
            (std::vector<ScripthashHistory>{{-1, "a", ""}, {3, "b", ""}}));
  EXPECT_TRUE(ScripthashHistory::listFromJson(parse("[]")).empty());
  // The scripthash is not in the JSON: it comes from the second argument and is copied into the
  // entry.
  EXPECT_EQ(ScripthashUnspent::listFromJson(
                parse(R"([{"height":0,"tx_hash":"a","tx_pos":2,"value":10000}])"), "sh"),
            (std::vector<ScripthashUnspent>{{"sh", "a", 2, 10000, 0, ""}}));

  // These inputs must fail with TypeError: members missing or of the wrong type, an object or
  // array in the other's place, and version arrays of the wrong length.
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
        // 1e4 equals the 10000 accepted above, but its literal is a floating-point one, so it is
        // refused.
        ScripthashUnspent::listFromJson(
            parse(R"([{"height":0,"tx_hash":"a","tx_pos":2,"value":1e4}])"), "s");
      },
      [] { ServerVersion::fromJson(parse(R"("1.4")")); },
      [] { ServerVersion::fromJson(parse(R"(["a"])")); },
      [] { ServerVersion::fromJson(parse(R"(["a","1.4","x"])")); },
      [] { ServerVersion::fromJson(parse(R"(["a",1.4])")); },
  };
  // The index counts from 0 in the order of the list: "case 4" is the history sent as a bare
  // object instead of an array.
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_THROW(bad[i](), TypeError) << "case " << i;
  EXPECT_EQ(ServerVersion::fromJson(parse(R"(["S 1.0","1.4"])")), (ServerVersion{"S 1.0", "1.4"}));
}

TEST(ElectrumModels, TextForms) {
  EXPECT_EQ(toString(ScripthashBalance{7, -3}), "ScripthashBalance(confirmed: 7, unconfirmed: -3)");
  EXPECT_EQ(toString(ScripthashHistory{5, "ab", ""}),
            "ScripthashHistory(txHash: ab, height: 5, memo: )");
  EXPECT_EQ(toString(ScripthashUnspent{"sh", "ab", 1, 2500000, 0, ""}),
            "ScripthashUnspent(scripthash: sh, txHash: ab, txPos: 1, value: 2500000, height: 0, "
            "symbol: )");
  const Tx tx = test::expectedTx("t1");
  // Empty optionals print as null, the amount prints as 0.0 even without an asset, and a text with
  // no characters prints as nothing, as after "memo: " above.
  EXPECT_EQ(toString(tx.vout[0].scriptPubKey),
            "TxScriptPubKey(asm: OP_DUP OP_HASH160 ab OP_EQUALVERIFY OP_CHECKSIG, hex: 76a9, "
            "type: pubkeyhash, reqSigs: 1, addresses: [PA], asset: null, amount: 0.0, units: null, "
            "reissuable: null, assetMemo: null, ipfsHash: null)");
  EXPECT_EQ(toString(tx.vout[1].scriptPubKey),
            "TxScriptPubKey(asm: OP_RETURN 6869, hex: 6a026869, type: nulldata, reqSigs: null, "
            "addresses: null, asset: null, amount: 0.0, units: null, reissuable: null, "
            "assetMemo: null, ipfsHash: null)");
  const std::string text = toString(tx);
  // Searching backwards from position 0 can match just at the start, so a result of 0 means that
  // the text begins with this prefix. The height and memo are null because the sample never sets
  // them.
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
