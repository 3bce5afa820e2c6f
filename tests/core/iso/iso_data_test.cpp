/*
 * Checks the payment documents and the JSON form that IsoData produces, and the XML helpers
 * underneath them. The document tests turn a flat map of dotted paths into a DataMain, wrap it in
 * an IsoData with a transaction id and a time, and compare xmlData with literal text. A document
 * that cannot be built shows as an empty xmlData, and calling buildXmlDocument on the same input
 * gives the reason. The creation time depends on the process-wide time zone, so these tests share
 * a fixture that sets TZ before each one and restores it afterwards; the tests of the helpers need
 * no zone and do without it.
 */
#include "core/iso/iso_data.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/iso/xml_writer.h"

namespace pellar::iso {
namespace {

constexpr int64_t kStartOf2024 = 1704067200;  // 2024-01-01T00:00:00Z
const std::string kTxid = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
const std::string kAddress = "DAbc12xyzXYZ";

// Runs each test in a fixed local time zone and puts the old one back afterwards.
class IsoDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pointer may become invalid once setenv() runs in useZone, so the value is copied into
    // oldZone_ before the zone is changed.
    const char* old = std::getenv("TZ");
    if (old) oldZone_ = old;
    useZone("UTC");
  }
  void TearDown() override {
    if (oldZone_)
      setenv("TZ", oldZone_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // Can be called again in the middle of a test: TearDown restores what SetUp saved, not the zone
  // set last. Without tzset() the C library might go on using the old zone.
  static void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  // Empty when TZ was not set at all; TearDown then removes the variable instead of setting it to
  // an empty string.
  std::optional<std::string> oldZone_;
};

// The number picks the message: 8 leads to the customer transfer, and 9 in the helper below to the
// transfer between institutions.
DataMain user(const Json& fields) {
  return DataMain::fromDataList(fields, 8, kAddress);
}
DataMain bank(const Json& fields) {
  return DataMain::fromDataList(fields, 9, kAddress);
}

// Values are given as strings even for numeric fields; the decoded JSON holds them as numbers.
const Json kWorkedExample = {{"CdtTrfTxInf.IntrBkSttlmAmt", "25"},
                             {"CdtTrfTxInf.RmtInf.Ustrd", "Hi"}};

// The element children of CdtTrfTxInf as "name=text" (text only for leaves).
std::vector<std::string> transactionChildren(const std::string& xmlText) {
  // first_child() finds the message element because nothing stands between it and the Document
  // start tag. A line break there would be a text node, and the lookup of CdtTrfTxInf would come
  // back empty.
  pugi::xml_document document;
  xml::parse(xmlText, document);
  std::vector<std::string> out;
  for (const auto& child :
       document.document_element().first_child().child("CdtTrfTxInf").children()) {
    if (child.type() != pugi::node_element) continue;
    std::string entry = child.name();
    // An element that contains another element gives its bare name, so PmtId appears as "PmtId".
    // An empty leaf gives its name followed by "=".
    if (!child.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }))
      entry += std::string("=") + child.text().get();
    out.push_back(entry);
  }
  return out;
}

TEST_F(IsoDataTest, WorkedExampleGivesTheCustomerTransferDocument) {
  IsoData iso(user(kWorkedExample), true, kTxid, kStartOf2024, 800000, kAddress);
  // The layout is uneven on purpose and is compared byte for byte. The header keeps its two-space
  // indentation, elements inserted into the transaction stand side by side, and RmtInf keeps the
  // line breaks it had inside the payload's own pretty text.
  const std::string expected =
      "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pacs.008.001.10\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><FIToFICstmrCdtTrf>\n"
      "  <GrpHdr>\n"
      "    <MsgId>a1b2c3d4e5</MsgId>\n"
      "    <CreDtTm>2024-01-01T00:00:00.000</CreDtTm>\n"
      "    <NbOfTxs>1</NbOfTxs>\n"
      "    <SttlmInf>\n"
      "      <SttlmMtd>CLRG</SttlmMtd>\n"
      "    </SttlmInf>\n"
      "  </GrpHdr>\n"
      "  <CdtTrfTxInf><PmtId><EndToEndId>a1b2c3d4e5</EndToEndId></PmtId>"
      "<IntrBkSttlmAmt Ccy=\"QTB\">25</IntrBkSttlmAmt><ChrgBr>SHAR</ChrgBr><RmtInf>\n"
      "    <Ustrd>Hi</Ustrd>\n"
      "  </RmtInf></CdtTrfTxInf>\n"
      "</FIToFICstmrCdtTrf></Document>";
  EXPECT_EQ(iso.xmlData, expected);
  EXPECT_EQ(iso.txid, kTxid);
  EXPECT_EQ(iso.time, kStartOf2024);
  // The height is carried along in the object and does not appear in the document.
  EXPECT_EQ(iso.height, 800000);
  EXPECT_EQ(iso.address, kAddress);
  EXPECT_TRUE(iso.receiver);
}

