// The bank-code lookup against a loopback stand-in of the service: the request it sends, how
// each kind of reply is read, the fall-back to the locally stored institution, and failures
// that never show the API key.

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QTemporaryDir>

#include "core/common/error.h"
#include "fake_lookup_server.h"
#include "support/run_task.h"
#include "support/test_data.h"
#include "wallet/lookup/search_swift.h"
#include "wallet/records/boxes.h"
#include "wallet/settings/settings.h"

using pellar::Error;
using pellar::data::LookupReply;
using pellar::data::LookupService;
using pellar::data::lookupUrl;
using pellar::data::readLookupReply;
using pellar::data::searchSwift;
using pellar::records::InstitutionDetails;
using pellar::test::FakeLookupServer;

namespace {

// The key is a three-character prefix and a long remainder; failureOf() searches for the whole and
// for the remainder alone.
const QString kApiKey =
    QStringLiteral("k1_") +
    QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// A null pointer becomes an absent value, whereas "" would be a present, empty one. The
// expectations depend on that difference.
std::optional<std::string> opt(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

// Filled by position in the tests: city comes before country here, but after it in the arguments
// of institutionBody().
struct Expected {
  std::string bankId;
  std::optional<std::string> name, bankAddress, postCode, city, country;
};

// Uses EXPECT, not ASSERT, so one run reports every detail that differs.
void expectInstitution(const InstitutionDetails& got, const Expected& want) {
  EXPECT_EQ(got.bankId, want.bankId);
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.bankAddress, want.bankAddress);
  EXPECT_EQ(got.postCode, want.postCode);
  EXPECT_EQ(got.city, want.city);
  EXPECT_EQ(got.country, want.country);
}

}  // namespace

// Each detail has a different value, so two swapped members would show. The country must come from
// the "id" of its object ("GB"), not from its "name" ("Somewhere").
TEST(ReadLookupReply, TakesEachDetailFromItsMember) {
  const QByteArray body = FakeLookupServer::institutionBody(
      "ABCDGB2L", "Bank of Tests", "1 Test Street", "EC1A 1BB", "GB", "London");
  const LookupReply reply = readLookupReply(body, "application/json");
  // The institution is dereferenced below, so the test has to stop here if there is none.
  ASSERT_TRUE(reply.hasSuccess);
  ASSERT_TRUE(reply.institution);
  expectInstitution(*reply.institution, {"ABCDGB2L", opt("Bank of Tests"), opt("1 Test Street"),
                                         opt("EC1A 1BB"), opt("London"), opt("GB")});
}

// Covers the ways a detail can be absent: address and bank name are null, postcode is missing, and
// country is an object without an id. The bank, country and city objects themselves are still
// present, as the reader demands. "success" is the number 1 here, which serves as well as true.
TEST(ReadLookupReply, NullAndMissingDetailsAreAbsent) {
  const QByteArray body =
      R"({"success":1,"data":{"id":"ABCDGB2L","address":null,"bank":{"name":null},)"
      R"("country":{},"city":{"name":"Leeds"}}})";
  const LookupReply reply = readLookupReply(body, "application/json");
  ASSERT_TRUE(reply.institution);
  expectInstitution(*reply.institution, {"ABCDGB2L", std::nullopt, std::nullopt, std::nullopt,
                                         opt("Leeds"), std::nullopt});
}

TEST(ReadLookupReply, OnlyThePresenceOfSuccessCounts) {
  // "success": false is still a reply with "success".
  const QByteArray withFalse =
      R"({"success":false,"data":{"id":"X","bank":{},"country":{},"city":{}}})";
  EXPECT_TRUE(readLookupReply(withFalse, "application/json").hasSuccess);
  // Without "success" the reader neither throws nor gives an institution. The search relies on
  // this to tell "ask the local record" from a failed lookup.
  const LookupReply without = readLookupReply(R"({"message":"no such code"})", "application/json");
  EXPECT_FALSE(without.hasSuccess);
  EXPECT_FALSE(without.institution);
}

