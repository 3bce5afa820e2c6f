// The client and the fetch against a scripted TLS server that means harm: answers that would
// take all memory, a flood of requests that never reads its answers, a history too large for
// one batch, and transactions whose ids, bytes, times and heights are lies.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <unordered_map>

#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/chain/transaction.h"
#include "core/crypto/hex.h"
#include "core/iso/payload.h"
#include "fetch_support.h"
#include "support/log_capture.h"
#include "support/test_data.h"
#include "tls_fixture.h"
#include "wallet/electrum/electrum_client.h"
#include "wallet/ops/fetch.h"
#include "wallet/ops/send.h"
#include "wallet/records/boxes.h"

namespace pellar::electrum {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using test::localhostIdentity;
using test::pinned;
using test::ScriptedServer;

constexpr size_t kMiB = size_t{1} << 20;
// Under AddressSanitizer the resident memory is not the program's: the shadow of every
// allocation, the red zones around it and the quarantine of freed blocks count in it too.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kMemoryIsTheProgramsOwn = false;
#else
constexpr bool kMemoryIsTheProgramsOwn = true;
#endif
// The one address of these tests: ScriptedChain encodes its payloads for it and the fixture
// fetches for it. The two have to agree.
const std::string kAddress = test::Account::fromSeed("hostile/receiver").address;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Gives the first captured line that holds `part`, or an empty text when there is none, which is
// why callers compare the result with "".
std::string loggedWith(const std::string& part) {
  for (const auto& line : test::LogCapture::lines())
    if (contains(line, part)) return line;
  return "";
}

// "[[],[],...]" of `count` empty arrays: three bytes of text for some seventy of memory.
std::string emptyArrays(size_t count) {
  std::string out = "[";
  // Two bytes for each pair of brackets, a comma between neighbours and the outer brackets make 3
  // * count + 1 bytes: ten for a count of 3. One allocation is enough, so the text's growth does
  // not add to the memory being measured.
  out.reserve(count * 3 + 2);
  for (size_t i = 0; i < count; ++i) out += i ? ",[]" : "[]";
  return out + "]";
}

// ---- memory and floods ---------------------------------------------------------------------

TEST(HostileServer, NothingItSendsMakesTheClientHoldMoreThanItsBounds) {
  struct Case {
    const char* name;
    // What the server does with the client's request (after the version handshake).
    std::function<void(ScriptedServer&, const json&)> script;
    // The call the client makes.
    std::function<QCoro::Task<bool>(PellarElectrumClient&)> call;
    // Part of the error the call must end with. It names the bound that was hit, so a failure for
    // another reason does not pass.
    const char* error;
    // The most the whole process may grow. The texts the server scripts build live in this process
    // too, so this has to lie well above the client's own limit.
    size_t memoryBound;
  };
  // What the call returns hardly matters, since each case expects it to throw. The script hash
  // only needs the right length.
  auto history = [](PellarElectrumClient& c) -> QCoro::Task<bool> {
    auto h = co_await c.getHistory(std::string(64, 'a'));
    co_return !h.empty();
  };
  // Three ids make the client send a batch, an array of requests, which the script below answers
  // one line at a time.
  auto threeTransactions = [](PellarElectrumClient& c) -> QCoro::Task<bool> {
    std::vector<std::string> ids{std::string(64, '1'), std::string(64, '2'), std::string(64, '3')};
    auto txs = co_await c.getTransactions(std::move(ids));
    co_return !txs.empty();
  };
  const Case cases[] = {
      {"one result of 60 MB of [[],[],...]",
       [](ScriptedServer& s, const json& r) {
         // 20,000,000 arrays are 60 MB of text, but at some seventy bytes each they would take
         // about 1.4 GB once read. A limit on the length of the text alone would not show that.
         s.send(ScriptedServer::result(r["id"].get<int64_t>(), emptyArrays(20'000'000)));
       },
       history, "takes more than 96 MiB of memory once read", 320 * kMiB},
      {"a batch answered a line at a time, each line just under the bound of one value",
       [](ScriptedServer& s, const json& r) {
         // Only the batch is answered; a single request gets nothing from this script.
         if (!r.is_array()) return;
         // 900,000 arrays take about 60 MiB once read, below the 96 MiB allowed for one value. Two
         // answers make some 120 MiB, and the third brings the sum to about 180, over the 160 MiB
         // for answers together.
         const std::string big = emptyArrays(900'000);
         for (const auto& call : r) s.send(ScriptedServer::result(call["id"].get<int64_t>(), big));
       },
       threeTransactions, "answers take more than 160 MiB of memory", 420 * kMiB},
      {"requests sent without end while the answers are never read",
       [](ScriptedServer& s, const json&) {
         // Comes before the flood: the client's answers then have nowhere to go and pile up on its
         // side until it gives up. A server that went on reading would drain them.
         s.stopReading();
         std::string flood;
         // Every line is a request with its own id, at most 43 bytes long, so the whole flood is
         // only about 26 MB. What could grow without end is the queue of answers.
         for (int i = 0; i < 600'000; ++i)
           flood += R"({"jsonrpc":"2.0","method":"x","id":)" + std::to_string(i) + "}\n";
         s.send(flood);
       },
       history, "does not read what it is sent", 160 * kMiB},
  };
  // Each case has its own server, log and memory measurement, so the peak of one case is not
  // charged to the next.
  for (const Case& c : cases) {
    ScriptedServer server(localhostIdentity());
    server.onRequest = c.script;
    test::LogCapture log;
    test::PeakMemory memory;
    const auto out = test::run<bool>([&]() -> QCoro::Task<bool> {
      ConnectOptions options;
      // Long enough for the big answers to be sent and read. A timeout would end the call with a
      // different error from the one the case looks for.
      options.requestTimeout = 60s;
      auto client = co_await PellarElectrumClient::connect(pinned(server), options);
      const bool answered = co_await c.call(*client);
      co_return answered;
    });
    // The outcome holds a value whenever the call returned, even if it returned false, so this
    // passes only when the call threw.
    EXPECT_FALSE(out.value) << c.name;
    EXPECT_TRUE(contains(out.error, c.error)) << c.name << ": " << out.error;
    // The bounds hold in the plain build; under the sanitizers the errors are still checked.
    if (kMemoryIsTheProgramsOwn) {
      EXPECT_LT(memory.growth(), c.memoryBound) << c.name;
    }
    std::cout << "[ memory   ] " << c.name << ": " << memory.growth() / kMiB << " MiB\n";
  }
}

// ---- a chain the scripted server serves ----------------------------------------------------

// Transactions paying an ISO payload to kAddress, with verbose forms whose ids are the hashes
// of their bytes, as a well-behaved server answers them; the cases spoil single answers.
struct ScriptedChain {
  struct Entry {
    std::string txid;
    // The height the history list reports. The verbose form carries its own, and cases below make
    // the two disagree.
    int64_t height = 0;
    // Sent unchanged as the result of a transaction get, so spoiling a field here spoils the
    // answer.
    json verbose;
    bool error = false;  // answered with an error instead
  };
  // Served in this order, whatever script hash is asked for.
  std::vector<Entry> history;
  int64_t tip = 0;
  // When false, the request for the tip is answered like an unknown method, with an error.
  bool serveTip = true;
  // Batches of blockchain.transaction.get answered before the connection is cut; -1: all.
  int batchesBeforeCut = -1;

  // What the server was asked for.
  std::map<std::string, int> asked;  // transaction gets per txid
  // Batches answered over all connections; a batch that meets the cut is not counted.
  size_t batches = 0;
  size_t largestBatch = 0;

  // Builds a real transaction first and takes the id, size and hex of the verbose form from its
  // bytes, so an unspoiled entry is consistent in itself. `n` goes into the amount, the invoice
  // text and the input, and must differ between entries for their ids to differ. `height` is
  // written both to the entry and to the verbose form.
  static Entry payment(uint64_t n, int64_t height, int64_t time) {
    iso::Json fields = iso::Json::object();
    fields["CdtTrfTxInf.IntrBkSttlmAmt"] = std::to_string(n);
    fields["CdtTrfTxInf.RmtInf.Ustrd"] = "Invoice " + std::to_string(n);
    const Bytes payload = iso::DataMain::fromDataList(fields, 8, kAddress).rawData;
    Transaction tx;
    // `n` is written into the first eight bytes, lowest byte first: 258 gives 02 01 and then
    // zeros. Different numbers thus spend different outputs.
    Bytes previous(32, 0);
    for (int i = 0; i < 8; ++i)
      previous[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    tx.addInput(previous, 0);
    tx.addOutput(script::compile(script::Chunks{opcodes::OP_RETURN, payload}), 0);
    const std::string raw = tx.toHex();
    const std::string script = hex::encode(tx.outputs[0].script);
    Entry e;
    e.txid = tx.getId();
    e.height = height;
    e.verbose =
        json{{"txid", e.txid},
             {"hash", e.txid},
             {"version", 1},
             {"size", raw.size() / 2},
             {"vsize", raw.size() / 2},
             {"locktime", 0},
             {"vin", json::array({json{{"txid", hex::encode(previous)},
                                       {"vout", 0},
                                       {"scriptSig", json{{"asm", ""}, {"hex", ""}}},
                                       {"sequence", 4294967295u}}})},
             {"vout",
              json::array({json{{"value", 0.0},
                                {"n", 0},
                                {"scriptPubKey", json{{"asm", "OP_RETURN " + hex::encode(payload)},
                                                      {"hex", script},
                                                      {"type", "nulldata"}}}}})},
             {"hex", raw},
             {"blockhash", std::string(64, 'b')},
             {"height", height},
             {"confirmations", 1},
             {"time", time},
             {"blocktime", time}};
    return e;
  }

  // The first entry with the id: an index, so that 40,000 gets do not scan the history each
  // (a quadratic search that took minutes under the sanitizers). Entries are only appended
  // once served.
  const Entry* find(const std::string& txid) {
    // Catches up with entries appended since the last call. `emplace` leaves an id that is already
    // there alone, so the first entry wins. The returned pointer leads into `history` and is good
    // only until the next append may move the entries.
    for (; indexed < history.size(); ++indexed) byTxid.emplace(history[indexed].txid, indexed);
    const auto found = byTxid.find(txid);
    return found == byTxid.end() ? nullptr : &history[found->second];
  }
  std::unordered_map<std::string, size_t> byTxid;
  // Entries below this position are in `byTxid`. Changing the txid of one of them later would
  // leave the index with the old id.
  size_t indexed = 0;

  void serve(ScriptedServer& server) {
    server.onRequest = [this](ScriptedServer& s, const json& r) {
      if (r.is_array()) {
        if (batchesBeforeCut >= 0 && batches == static_cast<size_t>(batchesBeforeCut)) {
          s.closeConnection();
          return;
        }
        ++batches;
        largestBatch = std::max(largestBatch, r.size());
        std::string answers = "[";
        for (const auto& call : r) {
          const std::string txid = call["params"][0].get<std::string>();
          ++asked[txid];
          const Entry* found = find(txid);
          const std::string id = std::to_string(call["id"].get<int64_t>());
          if (answers.size() > 1) answers += ",";
          if (!found || found->error)
            answers +=
                R"({"jsonrpc":"2.0","error":{"code":-32004,"message":"no such transaction"},"id":)" +
                id + "}";
          else
            answers +=
                R"({"jsonrpc":"2.0","result":)" + found->verbose.dump() + R"(,"id":)" + id + "}";
        }
        s.send(answers + "]\n");
        return;
      }
      const std::string method = r["method"].get<std::string>();
      const int64_t id = r["id"].get<int64_t>();
      if (method == "blockchain.scripthash.get_history") {
        json out = json::array();
        for (const Entry& e : history)
          out.push_back(json{{"height", e.height}, {"tx_hash", e.txid}});
        s.send(ScriptedServer::result(id, out.dump()));
      } else if (method == "server.ping") {
        // Held: never answered, so it stays the oldest request waiting.
      } else if (method == "blockchain.headers.subscribe" && serveTip) {
        s.send(ScriptedServer::result(id, R"({"hex":"","height":)" + std::to_string(tip) + "}"));
      } else {
        s.send(R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"unknown method"},"id":)" +
               std::to_string(id) + "}\n");
      }
    };
  }
};

// Opens a record store in a folder of its own for each test. The store stays open across the
// fetches of one test, and that is how a later fetch finds what an earlier one kept.
class HostileFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    records::initialiseBoxStore(dir_.path(), [](std::string_view) {});
  }
  // Runs before the fixture's members are destroyed, so the store is closed while `dir_` still
  // exists.
  void TearDown() override { records::closeBoxStore(); }

