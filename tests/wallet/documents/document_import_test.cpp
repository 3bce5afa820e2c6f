// Reading a payment document back into a send form: this wallet's own documents come back as
// the values they were sent with; a bank's document fills what the form can carry and lists
// the rest; stored institutions are never overwritten.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/common/error.h"
#include "support/payment_fixtures.h"
#include "support/test_data.h"
#include "wallet/documents/document_import.h"
#include "wallet/documents/form_paths.h"
#include "wallet/documents/schema_check.h"
#include "wallet/records/boxes.h"

namespace pellar::documents {
namespace {

// The ISO data map the form would send for the imported values: its inputs' paths and its
// institutions' details below their parties, as a sorted map (document order differs from
// form order).
std::map<std::string, std::string> sentData(const ImportedPayment& imported) {
  // Turns an import back into path and value pairs by looking each form name up in the same tables
  // the wallet uses. A name without an entry in fieldPaths() adds nothing, so it shows up as a
  // missing path when the maps are compared.
  std::map<std::string, std::string> out;
  for (const auto& [field, value] : imported.values.items()) {
    for (const auto& [f, path] : fieldPaths()) {
      if (f == field) out[path] = value.get<std::string>();
    }
  }
  for (const auto& institution : imported.institutions) {
    // Stays empty when the party is unknown; the keys below then start with a dot and cannot match
    // any sent path.
    std::string party;
    for (const auto& [p, path] : partyPaths()) {
      if (p == institution.party) party = path;
    }
    // The bank id is held apart from the details, so it is added by hand. A party at
    // CdtTrfTxInf.DbtrAgt gives CdtTrfTxInf.DbtrAgt.FinInstnId.BICFI.
    out[party + ".FinInstnId.BICFI"] = institution.bankId;
    for (const auto& [detail, value] : institution.details.items()) {
      for (const auto& [d, below] : institutionPaths()) {
        if (d == detail) out[party + "." + below] = value.get<std::string>();
      }
    }
  }
  return out;
}

// Puts the data that was sent into the same container as sentData(), so comparing the two ignores
// the order of their entries.
std::map<std::string, std::string> sorted(const Json& data) {
  std::map<std::string, std::string> out;
  for (const auto& [path, value] : data.items()) out[path] = value.get<std::string>();
  return out;
}

// Compares entries by their text, so a failed check prints the sentences themselves.
std::vector<std::string> texts(const std::vector<LeftOut>& leftOut) {
  std::vector<std::string> out;
  for (const auto& l : leftOut) out.push_back(l.text());
  return out;
}

// What remains of a document the wallet wrote itself, in document order. The date is time 0, which
// the tests pass to receiverDocument(); another time there would need another text here.
const std::vector<std::string> kWrittenAnew = {
    "GrpHdr.MsgId \"0000000000\": written anew for each payment",
    "GrpHdr.CreDtTm \"1970-01-01T00:00:00.000\": written anew for each payment",
    "CdtTrfTxInf.PmtId.EndToEndId \"0000000000\": written anew for each payment",
};

TEST(DocumentImport, ThisWalletsDocumentsComeBackAsTheyWereSent) {
  // The creation time must read 1970-01-01T00:00:00.000 on a machine in any zone. tzset() makes
  // the C library take up the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  // Full data exercises each input and institution detail the fixtures hold; minimal data shows
  // that absent fields stay absent and do not come back as empty values.
  const std::vector<std::pair<std::string, Json>> payments = {
      {"USER", test::fullUserData()},
      {"BANK", test::fullBankData()},
      {"USER", test::minimalUserData()},
      {"BANK", test::minimalBankData()},
  };
  for (const auto& [type, data] : payments) {
    // Names the failing payment, since the checks in the loop are the same for all four.
    SCOPED_TRACE(type + " " + data.dump());
    const std::string document = receiverDocument(data, type, test::kReceiver, 0);
    const ImportedPayment imported = readPaymentDocument(document);
    EXPECT_EQ(imported.type, type);
    // Compares by path and not by document text, so a value that came back under the wrong input
    // fails even if nothing was lost.
    EXPECT_EQ(sentData(imported), sorted(data));
    // Only the identifiers and the time that every payment gets anew are not carried.
    EXPECT_EQ(texts(imported.leftOut), kWrittenAnew);
    // The inputs come in form order.
    std::vector<std::string> order;
    // sentData() has lost the order by sorting, so it is checked separately here, on the values as
    // imported.
    for (const auto& [field, value] : imported.values.items()) order.push_back(field);
    // Filters the full field list down to the fields present, which lets one check serve both full
    // and minimal payments.
    std::vector<std::string> expected;
    for (const auto& field : formFields(type)) {
      if (imported.values.contains(field)) expected.push_back(field);
    }
    EXPECT_EQ(order, expected);
  }
}

// A customer transfer as a bank's system writes one: more than the form has inputs for.
constexpr char kBankDocument[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pacs.008.001.10">
  <FIToFICstmrCdtTrf>
    <GrpHdr>
      <MsgId>BANK-2024-0001</MsgId>
      <CreDtTm>2024-03-05T14:07:09</CreDtTm>
      <NbOfTxs>2</NbOfTxs>
      <SttlmInf><SttlmMtd>INDA</SttlmMtd></SttlmInf>
    </GrpHdr>
    <CdtTrfTxInf>
      <PmtId><InstrId>INSTR-1</InstrId><EndToEndId>E2E-1</EndToEndId></PmtId>
      <IntrBkSttlmAmt Ccy="QTB">1500.00</IntrBkSttlmAmt>
      <IntrBkSttlmDt>2024-03-06</IntrBkSttlmDt>
      <ChrgBr>DEBT</ChrgBr>
      <Dbtr>
        <Nm>Alice Example</Nm>
        <PstlAdr><TwnNm>Berlin</TwnNm><Ctry>DE</Ctry></PstlAdr>
      </Dbtr>
      <DbtrAcct><Id><IBAN>DE89370400440532013000</IBAN></Id></DbtrAcct>
      <DbtrAgt>
        <FinInstnId>
          <BICFI>DEUTDEFF</BICFI>
          <Nm>Deutsche Example Bank</Nm>
          <PstlAdr>
            <PstCd>60325</PstCd>
            <Ctry>DE</Ctry>
            <AdrLine>Taunusanlage 12</AdrLine>
            <AdrLine>Tower A</AdrLine>
          </PstlAdr>
        </FinInstnId>
      </DbtrAgt>
      <CdtrAgt><FinInstnId><BICFI>NWBKGB2LXXX</BICFI></FinInstnId></CdtrAgt>
      <Cdtr><Nm>Bob Sample</Nm></Cdtr>
      <CdtrAcct><Id><IBAN>GB29NWBK60161331926819</IBAN></Id></CdtrAcct>
      <RmtInf><Ustrd>Invoice 2024-001</Ustrd><Ustrd>part 2</Ustrd></RmtInf>
    </CdtTrfTxInf>
    <CdtTrfTxInf>
      <PmtId><EndToEndId>E2E-2</EndToEndId></PmtId>
      <IntrBkSttlmAmt Ccy="QTB">1</IntrBkSttlmAmt>
      <ChrgBr>SHAR</ChrgBr>
      <Dbtr><Nm>C</Nm></Dbtr>
      <DbtrAgt><FinInstnId><BICFI>DEUTDEFF</BICFI></FinInstnId></DbtrAgt>
      <CdtrAgt><FinInstnId><BICFI>DEUTDEFF</BICFI></FinInstnId></CdtrAgt>
      <Cdtr><Nm>D</Nm></Cdtr>
    </CdtTrfTxInf>
  </FIToFICstmrCdtTrf>
</Document>
)";

TEST(DocumentImport, ABanksDocumentFillsWhatTheFormCarriesAndListsTheRest) {
  // The sample is a document the schema accepts: what is listed is the form's limit, not a
  // fault of the document.
  ASSERT_TRUE(schemaProblems(kBankDocument, "USER").empty());
  const ImportedPayment imported = readPaymentDocument(kBankDocument);
  EXPECT_EQ(imported.type, "USER");
  // Comparing the dumped text checks the order of the fields as well as their values. The amount
  // 1500.00 becomes "1500", and of the two Ustrd elements only the first is taken.
  EXPECT_EQ(imported.values.dump(), Json({{"debitorPartyName", "Alice Example"},
                                          {"debitorAccount", "DE89370400440532013000"},
                                          {"debitorAgent", "DEUTDEFF"},
                                          {"remmitanceInformation", "Invoice 2024-001"},
                                          {"amount", "1500"},
                                          {"creditorPartyName", "Bob Sample"},
                                          {"creditorAccount", "GB29NWBK60161331926819"},
                                          {"creditorAgent", "NWBKGB2LXXX"}})
                                        .dump());
  // Only the debtor's agent has details beyond its BIC. The creditor's agent has nothing but a
  // BIC, so it appears among the values and makes no institution.
  ASSERT_EQ(imported.institutions.size(), 1u);
  EXPECT_EQ(imported.institutions[0].party, "debitorAgent");
  EXPECT_EQ(imported.institutions[0].bankId, "DEUTDEFF");
  // The first AdrLine becomes the bank's address and the second goes to the list. The country here
  // is the bank's own; the debtor's address, which also says DE, has no input and is listed below.
  EXPECT_EQ(imported.institutions[0].details.dump(), Json({{"name", "Deutsche Example Bank"},
                                                           {"postCode", "60325"},
                                                           {"country", "DE"},
                                                           {"bankAddress", "Taunusanlage 12"}})
                                                         .dump());
  // The list follows the document from top to bottom and gives four kinds of reason: written anew,
  // fixed by the wallet, no input, or only the first one carried. The second credit transfer takes
  // a single entry at the end, and its own elements are not listed one by one.
  EXPECT_EQ(texts(imported.leftOut),
            (std::vector<std::string>{
                "GrpHdr.MsgId \"BANK-2024-0001\": written anew for each payment",
                "GrpHdr.CreDtTm \"2024-03-05T14:07:09\": written anew for each payment",
                "GrpHdr.NbOfTxs \"2\": the wallet sends one credit transfer",
                "GrpHdr.SttlmInf.SttlmMtd \"INDA\": the wallet always sends CLRG",
                "CdtTrfTxInf.PmtId.InstrId \"INSTR-1\": the form has no input for it",
                "CdtTrfTxInf.PmtId.EndToEndId \"E2E-1\": written anew for each payment",
                "CdtTrfTxInf.IntrBkSttlmDt \"2024-03-06\": the form has no input for it",
                "CdtTrfTxInf.ChrgBr \"DEBT\": the wallet always sends SHAR",
                "CdtTrfTxInf.Dbtr.PstlAdr.TwnNm \"Berlin\": the form has no input for it",
                "CdtTrfTxInf.Dbtr.PstlAdr.Ctry \"DE\": the form has no input for it",
                "CdtTrfTxInf.DbtrAgt.FinInstnId.PstlAdr.AdrLine \"Tower A\": the form carries "
                "one, the first",
                "CdtTrfTxInf.RmtInf.Ustrd \"part 2\": the form carries one, the first",
                "CdtTrfTxInf \"credit transfer 2\": only the document's first credit transfer "
                "is carried",
            }));
}

TEST(DocumentImport, AnAmountTheFormCannotTakeIsLeftForTheUser) {
  // Swaps the first transfer's amount for another element and reads the result. The text searched
  // for must match the sample exactly: if it is absent, find() returns npos and replace() throws.
  const auto amountOf = [](const std::string& element) {
    std::string doc = kBankDocument;
    const std::string old = R"(<IntrBkSttlmAmt Ccy="QTB">1500.00</IntrBkSttlmAmt>)";
    doc.replace(doc.find(old), old.size(), element);
    return readPaymentDocument(doc);
  };
  // In the list where the amount stands: after the group header and the payment ids.
  const ImportedPayment euros = amountOf(R"(<IntrBkSttlmAmt Ccy="EUR">1500</IntrBkSttlmAmt>)");
  EXPECT_FALSE(euros.values.contains("amount"));
  // Six entries stand before the amount: MsgId, CreDtTm, NbOfTxs, SttlmMtd, InstrId and
  // EndToEndId, at 0 to 5. An element added to the sample above the amount moves this index.
  EXPECT_EQ(euros.leftOut[6].text(),
            "CdtTrfTxInf.IntrBkSttlmAmt@Ccy \"EUR 1500\": the wallet pays in QTB: type the "
            "amount in QTB");
  // The currency is right this time, so only the fraction is at fault. The 1500.00 of the
  // unchanged sample is accepted, which shows that a fraction of zeros counts as whole.
  const ImportedPayment fraction = amountOf(R"(<IntrBkSttlmAmt Ccy="QTB">0.5</IntrBkSttlmAmt>)");
  EXPECT_FALSE(fraction.values.contains("amount"));
  EXPECT_EQ(fraction.leftOut[6].text(),
            "CdtTrfTxInf.IntrBkSttlmAmt \"0.5\": the form takes whole coins only: type the amount");
}

TEST(DocumentImport, WhatIsNotAPaymentDocumentIsRefusedWithItsReason) {
  // Each case gets further than the one before or stops at the same check for another reason: text
  // that does not parse, a namespace of another version, no namespace, a known namespace around
  // the other type's message, and a proper message without a transfer. The messages are compared
  // in full, so changing their wording means changing them here too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not xml <", "The file is not an XML document."},
      {R"(<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pacs.008.001.08"/>)",
       "The file is not a pacs.008.001.10 or pacs.009.001.10 document."},
      {R"(<Document/>)", "The file is not a pacs.008.001.10 or pacs.009.001.10 document."},
      {R"(<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pacs.009.001.10"><FIToFICstmrCdtTrf/></Document>)",
       "The document holds no FICdtTrf message."},
      {R"(<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pacs.009.001.10"><FICdtTrf><GrpHdr/></FICdtTrf></Document>)",
       "The document holds no credit transfer (CdtTrfTxInf)."},
  };
  for (const auto& [text, message] : cases) {
    try {
      readPaymentDocument(text);
      // Reached only when nothing was thrown. It does not stop the test, so the remaining cases
      // still run.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), message) << text;
    }
  }
}

