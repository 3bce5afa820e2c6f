// The bodies of the API's routes and the Host check, without a server.
#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/iso/iso_data.h"
#include "core/iso/xml_writer.h"
#include "fetch_support.h"
#include "wallet/api/routes.h"

namespace pellar::api {
namespace {

const std::string kBob = "PBobby2222222222222222222222222222";

// Builds a record from fields keyed by dotted path. The id letter is repeated 64 times to make the
// txid, so 'a' and 'b' give payments that are easy to tell apart. The default time is 2024-01-01
// 00:00:00 UTC; passing none yields a record without a document.
std::shared_ptr<records::IsoDataRecord> payment(const iso::Json& fields, int pacsType, char id,
                                                std::optional<int64_t> time = 1704067200) {
  return std::make_shared<records::IsoDataRecord>(
      iso::IsoData(iso::DataMain::fromDataList(fields, pacsType, kBob), true, std::string(64, id),
                   time, 10, kBob));
}

TEST(HostCheck, OnlyTheLoopbackNamesPassWithAnyPort) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},
      {"localhost:9000", true},
      {"LocalHost:1", true},
      {"localhost:", true},
      {"127.0.0.1", true},
      {"127.0.0.1:65535", true},
      {"[::1]", true},
      {"[::1]:9000", true},
      {"", false},
      {"evil.example", false},
      {"localhost.evil.example", false},
      {"evil.example:9000", false},
      {"127.0.0.1.nip.io", false},
      {"127.0.0.2:9000", false},
      {"localhost:90a", false},
      {"localhost:9000:1", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[::2]:9000", false},
      {"::1", false},
      {"0.0.0.0:9000", false},
      {"localhost.:9000", false},
      {" localhost", false},
  };
  for (const auto& [host, allowed] : cases)
    EXPECT_EQ(isLoopbackHost(host), allowed) << '"' << host << '"';
}

TEST(RouteBodies, NoPaymentsGiveAnEmptyListAndASelfClosingRoot) {
  EXPECT_EQ(jsonBody({}), R"({"success":true,"data":[]})");
  EXPECT_EQ(xmlBody({}), "<root/>");
}

TEST(RouteBodies, JsonListsEachPaymentInOrderWithItsFieldsUnchanged) {
  // The doubled space tells the two formats apart: JSON must keep it, while the XML test below
  // expects it to shrink to one.
  const auto user = payment(
      {{"CdtTrfTxInf.IntrBkSttlmAmt", "25"}, {"CdtTrfTxInf.RmtInf.Ustrd", "two  spaces"}}, 8, 'a');
  const auto bank = payment({{"CdtTrfTxInf.IntrBkSttlmAmt", "7"}}, 9, 'b');
  const std::string body = jsonBody({user, bank});
  const auto parsed = iso::Json::parse(body);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed.begin().key(), "success");
  EXPECT_EQ(parsed.at("success"), true);
  ASSERT_EQ(parsed.at("data").size(), 2u);
  const auto& first = parsed.at("data")[0];
  // Collects the keys in the order written. The expected order is not alphabetical, so an object
  // that sorts its keys would fail here.
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"iso", "receiver", "txid", "pacsType", "receiverTy"}));
  // The dotted path given to payment() comes out as nested objects.
  EXPECT_EQ(first.at("iso").at("CdtTrfTxInf").at("RmtInf").at("Ustrd"), "two  spaces");
  EXPECT_EQ(first.at("txid"), user->txid);
  EXPECT_EQ(parsed.at("data")[1].at("pacsType"), 9);
  EXPECT_EQ(parsed.at("data")[1].at("receiver"), true);
  EXPECT_EQ(body.find('\n'), std::string::npos) << "written compactly";
}

TEST(RouteBodies, XmlGathersTheDocumentsUnderRootWithTabs) {
  const auto user =
      payment({{"CdtTrfTxInf.IntrBkSttlmAmt", "25"}, {"CdtTrfTxInf.RmtInf.Ustrd", " two  spaces "}},
              8, 'a');
  const auto bank = payment({{"CdtTrfTxInf.IntrBkSttlmAmt", "7"}}, 9, 'b');
  const std::string body = xmlBody({user, bank});
  // rfind() with position 0 can match only at the start, so this is a prefix check that does not
  // search the rest of the body.
  EXPECT_EQ(
      body.rfind("<root>\n\t<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pacs.008.001.10\"", 0),
      0u)
      << body;
  // The message id is ten characters long although the txid has 64. Since the txid repeats one
  // letter, this does not show which ten are taken.
  EXPECT_NE(
      body.find("\n\t\t<FIToFICstmrCdtTrf>\n\t\t\t<GrpHdr>\n\t\t\t\t<MsgId>aaaaaaaaaa</MsgId>\n"),
      std::string::npos)
      << body;
  EXPECT_NE(body.find("<Ustrd>two spaces</Ustrd>"), std::string::npos)
      << "whitespace runs become one space";
  EXPECT_NE(body.find("\n\t<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pacs.009.001.10\""),
            std::string::npos);
  // Seven is the length of "</root>", so nothing, not even a line break, may follow it.
  EXPECT_EQ(body.substr(body.size() - 7), "</root>");
  pugi::xml_document parsed;
  xml::parse(body, parsed);
  int documents = 0;
  // Counts direct children of the root, which the text searches above cannot prove.
  for (auto child : parsed.document_element().children("Document")) {
    (void)child;
    ++documents;
  }
  EXPECT_EQ(documents, 2);
}

