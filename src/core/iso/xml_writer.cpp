/*
 * Parses XML text into pugixml trees and writes trees back as text, either pretty, with
 * indentation and collapsed whitespace, or compact, with the text kept as it is. Both writers walk
 * the tree recursively, share the start-tag code and check text and attribute values for
 * characters that XML cannot hold before escaping them. gatherDocuments joins the two sides: it
 * parses several documents and prints their roots under a new one. isName tests whether a string
 * can serve as an XML name.
 */
#include "core/iso/xml_writer.h"

#include <algorithm>
#include <cstdio>

#include "core/common/error.h"
#include "core/iso/text.h"

namespace pellar::xml {

namespace {

bool isXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Why a text that is not XML text cannot be written: invalid UTF-8 anywhere in it, otherwise its
// first character outside XML's range.
std::string faultOf(std::string_view value) {
  // Decodes the text a second time, which happens only after isXmlText has refused it, so that the
  // error can name the character.
  auto codes = iso::text::decodeUtf8(value);
  if (!codes) return "text that is not valid UTF-8 cannot be written in an XML document";
  for (char32_t c : *codes) {
    if (!isXmlChar(c)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
      return std::string("character ") + buffer + " cannot be written in an XML document";
    }
  }
  return "text that cannot be written in an XML document";
}

bool isXmlText(std::string_view value) {
  for (size_t at = 0; at < value.size();) {
    const auto byte = static_cast<unsigned char>(value[at]);
    // ASCII is judged without decoding: below 0x20 only tab, line feed and carriage return are
    // allowed. This must agree with isXmlChar, which judges the rest.
    if (byte < 0x80) {
      if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return false;
      ++at;
      continue;
    }
    char32_t c = 0;
    const size_t length = iso::text::decodeAt(value, at, c);
    if (length == 0 || !isXmlChar(c)) return false;
    at += length;
  }
  return true;
}

void requireXmlChars(std::string_view value) {
  if (!isXmlText(value)) throw Error(faultOf(value));
}

// Escapes without checking the characters; the bytes between references go in whole runs.
void appendEscapedChars(std::string& out, std::string_view value, bool attribute) {
  // Start of the bytes not yet copied. For "a<b" the run "a" goes out with the reference, then "b"
  // after the loop. Scanning bytes is enough, since no byte of a multi-byte UTF-8 character equals
  // an ASCII one.
  size_t written = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char* reference = nullptr;
    switch (value[i]) {
      case '&':
        reference = "&amp;";
        break;
      case '<':
        reference = "&lt;";
        break;
      case '>':
        reference = "&gt;";
        break;
      // An XML parser turns a raw carriage return into a line feed, so it survives reading only as
      // a reference.
      case '\r':
        reference = "&#13;";
        break;
      case '"':
        if (attribute) reference = "&quot;";
        break;
      // A parser would turn a raw line feed or tab in an attribute into a space; in element text
      // both are kept and need no reference.
      case '\n':
        if (attribute) reference = "&#10;";
        break;
      case '\t':
        if (attribute) reference = "&#9;";
        break;
      default:
        break;
    }
    if (reference == nullptr) continue;
    out.append(value.data() + written, i - written);
    out += reference;
    written = i + 1;
  }
  out.append(value.data() + written, value.size() - written);
}

void appendEscaped(std::string& out, std::string_view value, bool attribute) {
  // Checks the whole value first, so on an error nothing of it has been appended.
  requireXmlChars(value);
  appendEscapedChars(out, value, attribute);
}

bool isText(const pugi::xml_node& node) {
  // CDATA counts as ordinary text, so it is written escaped and not as a CDATA section.
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Leaves the tag open, without ">", because the caller decides between "/>" and ">" after looking
// at the children.
void appendStartTag(std::string& out, const pugi::xml_node& element) {
  out += '<';
  out += element.name();
  for (const auto& attribute : element.attributes()) {
    out += ' ';
    out += attribute.name();
    out += "=\"";
    appendEscaped(out, attribute.value(), true);
    out += '"';
  }
}

// A child as the pretty form sees it: an element, or a text that is not whitespace only.
struct PrettyChild {
  // An empty handle marks a text child. `text` points into the tree's own storage, so the tree
  // must outlive this and stay unchanged.
  pugi::xml_node element;
  std::string_view text;
};

std::vector<PrettyChild> prettyChildren(const pugi::xml_node& node) {
  std::vector<PrettyChild> children;
  for (const auto& child : node.children()) {
    if (child.type() == pugi::node_element) {
      children.push_back({child, {}});
    } else if (isText(child) && !isBlank(child.value())) {
      // Comments, processing instructions and blank texts match neither branch and are left out of
      // the pretty form.
      children.push_back({pugi::xml_node(), child.value()});
    }
  }
  return children;
}

void appendIndent(std::string& out, std::string_view indent, int level) {
  for (int i = 0; i < level; ++i) out += indent;
}

// Declared ahead because elements and children call each other.
void writePrettyElement(std::string& out, const pugi::xml_node& element, std::string_view indent,
                        int level);

void writePrettyChild(std::string& out, const PrettyChild& child, std::string_view indent,
                      int level) {
  if (child.element)
    writePrettyElement(out, child.element, indent, level);
  else
    appendNormalizedText(out, child.text);
}

void writePrettyElement(std::string& out, const pugi::xml_node& element, std::string_view indent,
                        int level) {
  auto children = prettyChildren(element);
  appendStartTag(out, element);
  // An element holding only whitespace counts as empty and is closed in its start tag.
  if (children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  bool allText = std::none_of(children.begin(), children.end(),
                              [](const PrettyChild& c) { return bool(c.element); });
  // Text alone stays on the line of its tags, as in <a>x</a>, and adjacent texts are joined
  // without a space. One child element is enough to put each child, texts included, on its own
  // indented line.
  if (allText) {
    for (const auto& child : children) appendNormalizedText(out, child.text);
  } else {
    for (const auto& child : children) {
      out += '\n';
      appendIndent(out, indent, level + 1);
      writePrettyChild(out, child, indent, level + 1);
    }
    out += '\n';
    appendIndent(out, indent, level);
  }
  out += "</";
  out += element.name();
  out += '>';
}

void writeCompactNode(std::string& out, const pugi::xml_node& node) {
  if (isText(node)) {
    // Blank text is written too, so the source's own line breaks and indentation survive in the
    // compact form.
    appendEscaped(out, node.value(), false);
    return;
  }
  if (node.type() == pugi::node_document) {
    for (const auto& child : node.children()) writeCompactNode(out, child);
    return;
  }
  if (node.type() != pugi::node_element) return;
  appendStartTag(out, node);
  // Looks at the children of any type, so an element whose only child is skipped when written gets
  // separate start and end tags.
  if (!node.first_child()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const auto& child : node.children()) writeCompactNode(out, child);
  out += "</";
  out += node.name();
  out += '>';
}

}  // namespace

bool isBlank(std::string_view text) {
  // An empty text counts as blank.
  return std::all_of(text.begin(), text.end(), isXmlSpace);
}

void appendText(std::string& out, std::string_view text) {
  appendEscaped(out, text, false);
}

void appendNormalizedText(std::string& out, std::string_view text) {
  // Whitespace is XML text, so a text and its normalised form pass or fail together.
  requireXmlChars(text);
  const size_t end = text.size();
  size_t at = 0;
  while (at < end && isXmlSpace(text[at])) ++at;
  while (at < end) {
    size_t word = at;
    while (word < end && !isXmlSpace(text[word])) ++word;
    // The characters were checked once for the whole text, so each word is only escaped.
    appendEscapedChars(out, text.substr(at, word - at), false);
    at = word;
    while (at < end && isXmlSpace(text[at])) ++at;
    // A space is added only when another word follows, so whitespace at the end vanishes: "  a \n
    // b " becomes "a b".
    if (at < end) out += ' ';
  }
}

void parse(std::string_view text, pugi::xml_document& out) {
  out.reset();
  // parse_ws_pcdata keeps texts made only of whitespace, which writeCompact reproduces and
  // prettyChildren drops. load_buffer copies the input, so the tree does not depend on `text`
  // afterwards.
  pugi::xml_parse_result result = out.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (result.status == pugi::status_no_document_element)
    throw Error("the XML text holds no root element");
  if (!result)
    throw Error(std::string("the XML text does not parse: ") + result.description() +
                " at offset " + std::to_string(result.offset));
  // pugixml accepts several elements at the top level, so they are counted here to require a
  // single root.
  int roots = 0;
  for (const auto& child : out.children())
    if (child.type() == pugi::node_element) ++roots;
  if (roots != 1) throw Error("the XML text holds more than one root element");
}

std::string writePretty(const pugi::xml_node& node, std::string_view indent) {
  std::string out;
  if (node.type() == pugi::node_document) {
    bool first = true;
    for (const auto& child : prettyChildren(node)) {
      // The line break goes between top-level children, so the result does not end with one.
      if (!first) out += '\n';
      first = false;
      writePrettyChild(out, child, indent, 0);
    }
  } else if (node.type() == pugi::node_element) {
    writePrettyElement(out, node, indent, 0);
  } else if (isText(node)) {
    appendNormalizedText(out, node.value());
  }
  return out;
}

std::string writeCompact(const pugi::xml_node& node) {
  std::string out;
  writeCompactNode(out, node);
  return out;
}

std::string gatherDocuments(const std::vector<std::string>& documents, std::string_view rootName) {
  pugi::xml_document gathered;
  pugi::xml_node root = gathered.append_child(std::string(rootName).c_str());
  for (const auto& text : documents) {
    pugi::xml_document document;
    parse(text, document);
    // Copies the whole subtree into `gathered`, since `document` is destroyed at the end of each
    // pass. A text that fails to parse ends the whole call with parse's error.
    root.append_copy(document.document_element());
  }
  return writePretty(gathered, "\t");
}

bool isName(std::string_view name) {
  // The two lambdas decide only about characters outside ASCII, because the loop below handles the
  // others itself.
  auto startChar = [](char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
  };
  auto nameChar = [&](char32_t c) {
    return startChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
  };
  if (name.empty()) return false;
  for (size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    if (byte < 0x80) {
      const bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          byte == '_' || byte == ':';
      const bool more = byte == '-' || byte == '.' || (byte >= '0' && byte <= '9');
      // Digits, "-" and "." may not come first: "a1" is a name, "1a" is not.
      if (!(letter || (at > 0 && more))) return false;
      ++at;
      continue;
    }
    char32_t c = 0;
    const size_t length = iso::text::decodeAt(name, at, c);
    // `at` is 0 only for the first character, which has the narrower range; U+00B7, for example,
    // is accepted only later in the name.
    if (length == 0 || !(at == 0 ? startChar(c) : nameChar(c))) return false;
    at += length;
  }
  return true;
}

}  // namespace pellar::xml
