/*
 * Drives PellarElectrumClient against a TLS server on the loopback address and checks both sides:
 * the records or error texts the caller gets, and the exact lines the server received. A test
 * usually scripts the server through `onRequest`, then hands `test::run` a coroutine that connects
 * and makes calls; the outcome holds either the returned value or the text of the exception that
 * ended it. Connecting sends `server.version` as request 0, which ScriptedServer answers itself
 * unless `answerVersion` is false. So the first call of a test has id 1 and stands at
 * `server.lines[1]`, and many fixed ids and line counts below rest on that.
 */
#include "wallet/electrum/electrum_client.h"

#include <fstream>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <QElapsedTimer>
#include <QSslConfiguration>

#include "sample_tx.h"
#include "support/log_capture.h"
#include "support/test_data.h"
#include "tls_fixture.h"
#include "wallet/electrum/errors.h"

namespace pellar::electrum {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using test::localhostIdentity;
using test::Outcome;
using test::pinned;
using test::ScriptedServer;

// Changes the request limit and leaves the other options at their defaults. The limit also covers
// the `server.version` exchange inside `connect`, so a very short value can make connecting fail
// before the test reaches its own call.
ConnectOptions quick(std::chrono::milliseconds requestTimeout = 5s) {
  ConnectOptions o;
  o.requestTimeout = requestTimeout;
  return o;
}

// Looks for a part because many messages carry a port or a longer reason around the words that
// matter. An empty `part` is found in any text, so a case table must not rely on it to mean "no
// error".
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Compares the whole line, so a trailing count such as the " 1" in the expected lines has to match
// too. The callers create a `LogCapture` before the client runs, since this only searches what was
// captured.
bool logged(const std::string& line) {
  const auto& lines = test::LogCapture::lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Answers each request with the result the table gives for its method.
void answerFromTable(ScriptedServer& server, std::map<std::string, std::string> results) {
  // The table is captured by value because the handler runs long after this function has returned.
  // `at` throws for a method the table lacks, so an unexpected request cannot pass unnoticed as an
  // empty result. It reads `r["method"]` directly and therefore suits single requests, not
  // batches.
  server.onRequest = [results](ScriptedServer& s, const json& r) {
    s.send(
        ScriptedServer::result(r["id"].get<int64_t>(), results.at(r["method"].get<std::string>())));
  };
}

TEST(ElectrumClient, CallsSendTheirRequestsAndReturnTypedRecords) {
  ScriptedServer server(localhostIdentity());
  answerFromTable(
      server,
      {
          {"blockchain.scripthash.get_balance", R"({"confirmed":1500000,"unconfirmed":-300000})"},
          {"blockchain.scripthash.get_history",
           R"([{"height":5,"tx_hash":"aa"},{"height":0,"tx_hash":"bb","fee":1}])"},
          {"blockchain.scripthash.listunspent",
           R"([{"height":5,"tx_hash":"aa","tx_pos":1,"value":2500000}])"},
          {"blockchain.transaction.broadcast", R"("cc")"},
          {"blockchain.transaction.get", test::verboseTxJson("t1")},
          {"server.peers.subscribe", R"([1,{"a":null}])"},
      });
  // Checks inside the coroutine are EXPECT ones: the ASSERT macros leave with a plain `return`,
  // which a coroutine does not allow. The final `co_return true` just gives the outcome a value,
  // so that an empty one means an exception got out.
  const auto out = test::run<bool>([&]() -> QCoro::Task<bool> {
    auto client = co_await PellarElectrumClient::connect(pinned(server), quick());
    EXPECT_EQ(client->toString(),
              "PellarElectrumClient connected to 127.0.0.1:" + std::to_string(server.port()));
    const auto balance = co_await client->getBalance("sh1");
    EXPECT_EQ(balance, (ScripthashBalance{1500000, -300000}));
    const auto history = co_await client->getHistory("sh2");
    // The `fee` in the server's second entry has no counterpart in the record and must do no harm.
    // Height 0 is passed on as it came.
    EXPECT_EQ(history, (std::vector<ScripthashHistory>{{5, "aa", ""}, {0, "bb", ""}}));
    const auto unspent = co_await client->getUnspent("sh3");
    // The first field, "sh3", is not in the server's answer: the client fills in the scripthash it
    // asked about.
    EXPECT_EQ(unspent, (std::vector<ScripthashUnspent>{{"sh3", "aa", 1, 2500000, 5, ""}}));
    const auto txid = co_await client->broadcastTransaction("0100");
    EXPECT_EQ(txid, "cc");
    const auto tx = co_await client->getTransaction("t1");
    EXPECT_EQ(tx, test::expectedTx("t1"));
    const auto any =
        co_await client->request("server.peers.subscribe", nlohmann::ordered_json::array());
    EXPECT_EQ(any, json::parse(R"([1,{"a":null}])"));
    client->close();
    co_return true;
  });
  ASSERT_TRUE(out.value) << out.error;
  // Compared as text, not as parsed JSON, so the order of the members and the absence of spaces
  // count as well. Ids rise by one per request, starting with 0 for the version request.
  const std::vector<std::string> expected = {
      R"({"jsonrpc":"2.0","method":"server.version","id":0,"params":["PellarElectrum/1.12","1.4"]})",
      R"({"jsonrpc":"2.0","method":"blockchain.scripthash.get_balance","id":1,"params":["sh1"]})",
      R"({"jsonrpc":"2.0","method":"blockchain.scripthash.get_history","id":2,"params":["sh2"]})",
      R"({"jsonrpc":"2.0","method":"blockchain.scripthash.listunspent","id":3,"params":["sh3"]})",
      R"({"jsonrpc":"2.0","method":"blockchain.transaction.broadcast","id":4,"params":["0100"]})",
      R"({"jsonrpc":"2.0","method":"blockchain.transaction.get","id":5,"params":["t1",true]})",
      R"({"jsonrpc":"2.0","method":"server.peers.subscribe","id":6,"params":[]})",
  };
  EXPECT_EQ(server.lines, expected);
  // Each request is its line and one line feed, nothing more.
  std::string all;
  // `server.lines` alone would not show stray bytes between or after the lines, so the whole
  // stream is rebuilt and compared with what was received.
  for (const auto& line : expected) all += line + "\n";
  EXPECT_EQ(server.received, all);
}

TEST(ElectrumClient, GetTransactionsIsOneBatchAnsweredInAnyOrder) {
  ScriptedServer server(localhostIdentity());
  server.onRequest = [](ScriptedServer& s, const json& batch) {
    if (!batch.is_array()) return;
    // The answers come back as one array, in another order than asked.
    std::string answer = "[";
    // Asked as ids 1, 2, 3 for ta, tb, tc, the batch is answered as 3, 1, 2. The client has to
    // pair answers with calls by id and return the transactions in the order asked, not the order
    // received.
    for (size_t i : {2u, 0u, 1u}) {
      const auto& r = batch[i];
      const auto txid = r["params"][0].get<std::string>();
      const std::string line =
          ScriptedServer::result(r["id"].get<int64_t>(), test::verboseTxJson(txid));
      // `result` ends its text with a line feed, which is cut off here so that the answers can
      // stand inside one array. A comma goes in front once `answer` holds more than the opening
      // bracket.
      answer += (answer.size() > 1 ? "," : "") + line.substr(0, line.size() - 1);
    }
    s.send(answer + "]\n");
  };
  const auto out = test::run<std::vector<Tx>>([&]() -> QCoro::Task<std::vector<Tx>> {
    auto client = co_await PellarElectrumClient::connect(pinned(server), quick());
    // An empty list must give an empty result without a request. An empty batch on the wire would
    // show up as a third entry in `server.lines` and shift the ids expected below.
    const std::vector<std::string> nothing;
    const auto none = co_await client->getTransactions(nothing);
    EXPECT_TRUE(none.empty());
    std::vector<std::string> txids = {"ta", "tb", "tc"};
    co_return co_await client->getTransactions(txids);
  });
  ASSERT_TRUE(out.value) << out.error;
  EXPECT_EQ(*out.value, (std::vector<Tx>{test::expectedTx("ta"), test::expectedTx("tb"),
                                         test::expectedTx("tc")}));
  ASSERT_EQ(server.lines.size(), 2u);  // the version request, then the batch; none for {}
  EXPECT_EQ(
      server.lines[1],
      R"([{"jsonrpc":"2.0","method":"blockchain.transaction.get","id":1,"params":["ta",true]},)"
      R"({"jsonrpc":"2.0","method":"blockchain.transaction.get","id":2,"params":["tb",true]},)"
      R"({"jsonrpc":"2.0","method":"blockchain.transaction.get","id":3,"params":["tc",true]}])");
}

// Answers asked for as text come as their checked text while theirs is the oldest request
// waiting, built otherwise; other callers always get them built, whatever line they come in.
TEST(ElectrumClient, AnswersAskedForAsTextAreTextOrBuiltAndOthersAreAlwaysBuilt) {
  ScriptedServer server(localhostIdentity());
  auto answer = [](const json& r) {
    return ScriptedServer::result(r["id"].get<int64_t>(),
                                  test::verboseTxJson(r["params"][0].get<std::string>()));
  };
  std::vector<json> held;
  server.onRequest = [&](ScriptedServer& s, const json& r) {
    // Requests are collected in pairs so that the server can answer them in reverse. Nothing is
    // sent for the first of a pair, which keeps both waiting on the client's side at the same
    // time.
    held.push_back(r);
    if (held.size() < 2) return;
    // The later request is answered first, then the earlier one: its line as a batch.
    const json first = held[0], second = held[1];
    // `first` and `second` are copies, so clearing here does not touch them, and the next request
    // starts a new pair.
    held.clear();
    auto line = [&](const json& request) {
      if (!request.is_array()) return answer(request);
      std::string out = "[";
      // Counts down without going below zero: for two requests `i` takes the values 1 and 0. The
      // batch for ta and tb is thus answered as tb, ta, which also tests that texts are matched by
      // id.
      for (size_t i = request.size(); i-- > 0;) {
        const std::string one = answer(request[i]);
        out += (out.size() > 1 ? "," : "") + one.substr(0, one.size() - 1);
      }
      return out + "]\n";
    };
    s.send(line(second) + line(first));
  };
  struct Seen {
    std::vector<JsonRpcPeer::Settled> texts, built;
    Tx plain, plainFirst;
  };
  const auto out = test::run<Seen>([&]() -> QCoro::Task<Seen> {
    auto client = co_await PellarElectrumClient::connect(pinned(server), quick());
    // A QCoro task starts running when it is called, so both requests go out before the first
    // `co_await`, in the order written. Ids 1 and 2 belong to the batch and 3 to tc. The answer to
    // 3 comes first, while 1 is the oldest waiting, so tc is built; then the batch's own line
    // arrives with 1 still the oldest, and its answers are kept as text.
    Seen seen;
    // The batch waits longest when the plain request's answer arrives.
    auto texts = client->getTransactionResults({"ta", "tb"}, [] { return true; });
    auto plain = client->getTransaction("tc");
    seen.plain = co_await plain;
    seen.texts = co_await texts;
    // Now the plain request waits longest when the batch's answer arrives.
    auto plainFirst = client->getTransaction("td");
    auto built = client->getTransactionResults({"te"}, [] { return true; });
    seen.built = co_await built;
    seen.plainFirst = co_await plainFirst;
    client->close();
    co_return seen;
  });
  ASSERT_TRUE(out.value) << out.error;
  EXPECT_EQ(out.value->plain, test::expectedTx("tc"));
  EXPECT_EQ(out.value->plainFirst, test::expectedTx("td"));
  ASSERT_EQ(out.value->texts.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& settled = out.value->texts[i];
    ASSERT_FALSE(settled.error);
    // `keptTextOf` gives null when the result was not kept as text, so this check is what tells
    // the two forms apart. The text must then equal the server's bytes exactly.
    const auto* text = keptTextOf(settled.result);
    ASSERT_NE(text, nullptr) << i;
    const std::string txid = i == 0 ? "ta" : "tb";
    EXPECT_EQ(std::string(text->begin(), text->end()), test::verboseTxJson(txid));
  }
  ASSERT_EQ(out.value->built.size(), 1u);
  EXPECT_EQ(out.value->built[0].result, json::parse(test::verboseTxJson("te")));
}

// The calls of a batch share one time limit: the first one still waiting when it runs out is
// the one that ran out of time, and the connection closes for the rest; a batch answered in
// full leaves nothing behind to run out later.
TEST(ElectrumClient, ABatchRunsOutOfTimeAsItsFirstCallStillWaiting) {
  ScriptedServer server(localhostIdentity());
  server.onRequest = [](ScriptedServer& s, const json& r) {
    if (!r.is_array()) {
      s.send(ScriptedServer::result(r["id"].get<int64_t>(), R"({"confirmed":1,"unconfirmed":2})"));
      return;
    }
    // Only the first call of the first batch; the whole of any later one.
    const bool first = r[0]["params"][0] == "ta";
    // The first txid decides: a batch that starts with "ta" gets an answer to index 0 only and
    // leaves tb and tc waiting, while {"tx", "ty"} is answered in full. The answers go out as
    // separate lines, not as an array, and the client must accept that for a batch too.
    for (size_t i = 0; i < r.size(); ++i) {
      if (first && i >= 1) continue;
      s.send(ScriptedServer::result(r[i]["id"].get<int64_t>(),
                                    test::verboseTxJson(r[i]["params"][0].get<std::string>())));
    }
  };
  struct Seen {
    std::vector<std::string> whole, partial;
    bool openAfterWhole = false;
  };
  const auto out = test::run<Seen>([&]() -> QCoro::Task<Seen> {
    auto client = co_await PellarElectrumClient::connect(pinned(server), quick(300ms));
    Seen seen;
    std::vector<std::string> whole = {"tx", "ty"}, partial = {"ta", "tb", "tc"};
    const auto answered = co_await client->getTransactionResults(whole);
    for (const auto& settled : answered)
      seen.whole.push_back(settled.error ? "error" : settled.result["txid"].get<std::string>());
    // Longer than the limit: nothing of the answered batch may still run out.
    co_await QCoro::sleepFor(450ms);
    // The pause before this is 450 ms against a limit of 300 ms. Had the answered batch left its
    // timer running, the connection would be closed by now and this call would throw, leaving the
    // outcome empty.
    const auto balance = co_await client->getBalance("sh");
    seen.openAfterWhole = !client->isClosed() && balance.confirmed == 1;
    const auto late = co_await client->getTransactionResults(partial);
    // `getTransactionResults` settles each call on its own and does not throw for the batch, so
    // answered and failed calls can be read side by side, in the order asked.
    for (const auto& settled : late) {
      if (!settled.error) {
        seen.partial.push_back(settled.result["txid"].get<std::string>());
        continue;
      }
      try {
        // An `exception_ptr` gives no access to its message, so it is thrown again and caught to
        // read the text.
        std::rethrow_exception(settled.error);
      } catch (const std::exception& e) {
        seen.partial.push_back(e.what());
      }
    }
    co_return seen;
  });
  ASSERT_TRUE(out.value) << out.error;
  EXPECT_EQ(out.value->whole, (std::vector<std::string>{"tx", "ty"}));
  EXPECT_TRUE(out.value->openAfterWhole);
  const std::string reason =
      "The Electrum server did not answer \"blockchain.transaction.get\" within 0.3 seconds";
  // With ta answered, tb is the first still waiting when the 300 ms are over and gets the plain
  // time-out. The connection then closes, and tc fails with that same reason wrapped in the text
  // for a closed connection.
  EXPECT_EQ(
      out.value->partial,
      (std::vector<std::string>{"ta", reason, "The Electrum connection was closed: " + reason}));
}

TEST(ElectrumClient, OneFailingRequestFailsTheBatch) {
  ScriptedServer server(localhostIdentity());
  server.onRequest = [](ScriptedServer& s, const json& batch) {
    // The ids are fixed because the three calls of the batch follow the version request and so are
    // 1, 2 and 3. The first and last succeed, yet `getTransactions` must throw the server's
    // message and return no partial list.
    s.send(
        ScriptedServer::result(1, test::verboseTxJson("ta")) +
        R"({"jsonrpc":"2.0","error":{"code":-5,"message":"No such mempool or blockchain transaction"},"id":2})"
        "\n" +
        ScriptedServer::result(3, test::verboseTxJson("tc")));
    (void)batch;
  };
  const auto out = test::run<std::vector<Tx>>([&]() -> QCoro::Task<std::vector<Tx>> {
    auto client = co_await PellarElectrumClient::connect(pinned(server), quick());
    std::vector<std::string> txids = {"ta", "tb", "tc"};
    co_return co_await client->getTransactions(txids);
  });
  EXPECT_FALSE(out.value);
  EXPECT_EQ(out.error, "No such mempool or blockchain transaction");
}

// The answer to the balance request (id 1) as the server may cut, join or spoil it.
TEST(ElectrumClient, FramingOfIncomingValues) {
  const std::string answer =
      R"({"jsonrpc":"2.0","result":{"confirmed":1234,"unconfirmed":0},"id":1})";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  };
  // The value 1234 is cut between 12 and 34, so a client that read a number before its end was
  // known would report 12. The other cases ask it to find the next whole value after a
  // notification with no separator, after broken JSON and after garbage. The last one shows that
  // the closing brace ends a value, and that waiting for a line feed would end in a time-out.
  const std::vector<Case> cases = {
      {"cut in a key, a text and a number",
       {R"({"jsonrpc":"2.)", R"(0","res)", R"(ult":{"confirmed":12)",
        R"(34,"unconfirmed":0},"id":1})"
        "\n"}},
      {"joined to a notification with nothing between",
       {R"({"jsonrpc":"2.0","method":"blockchain.headers.subscribe","params":[{"height":9}]})" +
        answer + "\n"}},
      {"after a member without a value", {"{\"jsonrpc\":\"2.0\",\"result\":}\n" + answer + "\n"}},
      {"after garbage lines", {std::string("hello\n\x01\x02]\n{{{\n") + answer + "\n"}},
      {"without a line feed at all", {answer}},
  };
  for (const auto& c : cases) {
    ScriptedServer server(localhostIdentity());
    // The pause between pieces lets them reach the client in separate reads, so that a value
    // really has to be put together across reads.
    server.onRequest = [&](ScriptedServer& s, const json&) { s.sendInPieces(c.pieces, 30ms); };
    const auto out = test::run<ScripthashBalance>([&]() -> QCoro::Task<ScripthashBalance> {
      auto client = co_await PellarElectrumClient::connect(pinned(server), quick());
      co_return co_await client->getBalance("sh");
    });
    ASSERT_TRUE(out.value) << c.name << ": " << out.error;
    EXPECT_EQ(*out.value, (ScripthashBalance{1234, 0})) << c.name;
    EXPECT_EQ(server.lines.size(), 2u) << c.name;  // nothing answered the notification
  }
}

TEST(ElectrumClient, MalformedUtf8ReachesTheErrorHandler) {
  test::LogCapture log;
  ScriptedServer server(localhostIdentity());
  server.onRequest = [](ScriptedServer& s, const json& r) {
    const auto id = r["id"].get<int64_t>();
    // In UTF-8, 0xC3 opens a two-byte character and must be followed by a byte from 0x80 to 0xBF;
    // 0x28 is not one. Both answers carry the same id, so the spoiled one must be dropped without
    // settling the call or closing the connection, leaving the request open for the second answer.
    s.send(ScriptedServer::result(id, "\"bad \xc3\x28 text\""));
    s.send(ScriptedServer::result(id, R"({"confirmed":5,"unconfirmed":6})"));
  };
  const auto out = test::run<ScripthashBalance>([&]() -> QCoro::Task<ScripthashBalance> {
    auto client = co_await PellarElectrumClient::connect(pinned(server), quick());
    co_return co_await client->getBalance("sh");
  });
  ASSERT_TRUE(out.value) << out.error;
  EXPECT_EQ(*out.value, (ScripthashBalance{5, 6}));
  EXPECT_TRUE(logged("Malformed UTF-8 in the data from the Electrum server 1"));
}

TEST(ElectrumClient, RequestsFromTheServerAreAnsweredAndNotificationsAreNot) {
  ScriptedServer server(localhostIdentity());
  server.onRequest = [](ScriptedServer& s, const json& r) {
    // The client's own answers to the server arrive here too, and one of them is an array, on
    // which `value` would throw; hence `is_object` first. An error answer has no method and falls
    // back to the empty text.
    if (r.is_object() && r.value("method", "") == "blockchain.scripthash.get_balance") {
      s.send(
          R"({"jsonrpc":"2.0","method":"blockchain.scripthash.subscribe","params":["sh","st"]})"
          "\n"
          R"({"jsonrpc":"2.0","method":"blockchain.headers.subscribe","id":"q1","params":[]})"
          "\n"
          R"([{"jsonrpc":"2.0","method":"server.ping","id":7},{"jsonrpc":"2.0","method":"x.notify"}])"
          "\n");
      return;
    }
    // The second answer (to the server's batch) releases the balance.
    if (r.is_array()) s.send(ScriptedServer::result(1, R"({"confirmed":1,"unconfirmed":2})"));
  };
  const auto out = test::run<ScripthashBalance>([&]() -> QCoro::Task<ScripthashBalance> {
    auto client = co_await PellarElectrumClient::connect(pinned(server), quick());
    co_return co_await client->getBalance("sh");
  });
  ASSERT_TRUE(out.value) << out.error;
  ASSERT_EQ(server.lines.size(), 4u);
  EXPECT_EQ(
      server.lines[2],
      R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Unknown method \"blockchain.headers\"."},"id":"q1"})");
  // The server's batch held a request and a notification. Only the request has an id, so the array
  // sent back has one entry. The id returns in the type it came in: the number 7 here, the text
  // "q1" above.
  EXPECT_EQ(
      server.lines[3],
      R"([{"jsonrpc":"2.0","error":{"code":-32601,"message":"Unknown method \"server.ping\"."},"id":7}])");
}