TEST(RouteBodies, APaymentWithoutADocumentIsLeftOutOfTheXmlOnly) {
  const auto good = payment({{"CdtTrfTxInf.IntrBkSttlmAmt", "25"}}, 8, 'a');
  const auto later = payment({{"CdtTrfTxInf.IntrBkSttlmAmt", "7"}}, 9, 'e');
  const auto noTime = payment({{"CdtTrfTxInf.IntrBkSttlmAmt", "25"}}, 8, 'b', std::nullopt);
  const auto noAmount = payment({{"CdtTrfTxInf.RmtInf.Ustrd", "no amount"}}, 8, 'c');
  auto garbled = payment({{"CdtTrfTxInf.IntrBkSttlmAmt", "25"}}, 8, 'd');
  // This text is not empty but its tags do not match, so a check for emptiness alone would let it
  // through and spoil the gathered document.
  garbled->xmlData = "<Document><unclosed></Document>";
  ASSERT_TRUE(noTime->xmlData.empty());
  ASSERT_TRUE(noAmount->xmlData.empty());
  // The broken payment stands between these two in the loop, so equality also proves that the one
  // after it is still written.
  const std::string expected = xml::gatherDocuments({good->xmlData, later->xmlData});
  for (const auto& broken : {noTime, noAmount, garbled}) {
    const auto json = iso::Json::parse(jsonBody({good, broken, later}));
    EXPECT_EQ(json.at("data").size(), 3u) << "the JSON keeps every payment";
    EXPECT_EQ(json.at("data")[1].at("txid"), broken->txid);
    // Declared inside the loop, so each pass compares the id of its own broken payment only.
    std::vector<std::string> leftOut;
    EXPECT_EQ(xmlBody({good, broken, later}, &leftOut), expected);
    EXPECT_EQ(leftOut, std::vector<std::string>{broken->txid});
  }
  std::vector<std::string> leftOut;
  // When every payment is left out the body is the same as for an empty list, and the ids are
  // reported in list order.
  EXPECT_EQ(xmlBody({noTime, garbled}, &leftOut), "<root/>");
  EXPECT_EQ(leftOut, (std::vector<std::string>{noTime->txid, garbled->txid}));
}

// The bodies are joined from each payment's own piece; they must be what one JSON object and
// one gathered document are, on a first and on a later request, and when a payment's time
// (and with it its document) has changed since.
TEST(RouteBodies, BodiesFromKeptPiecesEqualTheWholeConstruction) {
  ops::IsoDataList payments;
  for (int i = 0; i < 40; ++i) {
    iso::Json fields = iso::Json::object();
    fields["CdtTrfTxInf.IntrBkSttlmAmt"] = std::to_string(i + 1);
    // The spaces, markup characters and quotes need different treatment in JSON and XML, so a
    // joined piece that skips escaping or trimming differs from the whole.
    fields["CdtTrfTxInf.RmtInf.Ustrd"] = "  line " + std::to_string(i) + "  <&> \"q\" ";
    // True for multiples of 6, that is 0, 6 and so on up to 36. The even half of the test keeps
    // the debtor's name to type 8 payments.
    if (i % 3 == 0 && i % 2 == 0) fields["CdtTrfTxInf.Dbtr.Nm"] = "Debtor " + std::to_string(i);
    payments.push_back(
        payment(fields, i % 2 ? 9 : 8, static_cast<char>('a' + i % 26), 1704067200 + i * 3600));
    // The letter repeats after 26 payments: numbers 0 and 26 both start from 'a' and differ only
    // by this suffix.
    payments.back()->txid += std::to_string(i);  // distinct ids
  }
  // Builds the reference from scratch on each call, as one JSON object and one gathered document,
  // so it does not depend on pieces kept by the functions under test.
  auto whole = [](const ops::IsoDataList& list) {
    iso::Json data = iso::Json::array();
    std::vector<std::string> documents;
    for (const auto& p : list) {
      data.push_back(p->toJson());
      if (!p->xmlData.empty()) documents.push_back(p->xmlData);
    }
    iso::Json body = iso::Json::object();
    body["success"] = true;
    body["data"] = std::move(data);
    return std::pair{body.dump(), xml::gatherDocuments(documents)};
  };
  for (int round = 0; round < 2; ++round) {
    const auto [json, xml] = whole(payments);
    EXPECT_EQ(jsonBody(payments), json) << "round " << round;
    EXPECT_EQ(xmlBody(payments), xml) << "round " << round;
  }
  // The same payment read again once in a block: a new time, a new document.
  auto confirmed = std::make_shared<records::IsoDataRecord>(
      iso::IsoData(iso::DataMain::fromHex(payments[0]->data.rawData), true, payments[0]->txid,
                   1800000000, 20, kBob));
  // Guards the check that follows: with equal documents, a stale kept piece would go unnoticed.
  // The txid is the same as before, so a piece looked up by txid alone would be the old one.
  ASSERT_NE(confirmed->xmlData, payments[0]->xmlData);
  payments[0] = confirmed;
  const auto [json, xml] = whole(payments);
  EXPECT_EQ(jsonBody(payments), json);
  EXPECT_EQ(xmlBody(payments), xml);
}

TEST(RouteBodies, AnAddressLongerThanAnyIsRefusedBeforeAnythingElse) {
  // No server behind these details: a refusal after connecting would fail differently.
  electrum::ClientDetails nowhere;
  nowhere.host = "127.0.0.1";
  nowhere.port = 1;
  // The limit is 90, so one character more gives the 91 named in the message.
  const std::string longest(kLongestAddress + 1, 'D');
  try {
    test::run(routeBody(nowhere, Route::json, longest));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Not an address: 91 characters, longer than any address");
  }
}

}  // namespace
}  // namespace pellar::api
