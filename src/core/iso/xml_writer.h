#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

// The XML writing of the program. The rules for texts (escaping, trimming, the characters XML
// can carry) live here, for the DOM writers below and for the documents that core/iso/iso_data
// writes straight from JSON with the same layout as writePretty.
namespace pellar::xml {

// Parses XML text into `out`, keeping whitespace-only text nodes. The text must hold exactly
// one root element. Throws pellar::Error.
void parse(std::string_view text, pugi::xml_document& out);

// Pretty form of a node (a whole document or one element), without an XML declaration:
// `indent` once per nesting level, each element on its own line except that an element whose
// children are all text stays on one line, whitespace-only text dropped, other text trimmed
// with each run of whitespace written as one space, and an element without children written
// as a self-closing tag. Throws pellar::Error for a character that XML cannot carry.
std::string writePretty(const pugi::xml_node& node, std::string_view indent);

// The node exactly as it is in the tree: no whitespace added or removed, attribute values in
// double quotes, text escaped, an element without children self-closing. Throws pellar::Error
// for a character that XML cannot carry.
std::string writeCompact(const pugi::xml_node& node);

// One document gathering the root elements of several documents under a new root element,
// written pretty with one tab per level. Throws pellar::Error when a document does not parse.
std::string gatherDocuments(const std::vector<std::string>& documents,
                            std::string_view rootName = "root");

// True for a text of XML whitespace only (space, tab, line feed, carriage return), or empty.
bool isBlank(std::string_view text);

// `text` as element content: &, <, > and carriage return written as references. Throws
// pellar::Error for a character that XML cannot carry.
void appendText(std::string& out, std::string_view text);

// The same for `text` trimmed, with each run of whitespace inside written as one space, as the
// pretty form writes a text. Throws pellar::Error for a character that XML cannot carry, and
// then has written nothing.
void appendNormalizedText(std::string& out, std::string_view text);

// True for a text usable as an element name.
bool isName(std::string_view name);

}  // namespace pellar::xml
