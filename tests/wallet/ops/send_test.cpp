// The send operation's pure parts: the amount, the coin selection, the transactions it builds
// (against known answers), the payment request checks and the queue record's id.
#include "wallet/ops/send.h"

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/chain/networks.h"
#include "core/chain/script.h"
#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "core/iso/payload.h"
#include "support/run_task.h"
#include "support/test_data.h"
#include "wallet/ops/queue.h"

namespace pellar::ops {
namespace {

// The chain primitives' diagnostic lines would drown the test output.
class QuietDiagnostics : public ::testing::Environment {
 public:
  // Belongs to the global environment, so it runs once before the first test of the program and
  // covers the tests of the other suites linked into it too.
  void SetUp() override { diagnostics::setSink({}); }
};
// GoogleTest takes ownership of the registered environment and deletes it itself, so this pointer
// must not be freed. Initialising a namespace-scope constant does the registration before the
// tests are run.
const auto* const quiet = ::testing::AddGlobalTestEnvironment(new QuietDiagnostics);

// --- amount ---

struct AmountCase {
  std::string text;
  // The amount in millionths of a coin, so "1.005" stands beside 1'005'000.
  int64_t units;
};

// The expected values are whole units, compared exactly. Multiplying as a double and cutting off
// the fraction would give 1'004'999 for "1.005". Digits may be missing on one side of the point
// (".5", "3."), and leading zeros do not count.
TEST(ParseAmount, ReadsDecimalTextExactly) {
  const std::vector<AmountCase> cases = {
      {"1.005", 1'005'000},  // 1.005 * 1e6 is 1004999.9999999999 in floating point
      {"0.29", 290'000},     // 0.29 * 1e6 is 290000.00000000006
      {"4.35", 4'350'000},   // 4.35 * 1e6 is 4349999.999999999
      {"12", 12'000'000},
      {"0", 0},
      {"0.000001", 1},
      {"1.999999", 1'999'999},
      {"0.1", 100'000},
      {".5", 500'000},
      {"3.", 3'000'000},
      {"007.50", 7'500'000},
      {"2100000000", 2'100'000'000'000'000},  // the whole supply
      {"2099999999.999999", 2'099'999'999'999'999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseAmount(c.text), c.units);
  }
}

// Decimal places are counted in the text, not in the value: "1.5000000" is refused for its seven
// places although it equals 1.5. "2100000000.000001" is a single unit above the supply, and the
// long run of nines does not fit in int64_t, so it must be reported as too large instead of
// wrapping round. The text with a zero byte is built with an explicit length, because the plain
// constructor would stop at that byte and yield the valid "1".
TEST(ParseAmount, RefusesWhatIsNotAnExactAmount) {
  const std::string notDecimal = "Invalid amount: it must be a decimal number";
  const std::string tooPrecise = "Invalid amount: at most 6 decimal places are allowed";
  const std::string tooLarge = "Invalid amount: more than the coin's supply";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", notDecimal},
      {".", notDecimal},
      {"-1", notDecimal},
      {"+1", notDecimal},
      {"-0.5", notDecimal},
      {"1e6", notDecimal},
      {"1E2", notDecimal},
      {"0x10", notDecimal},
      {" 1", notDecimal},
      {"1 ", notDecimal},
      {"1,5", notDecimal},
      {"1.2.3", notDecimal},
      {"1_000", notDecimal},
      {"inf", notDecimal},
      {"nan", notDecimal},
      {"abc", notDecimal},
      {"\xd9\xa1", notDecimal},  // ARABIC-INDIC DIGIT ONE
      {std::string("1\0", 2), notDecimal},
      {"1.0000001", tooPrecise},
      {"0.1234567", tooPrecise},
      {"1.5000000", tooPrecise},
      {"2100000000.000001", tooLarge},
      {"2100000001", tooLarge},
      {"99999999999999999999999", tooLarge},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      parseAmount(text);
      // Records the failure without leaving the loop, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      // rfind with position 0 can match just at the start, so the result is 0 exactly when the
      // error text begins with the expected message; whatever follows it is free.
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
}

// --- coin selection ---

electrum::ScripthashUnspent unspent(std::string txid, int64_t pos, int64_t value) {
  // Fills in the output's identity (transaction id and position) and its value; the other fields
  // keep their defaults.
  electrum::ScripthashUnspent u;
  u.txHash = std::move(txid);
  u.txPos = pos;
  u.value = value;
  return u;
}

TEST(SelectCoins, TakesLargestFirstUntilTheNeedIsMet) {
  struct Case {
    const char* what;
    std::vector<electrum::ScripthashUnspent> outputs;
    int64_t need;
    // The inputs in the order they were picked and the change, which is their sum less the need.
    // It is nullopt when the distinct outputs together do not reach the need.
    std::optional<UnspentTx> expected;
  };
  // In the first case 9 is taken, which is short of 10, then 5, giving 14 and a change of 4; the 3
  // stays unused. An output is identified by transaction id and position together, so ("t", 0) and
  // ("t", 1) are two coins, while ("t", 0) listed twice is one: 7 + 7 would seem to cover 9, but 7
  // is all there is.
  const std::vector<Case> cases = {
      {"5, 3, 9 for 10: 9 then 5",
       {unspent("a", 0, 5), unspent("b", 0, 3), unspent("c", 1, 9)},
       10,
       UnspentTx{{{"c", 1}, {"a", 0}}, 4}},
      {"one output that is exactly the need",
       {unspent("a", 0, 3), unspent("b", 2, 10)},
       10,
       UnspentTx{{{"b", 2}}, 0}},
      {"every output, the total exactly the need",
       {unspent("a", 0, 4), unspent("b", 0, 6)},
       10,
       UnspentTx{{{"b", 0}, {"a", 0}}, 0}},
      {"equal values keep the server's order",
       {unspent("x", 0, 4), unspent("y", 0, 4), unspent("z", 0, 4)},
       8,
       UnspentTx{{{"x", 0}, {"y", 0}}, 0}},
      {"two outputs of one payment to oneself count once each",
       {unspent("t", 0, 5), unspent("t", 1, 5)},
       10,
       UnspentTx{{{"t", 0}, {"t", 1}}, 0}},
      {"an output listed twice counts once",
       {unspent("t", 0, 7), unspent("t", 0, 7), unspent("u", 0, 2)},
       9,
       UnspentTx{{{"t", 0}, {"u", 0}}, 0}},
      {"an output listed twice cannot make up a shortfall",
       {unspent("t", 0, 7), unspent("t", 0, 7)},
       9,
       std::nullopt},
      {"not enough", {unspent("a", 0, 5), unspent("b", 0, 3)}, 10, std::nullopt},
      {"nothing to spend", {}, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(selectCoins(c.outputs, c.need), c.expected);
  }
}

// --- payload pieces ---

TEST(SplitPayload, CutsIntoPiecesOf520) {
  // The lengths sit on both sides of each cut: 520 stays whole, 521 leaves a last piece of one
  // byte, and 1040 ends after two full pieces with no empty third.
  const std::vector<std::pair<size_t, std::vector<size_t>>> cases = {
      {80, {80}}, {520, {520}}, {521, {520, 1}}, {1040, {520, 520}}, {1041, {520, 520, 1}},
  };
  for (const auto& [length, sizes] : cases) {
    SCOPED_TRACE(length);
    Bytes payload(length);
    // Neighbouring bytes differ and the pattern repeats after 256 bytes, which does not divide
    // 520. Byte 0 is 3 and byte 520 is 59 (3643 mod 256), so pieces that were swapped or
    // overlapping would not join to the same payload.
    for (size_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(i * 7 + 3);
    const auto pieces = splitPayload(payload);
    std::vector<size_t> got;
    Bytes joined;
    for (const auto& p : pieces) {
      got.push_back(p.size());
      joined.insert(joined.end(), p.begin(), p.end());
    }
    // Sizes alone would miss wrong contents, and the joined bytes alone would miss a cut in the
    // wrong place, so both are compared.
    EXPECT_EQ(got, sizes);
    EXPECT_EQ(joined, payload);
  }
}

// --- transactions against known answers ---

std::string lower(std::string s) {
  // The cast to unsigned char comes first because std::tolower is undefined for negative values
  // other than EOF, which a signed char can hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The compressed flag matters as much as the key bytes: it selects the form of the public key, and
// the address and the scripts are derived from that form.
ECPair keyOf(const nlohmann::ordered_json& c) {
  return ECPair::fromPrivateKey(hex::decode(c["privateKey"].get<std::string>()),
                                c["compressed"].get<bool>(), network());
}

// The selection a case's transaction was built from: its inputs (after the commitment's, for
// a reveal) and the value of the output back to the sender, if any.
UnspentTx selectionOf(const nlohmann::ordered_json& c, size_t firstInput) {
  // Change is recognised by its address, not by its place among the outputs. If several outputs
  // pay the sender the last one counts; with none, change keeps its default.
  UnspentTx s;
  for (size_t i = firstInput; i < c["inputs"].size(); ++i)
    s.inputs.emplace_back(c["inputs"][i]["txid"].get<std::string>(),
                          c["inputs"][i]["vout"].get<int64_t>());
  for (const auto& o : c["outputs"])
    if (o["kind"] == "address" && o["address"] == c["senderAddress"]) s.change = o["value"];
  return s;
}

// Rebuilds each case from its recorded key, inputs, outputs and time, and compares the complete
// serialised transaction. The signatures are part of those bytes, so this relies on signing being
// deterministic: the same key and transaction must give the same signature each time.
TEST(SendTransactions, MatchTheKnownAnswers) {
  const auto vectors = test::readJson("vectors/builder.json");
  // Counted so that a vector file lacking one kind of case fails at the end instead of passing
  // with that kind untested.
  int payments = 0, commitments = 0, reveals = 0;
  // Carried from one case to the next, which makes the order of the cases in the vector file
  // significant: a commitment has to come before the reveal that spends it.
  std::optional<Transaction> lastCommitment;
  for (const auto& c : vectors["cases"]) {
    const std::string comment = c["comment"];
    SCOPED_TRACE(comment);
    const ECPair key = keyOf(c);
    // Stops early on a wrong key or address, since selectionOf finds the change by comparing
    // outputs with this same address.
    ASSERT_EQ(senderAddress(key), c["senderAddress"]);
    // Taken from the case and not from the clock, because the time goes into the transaction and
    // would change its bytes.
    const auto time = c["time"].get<uint32_t>();
    const auto& outputs = c["outputs"];
    Transaction built;
    // The start of the case's comment decides its kind. Whatever is neither "payment" nor
    // "commitment" is handled as a reveal, so rewording a comment in the vectors can send a case
    // down another branch.
    if (comment.rfind("payment", 0) == 0) {
      ++payments;
      built = buildPayment(key, selectionOf(c, 0), outputs[0]["value"],
                           outputs[0]["address"].get<std::string>(),
                           hex::decode(c["payload"].get<std::string>()), time);
    } else if (comment.rfind("commitment", 0) == 0) {
      ++commitments;
      // No amount is handed over: the builder sets the value of the commitment's output itself,
      // and the comparison of the full hex below covers that value.
      built = buildCommitment(key, selectionOf(c, 0),
                              hex::decode(outputs[0]["script"].get<std::string>()), time);
      lastCommitment = built;
    } else {
      ++reveals;
      const Bytes payload = hex::decode(c["payload"].get<std::string>());
      // The plan follows from the payload and the sender's public key alone. A reveal can
      // therefore be planned afresh and still arrive at the script that the commitment paid to.
      const DataDropPlan plan = DataDropPlan::of(payload, key.publicKey());
      std::vector<size_t> sizes;
      for (const auto& p : plan.chunks) sizes.push_back(p.size());
      EXPECT_EQ(sizes, c["pieceLengths"].get<std::vector<size_t>>());
      EXPECT_EQ(hex::encode(plan.drop.redeemScript()), c["redeemScript"]);
      EXPECT_EQ(hex::encode(plan.drop.outputScript()), c["dataDropOutputScript"]);
      // The commitment before it pays the same template.
      ASSERT_TRUE(lastCommitment);
      EXPECT_EQ(lastCommitment->outputs[0].script, plan.drop.outputScript());
      // buildReveal receives the commitment's id but no output index or sequence, so the vector
      // must use the values the builder fixes itself: output 0 and the highest sequence.
      ASSERT_EQ(c["inputs"][0]["vout"], 0);
      ASSERT_EQ(c["inputs"][0]["sequence"], 0xFFFFFFFFu);
      // Input 0 is the commitment, passed by its id; the selection starts at input 1 so that it is
      // not spent twice.
      built = buildReveal(key, c["inputs"][0]["txid"].get<std::string>(), plan, selectionOf(c, 1),
                          outputs[0]["value"], outputs[0]["address"].get<std::string>(), time);
    }
    EXPECT_EQ(built.toHex(), lower(c["tx"]));
    EXPECT_EQ(built.version, 1);
  }
  EXPECT_GT(payments, 0);
  EXPECT_GT(commitments, 0);
  EXPECT_GT(reveals, 0);
}

// The pieces a reveal's input 0 shows: every push between the signature and the redeem script.
Bytes revealedBytes(const Transaction& tx) {
  const auto chunks = script::decompile(tx.inputs.at(0).script);
  Bytes out;
  if (!chunks || chunks->size() < 3) return out;
  // Starts after the signature and stops before the redeem script: of five chunks, those at 1, 2
  // and 3 are read.
  for (size_t i = 1; i + 1 < chunks->size(); ++i) {
    const auto& c = (*chunks)[i];
    // A piece of one byte from 1 to 16 may be pushed by a lone opcode that carries no data. The
    // byte 0x05 appears as opcode 0x55, and 0x55 - 0x50 gives 5 back. Other opcodes add nothing,
    // so they too would surface as a mismatch.
    if (c.isData()) {
      out.insert(out.end(), c.data().begin(), c.data().end());
    } else if (c.opcode() >= 0x51 && c.opcode() <= 0x60) {
      out.push_back(static_cast<uint8_t>(c.opcode() - 0x50));
    }
  }
  return out;
}

TEST(SendTransactions, RevealShowsThePiecesAndPaysOnlyFromTheSelection) {
  // Hashing fixed bytes gives 32-byte private keys that are the same in each run, one for the
  // sender and one for the receiver.
  const ECPair key = ECPair::fromPrivateKey(crypto::sha256(Bytes{1, 2, 3}), true, network());
  const ECPair other = ECPair::fromPrivateKey(crypto::sha256(Bytes{4, 5, 6}), true, network());
  const std::string receiver = senderAddress(other);
  const std::string commitment(64, 'c');
  // A payload whose last piece is a single byte that one opcode pushes.
  Bytes payload(1041, 0x70);
  // 1041 is 520 + 520 + 1, so this byte forms the third piece by itself and exercises the opcode
  // branch of revealedBytes.
  payload.back() = 0x05;
  const DataDropPlan plan = DataDropPlan::of(payload, key.publicKey());
  struct Case {
    UnspentTx selection;
    // Three outputs when there is change (payment, change, data output), two when the change is 0,
    // because no output is made for a zero change.
    size_t outputs;
  };
  for (const Case& c :
       {Case{UnspentTx{{{std::string(64, 'a'), 1}}, 700}, 3},
        Case{UnspentTx{{{std::string(64, 'a'), 1}, {std::string(64, 'b'), 0}}, 0}, 2}}) {
    const Transaction tx = buildReveal(key, commitment, plan, c.selection, 1'234'567, receiver, 1);
    // The commitment's input comes first and each selected coin adds one. ASSERT is used here and
    // for the outputs because elements are read by index afterwards.
    ASSERT_EQ(tx.inputs.size(), 1 + c.selection.inputs.size());
    EXPECT_EQ(tx.inputs[0].index, 0u);
    EXPECT_EQ(tx.inputs[0].sequence, 0xFFFFFFFFu);
    // The input holds the hash in the reverse of the byte order in which transaction ids are
    // written, hence the reverse iterators.
    EXPECT_EQ(hex::encode(Bytes(tx.inputs[0].hash.rbegin(), tx.inputs[0].hash.rend())), commitment);
    EXPECT_EQ(revealedBytes(tx), payload);
    ASSERT_EQ(tx.outputs.size(), c.outputs);
    // The receiver gets the full amount asked for; nothing is taken off it for the fee.
    EXPECT_EQ(tx.outputs[0].value, 1'234'567);
    if (c.outputs == 3) {
      EXPECT_EQ(tx.outputs[1].value, 700);
    }
    // The last output carries no value. Its script is the return opcode 0x6a followed by a push of
    // the two bytes 4e 36, the same two bytes that open the payload expected in ReadsTheRequest.
    EXPECT_EQ(tx.outputs.back().value, 0);
    EXPECT_EQ(hex::encode(tx.outputs.back().script), "6a024e36");
  }
}

// --- the payment request ---

Json userRequest() {
  // Built anew on each call, so that a test can alter its copy without affecting the next one. The
  // amount is text; a JSON number is refused, as the table of bad requests shows.
  return Json{{"address", "DMRsWj39X6JUAB9RYpgW3u9BCXgDpN3LqV"},
              {"amount", "1.005"},
              {"data", {{"CdtTrfTxInf.RmtInf.Ustrd", "Hi"}, {"CdtTrfTxInf.IntrBkSttlmAmt", "25"}}},
              {"type", "USER"}};
}

TEST(PreparePayment, ReadsTheRequest) {
  Json request = userRequest();
  PreparedPayment p = preparePayment(request);
  EXPECT_EQ(p.receiver, "DMRsWj39X6JUAB9RYpgW3u9BCXgDpN3LqV");
  EXPECT_EQ(p.amount, 1'005'000);
  EXPECT_EQ(p.pacsType, 8);
  EXPECT_EQ(hex::encode(p.payload),
            "4e36000308444d5273576a000100024869007400011"
            "9");
  // The type alone changes: the same fields are accepted for BANK, and the payment type moves from
  // 8 to 9. Byte 4 of the payload carries that type, as the fifth byte, 08, of the hex above shows
  // for USER.
  request["type"] = "BANK";
  p = preparePayment(request);
  EXPECT_EQ(p.pacsType, 9);
  EXPECT_EQ(p.payload.at(4), 0x09);
}

// Each case damages one thing in an otherwise sound request and passes it through preparePayment
// alone and then through completeTransaction, which must refuse it with the same message.
TEST(PreparePayment, RefusesBadRequestsBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::string message;  // prefix
  };
  const std::vector<Case> cases = {
      {"amount with an exponent", [](Json& r) { r["amount"] = "1e3"; }, "Invalid amount"},
      {"amount with a sign", [](Json& r) { r["amount"] = "-1"; }, "Invalid amount"},
      {"amount with 7 decimals", [](Json& r) { r["amount"] = "0.0000001"; },
       "Invalid amount: at most 6"},
      {"amount as a number", [](Json& r) { r["amount"] = 1.5; },
       "Invalid payment request: \"amount\""},
      {"no amount", [](Json& r) { r.erase("amount"); }, "Invalid payment request: \"amount\""},
      {"no address", [](Json& r) { r.erase("address"); }, "Invalid payment request: \"address\""},
      {"no type", [](Json& r) { r.erase("type"); }, "Invalid payment request: \"type\""},
      {"data not a map", [](Json& r) { r["data"] = "x"; }, "Invalid payment request: \"data\""},
      {"receiver not an address",
       [](Json& r) { r["address"] = "DMRsWj39X6JUAB9RYpgW3u9BCXgDpN3Lqv"; }, ""},
      {"receiver too short", [](Json& r) { r["address"] = "DMR"; }, ""},
      {"unknown ISO path", [](Json& r) { r["data"]["Nope.Nope"] = "1"; }, ""},
      {"number field not a number", [](Json& r) { r["data"]["CdtTrfTxInf.IntrBkSttlmAmt"] = "x"; },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh request for each case, so that the damage of one does not carry over to the next.
    Json request = userRequest();
    c.change(request);
    try {
      preparePayment(request);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    // completeTransaction refuses it before it connects: the server named here does not exist,
    // so a connection attempt would fail with another message.
    electrum::ClientDetails nowhere;
    nowhere.host = "127.0.0.1";
    nowhere.port = 1;
    const ECPair key = ECPair::fromPrivateKey(crypto::sha256(Bytes{9}), true, network());
    const auto error = test::errorOf(completeTransaction(nowhere, request, key, nullptr));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind(c.message, 0), 0u) << *error;
    // A connection error names the host, as the check after the loop shows, so a message without
    // it means the refusal came before any connection attempt.
    EXPECT_EQ(error->find("127.0.0.1"), std::string::npos) << *error;
  }
  // The same server with a sound request: now the connection is what fails.
  electrum::ClientDetails nowhere;
  nowhere.host = "127.0.0.1";
  nowhere.port = 1;
  const ECPair key = ECPair::fromPrivateKey(crypto::sha256(Bytes{9}), true, network());
  const auto error = test::errorOf(completeTransaction(nowhere, userRequest(), key, nullptr));
  ASSERT_TRUE(error);
  // The counterpart to the loop: without it, the absence of the host from the messages above would
  // prove nothing.
  EXPECT_NE(error->find("127.0.0.1"), std::string::npos) << *error;
}

// --- the queue record ---

TEST(QueuedTransactionId, IsTheHashOfTheRequestTextAndTheSubmissionTime) {
  // The order of the keys is part of the id: the text lists them as they were inserted, with
  // RmtInf ahead of IntrBkSttlmAmt. A JSON type that sorted its keys would give another text and
  // another hash.
  const Json request{
      {"address", "DAbc12xyzXYZ"},
      {"amount", "15"},
      {"data", {{"CdtTrfTxInf.RmtInf.Ustrd", "Hi there"}, {"CdtTrfTxInf.IntrBkSttlmAmt", "25"}}},
      {"type", "USER"}};
  const std::string text =
      "{address: DAbc12xyzXYZ, amount: 15, data: {CdtTrfTxInf.RmtInf.Ustrd: Hi there, "
      "CdtTrfTxInf.IntrBkSttlmAmt: 25}, type: USER}";
  EXPECT_EQ(requestText(request), text);
  EXPECT_EQ(requestText(Json{{"address", "D"}, {"data", Json::object()}}),
            "{address: D, data: {}}");

  // The submission time is written in local time. Building the instant from local fields makes the
  // expected texts hold in whatever zone the test runs.
  std::tm local{};
  local.tm_year = 2024 - 1900;
  // Months count from 0, so 2 is March; years count from 1900.
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 14;
  local.tm_min = 7;
  local.tm_sec = 9;
  // A negative value lets mktime work out for itself whether daylight saving applies.
  local.tm_isdst = -1;
  const auto second = std::chrono::system_clock::from_time_t(std::mktime(&local));
  // The fraction has three digits when the microseconds are whole milliseconds and six otherwise:
  // 123000 gives ".123", 0 gives ".000", and 5 gives ".000005".
  const std::vector<std::pair<int64_t, std::string>> times = {
      {123456, "2024-03-05 14:07:09.123456"},
      {123000, "2024-03-05 14:07:09.123"},
      {0, "2024-03-05 14:07:09.000"},
      {5, "2024-03-05 14:07:09.000005"},
  };
  for (const auto& [micros, expected] : times) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(submissionTime(second + std::chrono::microseconds(micros)), expected);
  }
  // sha256 of the text above, computed apart from this code.
  const auto at = second + std::chrono::microseconds(123456);
  // The id is 64 hex digits followed directly by the time text. The hash covers the request alone,
  // so two equal requests share it and are told apart by their times.
  EXPECT_EQ(queuedTransactionId(request, at),
            "73670a0ade251bae8d786c57c7adbb8e07858041b558c23d892d64f2e24167d3"
            "2024-03-05 14:07:09.123456");
  const auto record = makeQueuedTransaction(request, "c2VhbGVk", at);
  EXPECT_EQ(record->id, queuedTransactionId(request, at));
  EXPECT_EQ(record->data, request);
  EXPECT_EQ(record->encryptedKey, "c2VhbGVk");
  // A new record has no commitment yet, and its failed mark is an explicit false, not an unset
  // optional.
  EXPECT_FALSE(record->dataDropOutputTx);
  EXPECT_EQ(record->failed, false);
}

}  // namespace
}  // namespace pellar::ops