TEST(ElectrumClient, ErrorResponses) {
  test::LogCapture log;
  ScriptedServer server(localhostIdentity());
  server.onRequest = [](ScriptedServer& s, const json& r) {
    const auto id = r["id"].get<int64_t>();
    // Two errors arrive for one broadcast. The one with a null id is logged and must leave the
    // waiting call alone; the one with the call's id then fails it with its code, message and
    // data.
    if (r["method"] == "blockchain.transaction.broadcast") {
      // An error about no request in particular comes first; it claims nothing.
      s.send(R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})"
             "\n");
      s.send(
          R"({"jsonrpc":"2.0","error":{"code":1,"message":"bad-txns-inputs-missingorspent","data":{"txid":"ab"}},"id":)" +
          std::to_string(id) + "}\n");
    } else {
      s.send(ScriptedServer::result(id, R"("0.0.1")"));
    }
  };
  const auto out = test::run<bool>([&]() -> QCoro::Task<bool> {
    auto client = co_await PellarElectrumClient::connect(pinned(server), quick());
    try {
      co_await client->broadcastTransaction("00");
      // Reached only when the call did not throw. An exception of another type than `RpcError` is
      // not caught here and would leave the outcome empty, failing the test below.
      ADD_FAILURE() << "the error response was taken for a result";
    } catch (const RpcError& e) {
      EXPECT_EQ(std::string(e.what()), "bad-txns-inputs-missingorspent");
      EXPECT_EQ(e.code(), 1);
      EXPECT_EQ(e.data(), json::parse(R"({"txid":"ab"})"));
    }
    // Only that call failed: the connection goes on.
    const auto banner = co_await client->request("server.banner", nlohmann::ordered_json::array());
    EXPECT_EQ(banner, "0.0.1");
    co_return true;
  });
  ASSERT_TRUE(out.value) << out.error;
  EXPECT_TRUE(logged("JSON-RPC error -32700: Parse error 1"));
}