TEST_F(IsoDataTest, InstitutionTransferUsesItsOwnNamespaceAndNoChargeBearer) {
  // The debtor is given before the amount but is written after it: the order follows the field
  // definitions, not the input map.
  IsoData iso(bank({{"CdtTrfTxInf.Dbtr.FinInstnId.BICFI", "AAAABBCC"},
                    {"CdtTrfTxInf.IntrBkSttlmAmt", "1000"}}),
              false, kTxid, kStartOf2024, std::nullopt, kAddress);
  const std::string expected =
      "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pacs.009.001.10\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><FICdtTrf>\n"
      "  <GrpHdr>\n"
      "    <MsgId>a1b2c3d4e5</MsgId>\n"
      "    <CreDtTm>2024-01-01T00:00:00.000</CreDtTm>\n"
      "    <NbOfTxs>1</NbOfTxs>\n"
      "    <SttlmInf>\n"
      "      <SttlmMtd>CLRG</SttlmMtd>\n"
      "    </SttlmInf>\n"
      "  </GrpHdr>\n"
      "  <CdtTrfTxInf><PmtId><EndToEndId>a1b2c3d4e5</EndToEndId></PmtId>"
      "<IntrBkSttlmAmt Ccy=\"QTB\">1000</IntrBkSttlmAmt><Dbtr>\n"
      "    <FinInstnId>\n"
      "      <BICFI>AAAABBCC</BICFI>\n"
      "    </FinInstnId>\n"
      "  </Dbtr></CdtTrfTxInf>\n"
      "</FICdtTrf></Document>";
  EXPECT_EQ(iso.xmlData, expected);
}

TEST_F(IsoDataTest, CreationTimeIsLocalWithMilliseconds) {
  struct Case {
    const char* zone;
    int64_t seconds;
    const char* expected;
  };
  // POSIX zone strings count westwards, so "<+02>-2" is two hours ahead of UTC and "<-05>5" is
  // five hours behind, which moves the start of 2024 back to 19:00 on the day before. -1 lies
  // before the epoch, and 4294967295 is 2^32 - 1, too large for a signed 32-bit time. The input
  // has whole seconds, so the milliseconds are zero.
  const Case cases[] = {
      {"UTC", kStartOf2024, "2024-01-01T00:00:00.000"},
      {"<+02>-2", kStartOf2024, "2024-01-01T02:00:00.000"},
      {"<-05>5", kStartOf2024, "2023-12-31T19:00:00.000"},
      {"UTC", -1, "1969-12-31T23:59:59.000"},
      {"UTC", 4294967295, "2106-02-07T06:28:15.000"},
  };
  for (const auto& c : cases) {
    // The zone must be set before the IsoData is constructed, since the time is turned into text
    // while the document is built.
    useZone(c.zone);
    EXPECT_EQ(localDateTime(c.seconds), c.expected) << c.zone << " " << c.seconds;
    IsoData iso(user(kWorkedExample), false, kTxid, c.seconds, std::nullopt, kAddress);
    EXPECT_NE(iso.xmlData.find(std::string("<CreDtTm>") + c.expected + "</CreDtTm>"),
              std::string::npos)
        << c.zone;
  }
  EXPECT_THROW(localDateTime(INT64_MAX), Error);
  // The last case above left the zone at UTC, so this is exactly the first second that needs a
  // five-digit year. In a zone behind UTC it would still fall in 9999 and be written.
  EXPECT_THROW(localDateTime(253402300800), Error);  // year 10000
}