// A prefixed namespace is the same document.
TEST(DocumentImport, APrefixedNamespaceIsRead) {
  // The message has no group header and no payment ids, yet it is read all the same. That is also
  // why the list of what was left out is empty here, while the wallet's own documents have three
  // entries.
  const std::string doc =
      R"(<p:Document xmlns:p="urn:iso:std:iso:20022:tech:xsd:pacs.009.001.10"><p:FICdtTrf>)"
      R"(<p:CdtTrfTxInf><p:IntrBkSttlmAmt Ccy="QTB">7</p:IntrBkSttlmAmt><p:Dbtr><p:FinInstnId>)"
      R"(<p:BICFI>ABCDGB2L</p:BICFI></p:FinInstnId></p:Dbtr></p:CdtTrfTxInf></p:FICdtTrf>)"
      R"(</p:Document>)";
  const ImportedPayment imported = readPaymentDocument(doc);
  EXPECT_EQ(imported.type, "BANK");
  EXPECT_EQ(imported.values.dump(), R"({"amount":"7","debitor":"ABCDGB2L"})");
  // A party with only a BIC has no details to store, so it stays a plain value.
  EXPECT_TRUE(imported.institutions.empty());
  EXPECT_TRUE(imported.leftOut.empty());
}

// Opens a store in a directory of its own for each test, so the number of records found depends on
// that test alone.
class StoredInstitutions : public ::testing::Test {
 protected:
  void SetUp() override {
    records::initialiseBoxStore(home_.path(), [](std::string_view) {});
  }
  // Runs before the members are destroyed, so the store is closed while home_ still exists.
  void TearDown() override { records::closeBoxStore(); }
  pellar::test::TempDir home_;
};

