// The schema check before a send: what the forms send is valid; what the receiver's systems
// would refuse is named by the input it came from.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/payment_fixtures.h"
#include "wallet/documents/schema_check.h"

namespace pellar::documents {
namespace {

using test::request;

// Joins the problem texts, one per line, so an empty string means no problems, and a failed
// comparison prints the whole list instead of a bare count.
std::string texts(const std::vector<DocumentProblem>& problems) {
  std::string out;
  for (const auto& p : problems) out += p.text() + "\n";
  return out;
}

// Runs a full and a minimal set of each type, so neither the optional elements nor their absence
// may trip the schema.
TEST(SchemaCheck, WhatTheFormsSendIsValid) {
  const std::vector<std::pair<std::string, Json>> payments = {
      {"USER", test::fullUserData()},
      {"BANK", test::fullBankData()},
      {"USER", test::minimalUserData()},
      {"BANK", test::minimalBankData()},
  };
  for (const auto& [type, data] : payments) {
    EXPECT_EQ(texts(checkPayment(request(type, data))), "") << type << " " << data.dump();
  }
}

// The schema is not applied blindly: the same document checked against the other message's
// schema is refused.
TEST(SchemaCheck, TheDocumentOfOneKindFailsTheOtherSchema) {
  // Builds the document text directly instead of going through checkPayment, because the test has
  // to pick the schema apart from the type the document was built for.
  const std::string document = receiverDocument(test::fullUserData(), "USER", test::kReceiver, 0);
  // The document has to pass its own schema first. Otherwise the refusal below could come from a
  // document that is broken under either schema.
  EXPECT_TRUE(schemaProblems(document, "USER").empty());
  EXPECT_FALSE(schemaProblems(document, "BANK").empty());
}

// One payment that is valid until a single value is changed, with the first problem that change
// must produce.
struct Case {
  const char* what;
  const char* type;
  // A function, not a ready value: a case gets its own payload when it runs, so an edit made for
  // one case cannot reach another that starts from the same base.
  std::function<Json()> base;
  // The payload is a flat object whose keys are whole dotted paths, so a path is used as one key
  // and not walked step by step.
  std::string path;  // set to `value` (replacing, or added at the end)
  std::string value;
  // Expected: the element, the input and the whole text of the first problem.
  std::string problemPath;
  // Empty where the problem has no place, that is, no form input to point to. The charge bearer
  // case is the one that expects this.
  std::string field;
  std::string text;
};

// Common start of the payload keys. The case table reads it when cases() is first called from a
// running test, by which time this constant has been constructed.
const std::string t = "CdtTrfTxInf.";

const std::vector<Case>& cases() {
  // The length cases sit one past their limit: 17 characters for 16, 36 for 35, 71 for 70, 141 for
  // 140. The amount, a 1 and eighteen zeros, is the smallest whole number with 19 digits. A text
  // starts with the party and a colon where the input belongs to a party's group, as in "Creditor:
  // Bank Address"; otherwise the input's own label comes first.
  static const std::vector<Case> all = {
      {"an emptied message", "USER", test::fullUserData, t + "InstrForNxtAgt.InstrInf", "",
       t + "InstrForNxtAgt.InstrInf", "message", "Message is empty"},
      {"an emptied remittance", "BANK", test::fullBankData, t + "RmtInf.Ustrd", "",
       t + "RmtInf.Ustrd", "remmitanceInformation", "Remmitance Information is empty"},
      {"a blank party name (trimmed to nothing)", "USER", test::minimalUserData, t + "Dbtr.Nm",
       "   ", t + "Dbtr.Nm", "debitorPartyName", "Debitor Party Name is empty"},
      {"an amount of 19 digits", "USER", test::minimalUserData, t + "IntrBkSttlmAmt",
       "1000000000000000000", t + "IntrBkSttlmAmt", "amount", "Amount has more than 18 digits"},
      {"a post code of 17 characters", "USER", test::fullUserData,
       t + "DbtrAgt.FinInstnId.PstlAdr.PstCd", std::string(17, '1'),
       t + "DbtrAgt.FinInstnId.PstlAdr.PstCd", "postCode",
       "Debitor Agent: Post Code is longer than 16 characters"},
      {"an address line of 71 characters", "BANK", test::fullBankData,
       t + "Cdtr.FinInstnId.PstlAdr.AdrLine", std::string(71, 'a'),
       t + "Cdtr.FinInstnId.PstlAdr.AdrLine", "bankAddress",
       "Creditor: Bank Address is longer than 70 characters"},
      {"a city of 36 characters", "BANK", test::fullBankData,
       t + "InstgAgt.FinInstnId.PstlAdr.DstrctNm", std::string(36, 'c'),
       t + "InstgAgt.FinInstnId.PstlAdr.DstrctNm", "city",
       "Instructing Agent: City is longer than 35 characters"},
      {"an institution name of 141 characters", "USER", test::fullUserData,
       t + "InstdAgt.FinInstnId.Nm", std::string(141, 'n'), t + "InstdAgt.FinInstnId.Nm", "name",
       "Instructed Agent: Name is longer than 140 characters"},
      {"a country in lower case", "USER", test::fullUserData, t + "CdtrAgt.FinInstnId.PstlAdr.Ctry",
       "gb", t + "CdtrAgt.FinInstnId.PstlAdr.Ctry", "country",
       "Creditor Agent: Country is not in the form the schema requires"},
      {"a BIC in lower case", "BANK", test::minimalBankData, t + "Dbtr.FinInstnId.BICFI",
       "abcdgb2l", t + "Dbtr.FinInstnId.BICFI", "debitor",
       "Debitor is not in the form the schema requires"},
      {"an IBAN with a blank", "USER", test::minimalUserData, t + "CdtrAcct.Id.IBAN", "DE00 ABC",
       t + "CdtrAcct.Id.IBAN", "creditorAccount",
       "Creditor Account is not in the form the schema requires"},
      {"a charge bearer of the payload's own beside the document's", "USER", test::minimalUserData,
       t + "ChrgBr", "DEBT", t + "ChrgBr", "", "CdtTrfTxInf.ChrgBr is not expected here"},
  };
  return all;
}

// Starts from a valid payment, applies the one change and compares the path, the input and the
// wording separately, so a failure shows which of the three went wrong.
TEST(SchemaCheck, RefusalsNameTheInput) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    Json data = c.base();
    data[c.path] = c.value;
    const auto problems = checkPayment(request(c.type, data));
    // Must stop the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(problems.empty());
    const DocumentProblem& first = problems.front();
    EXPECT_EQ(first.path, c.problemPath);
    // A problem without a place is compared as an empty field name, which matches how the table
    // writes it.
    EXPECT_EQ(first.place ? first.place->field : "", c.field);
    EXPECT_EQ(first.text(), c.text);
    // One line per element: a facet error is not repeated as a second line for its value.
    EXPECT_EQ(problems.size(), 1u) << texts(problems);
  }
}