TEST(ElectrumClient, CertificateRule) {
  // The authority is handed over as the issuer of the two identities that follow. It counts as
  // trusted only in the cases that add it to Qt's default configuration, so the same chain can be
  // tried with and without trust.
  const auto authority = test::makeIdentity("Test Root", "", nullptr, true);
  const auto issuedLocalhost = test::makeIdentity("localhost", "DNS:localhost", &authority);
  const auto issuedElsewhere =
      test::makeIdentity("elsewhere.example", "DNS:elsewhere.example", &authority);
  const auto stranger = test::makeIdentity("localhost", "DNS:localhost,IP:127.0.0.1");
  test::TempDir dir;
  const auto writeFile = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir.path() / name) << text;
    return QString::fromStdString((dir.path() / name).string());
  };
  // The file holds a stranger's certificate first and the server's second, so the pin passes only
  // if the client looks beyond the first certificate in the file.
  const QString pemFile =
      writeFile("server.pem", stranger.certificatePem + localhostIdentity().certificatePem);
  const QString noCertificate = writeFile("empty.pem", "not a certificate\n");
  const QString missing = QString::fromStdString((dir.path() / "missing.pem").string());

  struct Case {
    const char* name;
    // A reference, so the identities made above have to outlive the table of cases.
    const test::TlsIdentity& server;
    QString host;
    QString certificate;
    bool trustAuthority;
    std::string error;  // empty: accepted
  };
  // A configured certificate decides alone: it is accepted although it names another host, and a
  // different one is refused. With none configured, the server needs both a trusted chain and a
  // certificate naming the host. In the capitals case `mid(7)` drops the seven characters of
  // "sha256:", so prefix and digits are both tried in upper case.
  const std::vector<Case> cases = {
      {"pinned by fingerprint", localhostIdentity(), "127.0.0.1", localhostIdentity().fingerprint(),
       false, ""},
      {"fingerprint in capitals", localhostIdentity(), "127.0.0.1",
       "SHA256:" + localhostIdentity().fingerprint().mid(7).toUpper(), false, ""},
      {"pinned by a PEM file", localhostIdentity(), "127.0.0.1", pemFile, false, ""},
      {"another certificate pinned", localhostIdentity(), "127.0.0.1", stranger.fingerprint(),
       false, "it is not the configured certificate"},
      {"nothing pinned", localhostIdentity(), "127.0.0.1", "", false,
       "no certificate is configured for the server"},
      {"pinned file missing", localhostIdentity(), "127.0.0.1", missing, false, "does not exist"},
      {"pinned file without a certificate", localhostIdentity(), "127.0.0.1", noCertificate, false,
       "holds no PEM certificate"},
      {"malformed fingerprint", localhostIdentity(), "127.0.0.1", "sha256:abcd", false,
       "not \"sha256:\" and 64 hex digits"},
      {"trusted chain naming the host", issuedLocalhost, "localhost", "", true, ""},
      {"trusted chain naming another host", issuedElsewhere, "127.0.0.1", "", true,
       "no certificate is configured"},
      {"chain to an untrusted root", issuedLocalhost, "localhost", "", false,
       "no certificate is configured"},
      {"pinned although it names another host", issuedElsewhere, "127.0.0.1",
       issuedElsewhere.fingerprint(), false, ""},
  };
  // The default TLS configuration belongs to the whole process. Each case starts from this copy,
  // so an authority added for one case is not trusted in the next or in other tests.
  const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
  for (const auto& c : cases) {
    QSslConfiguration config = original;
    if (c.trustAuthority) config.addCaCertificate(authority.certificate);
    QSslConfiguration::setDefaultConfiguration(config);
    ScriptedServer server(c.server);
    ClientDetails details;
    details.host = c.host;
    details.port = server.port();
    details.certificate = c.certificate;
    const auto out = test::run<bool>([&]() -> QCoro::Task<bool> {
      auto client = co_await PellarElectrumClient::connect(details, quick());
      co_return true;
    });
    // Restored before the checks, because the `continue` for accepted cases would otherwise skip
    // it.
    QSslConfiguration::setDefaultConfiguration(original);
    if (c.error.empty()) {
      EXPECT_TRUE(out.value) << c.name << ": " << out.error;
      continue;
    }
    EXPECT_FALSE(out.value) << c.name;
    EXPECT_TRUE(contains(out.error, c.error)) << c.name << ": " << out.error;
    // A refused certificate must stop the client before the version request: nothing may be
    // written to a server whose identity did not pass.
    EXPECT_TRUE(server.received.empty()) << c.name << ": something was written";
  }
}

