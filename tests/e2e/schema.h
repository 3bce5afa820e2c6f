#pragma once

// The ISO 20022 schemas of tests/data/iso20022, applied with libxml2; and the documents that the
// local API's XML answer gathers under its root element.

#include <string>
#include <vector>

#include <libxml/xmlschemas.h>

namespace pellar::e2e {

class Schema {
 public:
  // A file below tests/data/iso20022, for example "pacs.008.001.10.xsd".
  explicit Schema(const std::string& file);
  ~Schema();
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  bool loaded() const { return schema_ != nullptr; }
  // The validation errors of a document, one line each; empty when it is valid.
  std::vector<std::string> errors(const std::string& document) const;

 private:
  xmlSchemaPtr schema_ = nullptr;
};

// One element of a parsed XML text: its name, its namespace and the element standing on its own
// as a document.
struct Element {
  std::string name;
  std::string ns;
  std::string document;
};

// The root element of `xml` and its element children, each made a document of its own (its
// namespace declarations go with it). Throws std::runtime_error when the text is not
// well-formed.
struct Parsed {
  Element root;
  std::vector<Element> children;
};
Parsed parseXml(const std::string& xml);

// The errors of a payment document against the schema its namespace names (pacs.008.001.10 or
// pacs.009.001.10); one line saying so for any other namespace.
std::vector<std::string> schemaErrors(const std::string& document);

// A document with the whitespace between its elements dropped, written without indentation,
// so that two printings of one document compare equal. Throws like parseXml.
std::string canonical(const std::string& xml);

std::string joined(const std::vector<std::string>& lines);

}  // namespace pellar::e2e
