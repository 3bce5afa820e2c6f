// The local HTTP API on loopback against pellar-devnet over TLS, with a plain HTTP client:
// routes, methods, statuses, headers, bodies, the Host check, overlapping requests.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "api_fixture.h"
#include "core/iso/xml_writer.h"
#include "support/log_capture.h"
#include "support/test_data.h"
#include "wallet/api/api.h"
#include "wallet/api/routes.h"
#include "wallet/records/boxes.h"

namespace pellar::api {
namespace {

TEST_F(ApiOnDevnet, JsonAndXmlRoutesServeThePaymentsOfAnAddress) {
  const std::string bob = chain_->bob.address;
  const HttpAnswer json = get("/api/json/" + bob);
  EXPECT_EQ(json.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(json.header("Content-type"), QByteArray("application/json"));
  EXPECT_EQ(json.header("Content-Type"), std::nullopt) << "one header, with this spelling";
  EXPECT_TRUE(json.raw.contains("\r\nContent-type: application/json\r\n"));
  const auto parsed = iso::Json::parse(json.body.toStdString());
  EXPECT_EQ(json.body.toStdString().rfind(R"({"success":true,"data":[{"iso":{"CdtTrfTxInf":)", 0),
            0u);
  EXPECT_EQ(txidsIn(json.body), chain_->bobPayments) << "history order on a first fetch";
  const auto& first = parsed.at("data")[0];
  EXPECT_EQ(first.at("iso").at("CdtTrfTxInf").at("RmtInf").at("Ustrd"), "Pay  twice");
  EXPECT_EQ(first.at("receiver"), true);
  EXPECT_EQ(first.at("pacsType"), 8);
  EXPECT_EQ(first.at("receiverTy"), bob.substr(0, 6));
  EXPECT_EQ(parsed.at("data")[1].at("pacsType"), 9);
  EXPECT_EQ(parsed.at("data")[1].at("iso").at("CdtTrfTxInf").at("IntrBkSttlmAmt"), 5);

  const HttpAnswer xml = get("/api/xml/" + bob);
  EXPECT_EQ(xml.status, 200);
  EXPECT_EQ(xml.header("Content-type"), QByteArray("application/xml"));
  const std::string text = xml.body.toStdString();
  EXPECT_EQ(text.rfind("<root>\n\t<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pacs.00", 0), 0u)
      << text;
  EXPECT_NE(text.find("\n\t\t\t\t<MsgId>" + chain_->bobPayments[0].substr(0, 10) + "</MsgId>\n"),
            std::string::npos);
  EXPECT_NE(text.find("<Ustrd>Pay twice</Ustrd>"), std::string::npos)
      << "one space in the document";
  EXPECT_NE(text.find("<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pacs.009.001.10\""),
            std::string::npos);
  // The JSON request cached both payments, so this second fetch lists them from the cache, in
  // its key order: their stored documents are what the XML gathers.
  const auto cached = ops::getAllIsoData(bob);
  ASSERT_EQ(cached.size(), 2u);
  std::vector<std::string> inOrder;
  for (const auto& r : cached) inOrder.push_back(r->xmlData);
  EXPECT_EQ(text, xml::gatherDocuments(inOrder));

  // A second request reads from the cache and the last block again: the same payments.
  const HttpAnswer again = get("/api/json/" + bob);
  auto a = txidsIn(again.body), b = chain_->bobPayments;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
}

TEST_F(ApiOnDevnet, EveryAddressListsEveryPaymentOfItsHistoryWhateverWasFetchedFirst) {
  auto client = run(electrum::PellarElectrumClient::connect(chain_->devnet.details()));
  const test::Account from = test::Account::fromSeed("api/order/payer");
  const test::Account to = test::Account::fromSeed("api/order/receiver");
  nlohmann::ordered_json params = nlohmann::ordered_json::array({from.address, 20});
  run(client->request("devnet.fund", std::move(params)));
  test::Payer payer(*client, from);
  // The receiver's side of each payment as the route lists it, by txid.
  auto sides = [&](const std::string& address) {
    std::map<std::string, bool> out;
    const HttpAnswer answer = get("/api/json/" + address);
    EXPECT_EQ(answer.status, 200) << address;
    const auto parsed = iso::Json::parse(answer.body.toStdString());
    for (const auto& p : parsed.at("data"))
      out.emplace(p.at("txid").get<std::string>(), p.at("receiver").get<bool>());
    return out;
  };

  const std::string p1 =
      run(payer.send(to.address, kCoin, test::payloadOfLength(40, 8, to.address, 1).rawData));
  run(test::mine(*client));
  EXPECT_EQ(sides(from.address), (std::map<std::string, bool>{{p1, false}}));
  const std::string p2 =
      run(payer.send(to.address, kCoin, test::payloadOfLength(662, 8, to.address, 2).rawData));
  run(test::mine(*client));
  client->close();

  const std::map<std::string, bool> received{{p1, true}, {p2, true}};
  EXPECT_EQ(sides(to.address), received) << "the payer's fetch took nothing from the receiver";
  EXPECT_EQ(sides(from.address), (std::map<std::string, bool>{{p1, false}, {p2, false}}));
  EXPECT_EQ(sides(to.address), received) << "from the cache";
  api_.reset();
  records::closeBoxStore();
  records::initialiseBoxStore(dir_.path(), [](std::string_view) {});
  api_ = std::make_unique<Api>(chain_->devnet.details());
  ASSERT_TRUE(api_->listen(0));
  EXPECT_EQ(sides(to.address), received) << "after a restart";
  EXPECT_EQ(ops::getAllIsoData(to.address).size(), 2u);
  EXPECT_EQ(ops::getAllIsoData(from.address).size(), 2u);
}

TEST_F(ApiOnDevnet, AnAddressWithoutPaymentsGivesAnEmptyListAndAnEmptyRoot) {
  const HttpAnswer json = get("/api/json/" + chain_->dave.address);
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.body, R"({"success":true,"data":[]})");
  const HttpAnswer xml = get("/api/xml/" + chain_->dave.address);
  EXPECT_EQ(xml.status, 200);
  EXPECT_EQ(xml.header("Content-type"), QByteArray("application/xml"));
  EXPECT_EQ(xml.body, "<root/>");
}

TEST_F(ApiOnDevnet, EverythingElseIsRouteNotFound) {
  const std::string bob = chain_->bob.address;
  const std::pair<QByteArray, std::string> cases[] = {
      {"GET", "/api/json"},
      {"GET", "/api/json/"},
      {"GET", "/api/xml/"},
      {"GET", "/api/json/" + bob + "/more"},
      {"GET", "/api/json/a/b"},
      {"POST", "/api/json/" + bob},
      {"PUT", "/api/xml/" + bob},
      {"DELETE", "/api/json/" + bob},
      {"OPTIONS", "/api/json/" + bob},
      {"GET", "/"},
      {"GET", "/api/JSON/" + bob},
      {"GET", "/api/" + bob},
  };
  for (const auto& [method, path] : cases) {
    const HttpAnswer answer = request(method, path);
    EXPECT_EQ(answer.status, 404) << method.toStdString() << " " << path;
    EXPECT_EQ(answer.body, "Route not found") << method.toStdString() << " " << path;
  }
  EXPECT_EQ(records::isoDataBox().length(), 0u) << "nothing was fetched";
}

TEST_F(ApiOnDevnet, HeadAnswersLikeGetWithoutABody) {
  const std::string bob = chain_->bob.address;
  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {
      {"/api/json/" + bob, 200},
      {"/api/xml/" + bob, 200},
      {"/api/xml/" + chain_->carol.address, 200},
      {"/api/json/not-an-address", 500},
      {"/api/nothing", 404},
  };
  test::LogCapture console;
  for (const Case& c : cases) {
    const HttpAnswer got = get(c.path);
    HttpExchange head(api_->port(),
                      HttpExchange::requestText("HEAD", QByteArray::fromStdString(c.path), host()),
                      true);
    ASSERT_TRUE(test::waitUntil([&] { return head.complete() || head.ended(); })) << c.path;
    // Nothing follows the headers.
    test::waitUntil([] { return false; }, 200);
    const HttpAnswer answer = head.answer();
    EXPECT_EQ(answer.status, c.status) << c.path;
    EXPECT_EQ(got.status, c.status) << c.path;
    EXPECT_EQ(answer.header("Content-type"), got.header("Content-type")) << c.path;
    EXPECT_EQ(answer.header("Content-Length"), QByteArray::number(got.body.size())) << c.path;
    EXPECT_TRUE(answer.raw.endsWith("\r\n\r\n")) << c.path << ": " << answer.raw.toStdString();
  }
}

TEST_F(ApiOnDevnet, APaymentWithoutADocumentIsLeftOutOfTheXmlOnly) {
  // Carol's second payment has no document: the JSON lists both, the XML serves the first and
  // the console says which one it left out.
  test::LogCapture console;
  const HttpAnswer json = get("/api/json/" + chain_->carol.address);
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(txidsIn(json.body), chain_->carolPayments);
  EXPECT_EQ(console.text(), "");

  const HttpAnswer xml = get("/api/xml/" + chain_->carol.address);
  EXPECT_EQ(xml.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(xml.header("Content-type"), QByteArray("application/xml"));
  const auto cached = ops::getAllIsoData(chain_->carol.address);
  std::vector<std::string> documents;
  for (const auto& r : cached)
    if (r->txid == chain_->carolPayments[0]) documents.push_back(r->xmlData);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(xml.body.toStdString(), xml::gatherDocuments(documents));
  EXPECT_EQ(console.text(), "Left out of the XML of \"" + chain_->carol.address +
                                "\", without a document: \"" + chain_->carolPayments[1] + "\"\n");
}

TEST_F(ApiOnDevnet, FailingRoutesAnswerInternalServerErrorAndSayWhy) {
  test::LogCapture console;
  const HttpAnswer notAnAddress = get("/api/json/not-an-address");
  EXPECT_EQ(notAnAddress.statusLine, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(notAnAddress.body, "Internal Server Error");
  EXPECT_EQ(console.text().rfind("Error thrown by handler.\n", 0), 0u) << console.text();

  // No Electrum server: every route fails alike, and the API goes on serving.
  electrum::ClientDetails nowhere = chain_->devnet.details();
  QTcpServer closed;
  closed.listen(QHostAddress(QHostAddress::LocalHost), 0);
  nowhere.port = closed.serverPort();
  closed.close();
  Api unreachable(nowhere);
  ASSERT_TRUE(unreachable.listen(0));
  EXPECT_EQ(request("GET", "/api/json/" + chain_->bob.address, unreachable.port()).status, 500);
  EXPECT_EQ(request("GET", "/api/xml/" + chain_->bob.address, unreachable.port()).status, 500);
  EXPECT_EQ(get("/api/json/" + chain_->dave.address).status, 200);
  size_t lines = 0;
  for (size_t at = 0;
       (at = console.text().find("Error thrown by handler.\n", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 3u);
}

TEST_F(ApiOnDevnet, ARequestNamingAnotherHostIsRefused) {
  const QByteArray dave = QByteArray::fromStdString("/api/json/" + chain_->dave.address);
  const QByteArray port = QByteArray::number(api_->port());
  struct Case {
    QByteArray request;
    int status;
  };
  const Case cases[] = {
      {HttpExchange::requestText("GET", dave, "localhost:" + port), 200},
      {HttpExchange::requestText("GET", dave, "127.0.0.1:" + port), 200},
      {HttpExchange::requestText("GET", dave, "[::1]:" + port), 200},
      {HttpExchange::requestText("GET", dave, "LOCALHOST"), 200},
      {"GET " + dave + " HTTP/1.0\r\n\r\n", 200},  // no Host header: not a browser
      {HttpExchange::requestText("GET", dave, "evil.example:" + port), 403},
      {HttpExchange::requestText("GET", dave, "localhost.evil.example"), 403},
      {HttpExchange::requestText("GET", dave, "127.0.0.1.nip.io:" + port), 403},
      {HttpExchange::requestText("GET", dave, "localhost", {"Host: evil.example"}), 403},
      {HttpExchange::requestText("GET", "/unknown", "evil.example"), 403},
      {HttpExchange::requestText("POST", dave, "evil.example"), 403},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = test::exchange(api_->port(), c.request);
    EXPECT_EQ(answer.status, c.status) << c.request.toStdString();
    if (c.status == 403) {
      EXPECT_EQ(answer.body, "Forbidden");
    }
  }
  const HttpAnswer head =
      test::exchange(api_->port(), HttpExchange::requestText("HEAD", dave, "evil.example"), true);
  EXPECT_EQ(head.status, 403);
  EXPECT_TRUE(head.raw.endsWith("\r\n\r\n"));
}

// Whether this machine has an IPv6 loopback to listen on.
bool hasIpv6Loopback() {
  QTcpServer probe;
  return probe.listen(QHostAddress(QHostAddress::LocalHostIPv6), 0);
}

TEST_F(ApiOnDevnet, LocalhostIsServedOnBothLoopbackAddresses) {
  if (!hasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  const QByteArray dave = QByteArray::fromStdString("/api/json/" + chain_->dave.address);
  for (const auto& address :
       {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
    const HttpAnswer answer = test::exchange(
        api_->port(), HttpExchange::requestText("GET", dave, host()), false, 30000, address);
    EXPECT_EQ(answer.status, 200) << address.toString().toStdString();
    EXPECT_EQ(answer.body, R"({"success":true,"data":[]})") << address.toString().toStdString();
  }

  // The port taken by another program on either loopback address: the API does not start,
  // since clients that resolve localhost to the taken one would reach that program.
  for (const auto& taken :
       {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(taken, 0));
    Api api(chain_->devnet.details());
    EXPECT_FALSE(api.listen(other.serverPort())) << taken.toString().toStdString();
    EXPECT_EQ(api.port(), 0);
  }
}

TEST_F(ApiOnDevnet, ASlowFetchDoesNotHoldUpOtherRequests) {
  // Every fetch of this API goes through a relay that holds its first and third connections.
  electrum::ClientDetails relayed = chain_->devnet.details();
  test::HoldingRelay relay(relayed.port);
  relayed.port = relay.port();
  relay.hold(0);
  relay.hold(1);
  Api api(relayed);
  ASSERT_TRUE(api.listen(0));
  auto text = [&](const std::string& path) {
    return HttpExchange::requestText("GET", QByteArray::fromStdString(path), "localhost");
  };

  HttpExchange slow(api.port(), text("/api/json/" + chain_->bob.address));
  ASSERT_TRUE(test::waitUntil([&] { return relay.connections() == 1; }));
  // A client that leaves before its answer is not written to; the others go on.
  HttpExchange leaving(api.port(), text("/api/xml/" + chain_->carol.address));
  ASSERT_TRUE(test::waitUntil([&] { return relay.connections() == 2; }));
  leaving.abort();
  HttpExchange quick(api.port(), text("/api/json/" + chain_->dave.address));
  ASSERT_TRUE(test::waitUntil([&] { return quick.complete(); }));
  EXPECT_EQ(quick.answer().body, R"({"success":true,"data":[]})");
  EXPECT_FALSE(slow.complete());
  test::waitUntil([] { return false; }, 100);
  relay.release();
  ASSERT_TRUE(test::waitUntil([&] { return slow.complete(); }));
  EXPECT_EQ(slow.answer().status, 200);
  EXPECT_EQ(txidsIn(slow.answer().body), chain_->bobPayments);
  test::waitUntil([] { return false; }, 300);
  const HttpAnswer after = test::exchange(api.port(), text("/api/xml/" + chain_->dave.address));
  EXPECT_EQ(after.body, "<root/>");
}

TEST_F(ApiOnDevnet, SimultaneousRequestsForOneAddressShareOneFetch) {
  // The first Electrum connection is held until every request has arrived.
  electrum::ClientDetails relayed = chain_->devnet.details();
  test::HoldingRelay relay(relayed.port);
  relayed.port = relay.port();
  relay.hold(0);
  Api api(relayed);
  ASSERT_TRUE(api.listen(0));
  std::vector<std::unique_ptr<HttpExchange>> requests;
  for (int i = 0; i < 10; ++i) {
    const std::string path = (i % 2 ? "/api/xml/" : "/api/json/") + chain_->bob.address;
    requests.push_back(std::make_unique<HttpExchange>(
        api.port(),
        HttpExchange::requestText("GET", QByteArray::fromStdString(path), "localhost")));
  }
  ASSERT_TRUE(test::waitUntil([&] { return relay.connections() == 1; }));
  test::waitUntil([] { return false; }, 300);
  for (const auto& r : requests) EXPECT_FALSE(r->complete());
  relay.release();
  ASSERT_TRUE(test::waitUntil([&] {
    return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->complete(); });
  }));
  EXPECT_EQ(relay.connections(), 1) << "one fetch for all";
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i]->answer().status, 200);
    EXPECT_EQ(requests[i]->answer().body, requests[i % 2]->answer().body) << i;
  }
  EXPECT_EQ(txidsIn(requests[0]->answer().body), chain_->bobPayments);

  // Once it has ended, a request fetches anew, on the connection the fetch left open.
  EXPECT_EQ(test::exchange(api.port(),
                           HttpExchange::requestText(
                               "GET", QByteArray::fromStdString("/api/json/" + chain_->bob.address),
                               "localhost"))
                .status,
            200);
  EXPECT_EQ(relay.connections(), 1);
}

// A request whose fetch finds nothing new is answered with the body kept for the address's
// cache, without the payments being read back; once a payment in the cache changes, the
// answer is made anew.
TEST_F(ApiOnDevnet, AnUnchangedCacheIsAnsweredWithTheKeptBodiesAndAChangedOneAnew) {
  const std::string json = "/api/json/" + chain_->bob.address;
  const std::string xml = "/api/xml/" + chain_->bob.address;

  // Every payment's frame spoilt behind the box's back: a read of any of them would fail.
  store::Box& box = records::isoDataBox().box();
  const std::filesystem::path file = box.files().data;
  std::string bytes;
  auto read = [&] {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  };
  auto write = [&](const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
  };
  std::string spoilt;
  auto spoil = [&] {
    read();
    spoilt = bytes;
    for (const auto& [key, entry] : box.entries()) spoilt[entry.offset + entry.length / 2] ^= 0x55;
    write(spoilt);
  };

  // A fetch that read payments keeps the bodies of the cache in key order, both routes, even
  // when its own answer lists what it read after what was cached: Carol's first payment in
  // key order is taken out of the cache, read again, and listed last.
  const std::string carolJson = "/api/json/" + chain_->carol.address;
  const std::string carolXml = "/api/xml/" + chain_->carol.address;
  ASSERT_EQ(get(carolJson).status, 200);
  std::string firstTxid;
  {
    const auto cached = ops::getAllIsoData(chain_->carol.address);
    ASSERT_EQ(cached.size(), 2u);
    firstTxid = cached.front()->txid;
    box.deleteKey(*cached.front()->key());
  }
  const HttpAnswer refetched = get(carolJson);
  ASSERT_EQ(refetched.status, 200);
  ASSERT_EQ(txidsIn(refetched.body).size(), 2u);
  EXPECT_EQ(txidsIn(refetched.body).back(), firstTxid) << "read again, listed after the cached";
  spoil();
  const HttpAnswer carolKept = get(carolJson);
  const HttpAnswer carolKeptXml = get(carolXml);
  write(bytes);
  ASSERT_EQ(carolKept.status, 200);
  ASSERT_EQ(carolKeptXml.status, 200);
  EXPECT_EQ(txidsIn(carolKept.body).front(), firstTxid);
  EXPECT_EQ(carolKept.body.toStdString(), jsonBody(ops::getAllIsoData(chain_->carol.address)));
  EXPECT_EQ(carolKeptXml.body.toStdString(), xmlBody(ops::getAllIsoData(chain_->carol.address)));

  ASSERT_EQ(get(json).status, 200);  // reads the payments from the chain
  spoil();
  const HttpAnswer kept = get(json);
  const HttpAnswer keptXml = get(xml);
  write(bytes);
  ASSERT_EQ(kept.status, 200);
  ASSERT_EQ(keptXml.status, 200);
  EXPECT_EQ(kept.body.toStdString(), jsonBody(ops::getAllIsoData(chain_->bob.address)));
  EXPECT_EQ(keptXml.body.toStdString(), xmlBody(ops::getAllIsoData(chain_->bob.address)));
  spoil();
  EXPECT_EQ(get(json).body, kept.body);
  EXPECT_EQ(get(xml).body, keptXml.body);
  write(bytes);

  auto payment = records::isoDataBox().get(chain_->bobPayments[0]);
  ASSERT_TRUE(payment);
  payment->receiver = !payment->receiver;
  payment->save();
  const HttpAnswer changed = get(json);
  ASSERT_EQ(changed.status, 200);
  EXPECT_NE(changed.body, kept.body);
  EXPECT_EQ(changed.body.toStdString(), jsonBody(ops::getAllIsoData(chain_->bob.address)));

  // A body large enough to be kept deflated is answered byte for byte too, also once nothing
  // can be read back from the box. The note is varied text, so it does not deflate to nothing.
  std::string note;
  uint32_t state = 12345;
  for (size_t i = 0; i < 100000; ++i) {
    state = state * 1103515245u + 12345u;
    note += static_cast<char>('a' + (state >> 16) % 26);
  }
  iso::Json tree = payment->data.data();
  tree["Note"] = note;
  payment->data.setViews(std::move(tree), payment->data.dottedData());
  payment->save();
  const std::string large = jsonBody(ops::getAllIsoData(chain_->bob.address));
  ASSERT_GT(large.size(), 100000u);
  const HttpAnswer made = get(json);
  ASSERT_EQ(made.status, 200);
  EXPECT_EQ(made.body.toStdString(), large);
  spoil();
  for (int i = 0; i < 2; ++i) {
    const HttpAnswer again = get(json);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.body.toStdString(), large);
  }
  write(bytes);
}

}  // namespace
}  // namespace pellar::api