TEST(ElectrumClient, ConnectTimesOutAgainstASilentPort) {
  test::SilentServer silent;
  ClientDetails details;
  details.host = "127.0.0.1";
  details.port = silent.port();
  details.certificate = localhostIdentity().fingerprint();
  QElapsedTimer clock;
  clock.start();
  const auto out = test::run<bool>([&]() -> QCoro::Task<bool> {
    // Connects without options, so the default limit for connecting applies. The port accepts the
    // TCP connection but never answers the TLS handshake, which means the limit has to cover the
    // handshake as well.
    co_await PellarElectrumClient::connect(details);
    co_return true;
  });
  const auto elapsed = clock.elapsed();
  EXPECT_FALSE(out.value);
  EXPECT_EQ(out.error, "Could not connect to the Electrum server 127.0.0.1:" +
                           std::to_string(silent.port()) + ": no TLS connection within 5 seconds");
  // The lower bound shows that the client waited for its limit and did not fail early; it leaves
  // 100 ms for timer inaccuracy. The upper bound is wide so that a busy machine does not fail the
  // test.
  EXPECT_GE(elapsed, 4900);
  EXPECT_LT(elapsed, 15000);
}

// A connection belongs to its owner (a screen): when the owner goes, the connection closes at
// once and what waits on it fails on the next turn of the loop, not at a time-out later
// (the coroutine would otherwise hold the socket that long, and for ever once the loop stops).
TEST(ElectrumClient, AConnectionEndsWithItsOwner) {
  struct Case {
    const char* name;
    bool handshake;  // false: a port that never answers the TLS handshake
    const char* error;
  };
  const Case cases[] = {
      {"while the connection is being opened", false,
       "was closed while opening: its owner is gone"},
      {"while a request waits for its answer", true, "its owner is gone"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(localhostIdentity());
    server.onRequest = [](ScriptedServer&, const json&) {};  // never answered
    test::SilentServer silent;
    ClientDetails details = pinned(server);
    if (!c.handshake) details.port = silent.port();
    auto owner = std::make_unique<QObject>();
    ConnectOptions options;
    // Both limits are far beyond the 2 seconds allowed after the owner goes, so an error within
    // that time cannot come from a time-out.
    options.connectTimeout = 60s;
    options.requestTimeout = 60s;
    options.owner = owner.get();
    std::optional<std::string> error;
    // The closure needs a name: a coroutine lambda reaches its captures through the closure
    // object, which must live until the coroutine has finished.
    auto body = [&]() -> QCoro::Task<void> {
      try {
        auto client = co_await PellarElectrumClient::connect(details, options);
        const auto balance = co_await client->getBalance(std::string(64, 'a'));
        error = "answered " + std::to_string(balance.confirmed);
      } catch (const std::exception& e) {
        error = e.what();
      }
    };
    auto task = body();
    // Waits until the case is really in the state it names. Two lines at the server mean the
    // version request and the unanswered balance request; one open connection at the silent port
    // means the handshake is under way.
    const bool waiting = test::spinUntil(
        [&] { return c.handshake ? server.lines.size() == 2 : silent.openConnections() == 1; },
        10s);
    ASSERT_TRUE(waiting) << c.name;
    ASSERT_FALSE(error) << c.name;
    owner.reset();
    EXPECT_TRUE(test::spinUntil([&] { return error.has_value(); }, 2s)) << c.name;
    EXPECT_TRUE(error && contains(*error, c.error)) << c.name << ": " << error.value_or("");
    // The error alone would not prove that the socket is gone, so the end of the connection is
    // also checked from the server's side.
    EXPECT_TRUE(test::spinUntil(
        [&] { return c.handshake ? !server.connected() : silent.openConnections() == 0; }, 2s))
        << c.name << ": the server still holds the connection";
  }
}

TEST(ElectrumClient, RefusedConnection) {
  quint16 port = 0;
  {
    // Listening on port 0 makes the system choose a free port. The probe closes at the end of the
    // block, so nothing listens on that port when the client connects.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  ClientDetails details;
  details.host = "127.0.0.1";
  details.port = port;
  const auto out = test::run<bool>([&]() -> QCoro::Task<bool> {
    co_await PellarElectrumClient::connect(details);
    co_return true;
  });
  EXPECT_FALSE(out.value);
  EXPECT_TRUE(contains(out.error, "Could not connect to the Electrum server 127.0.0.1:"))
      << out.error;
  EXPECT_TRUE(contains(out.error, "refused")) << out.error;
}

TEST(ElectrumClient, HandshakeFailures) {
  struct Case {
    const char* name;
    std::string versionAnswer;  // empty: never answered
    std::string error;
  };
  const std::vector<Case> cases = {
      {"silence", "", "did not answer \"server.version\" within 0.3 seconds"},
      {"a text", R"("1.4")", "Type error"},
      {"one text", R"(["S"])", "Type error"},
      {"a number for the protocol", R"(["S",1.4])", "Type error"},
      {"an error", "", "unsupported protocol version"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(localhostIdentity());
    // Hands the version request to `onRequest`, which otherwise does not see it.
    server.answerVersion = false;
    server.onRequest = [&](ScriptedServer& s, const json& r) {
      if (!c.versionAnswer.empty())
        s.send(ScriptedServer::result(r["id"].get<int64_t>(), c.versionAnswer));
      else if (contains(c.error, "unsupported"))
        s.send(
            R"({"jsonrpc":"2.0","error":{"code":1,"message":"unsupported protocol version: 1.4"},"id":0})"
            "\n");
    };
    const auto out = test::run<bool>([&]() -> QCoro::Task<bool> {
      // Silence needs the short limit, both to end soon and because the expected text says 0.3
      // seconds. The others get 10 seconds, so that a slow machine does not turn a type error into
      // a time-out.
      const bool silent = c.versionAnswer.empty() && !contains(c.error, "unsupported");
      co_await PellarElectrumClient::connect(pinned(server), quick(silent ? 300ms : 10s));
      co_return true;
    });
    EXPECT_FALSE(out.value) << c.name;
    EXPECT_TRUE(contains(out.error, "failed the version handshake: "))
        << c.name << ": " << out.error;
    EXPECT_TRUE(contains(out.error, c.error)) << c.name << ": " << out.error;
  }
}

// A server that answers the first call badly; the call and every one after it fail.
struct BadServerCase {
  const char* name;
  // Installed as the server's `onRequest`, so it would run again for the later call if that one
  // were sent.
  std::function<void(ScriptedServer&, const json& request)> answer;
  std::string error;       // of the call
  std::string laterError;  // of a call made afterwards
  // Short only where the time-out is the point; elsewhere long enough for a loaded machine.
  std::chrono::milliseconds timeout = 10s;
};

// Each case makes two calls on one client. The first meets the bad answer and must fail with its
// reason and close the connection; the second must fail from the closed state without being sent,
// which is why the server still has two lines at the end.
TEST(ElectrumClient, BadServersFailCallsAndLoseTheirConnection) {
  test::LogCapture log;
  const std::vector<BadServerCase> cases = {
      {"silence", [](ScriptedServer&, const json&) {},
       "The Electrum server did not answer \"blockchain.scripthash.get_balance\" within 0.3 "
       "seconds",
       "The Electrum connection was closed: The Electrum server did not answer", 300ms},
      {"garbage only",
       [](ScriptedServer& s, const json&) {
         std::string noise;
         // A fixed pattern, so each run sends the same bytes. The values run from 0 to 250, for
         // example 0 for `i` = 0 and 138 for `i` = 1 (7919 = 31 * 251 + 138), and so include
         // control characters and bytes outside ASCII. Garbage alone does not close the
         // connection; the call ends by its time-out.
         for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<char>((i * 7919) % 251));
         s.send(noise + "\n}}}]]\n\"\n");
       },
       "did not answer \"blockchain.scripthash.get_balance\" within 0.3 seconds", "was closed",
       300ms},
      {"closed in the middle of the answer",
       [](ScriptedServer& s, const json&) {
         // The number may look finished, but the value is not. The call must fail as soon as the
         // connection ends, with neither a balance of 12 nor a wait for the time-out.
         s.send(R"({"jsonrpc":"2.0","result":{"confirmed":12)");
         s.closeConnection();
       },
       "The Electrum server closed the connection", "The Electrum server closed the connection"},
      {"an answer to an unknown id",
       [](ScriptedServer& s, const json&) {
         // The client has used only the ids 0 and 1 by now. An answer to an id that is not waiting
         // costs the whole connection, unlike the error with a null id in ErrorResponses.
         s.send(ScriptedServer::result(99, R"({"confirmed":1,"unconfirmed":2})"));
       },
       "The Electrum server answered request id 99, which is not waiting for an answer",
       "The Electrum server answered request id 99"},
      {"an answer without an id",
       [](ScriptedServer& s, const json&) {
         s.send(R"({"jsonrpc":"2.0","result":{"confirmed":1,"unconfirmed":2}})"
                "\n");
       },
       "The Electrum server sent a response without a request id", "without a request id"},
      {"a value over 64 MiB",
       [](ScriptedServer& s, const json& r) {
         // The text alone is 67108864 + 16 bytes, past the limit before the members around it are
         // counted. The case allows 30 seconds because that much data has to pass through TLS
         // first.
         s.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(r["id"].get<int64_t>()) +
                R"(,"result":")" + std::string((size_t{64} << 20) + 16, 'a') + "\"}\n");
       },
       "The Electrum server sent a value larger than 67108864 bytes", "larger than 67108864 bytes",
       30s},
  };
  for (const auto& c : cases) {
    ScriptedServer server(localhostIdentity());
    server.onRequest = c.answer;
    std::string first, later;
    bool closed = false;
    const auto out = test::run<bool>([&]() -> QCoro::Task<bool> {
      auto client = co_await PellarElectrumClient::connect(pinned(server), quick(c.timeout));
      try {
        co_await client->getBalance("sh");
      } catch (const std::exception& e) {
        first = e.what();
      }
      // Read before the second call, so that it shows the first failure closed the connection and
      // not the later attempt.
      closed = client->isClosed();
      try {
        co_await client->getHistory("sh");
      } catch (const std::exception& e) {
        later = e.what();
      }
      co_return true;
    });
    ASSERT_TRUE(out.value) << c.name << ": " << out.error;
    EXPECT_TRUE(contains(first, c.error)) << c.name << ": " << first;
    EXPECT_TRUE(closed) << c.name;
    EXPECT_TRUE(contains(later, c.laterError)) << c.name << ": " << later;
    EXPECT_EQ(server.lines.size(), 2u) << c.name << ": the later call reached the server";
  }
}

TEST(ElectrumClient, CloseFailsPendingAndLaterCalls) {
  ScriptedServer server(localhostIdentity());
  server.onRequest = [](ScriptedServer&, const json&) {};
  std::vector<std::string> errors;
  const auto out = test::run<bool>([&]() -> QCoro::Task<bool> {
    auto client = co_await PellarElectrumClient::connect(pinned(server), quick());
    // Both tasks start when called and are waiting when `close` runs. Neither has been awaited
    // yet, so their errors have to be kept until the `co_await` below.
    auto balance = client->getBalance("a");
    auto history = client->getHistory("b");
    client->close();
    // Each call has its own `try`, since a shared one would stop at the first exception and leave
    // the others unchecked.
    try {
      co_await std::move(balance);
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
    try {
      co_await std::move(history);
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
    try {
      co_await client->getUnspent("c");
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
    co_return true;
  });
  ASSERT_TRUE(out.value) << out.error;
  // A close from this side has no cause to report, so the pending calls and the later one get the
  // same plain text, without the "was closed:" and reason seen after a failure.
  EXPECT_EQ(errors, std::vector<std::string>(3, "The Electrum connection is closed"));
}

}  // namespace
}  // namespace pellar::electrum