// The message is spoiled before the post code, yet the post code is expected first: the order
// follows the elements in the document, not the edits.
TEST(SchemaCheck, EveryWrongElementIsListedInDocumentOrder) {
  Json data = test::fullUserData();
  data[t + "InstrForNxtAgt.InstrInf"] = "";
  data[t + "DbtrAgt.FinInstnId.PstlAdr.PstCd"] = std::string(20, '9');
  const auto problems = checkPayment(request("USER", data));
  EXPECT_EQ(texts(problems),
            "Debitor Agent: Post Code is longer than 16 characters\n"
            "Message is empty\n");
  // Guards the indexing below, and the next check guards the two dereferences.
  ASSERT_EQ(problems.size(), 2u);
  ASSERT_TRUE(problems[0].place && problems[0].place->party);
  EXPECT_EQ(*problems[0].place->party, "debitorAgent");
}

// When no document can be built, the check still returns one problem instead of throwing or
// returning an empty list, which would read as valid.
TEST(SchemaCheck, APaymentWithoutADocumentSaysWhy) {
  // No amount: the document cannot be built at all.
  Json data = test::minimalBankData();
  data.erase(t + "IntrBkSttlmAmt");
  const auto noAmount = checkPayment(request("BANK", data));
  ASSERT_EQ(noAmount.size(), 1u);
  // An empty path marks a problem that belongs to no element; the reason is then in the message
  // alone.
  EXPECT_TRUE(noAmount[0].path.empty());
  EXPECT_FALSE(noAmount[0].message.empty());
  // A path the payload cannot carry is the encoder's own error.
  Json unknown = test::minimalUserData();
  unknown["CdtTrfTxInf.Nothing"] = "x";
  const auto notCarried = checkPayment(request("USER", unknown));
  ASSERT_EQ(notCarried.size(), 1u);
  // Looks only for the offending path inside the message, so the encoder may word the rest freely.
  EXPECT_NE(notCarried[0].message.find("CdtTrfTxInf.Nothing"), std::string::npos)
      << notCarried[0].message;
}

// Compares the dumped string, so the order of the members counts as well as their values. The text
// member is words and message joined by a blank: "Debitor Agent: Post Code" and "is longer than 16
// characters".
TEST(SchemaCheck, ProblemsAsJson) {
  Json data = test::fullUserData();
  data[t + "DbtrAgt.FinInstnId.PstlAdr.PstCd"] = std::string(17, '1');
  const auto problems = checkPayment(request("USER", data));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].toJson().dump(),
            R"({"path":"CdtTrfTxInf.DbtrAgt.FinInstnId.PstlAdr.PstCd","field":"postCode",)"
            R"("party":"debitorAgent","words":"Debitor Agent: Post Code",)"
            R"("message":"is longer than 16 characters",)"
            R"("text":"Debitor Agent: Post Code is longer than 16 characters"})");
}

// Text that does not parse gives a single problem without a path, since there is no element to
// name.
TEST(SchemaCheck, NotXmlAtAll) {
  const auto problems = schemaProblems("<Document><unclosed>", "USER");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(problems[0].path.empty());
}

}  // namespace
}  // namespace pellar::documents
