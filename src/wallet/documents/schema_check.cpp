/*
 * Validates a payment by making its document and running libxml2's schema validator over it.
 * checkPayment reads the request with defaults, receiverDocument sends the data through the
 * payload encoding and back, and schemaProblems validates the resulting XML. During validation
 * libxml2 calls collect for each error, and collect turns the node into a path, the path into a
 * form input and the raw message into plain words. The parsed schemas are shared by later checks,
 * while the document, the validation context and the collected problems belong to one call.
 */
#include "wallet/documents/schema_check.h"

#include <memory>
#include <regex>
#include <set>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <QFile>

#include "core/common/error.h"
#include "core/iso/iso_data.h"
#include "core/iso/payload.h"

namespace pellar::documents {

namespace {

// Stands in for the id of the transaction that is not yet made: 64 characters, as an id has.
constexpr char kStandInTxid[] = "0000000000000000000000000000000000000000000000000000000000000000";
// A receiver identifier for a check that is given no address; the document does not show it.
constexpr char kStandInAddress[] = "000000";

// libxml2 objects must be released by their own C functions, not by delete. These deleters let
// unique_ptr do so on every way out, exceptions included.
struct SchemaDeleter {
  void operator()(xmlSchema* schema) const { xmlSchemaFree(schema); }
};
struct DocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ValidDeleter {
  void operator()(xmlSchemaValidCtxt* context) const { xmlSchemaFreeValidCtxt(context); }
};
using SchemaPtr = std::unique_ptr<xmlSchema, SchemaDeleter>;

bool isBank(std::string_view type) {
  return type == "BANK";
}

SchemaPtr loadSchema(const char* resource) {
  QFile file(QString::fromLatin1(resource));
  if (!file.open(QIODevice::ReadOnly))
    throw Error(std::string("The ISO 20022 schema ") + resource + " is not in the program.");
  // The parser context reads from this buffer without copying it, so the buffer must outlive
  // xmlSchemaParse.
  const QByteArray text = file.readAll();
  xmlSchemaParserCtxtPtr parser =
      xmlSchemaNewMemParserCtxt(text.constData(), static_cast<int>(text.size()));
  if (!parser) throw Error(std::string("The ISO 20022 schema ") + resource + " cannot be read.");
  // The schemas are ours and known to parse; a message from here would only be noise.
  xmlSchemaSetParserStructuredErrors(
      parser, [](void*, xmlErrorPtr) {}, nullptr);
  SchemaPtr schema(xmlSchemaParse(parser));
  // Freed before the result is tested, so that the throw below does not leak it. The parsed schema
  // does not need the context.
  xmlSchemaFreeParserCtxt(parser);
  if (!schema) throw Error(std::string("The ISO 20022 schema ") + resource + " cannot be read.");
  return schema;
}

// Parsed once, on first use, and kept for the life of the program.
xmlSchema* schemaFor(std::string_view type) {
  // A static initialiser runs once even with several threads, so the library is set up before
  // either schema is parsed.
  static const bool initialised = [] {
    xmlInitParser();
    return true;
  }();
  (void)initialised;
  if (isBank(type)) {
    // Each schema has its own static, so a program that only checks one type parses only that one.
    // If loadSchema throws, the static stays unset and the next call tries again. Callers get a
    // borrowed pointer and must not free it.
    static const SchemaPtr pacs009 = loadSchema(":/iso20022/pacs.009.001.10.xsd");
    return pacs009.get();
  }
  static const SchemaPtr pacs008 = loadSchema(":/iso20022/pacs.008.001.10.xsd");
  return pacs008.get();
}

std::string nameOf(const xmlNode* node) {
  return node && node->name ? reinterpret_cast<const char*>(node->name) : std::string();
}

// The element's dotted path below the message element (the child of Document).
std::string pathOf(const xmlNode* node) {
  std::vector<std::string> names;
  // The walk ends at the XML document node, which is a parent but not an element.
  for (const xmlNode* at = node; at && at->type == XML_ELEMENT_NODE; at = at->parent) {
    names.push_back(nameOf(at));
  }
  // names: the element ... message element, Document.
  if (names.size() <= 2) return {};
  std::string path;
  // The last two names are skipped and the rest are read backwards. For names Nm, Dbtr,
  // CdtTrfTxInf, the message element and Document, i starts at 3 and the body sees 2, 1, 0, giving
  // "CdtTrfTxInf.Dbtr.Nm".
  for (size_t i = names.size() - 2; i-- > 0;) {
    if (!path.empty()) path.push_back('.');
    path += names[i];
  }
  return path;
}

std::string withoutNamespaces(std::string text) {
  // libxml2 writes a qualified name as "{namespace}Nm"; removing the braces and their content
  // leaves "Nm".
  static const std::regex braces(R"(\{[^}]*\})");
  return std::regex_replace(text, braces, "");
}

// libxml2's message about one element, said plainly.
std::string plainMessage(const std::string& raw) {
  // The tests match libxml2's English wording, so a change in that wording drops a message through
  // to the general case at the end. Results start with a verb because text() puts the element's
  // name in front of them.
  std::smatch m;
  // A message ending in "maximum length of '16'" captures 16 and becomes "is longer than 16
  // characters".
  static const std::regex maxLength(R"(\[facet 'maxLength'\].*maximum length of '(\d+)')");
  // Only a value of length 0 matches. A value that is too short but not empty goes on to the
  // general case.
  static const std::regex minLength(R"(\[facet 'minLength'\].*length of '0')");
  static const std::regex totalDigits(R"(\[facet 'totalDigits'\].*\('(\d+)'\))");
  static const std::regex fractionDigits(R"(\[facet 'fractionDigits'\].*\('(\d+)'\))");
  // The lazy group stops at the first closing bracket and leaves out the spaces inside the
  // brackets, so "Expected is ( Nm )" captures "Nm".
  static const std::regex expected(R"(Expected is (?:one of )?\( *(.*?) *\))");
  if (std::regex_search(raw, m, maxLength)) return "is longer than " + m[1].str() + " characters";
  if (std::regex_search(raw, m, minLength)) return "is empty";
  if (std::regex_search(raw, m, totalDigits)) return "has more than " + m[1].str() + " digits";
  if (std::regex_search(raw, m, fractionDigits))
    return "has more than " + m[1].str() + " decimal places";
  if (raw.find("[facet 'pattern']") != std::string::npos)
    return "is not in the form the schema requires";
  if (raw.find("[facet 'minInclusive']") != std::string::npos) return "is below the least allowed";
  if (raw.find("[facet 'enumeration']") != std::string::npos)
    return "is not one of the values the schema allows";
  // The list of what the schema would take instead is long and says nothing to a user.
  if (raw.find("This element is not expected") != std::string::npos) return "is not expected here";
  if (raw.find("Missing child element") != std::string::npos) {
    std::string out = "lacks an element it must hold";
    if (std::regex_search(raw, m, expected)) out += " (expected " + withoutNamespaces(m[1]) + ")";
    return out;
  }
  // Anything else: libxml2's own words, without the element's name in front.
  std::string text = withoutNamespaces(raw);
  // Applied after the namespaces are gone. The optional group also takes off the attribute part,
  // when the message names one.
  static const std::regex element(R"(^Element '[^']*'(, attribute '[^']*')?: )");
  text = std::regex_replace(text, element, "");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The state of one validation run, reached by the C callback through its untyped first argument.
struct Collected {
  std::string type;
  std::vector<DocumentProblem> problems;
  std::set<std::string> seen;  // one problem per element: a facet error is followed by a
                               // second line about the same value
};

void collect(void* sink, xmlErrorPtr error) {
  auto* out = static_cast<Collected*>(sink);
  if (!error) return;
  const auto* node = static_cast<const xmlNode*>(error->node);
  // An error on an attribute, or on no node, gets the empty path. Such errors share one entry in
  // seen, so only the first of them is kept.
  std::string path = node && node->type == XML_ELEMENT_NODE ? pathOf(node) : std::string();
  // insert reports false for a path already present, which keeps the first message for an element
  // and drops the later ones.
  if (!out->seen.insert(path).second) return;
  DocumentProblem problem;
  problem.path = path;
  // The type decides which form is searched, so the same path can have a place in one form and
  // none in the other.
  if (!path.empty()) problem.place = formPlaceOf(path, out->type);
  problem.message = plainMessage(error->message ? error->message : "");
  out->problems.push_back(std::move(problem));
}

}  // namespace

// An empty path without a place means the problem concerns the whole document, and the message
// then stands alone as a full sentence.
std::string DocumentProblem::text() const {
  std::string subject;
  if (place) {
    subject = place->words;
  } else if (!path.empty()) {
    subject = path;
  }
  return subject.empty() ? message : subject + " " + message;
}

Json DocumentProblem::toJson() const {
  Json out = Json::object();
  // A default Json is null, so each key is present in the output even when its value is absent.
  out["path"] = path.empty() ? Json() : Json(path);
  out["field"] = place ? Json(place->field) : Json();
  out["party"] = place && place->party ? Json(*place->party) : Json();
  out["words"] = place ? Json(place->words) : Json();
  out["message"] = message;
  out["text"] = text();
  return out;
}

std::vector<DocumentProblem> schemaProblems(std::string_view document, std::string_view type) {
  xmlSchema* schema = schemaFor(type);
  // The length is passed along, so the view needs no terminating zero. The options forbid network
  // access and keep libxml2 from printing parse errors itself.
  std::unique_ptr<xmlDoc, DocDeleter> doc(
      xmlReadMemory(document.data(), static_cast<int>(document.size()), "payment.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return {DocumentProblem{{}, std::nullopt, "The document is not well-formed XML."}};
  Collected collected;
  collected.type = std::string(type);
  // Declared after doc and collected, and so destroyed before them, because the context holds
  // pointers to both.
  std::unique_ptr<xmlSchemaValidCtxt, ValidDeleter> context(xmlSchemaNewValidCtxt(schema));
  if (!context) throw Error("The ISO 20022 schema check cannot start.");
  xmlSchemaSetValidStructuredErrors(context.get(), collect, &collected);
  const int result = xmlSchemaValidateDoc(context.get(), doc.get());
  // A nonzero result without a reported error can also be an internal failure of the validator. An
  // empty list would read as valid, so a general problem is added.
  if (result != 0 && collected.problems.empty()) {
    collected.problems.push_back(
        DocumentProblem{{}, std::nullopt, "The schema refuses the document."});
  }
  // A member of a local object is not moved implicitly on return, hence the explicit move.
  return std::move(collected.problems);
}

std::string receiverDocument(const Json& data, std::string_view type, std::string_view address,
                             int64_t time) {
  const int pacsType = isBank(type) ? 9 : 8;
  // Encoding and then decoding means the check sees what the payload carries, not what was typed.
  // Data that cannot be encoded surfaces here as an exception.
  const iso::DataMain sent = iso::DataMain::fromDataList(data, pacsType, address);
  const iso::DataMain received = iso::DataMain::fromHex(sent.rawData);
  return iso::buildXmlDocument(received, kStandInTxid, time);
}

std::vector<DocumentProblem> checkPayment(const Json& request) {
  if (!request.is_object()) return {DocumentProblem{{}, std::nullopt, "The payment is not a map."}};
  // A missing type and one that is not a string both count as "USER".
  const std::string type = request.contains("type") && request["type"].is_string()
                               ? request["type"].get<std::string>()
                               : std::string("USER");
  std::string address = kStandInAddress;
  if (request.contains("address") && request["address"].is_string() &&
      request["address"].get<std::string>().size() >= 6) {
    address = request["address"].get<std::string>();
  }
  const Json data = request.contains("data") ? request["data"] : Json::object();
  std::string document;
  // Only building the document is guarded. schemaProblems runs outside, so an unreadable schema
  // reaches the caller as an exception and is not reported as a problem with the payment.
  try {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    document = receiverDocument(data, type, address,
                                std::chrono::duration_cast<std::chrono::seconds>(now).count());
  } catch (const Error& e) {
    return {DocumentProblem{{}, std::nullopt, e.what()}};
  }
  return schemaProblems(document, type);
}

}  // namespace pellar::documents