TEST_F(IsoDataTest, TextsAreTrimmedAndEscapedInTheDocumentOnly) {
  struct Case {
    const char* remittance;
    const char* element;
  };
  // Runs of space, tab, CR and LF shrink to one space and vanish at both ends, so "a\tb\r\nc"
  // becomes "a b c" and a blank text gives an empty element. Quotes need no escaping in element
  // text. In the last case the plain space stays because the no-break space after it counts as
  // text.
  const Case cases[] = {
      {" Hello  World ", "<Ustrd>Hello World</Ustrd>"},
      {"", "<Ustrd/>"},
      {"   ", "<Ustrd/>"},
      {"a\tb\r\nc", "<Ustrd>a b c</Ustrd>"},
      {"Fish & <Chips> \"2\"", "<Ustrd>Fish &amp; &lt;Chips&gt; \"2\"</Ustrd>"},
      {"caf\xc3\xa9 \xc2\xa0", "<Ustrd>caf\xc3\xa9 \xc2\xa0</Ustrd>"},  // no-break space is text
  };
  for (const auto& c : cases) {
    auto data =
        user({{"CdtTrfTxInf.IntrBkSttlmAmt", "25"}, {"CdtTrfTxInf.RmtInf.Ustrd", c.remittance}});
    IsoData iso(data, true, kTxid, kStartOf2024, std::nullopt, kAddress);
    EXPECT_NE(iso.xmlData.find(c.element), std::string::npos) << iso.xmlData;
    // The JSON form must still hold the string as it was given, with its whitespace and without
    // XML escapes.
    EXPECT_EQ(iso.toJson().at("iso").at("CdtTrfTxInf").at("RmtInf").at("Ustrd"), c.remittance);
  }
}

// The message id is laid out as a text of the header, the end-to-end id is copied as it is.
TEST_F(IsoDataTest, TransactionIdIsTrimmedInTheMessageIdOnly) {
  const std::string e10 =
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // ten é
  struct Case {
    std::string txid;
    std::string messageId;
    std::string endToEndId;
  };
  // In the first case the ten characters are two spaces, "a&b<c", CR, LF and tab; the message id
  // keeps "a&b<c". The end-to-end id writes the CR as &#13;, because an XML parser reads a bare CR
  // as a line feed. In the last case eleven two-byte characters are cut to ten characters, not ten
  // bytes.
  const Case cases[] = {
      {"  a&b<c\r\n\td" + kTxid, "<MsgId>a&amp;b&lt;c</MsgId>",
       "<EndToEndId>  a&amp;b&lt;c&#13;\n\t</EndToEndId>"},
      {"          " + kTxid, "<MsgId/>", "<EndToEndId>          </EndToEndId>"},
      {e10 + "\xc3\xa9", "<MsgId>" + e10 + "</MsgId>", "<EndToEndId>" + e10 + "</EndToEndId>"},
  };
  for (const auto& c : cases) {
    IsoData iso(user(kWorkedExample), true, c.txid, kStartOf2024, std::nullopt, kAddress);
    // The neighbouring tags and indentation are part of the search, so whitespace left around the
    // message id would make it fail.
    EXPECT_NE(iso.xmlData.find("<GrpHdr>\n    " + c.messageId + "\n    <CreDtTm>"),
              std::string::npos)
        << iso.xmlData;
    EXPECT_NE(iso.xmlData.find("<PmtId>" + c.endToEndId + "</PmtId>"), std::string::npos)
        << iso.xmlData;
  }
}