TEST_F(StoredInstitutions, NewOnesAreStoredAndStoredOnesAreKept) {
  // The debtor's agent is known with another post code; the others are new.
  institutionDetails::storeInstitutionDetails(std::make_shared<records::InstitutionDetails>(
      test::kDebtorAgent.bic, test::kDebtorAgent.name, test::kDebtorAgent.addressLine,
      std::string("60311"), test::kDebtorAgent.city, test::kDebtorAgent.country));
  // This document carries the post code 60325 for the debtor's agent, against the 60311 stored
  // above; the other details of that bank are the same.
  ImportedPayment imported =
      readPaymentDocument(receiverDocument(test::fullUserData(), "USER", test::kReceiver, 0));
  // Adds an entry for each detail that differs from the stored one. Here that is the post code
  // alone, and banks not yet stored add nothing.
  compareWithStoredInstitutions(imported);
  // Stops the test if the extra entry is missing, since back() below would then show one of the
  // usual three.
  ASSERT_EQ(imported.leftOut.size(), kWrittenAnew.size() + 1);
  EXPECT_EQ(imported.leftOut.back().text(),
            "CdtTrfTxInf.DbtrAgt.FinInstnId.PstlAdr.PstCd \"60325\": the details stored for "
            "DEUTDEFF are sent instead (\"60311\")");
  storeNewInstitutions(imported);
  // The stored 60311 survives although the document said 60325, in line with the entry that told
  // the user so.
  EXPECT_EQ(institutionDetails::getInstitutionDetails(test::kDebtorAgent.bic)->postCode,
            std::optional<std::string>("60311"));
  const auto instructed = institutionDetails::getInstitutionDetails(test::kInstructed.bic);
  // The lines below dereference the result, so the test has to stop here if the institution was
  // not stored.
  ASSERT_TRUE(instructed);
  EXPECT_EQ(instructed->name, std::optional<std::string>(test::kInstructed.name));
  EXPECT_EQ(instructed->bankAddress, std::optional<std::string>(test::kInstructed.addressLine));
  EXPECT_EQ(instructed->postCode, std::optional<std::string>(test::kInstructed.postCode));
  EXPECT_EQ(instructed->city, std::optional<std::string>(test::kInstructed.city));
  EXPECT_EQ(instructed->country, std::optional<std::string>(test::kInstructed.country));
  // One institution was there before and three came from the document. A fifth would mean that the
  // known bank had been stored a second time.
  EXPECT_EQ(records::institutionDetailsBox().length(), 4u);
}

}  // namespace
}  // namespace pellar::documents