// A reply that does not have the expected shape throws instead of giving a partly filled
// institution. The bank, country and city must be objects even when they are empty, and the id
// must be a string. An optional detail of the wrong type, such as the address 12, is an error too,
// although null in its place would only mean absent.
TEST(ReadLookupReply, RepliesOfAnotherShapeFail) {
  const struct {
    const char* name;
    QByteArray body;
  } cases[] = {
      {"not JSON", "<html>Bad gateway</html>"},
      {"empty body", ""},
      {"a JSON list", R"([{"success":true}])"},
      {"a JSON text", R"("success")"},
      {"success without data", R"({"success":true})"},
      {"data not an object", R"({"success":true,"data":"ABCDGB2L"})"},
      {"no bank", R"({"success":true,"data":{"id":"A","country":{},"city":{}}})"},
      {"no country", R"({"success":true,"data":{"id":"A","bank":{},"city":{}}})"},
      {"no city", R"({"success":true,"data":{"id":"A","bank":{},"country":{}}})"},
      {"bank null", R"({"success":true,"data":{"id":"A","bank":null,"country":{},"city":{}}})"},
      {"id a number", R"({"success":true,"data":{"id":7,"bank":{},"country":{},"city":{}}})"},
      {"no id", R"({"success":true,"data":{"bank":{},"country":{},"city":{}}})"},
      {"address a number",
       R"({"success":true,"data":{"id":"A","address":12,"bank":{},"country":{},"city":{}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(readLookupReply(c.body, "application/json"), Error);
  }
}

// The same city arrives in two encodings, the single byte e9 in ISO-8859-1 and the pair c3 a9 in
// UTF-8, and must come out as the same UTF-8 text. With no character set declared the body is read
// as ISO-8859-1, even though it is JSON. The parameter name and its value match in either case,
// with or without quotes.
TEST(ReadLookupReply, DecodesByTheDeclaredCharacterSet) {
  const auto body = [](const QByteArray& city) {
    return FakeLookupServer::institutionBody("ABCDFRPP", "B", "A", "P", "FR", city);
  };
  const std::string cafe = "Caf\xc3\xa9";  // UTF-8 of "Café"
  const struct {
    const char* name;
    QByteArray body;
    QByteArray contentType;
  } cases[] = {
      {"none declared: ISO-8859-1", body("Caf\xe9"), "application/json"},
      {"no Content-Type at all", body("Caf\xe9"), ""},
      {"utf-8", body("Caf\xc3\xa9"), "application/json; charset=utf-8"},
      {"quoted, upper case", body("Caf\xc3\xa9"), "application/json; Charset=\"UTF-8\""},
      {"latin1 declared", body("Caf\xe9"), "application/json;charset=ISO-8859-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LookupReply reply = readLookupReply(c.body, c.contentType);
    ASSERT_TRUE(reply.institution);
    EXPECT_EQ(reply.institution->city, cafe);
  }
  // The body is plain ASCII and would read the same in most encodings, so the failure comes from
  // the unknown name alone.
  EXPECT_THROW(readLookupReply(body("x"), "application/json; charset=no-such-set"), Error);
}

// The code must stay a single path segment whatever it contains. In "../admin" the slash becomes
// %2F, so the code cannot climb out of /v1/swifts/; '?' and '#' are encoded so that they start no
// query or fragment, and "50%" becomes "50%25". A path in the base is kept, and a trailing slash
// there does not double.
TEST(LookupUrl, PlacesTheCodeSafelyBelowTheBase) {
  const struct {
    const char* base;
    const char* code;
    const char* url;
  } cases[] = {
      {"http://127.0.0.1:8080", "ABCDGB2L", "http://127.0.0.1:8080/v1/swifts/ABCDGB2L"},
      {"https://lookup.example/", "ABCDGB2LXXX", "https://lookup.example/v1/swifts/ABCDGB2LXXX"},
      {"https://lookup.example/api", "AB", "https://lookup.example/api/v1/swifts/AB"},
      {"http://h", "../admin", "http://h/v1/swifts/..%2Fadmin"},
      {"http://h", "A B?x=1#f", "http://h/v1/swifts/A%20B%3Fx%3D1%23f"},
      {"http://h", "50%", "http://h/v1/swifts/50%25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(lookupUrl(c.base, c.code).toEncoded().toStdString(), c.url);
  }
  // Refused bases: empty, blank, a scheme other than http or https, no scheme at all, and one that
  // already carries a query.
  for (const char* bad : {"", "   ", "ftp://h", "lookup.example", "http://h/?q=1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(lookupUrl(bad, "ABCDGB2L"), Error);
  }
}

// Gives each test a box store in its own folder, because a lookup may fall back to a stored
// institution, and its own fake service with an empty request list.
class SearchSwift : public ::testing::Test {
 protected:
  void SetUp() override {
    pellar::records::initialiseBoxStore(home_.path(), [](std::string_view) {});
  }
  void TearDown() override {
    // The store is closed here because home_, the folder it lives in, is destroyed only after
    // TearDown. The empty command line then follows whatever options a test applied, so they are
    // not left for the next one.
    pellar::records::closeBoxStore();
    pellar::settings::applyCommandLine({});
  }
  // The port differs for each server, so the address is asked for at the time of use. The long
  // default timeout matters only when no answer comes; the test of that case passes a short one.
  LookupService service(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return LookupService{server_.baseUrl(), kApiKey, timeout};
  }
  std::shared_ptr<InstitutionDetails> search(const LookupService& s, const QString& code) {
    return pellar::test::runTask(searchSwift(s, code));
  }
  // The failure's text, which must never hold the key.
  std::string failureOf(const LookupService& s, const QString& code) {
    try {
      // The result is dropped: only the exception matters.
      search(s, code);
    } catch (const Error& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.find(kApiKey.toStdString()), std::string::npos) << text;
      // mid(3) skips the prefix, so a message that shows the key without it is caught as well.
      EXPECT_EQ(text.find(kApiKey.mid(3).toStdString()), std::string::npos) << text;
      return text;
    }
    // Reached only when nothing was thrown. The empty text returned next also fails the callers'
    // own checks.
    ADD_FAILURE() << "the lookup did not fail";
    return {};
  }

  pellar::test::TempDir home_;
  FakeLookupServer server_;
};

TEST_F(SearchSwift, SendsTheCodeWithTheKeyAndReadsTheInstitution) {
  server_.setReply({200, "application/json; charset=utf-8",
                    FakeLookupServer::institutionBody("ABCDGB2L", "Bank of Tests", "1 Test Street",
                                                      "EC1A 1BB", "GB", "London")});
  const auto found = search(service(), "ABCDGB2L");
  ASSERT_TRUE(found);
  expectInstitution(*found, {"ABCDGB2L", opt("Bank of Tests"), opt("1 Test Street"),
                             opt("EC1A 1BB"), opt("London"), opt("GB")});
  // Exactly one request: the lookup neither repeats itself nor asks anything else first.
  ASSERT_EQ(server_.requests().size(), 1u);
  const auto& request = server_.requests().front();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/v1/swifts/ABCDGB2L");
  // The server stores header names in lower case, so they are looked up that way whatever the
  // client sent.
  EXPECT_EQ(request.headers.at("accept"), "application/json");
  EXPECT_EQ(request.headers.at("x-api-key"), kApiKey.toUtf8());
  // Found is not stored: only the user's confirmation stores it.
  EXPECT_FALSE(pellar::institutionDetails::getInstitutionDetails("ABCDGB2L"));
}

// A reply without "success" sends the search to the box store. A stored code gives its record, and
// an unknown one gives null, not an error.
TEST_F(SearchSwift, WithoutSuccessTheLocalRecordAnswers) {
  pellar::institutionDetails::storeInstitutionDetails(std::make_shared<InstitutionDetails>(
      "LOCLGB2L", opt("Local Bank"), std::nullopt, std::nullopt, opt("York"), opt("GB")));
  // The status is not examined: a 404 with a JSON object is a reply like any other.
  server_.setReply({404, "application/json", R"({"message":"not found"})"});
  const auto local = search(service(), "LOCLGB2L");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->name, opt("Local Bank"));
  // The reply set above stays in force, so this second request gets the same 404.
  EXPECT_FALSE(search(service(), "NONEGB2L"));
}

TEST_F(SearchSwift, AnErrorStatusWithAnInstitutionStillGivesIt) {
  server_.setReply({500, "application/json",
                    FakeLookupServer::institutionBody("ABCDGB2L", "N", "A", "P", "GB", "C")});
  const auto found = search(service(), "ABCDGB2L");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->bankId, "ABCDGB2L");
}

// Whatever the cause, the failure must reach the caller as an Error with some text, and
// failureOf() checks that the text does not contain the key. The blocks share one server:
// setReply() also switches it back to replying, while setMode() leaves the stored reply alone.
TEST_F(SearchSwift, FailedRequestsFailWithoutTheKey) {
  {
    SCOPED_TRACE("error page");
    server_.setReply({502, "text/html", "<html>Bad gateway</html>"});
    EXPECT_NE(failureOf(service(), "ABCDGB2L"), "");
  }
  {
    SCOPED_TRACE("success without data");
    server_.setReply({200, "application/json", R"({"success":true})"});
    EXPECT_NE(failureOf(service(), "ABCDGB2L"), "");
  }
  {
    SCOPED_TRACE("connection closed unanswered");
    server_.setMode(FakeLookupServer::Mode::hangUp);
    EXPECT_NE(failureOf(service(), "ABCDGB2L"), "");
  }
  {
    SCOPED_TRACE("no answer in time");
    server_.setMode(FakeLookupServer::Mode::silent);
    // The silent server keeps the connection open, so only the client's timeout can end this
    // request; 300 ms keeps the wait short.
    EXPECT_NE(failureOf(service(std::chrono::milliseconds(300)), "ABCDGB2L"), "");
  }
  {
    SCOPED_TRACE("nobody listening");
    quint16 freePort = 0;
    {
      // Listening on port 0 makes the system pick a free port. The probe closes at the end of the
      // block, so the lookup then finds nobody listening there.
      QTcpServer probe;
      ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
      freePort = probe.serverPort();
    }
    LookupService closed{QStringLiteral("http://127.0.0.1:%1").arg(freePort), kApiKey};
    EXPECT_NE(failureOf(closed, "ABCDGB2L"), "");
  }
  {
    SCOPED_TRACE("not configured");
    // An empty address has a message of its own, so here the wording is checked and not just that
    // there is one.
    LookupService none{QString(), kApiKey};
    EXPECT_NE(failureOf(none, "ABCDGB2L").find("not configured"), std::string::npos);
  }
}

TEST_F(SearchSwift, TakesTheServiceFromTheSettings) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString ini = folder.filePath("pellarx.ini");
  {
    // The block closes the stream, so the file is complete on disk before the settings read it.
    std::ofstream out(ini.toStdString());
    out << "[lookup]\nbaseUrl=http://192.0.2.1:1\napiKey=" << kApiKey.toStdString() << "\n";
  }
  // The command line's address wins over the file's; the key comes from the file only.
  pellar::settings::applyCommandLine(
      {"pellarx", "--settings", ini, "--lookup-url", server_.baseUrl()});
  server_.setReply({200, "application/json",
                    FakeLookupServer::institutionBody("ABCDGB2L", "N", "A", "P", "GB", "C")});
  // This overload takes only the code and finds address, key and timeout in the settings. That the
  // request reaches the fake server proves that the file's address was overridden.
  ASSERT_TRUE(pellar::test::runTask(searchSwift(QStringLiteral("ABCDGB2L"))));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests().front().headers.at("x-api-key"), kApiKey.toUtf8());
}
