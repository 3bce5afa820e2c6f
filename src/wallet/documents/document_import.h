#pragma once

// A pacs.008.001.10 or pacs.009.001.10 document (exported from a bank's system, or from this
// wallet) read back into the values of a send form. What the form cannot carry is listed, so
// that the user sees it before anything is sent.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellar::documents {

using Json = nlohmann::ordered_json;

// An element (or attribute, "IntrBkSttlmAmt@Ccy") of the document that the form leaves out or
// replaces, with its text and why.
struct LeftOut {
  std::string path;  // dotted below the message element, as the schema check names them
  std::string value;
  std::string reason;
  // "GrpHdr.MsgId "BANK-123": written anew for each payment"
  std::string text() const;
};

// An institution of the document: the BIC of a party with the details the form keeps for it.
struct ImportedInstitution {
  std::string party;  // the party's input: "debitorAgent"
  std::string bankId;
  Json details = Json::object();  // detail field ("name", "postCode", ...) -> text
  // Set by compareWithStoredInstitutions: a record is stored under this BIC already (and it,
  // not the document, gives the details that are sent).
  bool stored = false;
};

struct ImportedPayment {
  std::string type;              // "USER" (pacs.008) or "BANK" (pacs.009)
  Json values = Json::object();  // input field name -> text, in form order (as a draft holds)
  std::vector<ImportedInstitution> institutions;
  std::vector<LeftOut> leftOut;
};

// Reads a document. Throws pellar::Error, saying why, for a text that is not XML or not a
// pacs.008.001.10 / pacs.009.001.10 document, or that holds no credit transfer.
ImportedPayment readPaymentDocument(std::string_view xml);

// Compares the document's institutions with the records stored under their BICs: each that
// has one is marked stored, and every detail of the document that differs from the stored
// record is listed as left out (the form sends the stored details).
void compareWithStoredInstitutions(ImportedPayment& payment);

// Stores the document's institutions that have no record yet. Throws the box's error.
void storeNewInstitutions(const ImportedPayment& payment);

}  // namespace pellar::documents
