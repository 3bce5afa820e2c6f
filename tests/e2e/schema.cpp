/*
 * Validates XML text against two ISO 20022 schemas with libxml2, and takes XML apart or reprints
 * it for comparison. A document to validate is parsed once to read its root's namespace, which
 * picks the schema, and again by the chosen schema's own check. The same first parse prints the
 * root and its element children as standalone documents, so each child can be validated in turn.
 * Malformed text is an exception from the parsing functions but a returned line from the
 * validating ones.
 */
#include "schema.h"

#include <memory>
#include <stdexcept>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "support/test_data.h"

namespace pellar::e2e {

namespace {

constexpr char kNamespacePrefix[] = "urn:iso:std:iso:20022:tech:xsd:";

struct DocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

DocPtr readDocument(const std::string& text) {
  return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), "answer.xml", nullptr,
                              XML_PARSE_NONET));
}

std::string serialised(xmlDoc* doc) {
  xmlChar* text = nullptr;
  int size = 0;
  // libxml2 allocates the buffer, so its bytes are copied out by length before xmlFree releases
  // it.
  xmlDocDumpMemory(doc, &text, &size);
  std::string out(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  xmlFree(text);
  return out;
}

Element elementOf(xmlNode* node) {
  Element e;
  e.name = reinterpret_cast<const char*>(node->name);
  if (node->ns && node->ns->href) e.ns = reinterpret_cast<const char*>(node->ns->href);
  DocPtr own(xmlNewDoc(BAD_CAST "1.0"));
  // The recursive copy leaves the source tree untouched. Once it is the root of `own`, it is freed
  // with that document.
  xmlNode* copy = xmlDocCopyNode(node, own.get(), 1);
  xmlDocSetRootElement(own.get(), copy);
  // A child may use a prefix declared only on its former parent; this adds the missing declaration
  // to the copy, without which it would not stand alone.
  xmlReconciliateNs(own.get(), copy);
  e.document = serialised(own.get());
  return e;
}

}  // namespace

Schema::Schema(const std::string& file) {
  const std::string path = (test::dataDir() / "iso20022" / file).string();
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.c_str());
  // A schema that fails to parse leaves schema_ null instead of throwing; errors() then answers
  // with one line saying so.
  schema_ = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
}

Schema::~Schema() {
  if (schema_) xmlSchemaFree(schema_);
}

std::vector<std::string> Schema::errors(const std::string& document) const {
  if (!schema_) return {"the schema did not load"};
  DocPtr doc = readDocument(document);
  if (!doc) return {"the document is not well-formed XML"};
  std::vector<std::string> found;
  xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(schema_);
  xmlSchemaSetValidStructuredErrors(
      context,
      [](void* sink, xmlErrorPtr error) {
        static_cast<std::vector<std::string>*>(sink)->push_back(
            "line " + std::to_string(error->line) + ": " + (error->message ? error->message : ""));
      },
      &found);
  const int result = xmlSchemaValidateDoc(context, doc.get());
  xmlSchemaFreeValidCtxt(context);
  // A non-zero result without a reported message still yields a line, for example "invalid (code
  // -1)", so an empty list means valid.
  if (result != 0 && found.empty())
    found.push_back("invalid (code " + std::to_string(result) + ")");
  return found;
}

Parsed parseXml(const std::string& xml) {
  DocPtr doc = readDocument(xml);
  if (!doc) throw std::runtime_error("not well-formed XML");
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) throw std::runtime_error("no root element");
  Parsed parsed;
  parsed.root = elementOf(root);
  for (xmlNode* child = root->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) parsed.children.push_back(elementOf(child));
  }
  return parsed;
}

std::vector<std::string> schemaErrors(const std::string& document) {
  // Both schemas are loaded at the first call and kept for later ones.
  static const Schema pacs008("pacs.008.001.10.xsd");
  static const Schema pacs009("pacs.009.001.10.xsd");
  Parsed parsed;
  try {
    parsed = parseXml(document);
  } catch (const std::exception& e) {
    return {e.what()};
  }
  const std::string& ns = parsed.root.ns;
  if (ns == std::string(kNamespacePrefix) + "pacs.008.001.10") return pacs008.errors(document);
  if (ns == std::string(kNamespacePrefix) + "pacs.009.001.10") return pacs009.errors(document);
  return {"a document in the namespace \"" + ns + "\""};
}

std::string canonical(const std::string& xml) {
  DocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "document.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOBLANKS));
  if (!doc) throw std::runtime_error("not well-formed XML");
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) throw std::runtime_error("no root element");
  xmlBuffer* buffer = xmlBufferCreate();
  // Dumping the root alone leaves out the XML declaration and anything else outside the root, so
  // differences there do not count.
  xmlNodeDump(buffer, doc.get(), root, 0, 0);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                  static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line;
  return out;
}

}  // namespace pellar::e2e
