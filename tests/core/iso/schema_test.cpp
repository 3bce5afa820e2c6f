// Documents built from what the payment forms can send, checked against the ISO 20022 schemas.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include "core/iso/iso_data.h"
#include "support/payment_fixtures.h"
#include "support/test_data.h"

namespace pellar::iso {
namespace {

// Schema validation with libxml2; the error lines are collected for the failure message.
class Schema {
 public:
  explicit Schema(const std::string& file) {
    std::string path = (test::dataDir() / "iso20022" / file).string();
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.c_str());
    schema_ = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
  }
  ~Schema() {
    if (schema_) xmlSchemaFree(schema_);
  }
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  bool loaded() const { return schema_ != nullptr; }

  // Empty when the document is valid.
  std::vector<std::string> errors(const std::string& document) const {
    std::vector<std::string> found;
    xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "payment.xml",
                                  nullptr, XML_PARSE_NONET);
    if (!doc) return {"the document is not well-formed XML"};
    xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(schema_);
    xmlSchemaSetValidStructuredErrors(
        context,
        [](void* sink, xmlErrorPtr error) {
          static_cast<std::vector<std::string>*>(sink)->push_back(
              "line " + std::to_string(error->line) + ": " +
              (error->message ? error->message : ""));
        },
        &found);
    int result = xmlSchemaValidateDoc(context, doc);
    xmlSchemaFreeValidCtxt(context);
    xmlFreeDoc(doc);
    if (result != 0 && found.empty())
      found.push_back("invalid (code " + std::to_string(result) + ")");
    return found;
  }

 private:
  xmlSchemaPtr schema_ = nullptr;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

// What the forms send with every input filled and stored details for each party
// (support/payment_fixtures.h); the USER remittance as typed, with a comma and doubled spaces.
Json userPayment(const std::string& message = "Pay within 30 days") {
  Json data = documents::test::fullUserData();
  data["CdtTrfTxInf.RmtInf.Ustrd"] = "Invoice 2024-001,  part  2";
  data["CdtTrfTxInf.InstrForNxtAgt.InstrInf"] = message;
  return data;
}

// The document of a payment as the fetch builds it: encoded, decoded, then made into IsoData.
std::string documentOf(const Json& fields, int pacsType) {
  auto sent = DataMain::fromDataList(fields, pacsType, "PXsW9r2bQeXk3J8bQeXk3J8bQeXk3J8b");
  auto received = DataMain::fromHex(sent.rawData);
  IsoData iso(received, true, "3f1c9ad2b7e4f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f",
              1704067200, 812345, "PXsW9r2bQeXk3J8bQeXk3J8bQeXk3J8b");
  return iso.xmlData;
}

class SchemaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xmlInitParser(); }
  static void TearDownTestSuite() { xmlCleanupParser(); }
};

TEST_F(SchemaTest, FullCustomerTransferIsValid) {
  Schema schema("pacs.008.001.10.xsd");
  ASSERT_TRUE(schema.loaded());
  std::string document = documentOf(userPayment(), 8);
  ASSERT_FALSE(document.empty());
  EXPECT_EQ(joined(schema.errors(document)), "") << document;
}

TEST_F(SchemaTest, FullInstitutionTransferIsValid) {
  Schema schema("pacs.009.001.10.xsd");
  ASSERT_TRUE(schema.loaded());
  std::string document = documentOf(documents::test::fullBankData(), 9);
  ASSERT_FALSE(document.empty());
  EXPECT_EQ(joined(schema.errors(document)), "") << document;
}

// The least a form can send: the required fields, no party with stored details.
TEST_F(SchemaTest, SmallestFormsAreValid) {
  const Json user = documents::test::minimalUserData();
  const Json bank = documents::test::minimalBankData();
  Schema pacs008("pacs.008.001.10.xsd");
  Schema pacs009("pacs.009.001.10.xsd");
  EXPECT_EQ(joined(pacs008.errors(documentOf(user, 8))), "");
  EXPECT_EQ(joined(pacs009.errors(documentOf(bank, 9))), "");
}

// Documents that the building rules produce but the schema rejects; the check is not blind.
TEST_F(SchemaTest, RejectsDocumentsWithEmptyOrRepeatedElements) {
  Schema schema("pacs.008.001.10.xsd");
  // An optional input typed into and emptied again is sent as an empty text.
  EXPECT_NE(joined(schema.errors(documentOf(userPayment(""), 8))), "");
  // A payload's own charge bearer comes beside the one the document adds.
  Json withChargeBearer = userPayment();
  withChargeBearer["CdtTrfTxInf.ChrgBr"] = "DEBT";
  EXPECT_NE(joined(schema.errors(documentOf(withChargeBearer, 8))), "");
}

}  // namespace
}  // namespace pellar::iso