  // Connects anew for each call, so nothing but the store carries over from one fetch to the next.
  // A failure comes back in the outcome's `error`, not as an exception.
  test::Outcome<ops::IsoDataList> fetch(ScriptedServer& server, ops::FetchProgress progress = {}) {
    return test::run<ops::IsoDataList>([&]() -> QCoro::Task<ops::IsoDataList> {
      auto client = co_await PellarElectrumClient::connect(pinned(server));
      ops::IsoDataList list;
      // The exception is held back so that the client is closed on both paths, then thrown again
      // for `run` to report.
      std::exception_ptr failure;
      try {
        list = co_await ops::getIsoTransaction(*client, kAddress, progress);
      } catch (...) {
        failure = std::current_exception();
      }
      client->close();
      if (failure) std::rethrow_exception(failure);
      co_return list;
    });
  }

  test::TempDir dir_;
};

TEST_F(HostileFetch, AHistoryOf40000PaymentsIsReadInBatchesAndResumedWhereItStopped) {
  ScriptedChain chain;
  // A hundred payments to a block: i = 0 to 99 are at height 1, and i = 39,999 is at 1 + 399 =
  // 400, the tip. The times rise by a second from one payment to the next.
  for (uint64_t i = 0; i < 40'000; ++i)
    chain.history.push_back(ScriptedChain::payment(i + 1, 1 + static_cast<int64_t>(i / 100),
                                                   1'700'000'000 + static_cast<int64_t>(i)));
  chain.tip = 400;
  chain.batchesBeforeCut = 61;
  ScriptedServer server(localhostIdentity());
  chain.serve(server);

  // Cut after 61 batches: what they held is stored, and the next fetch reads only the rest.
  const auto stopped = fetch(server);
  ASSERT_FALSE(stopped.value);
  EXPECT_TRUE(contains(stopped.error, "closed")) << stopped.error;
  const size_t kept = 61 * ops::kFetchBatchSize;
  EXPECT_EQ(ops::getAllIsoData(kAddress).size(), kept);
  // `history[kept]` is the first payment not yet read. A stored height above its own would make
  // the next fetch start beyond it and lose it for good.
  EXPECT_LE(ops::getLastStoredHeight(kAddress), chain.history[kept].height)
      << "no height beyond what is still to read";
  EXPECT_EQ(chain.largestBatch, ops::kFetchBatchSize);

  // Lifts the cut. The counters go on from where they were, which lets the checks below see both
  // fetches together.
  chain.batchesBeforeCut = -1;
  std::vector<std::pair<size_t, size_t>> steps;
  const auto resumed =
      fetch(server, [&](size_t done, size_t total) { steps.emplace_back(done, total); });
  ASSERT_TRUE(resumed.value) << resumed.error;
  ASSERT_EQ(resumed.value->size(), 40'000u);
  // The list has 40,000 entries and so does the set of their ids, so none is missing and none is
  // listed twice.
  std::set<std::string> listed;
  for (const auto& p : *resumed.value) listed.insert(p->txid);
  EXPECT_EQ(listed.size(), 40'000u) << "each payment once";
  size_t askedTwice = 0;
  for (const auto& [txid, times] : chain.asked) askedTwice += times > 1;
  // At most the batches asked for ahead of the cut are asked again; nothing else.
  EXPECT_LE(askedTwice, ops::kFetchBatchesAhead * ops::kFetchBatchSize);
  EXPECT_EQ(chain.asked.size(), 40'000u);
  // Stops here if there was no progress, since `front()` and `back()` need at least one step.
  ASSERT_FALSE(steps.empty());
  // Progress counts only what this fetch still has to read, so the total is 40,000 less what was
  // kept, not the whole history.
  EXPECT_EQ(steps.front(), std::make_pair(size_t{0}, 40'000 - kept));
  EXPECT_EQ(steps.back(), std::make_pair(40'000 - kept, 40'000 - kept));
  EXPECT_EQ(ops::getLastStoredHeight(kAddress), 400);

  // Everything cached: nothing is asked for again.
  const size_t batches = chain.batches;
  const auto again = fetch(server);
  ASSERT_TRUE(again.value) << again.error;
  EXPECT_EQ(again.value->size(), 40'000u);
  EXPECT_EQ(chain.batches, batches);
}

// The answers of a fetch come as text for the worker unless another request of the connection
// waits longer (or the worker is behind); built on the event loop then, they give the same
// payments and records.
TEST_F(HostileFetch, AnswersBuiltOnTheEventLoopGiveWhatTextsGive) {
  ScriptedChain chain;
  for (uint64_t i = 0; i < 250; ++i)
    chain.history.push_back(ScriptedChain::payment(i + 1, 1 + static_cast<int64_t>(i / 10),
                                                   1'700'000'000 + static_cast<int64_t>(i)));
  chain.tip = 30;
  ScriptedServer server(localhostIdentity());
  chain.serve(server);

  const auto asText = fetch(server);
  ASSERT_TRUE(asText.value) << asText.error;
  const auto textRecords = ops::getAllIsoData(kAddress);
  records::closeBoxStore();
  test::TempDir other;
  records::initialiseBoxStore(other.path(), [](std::string_view) {});

  const auto built = test::run<ops::IsoDataList>([&]() -> QCoro::Task<ops::IsoDataList> {
    auto client = co_await PellarElectrumClient::connect(pinned(server));
    // Waits through the whole fetch: every answer arrives while it is the oldest request.
    auto held = client->request("server.ping", nlohmann::ordered_json::array());
    ops::IsoDataList list = co_await ops::getIsoTransaction(*client, kAddress);
    client->close();
    try {
      co_await held;
    } catch (const std::exception&) {
    }
    co_return list;
  });
  ASSERT_TRUE(built.value) << built.error;
  ASSERT_EQ(built.value->size(), 250u);
  ASSERT_EQ(asText.value->size(), 250u);
  auto same = [](const records::IsoDataRecord& a, const records::IsoDataRecord& b) {
    return a.txid == b.txid && a.height == b.height && a.time == b.time &&
           a.receiver == b.receiver && a.data.rawData == b.data.rawData && a.xmlData == b.xmlData &&
           a.address == b.address;
  };
  for (size_t i = 0; i < 250; ++i) EXPECT_TRUE(same(*(*built.value)[i], *(*asText.value)[i])) << i;
  const auto builtRecords = ops::getAllIsoData(kAddress);
  ASSERT_EQ(builtRecords.size(), textRecords.size());
  for (size_t i = 0; i < builtRecords.size(); ++i)
    EXPECT_TRUE(same(*builtRecords[i], *textRecords[i])) << i;
}

// All cases sit in one history and are read by one fetch, so each bad answer also has to leave its
// neighbours unharmed. Those whose content cannot be believed are dropped; those with only a
// doubtful height are stored with height 0.
TEST_F(HostileFetch, AnOddTransactionCostsOnlyItselfAndNoHeightBlindsTheCache) {
  static constexpr int64_t kHuge = int64_t{1} << 62;
  struct Case {
    const char* name;
    // Changes an entry that is sound until then, so the one thing it touches is what decides the
    // result.
    std::function<void(ScriptedChain::Entry&)> spoil;
    bool stored;
    // Left unset for cases that are not stored, where it is not compared.
    std::optional<int64_t> height;  // of the stored record
    const char* line;               // a console line that says what happened
  };
  const Case cases[] = {
      {"a well-formed payment", [](ScriptedChain::Entry&) {}, true, 5, nullptr},
      {"an id of 300 bytes in the history",
       [](ScriptedChain::Entry& e) { e.txid = std::string(300, 'a'); },
       false,
       {},
       "is not 64 hex digits"},
      {"the answer is another transaction",
       [](ScriptedChain::Entry& e) { e.verbose["txid"] = std::string(64, 'f'); },
       false,
       {},
       "another transaction"},
      {"bytes that are not hex",
       [](ScriptedChain::Entry& e) { e.verbose["hex"] = "zz"; },
       false,
       {},
       "not hex text that hashes to its id"},
      {"bytes that do not hash to the id",
       [](ScriptedChain::Entry& e) { e.verbose["hex"] = "0100000000"; },
       false,
       {},
       "not hex text that hashes to its id"},
      {"a time no date can show",
       [](ScriptedChain::Entry& e) { e.verbose["time"] = kHuge; },
       false,
       {},
       "is not a time"},
      {"an error answer",
       [](ScriptedChain::Entry& e) { e.error = true; },
       false,
       {},
       "no such transaction"},
      {"an answer without outputs",
       [](ScriptedChain::Entry& e) { e.verbose.erase("vout"); },
       false,
       {},
       "vout"},
      {"a history height of 2^62",
       [](ScriptedChain::Entry& e) {
         // Both heights are changed alike, so they agree with each other and only the tip of 5
         // gives them away. The next two cases keep 5 in the history and change just the
         // transaction's height, to 9 above the tip and to 3 below it.
         e.height = kHuge;
         e.verbose["height"] = kHuge;
       },
       true, 0, "is above the tip 5"},
      {"a transaction height above the tip",
       [](ScriptedChain::Entry& e) { e.verbose["height"] = 9; }, true, 0,
       "is taken as unconfirmed"},
      {"a transaction height unlike the history's",
       [](ScriptedChain::Entry& e) { e.verbose["height"] = 3; }, true, 0,
       "is taken as unconfirmed"},
  };
  ScriptedChain chain;
  chain.tip = 5;
  std::vector<std::string> ids;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Numbers from 100 up keep the ids apart; all entries start at height 5, the tip.
    auto entry = ScriptedChain::payment(100 + i, 5, 1'700'000'000);
    cases[i].spoil(entry);
    // Taken after the spoiling, because one case replaces the id itself.
    ids.push_back(entry.txid);
    chain.history.push_back(std::move(entry));
  }
  ScriptedServer server(localhostIdentity());
  chain.serve(server);
  test::LogCapture log;
  const auto first = fetch(server);
  // The fetch as a whole must succeed although seven of its eleven answers are unusable.
  ASSERT_TRUE(first.value) << first.error;
  std::map<std::string, std::shared_ptr<records::IsoDataRecord>> byTxid;
  for (const auto& r : *first.value) byTxid[r->txid] = r;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const auto found = byTxid.find(ids[i]);
    EXPECT_EQ(found != byTxid.end(), c.stored) << c.name;
    // The check above does not end the test, so a missing record must not be dereferenced here.
    if (c.stored && found != byTxid.end()) {
      EXPECT_EQ(found->second->height, c.height) << c.name;
    }
    if (c.line) {
      EXPECT_NE(loggedWith(c.line), "") << c.name;
    }
  }
  const std::string shown = loggedWith("is not 64 hex digits");
  // The id alone is 300 bytes long, so a line shorter than that cannot hold all of it.
  EXPECT_LT(shown.size(), 300u) << "the server's text is cut: " << shown;
  // The well-formed payment and the three with a doubtful height.
  EXPECT_EQ(ops::getAllIsoData(kAddress).size(), 4u);
  EXPECT_EQ(ops::getLastStoredHeight(kAddress), 5) << "the heights of the server's lies count not";

  // The next block is read: nothing above blinded the cache.
  auto later = ScriptedChain::payment(999, 6, 1'700'000'100);
  // Copied before the entry is moved into the history.
  const std::string laterTxid = later.txid;
  chain.history.push_back(std::move(later));
  chain.tip = 6;
  const auto second = fetch(server);
  ASSERT_TRUE(second.value) << second.error;
  EXPECT_EQ(second.value->back()->txid, laterTxid);
  EXPECT_EQ(ops::getLastStoredHeight(kAddress), 6);

  // A server that does not tell its tip: heights beyond any block header's are not believed.
  test::TempDir other;
  // The old store is closed and an empty one opened in another folder, so the whole history is
  // read again, this time without a tip to judge it by.
  records::closeBoxStore();
  records::initialiseBoxStore(other.path(), [](std::string_view) {});
  chain.serveTip = false;
  const auto blind = fetch(server);
  ASSERT_TRUE(blind.value) << blind.error;
  // The entry at 2^62 is still in the history, yet the last height is that of the newest
  // believable payment.
  EXPECT_EQ(ops::getLastStoredHeight(kAddress), 6);
  EXPECT_NE(loggedWith("does not tell its tip"), "");
}

}  // namespace
}  // namespace pellar::electrum