TEST_F(IsoDataTest, PayloadElementsComeInDocumentOrderAfterTheAddedOnes) {
  auto data = user({{"CdtTrfTxInf.RmtInf.Ustrd", "r"},
                    {"CdtTrfTxInf.Dbtr.Nm", "Alice"},
                    {"CdtTrfTxInf.ChrgBr", "DEBT"},
                    {"CdtTrfTxInf.IntrBkSttlmAmt", "300"},
                    {"CdtTrfTxInf.PmtId.EndToEndId", "E2E-1"},
                    {"CdtTrfTxInf.InstgAgt.FinInstnId.BICFI", "AAAABBCC"}});
  IsoData iso(data, true, kTxid, kStartOf2024, std::nullopt, kAddress);
  // PmtId and ChrgBr appear twice: the added ones come first, and those of the payload are kept
  // beside them. SHAR stands directly after the amount, and DEBT follows as the next payload
  // element. The input began with RmtInf, which ends up last.
  EXPECT_EQ(transactionChildren(iso.xmlData),
            (std::vector<std::string>{"PmtId", "PmtId", "IntrBkSttlmAmt=300", "ChrgBr=SHAR",
                                      "ChrgBr=DEBT", "InstgAgt", "Dbtr", "RmtInf"}));
  EXPECT_NE(iso.xmlData.find("<EndToEndId>E2E-1</EndToEndId>"), std::string::npos);
}

TEST_F(IsoDataTest, NumbersWiderThanSixtyFourBitsAreWrittenWhole) {
  // This is 2^128 - 1. A 64-bit integer cannot hold it and a double would round it, so its digits
  // have to survive the way through the payload and the JSON unchanged.
  IsoData iso(user({{"CdtTrfTxInf.IntrBkSttlmAmt", "340282366920938463463374607431768211455"}}),
              true, kTxid, kStartOf2024, std::nullopt, kAddress);
  EXPECT_EQ(transactionChildren(iso.xmlData),
            (std::vector<std::string>{
                "PmtId", "IntrBkSttlmAmt=340282366920938463463374607431768211455", "ChrgBr=SHAR"}));
}

