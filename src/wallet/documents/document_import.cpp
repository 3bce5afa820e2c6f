/*
 * Turns an XML credit transfer into form values, and lists every leaf that is neither carried over
 * nor already equal to what the wallet sends. readPaymentDocument parses the text, picks the
 * payment type from the root's namespace and hands the header and the first transfer to a Reader,
 * which walks down to the leaves and matches each dotted path against the tables of form_paths.h.
 * The Reader gathers values and institutions as it goes and delivers them in finish, so finish has
 * to come last. The two later steps use stored institution records: compareWithStoredInstitutions
 * sets the flags that storeNewInstitutions then reads.
 */
#include "wallet/documents/document_import.h"

#include <map>
#include <memory>
#include <optional>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "core/common/error.h"
#include "wallet/documents/form_paths.h"
#include "wallet/records/boxes.h"

namespace pellar::documents {

namespace {

// The version is part of the namespace and is compared whole, so another version of the same
// message is refused.
constexpr char kNamespacePrefix[] = "urn:iso:std:iso:20022:tech:xsd:";

constexpr char kWrittenAnew[] = "written anew for each payment";
constexpr char kNoInput[] = "the form has no input for it";
constexpr char kOnlyOne[] = "the form carries one, the first";
constexpr char kOtherCurrency[] = "the wallet pays in QTB: type the amount in QTB";
constexpr char kWholeCoins[] = "the form takes whole coins only: type the amount";
constexpr char kOnlyFirst[] = "only the document's first credit transfer is carried";
constexpr char kNoBic[] = "the institution has no BIC, under which the wallet keeps its details";

// Frees the whole tree, so every node and attribute pointer used here is valid only while the
// document's unique_ptr lives.
struct DocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// libxml2 keeps the prefix apart from the name, so a document written with prefixed tags matches
// too.
std::string nameOf(const xmlNode* node) {
  return reinterpret_cast<const char*>(node->name);
}

bool isElement(const xmlNode* node) {
  return node && node->type == XML_ELEMENT_NODE;
}

// Indentation between tags is a text node, so having children does not by itself make a node a
// branch.
bool hasElementChildren(const xmlNode* node) {
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (isElement(c)) return true;
  }
  return false;
}

std::string trimmed(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

// The library returns an allocated copy, which is freed once it is in the string. For a node with
// children the text of all its descendants comes joined together.
std::string contentOf(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return trimmed(std::move(text));
}

// The whole-coin text of an amount: "1500" and "1500.00" are 1500; none for "1500.5".
std::optional<std::string> wholeCoins(const std::string& amount) {
  // Without a point this is npos, and substr then takes the whole text. "007.00" gives "7", "0.00"
  // gives "0" and "1500." gives "1500", while ".5", "-5" and "1,500" give none.
  const size_t point = amount.find('.');
  std::string whole = amount.substr(0, point);
  if (whole.empty() || whole.find_first_not_of("0123456789") != std::string::npos) return {};
  if (point != std::string::npos) {
    const std::string fraction = amount.substr(point + 1);
    if (fraction.find_first_not_of('0') != std::string::npos) return {};
  }
  const size_t first = whole.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : whole.substr(first);
}

// Writes into the caller's payment, which must outlive it. Left-out entries go there at once, in
// reading order; values and institutions wait for finish.
class Reader {
 public:
  explicit Reader(ImportedPayment& out) : out_(out) {}

  // Nothing in the header reaches the form. A count of "1" and a settlement method of "CLRG" are
  // passed over silently, because the wallet sends the same. A header without child elements is
  // itself a leaf and is listed under "GrpHdr".
  void readGroupHeader(const xmlNode* header) {
    eachLeaf(header, "GrpHdr", [this](const std::string& path, const std::string& value) {
      if (path == "GrpHdr.MsgId" || path == "GrpHdr.CreDtTm") {
        leave(path, value, kWrittenAnew);
      } else if (path == "GrpHdr.NbOfTxs") {
        if (value != "1") leave(path, value, "the wallet sends one credit transfer");
      } else if (path == "GrpHdr.SttlmInf.SttlmMtd") {
        if (value != "CLRG") leave(path, value, "the wallet always sends CLRG");
      } else {
        leave(path, value, kNoInput);
      }
    });
  }

  void readTransfer(const xmlNode* transfer) {
    eachLeaf(transfer, "CdtTrfTxInf",
             [this](const std::string& path, const std::string& value) { take(path, value); });
    // Ccy is skipped because takeAmount has already judged it during the walk.
    for (const xmlAttr* a = amountAttributes_; a; a = a->next) {
      const std::string name = reinterpret_cast<const char*>(a->name);
      // The 1 asks for entities to be replaced by their text. An empty attribute can come back as
      // null, which is read as "".
      xmlChar* raw = xmlNodeListGetString(a->doc, a->children, 1);
      const std::string value = raw ? reinterpret_cast<const char*>(raw) : "";
      xmlFree(raw);
      if (name != "Ccy") leave("CdtTrfTxInf.IntrBkSttlmAmt@" + name, value, kNoInput);
    }
  }

  void finish() {
    // Form order for the inputs, as a draft holds them.
    Json ordered = Json::object();
    // An ordered_json keeps insertion order, and values_ was filled in document order, so the
    // values are inserted again following the form's field list.
    for (const std::string& field : formFields(out_.type)) {
      if (values_.contains(field)) ordered[field] = values_[field];
    }
    out_.values = std::move(ordered);
    for (const auto& [party, partyPath] : partyPaths()) {
      const auto found = institutions_.find(party);
      if (found == institutions_.end()) continue;
      Party& institution = found->second;
      // Records are looked up by BIC, so details without one cannot be kept; each is listed under
      // the path take noted for it.
      if (institution.bankId.empty()) {
        for (const auto& [detail, value] : institution.details.items()) {
          leave(institution.paths[detail], value.get<std::string>(), kNoBic);
        }
        continue;
      }
      if (institution.details.empty()) continue;  // a BIC alone: the input holds it
      ImportedInstitution kept;
      kept.party = party;
      kept.bankId = institution.bankId;
      kept.details = institution.details;
      out_.institutions.push_back(std::move(kept));
    }
  }

  void leave(const std::string& path, const std::string& value, const std::string& reason) {
    out_.leftOut.push_back(LeftOut{path, value, reason});
  }

 private:
  struct Party {
    std::string bankId;
    Json details = Json::object();
    std::map<std::string, std::string> paths;  // detail -> its path, for the list
  };

  // Extends the path by one name per level, as in "GrpHdr", "GrpHdr.SttlmInf",
  // "GrpHdr.SttlmInf.SttlmMtd", and visits only nodes without child elements. An empty element is
  // visited too, with "" as its value.
  template <typename Visit>
  void eachLeaf(const xmlNode* node, const std::string& path, const Visit& visit) {
    if (!hasElementChildren(node)) {
      // Must be set before the visit, since takeAmount reads the currency from it and visit
      // receives only path and text.
      if (path == "CdtTrfTxInf.IntrBkSttlmAmt") amountAttributes_ = node->properties;
      visit(path, contentOf(node));
      return;
    }
    for (const xmlNode* c = node->children; c; c = c->next) {
      if (isElement(c)) eachLeaf(c, path + "." + nameOf(c), visit);
    }
  }

  // Tries the special cases first, then the form's own inputs, then the details of a party's
  // institution; what matches none of them is listed. The first value for an input or detail
  // stays, even an empty one, and later ones are listed.
  void take(const std::string& path, const std::string& value) {
    if (path == "CdtTrfTxInf.PmtId.EndToEndId") return leave(path, value, kWrittenAnew);
    if (path == "CdtTrfTxInf.ChrgBr" && out_.type == "USER") {
      if (value != "SHAR") leave(path, value, "the wallet always sends SHAR");
      return;
    }
    if (path == "CdtTrfTxInf.IntrBkSttlmAmt") return takeAmount(path, value);
    for (const auto& [field, fieldPath] : fieldPaths()) {
      if (fieldPath != path) continue;
      const auto& inputs = formFields(out_.type);
      // A known field that this payment type's form lacks may still be an institution detail, so
      // the search goes on below.
      if (std::find(inputs.begin(), inputs.end(), field) == inputs.end()) break;
      if (values_.contains(field)) return leave(path, value, kOnlyOne);
      values_[field] = value;
      // A party's BIC is also the key of its institution.
      for (const auto& [party, partyPath] : partyPaths()) {
        if (party == field) institutions_[party].bankId = value;
      }
      return;
    }
    for (const auto& [party, partyPath] : partyPaths()) {
      const auto& inputs = formFields(out_.type);
      if (std::find(inputs.begin(), inputs.end(), party) == inputs.end()) continue;
      // The added dot keeps a party at "CdtTrfTxInf.Dbtr" from claiming
      // "CdtTrfTxInf.DbtrAgt.FinInstnId.Nm".
      if (path.rfind(partyPath + ".", 0) != 0) continue;
      const std::string below = path.substr(partyPath.size() + 1);
      for (const auto& [detail, detailPath] : institutionPaths()) {
        if (detailPath != below || detail == "bankId") continue;
        Party& p = institutions_[party];
        if (p.details.contains(detail)) return leave(path, value, kOnlyOne);
        p.details[detail] = value;
        p.paths[detail] = path;
        return;
      }
    }
    leave(path, value, kNoInput);
  }

  // Nothing is converted or rounded: another currency, a missing Ccy or a fraction such as
  // "1500.5" leaves the amount input unset and lists the text instead.
  void takeAmount(const std::string& path, const std::string& value) {
    std::string currency;
    for (const xmlAttr* a = amountAttributes_; a; a = a->next) {
      if (std::string(reinterpret_cast<const char*>(a->name)) != "Ccy") continue;
      xmlChar* raw = xmlNodeListGetString(a->doc, a->children, 1);
      currency = raw ? reinterpret_cast<const char*>(raw) : "";
      xmlFree(raw);
    }
    if (currency != "QTB") return leave(path + "@Ccy", currency + " " + value, kOtherCurrency);
    const std::optional<std::string> coins = wholeCoins(value);
    if (!coins) return leave(path, value, kWholeCoins);
    values_["amount"] = *coins;
  }

  ImportedPayment& out_;
  Json values_ = Json::object();
  std::map<std::string, Party> institutions_;
  // Borrowed from the document tree; null until an amount is met, or if it has no attributes, and
  // the loops over it then do nothing.
  const xmlAttr* amountAttributes_ = nullptr;
};

// Null means the name is not a detail of the record; a pointer to an empty optional means the
// record has no value for it. The pointer leads into the record and must not outlive it.
const std::optional<std::string>* storedDetail(const records::InstitutionDetails& record,
                                               const std::string& detail) {
  if (detail == "name") return &record.name;
  if (detail == "bankAddress") return &record.bankAddress;
  if (detail == "postCode") return &record.postCode;
  if (detail == "city") return &record.city;
  if (detail == "country") return &record.country;
  return nullptr;
}

// Rebuilds the full path from the party and detail tables, because an ImportedInstitution does not
// carry the paths the Reader collected.
std::string detailPath(const ImportedInstitution& institution, const std::string& detail) {
  std::string path;
  for (const auto& [party, partyPath] : partyPaths()) {
    if (party == institution.party) path = partyPath;
  }
  for (const auto& [field, below] : institutionPaths()) {
    if (field == detail) path += "." + below;
  }
  return path;
}

}  // namespace

std::string LeftOut::text() const {
  return path + " \"" + value + "\": " + reason;
}

ImportedPayment readPaymentDocument(std::string_view xml) {
  // The length is passed along, so the view needs no terminating zero. "import.xml" only names the
  // document and is not opened. The options forbid network access and keep libxml2 from printing
  // its messages, leaving a null result as the sign of failure.
  std::unique_ptr<xmlDoc, DocDeleter> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "import.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) throw Error("The file is not an XML document.");
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  // A root without a namespace gives an empty string, which matches neither type and so ends in
  // the error below.
  const std::string ns = root && root->ns && root->ns->href
                             ? reinterpret_cast<const char*>(root->ns->href)
                             : std::string();
  ImportedPayment payment;
  std::string message;
  if (root && nameOf(root) == "Document" &&
      ns == std::string(kNamespacePrefix) + "pacs.008.001.10") {
    payment.type = "USER";
    message = "FIToFICstmrCdtTrf";
  } else if (root && nameOf(root) == "Document" &&
             ns == std::string(kNamespacePrefix) + "pacs.009.001.10") {
    payment.type = "BANK";
    message = "FICdtTrf";
  } else {
    throw Error("The file is not a pacs.008.001.10 or pacs.009.001.10 document.");
  }
  const xmlNode* body = nullptr;
  for (const xmlNode* c = root->children; c; c = c->next) {
    if (isElement(c) && nameOf(c) == message) body = c;
  }
  if (!body) throw Error("The document holds no " + message + " message.");

  Reader reader(payment);
  int transfers = 0;
  for (const xmlNode* c = body->children; c; c = c->next) {
    if (!isElement(c)) continue;
    const std::string name = nameOf(c);
    if (name == "GrpHdr") {
      reader.readGroupHeader(c);
    } else if (name == "CdtTrfTxInf" && transfers++ == 0) {
      reader.readTransfer(c);
    } else if (name == "CdtTrfTxInf") {
      // The test above has already counted this transfer: for the second one it compares 1 with 0,
      // fails and leaves transfers at 2, so the text reads "credit transfer 2".
      reader.leave("CdtTrfTxInf", "credit transfer " + std::to_string(transfers), kOnlyFirst);
    } else {
      // Listed as one entry with its joined text, not leaf by leaf.
      reader.leave(name, contentOf(c), kNoInput);
    }
  }
  if (transfers == 0) throw Error("The document holds no credit transfer (CdtTrfTxInf).");
  reader.finish();
  return payment;
}

// Only details the document gives are compared; a stored detail it lacks goes unmentioned. Each
// call appends its differences again, so call it once per payment.
void compareWithStoredInstitutions(ImportedPayment& payment) {
  for (ImportedInstitution& institution : payment.institutions) {
    const auto record = institutionDetails::getInstitutionDetails(institution.bankId);
    institution.stored = record != nullptr;
    if (!record) continue;
    for (const auto& [detail, value] : institution.details.items()) {
      const auto* kept = storedDetail(*record, detail);
      // An empty optional equals no string, so a detail the record lacks counts as a difference
      // and is reported as "none".
      if (!kept || *kept == value.get<std::string>()) continue;
      payment.leftOut.push_back(
          LeftOut{detailPath(institution, detail), value.get<std::string>(),
                  "the details stored for " + institution.bankId + " are sent instead (" +
                      (*kept ? "\"" + **kept + "\"" : std::string("none")) + ")"});
    }
  }
}

void storeNewInstitutions(const ImportedPayment& payment) {
  for (const ImportedInstitution& institution : payment.institutions) {
    if (institution.stored) continue;
    // Asked again because the flag is false if no comparison ran, and because two parties can
    // share a BIC: the flags were set before either was stored.
    if (institutionDetails::getInstitutionDetails(institution.bankId)) continue;
    const auto detail = [&](const char* name) -> std::optional<std::string> {
      // A detail the document lacks is stored as no value, not as an empty text.
      if (!institution.details.contains(name)) return std::nullopt;
      return institution.details[name].get<std::string>();
    };
    institutionDetails::storeInstitutionDetails(std::make_shared<records::InstitutionDetails>(
        institution.bankId, detail("name"), detail("bankAddress"), detail("postCode"),
        detail("city"), detail("country")));
  }
}

}  // namespace pellar::documents