TEST_F(IsoDataTest, DocumentsThatCannotBeBuiltLeaveTheTextEmpty) {
  struct Case {
    const char* what;
    DataMain data;
    std::string txid;
    std::optional<int64_t> time;
    const char* reason;
  };
  // A payload with two top-level keys has two roots, and one without fields has none. A group
  // header alone is a valid single root and gets further, failing for want of an amount. The NUL
  // text is built with an explicit length, since a plain literal would end after "A".
  const Case cases[] = {
      {"no time", user(kWorkedExample), kTxid, std::nullopt, "the transaction has no time"},
      {"short txid", user(kWorkedExample), "a1b2c3d4e", kStartOf2024,
       "the transaction id is shorter than 10 characters"},
      {"group header next to the transaction",
       bank({{"GrpHdr.MsgId", "M"}, {"CdtTrfTxInf.IntrBkSttlmAmt", "1"}}), kTxid, kStartOf2024,
       "the XML text holds more than one root element"},
      {"no fields", user(Json::object()), kTxid, kStartOf2024,
       "the XML text holds no root element"},
      {"no amount", user({{"CdtTrfTxInf.RmtInf.Ustrd", "Hi"}}), kTxid, kStartOf2024,
       "the payload has no IntrBkSttlmAmt"},
      {"group header alone", bank({{"GrpHdr.MsgId", "M"}}), kTxid, kStartOf2024,
       "the payload has no IntrBkSttlmAmt"},
      {"control character",
       user({{"CdtTrfTxInf.IntrBkSttlmAmt", "1"}, {"CdtTrfTxInf.Dbtr.Nm", "A\x01"}}), kTxid,
       kStartOf2024, "character U+0001 cannot be written in an XML document"},
      {"NUL character",
       user({{"CdtTrfTxInf.IntrBkSttlmAmt", "1"}, {"CdtTrfTxInf.Dbtr.Nm", std::string("A\0B", 3)}}),
       kTxid, kStartOf2024, "character U+0000 cannot be written in an XML document"},
      {"time beyond year 9999", user(kWorkedExample), kTxid, INT64_MAX,
       "the time cannot be written as a date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Constructing the object must not throw, even though the document cannot be built.
    IsoData iso(c.data, true, c.txid, c.time, 7, kAddress);
    EXPECT_EQ(iso.xmlData, "");
    EXPECT_EQ(iso.txid, c.txid);
    EXPECT_EQ(iso.time, c.time);
    EXPECT_EQ(iso.height, 7);
    // The checks from here upwards show that a failed document costs nothing else: id, time,
    // height and the decoded fields stay available.
    EXPECT_EQ(iso.toJson().at("iso"), c.data.data());
    try {
      // Reaching the line after this call means no error was thrown, and that is reported as a
      // failure of its own. The catch block compares the wording, so the case must fail for its
      // own reason and not for another.
      buildXmlDocument(c.data, c.txid, c.time);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
}

TEST_F(IsoDataTest, JsonFormHasItsKeysInOrder) {
  auto data = bank({{"CdtTrfTxInf.IntrBkSttlmAmt", "1000"}, {"GrpHdr.NbOfTxs", "1"}});
  IsoData iso(data, false, kTxid, std::nullopt, std::nullopt, kAddress);
  // GrpHdr comes first although the input named it second, and the numeric strings have become
  // JSON numbers. receiverTy holds the first six characters of the address. The time and the
  // height are not given here and leave no key behind.
  EXPECT_EQ(iso.toJson().dump(),
            "{\"iso\":{\"GrpHdr\":{\"NbOfTxs\":1},\"CdtTrfTxInf\":{\"IntrBkSttlmAmt\":1000}},"
            "\"receiver\":false,\"txid\":\"" +
                kTxid + "\",\"pacsType\":9,\"receiverTy\":\"DAbc12\"}");
}

// The JSON form written straight into a text is the dump of toJson(), whatever it holds.
TEST_F(IsoDataTest, AppendedJsonIsTheDumpOfTheJsonForm) {
  // Gathers what a hand-written JSON writer could get wrong: 2^64, one more than an unsigned
  // 64-bit integer holds, a non-ASCII letter, quotes, a backslash, a tab and a control character.
  const DataMain latin =
      DataMain::fromDataList(Json{{"CdtTrfTxInf.IntrBkSttlmAmt", "18446744073709551616"},
                                  {"CdtTrfTxInf.RmtInf.Ustrd", "caf\u00e9 \"q\" \\ \t\x01"}},
                             8, "D\u00e9bc12xyz");
  const struct {
    DataMain data;
    bool receiver;
  } cases[] = {{user(kWorkedExample), true},
               {bank({{"CdtTrfTxInf.IntrBkSttlmAmt", "7"}}), false},
               {latin, false},
               {DataMain{}, true}};
  for (const auto& c : cases) {
    IsoData iso(c.data, c.receiver, kTxid, kStartOf2024, 7, kAddress);
    // The text starts with a bracket to show that appendJson adds to what is there and does not
    // replace it.
    std::string appended = "[";
    iso.appendJson(appended);
    EXPECT_EQ(appended, "[" + iso.toJson().dump());
  }
}

TEST(JsonToXml, WritesTheValueWithTwoSpacesPerLevel) {
  struct Case {
    const char* json;
    const char* xml;
  };
  // A list adds no element of its own, so [1,2] runs together as "12", while a number beside an
  // element gets a line to itself. An empty object, an empty string and a blank string all give
  // the short form <a/>. Several top-level keys are accepted here, unlike in a payload for a
  // document, and keys keep their input order.
  const Case cases[] = {
      {R"({"a":{"b":"x","c":{"d":1}}})", "<a>\n  <b>x</b>\n  <c>\n    <d>1</d>\n  </c>\n</a>"},
      {R"({"a":""})", "<a/>"},
      {R"({"a":" \t\n "})", "<a/>"},
      {R"({"a":{}})", "<a/>"},
      {R"({"a":" p  q\tr\n"})", "<a>p q r</a>"},
      {R"({"a":[1,2]})", "<a>12</a>"},
      {R"({"a":[{"b":1},{"b":2}]})", "<a>\n  <b>1</b>\n  <b>2</b>\n</a>"},
      {R"({"a":[1,{"b":2}]})", "<a>\n  1\n  <b>2</b>\n</a>"},
      {R"({"a":true,"b":null,"c":-7})", "<a>true</a>\n<b>null</b>\n<c>-7</c>"},
      {R"({"z":1,"a":2})", "<z>1</z>\n<a>2</a>"},
      {R"({"a":"<&>\"'"})", "<a>&lt;&amp;&gt;\"'</a>"},
      {R"({})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonToXml(c.json), c.xml) << c.json;
}

TEST(JsonToXml, RejectsWhatXmlCannotCarry) {
  // The first three have names XML does not allow, the next three contain characters it cannot
  // hold, and the last two are unfinished JSON. The unfinished ones must also surface as the
  // project's Error, not as the JSON library's exception.
  for (const char* json : {R"({"1a":1})", R"({"a b":1})", R"({"":1})", R"({"a":"\u0001"})",
                           R"({"a":"x\u0000"})", R"({"a":"\uffff"})", "{", "[1,"})
    EXPECT_THROW(jsonToXml(json), Error) << json;
}

TEST(XmlWriter, ParseWantsExactlyOneRootElement) {
  pugi::xml_document document;
  EXPECT_NO_THROW(xml::parse("<a>\n  <b/>\n</a>", document));
  // Whitespace between elements is kept, so the compact writer gives the text back.
  EXPECT_EQ(xml::writeCompact(document), "<a>\n  <b/>\n</a>");
  // Covers no root at all, including bare text, then two roots, a missing end tag and an end tag
  // that does not match.
  for (const char* bad : {"", "  ", "<a/><b/>", "<a>", "<a></b>", "text"})
    EXPECT_THROW(xml::parse(bad, document), Error) << bad;
}

TEST(XmlWriter, GathersDocumentsUnderOneRootWithTabs) {
  // An empty list is valid input and gives a root without content; an empty string inside the list
  // is an error, as checked at the end.
  EXPECT_EQ(xml::gatherDocuments({}), "<root/>");
  // The sample mixes indented and run-together parts to show that the gathering discards the old
  // layout and indents anew with tabs. The two spaces in "v  w" shrink to one, and the escapes in
  // the attribute come back as they were.
  const std::string first =
      "<Document xmlns=\"urn:x\" a=\"1 &amp; &quot;2&quot;\"><M>\n  <G>\n    <I>v  w</I>\n  </G>\n"
      "  <T><E/><A>1</A></T>\n</M></Document>";
  EXPECT_EQ(xml::gatherDocuments({first, "<Document><M/></Document>"}),
            "<root>\n"
            "\t<Document xmlns=\"urn:x\" a=\"1 &amp; &quot;2&quot;\">\n"
            "\t\t<M>\n"
            "\t\t\t<G>\n"
            "\t\t\t\t<I>v w</I>\n"
            "\t\t\t</G>\n"
            "\t\t\t<T>\n"
            "\t\t\t\t<E/>\n"
            "\t\t\t\t<A>1</A>\n"
            "\t\t\t</T>\n"
            "\t\t</M>\n"
            "\t</Document>\n"
            "\t<Document>\n"
            "\t\t<M/>\n"
            "\t</Document>\n"
            "</root>");
  // An empty document (one that could not be built) makes the gathering fail.
  EXPECT_THROW(xml::gatherDocuments({first, ""}), Error);
  // Each entry must be a single document, so two roots in one string are refused even though the
  // gathered text would have room for both.
  EXPECT_THROW(xml::gatherDocuments({"<a/><b/>"}), Error);
}

TEST(XmlWriter, ElementNames) {
  for (const char* good : {"a", "_x", "Document", "xmlns:xsi", "a-b.c9", "\xc3\xa9t\xc3\xa9"})
    EXPECT_TRUE(xml::isName(good)) << good;
  // Digits, hyphens and dots are fine later in a name, as in "a-b.c9", but not at its start. The
  // bytes c3 97 are the multiplication sign, which is not a name character although the accented
  // letters accepted above are, and ff does not occur in UTF-8.
  for (const char* bad : {"", "9a", "-a", ".a", "a b", "a<b", "\xc3\x97", "\xff"})
    EXPECT_FALSE(xml::isName(bad)) << bad;
}

}  // namespace
}  // namespace pellar::iso
