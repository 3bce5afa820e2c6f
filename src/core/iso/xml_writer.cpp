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

void requireXmlChars(std::string_view value) {
  auto codes = iso::text::decodeUtf8(value);
  if (!codes) throw Error("text that is not valid UTF-8 cannot be written in an XML document");
  for (char32_t c : *codes) {
    if (!isXmlChar(c)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
      throw Error(std::string("character ") + buffer + " cannot be written in an XML document");
    }
  }
}

void appendEscaped(std::string& out, std::string_view value, bool attribute) {
  requireXmlChars(value);
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      default:
        out += c;
    }
  }
}

bool isText(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Trimmed, with each run of whitespace as one space; empty for whitespace-only text.
std::string normalizeSpace(std::string_view value) {
  std::string out;
  bool pendingSpace = false;
  for (char c : value) {
    if (isXmlSpace(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out += c;
  }
  return out;
}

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

// A child as the pretty form sees it: an element, or a text that survived normalisation.
struct PrettyChild {
  pugi::xml_node element;
  std::string text;
};

std::vector<PrettyChild> prettyChildren(const pugi::xml_node& node) {
  std::vector<PrettyChild> children;
  for (const auto& child : node.children()) {
    if (child.type() == pugi::node_element) {
      children.push_back({child, {}});
    } else if (isText(child)) {
      std::string normalized = normalizeSpace(child.value());
      if (!normalized.empty()) children.push_back({pugi::xml_node(), std::move(normalized)});
    }
  }
  return children;
}

void appendIndent(std::string& out, std::string_view indent, int level) {
  for (int i = 0; i < level; ++i) out += indent;
}

void writePrettyElement(std::string& out, const pugi::xml_node& element, std::string_view indent,
                        int level);

void writePrettyChild(std::string& out, const PrettyChild& child, std::string_view indent,
                      int level) {
  if (child.element)
    writePrettyElement(out, child.element, indent, level);
  else
    appendEscaped(out, child.text, false);
}

void writePrettyElement(std::string& out, const pugi::xml_node& element, std::string_view indent,
                        int level) {
  auto children = prettyChildren(element);
  appendStartTag(out, element);
  if (children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  bool allText = std::none_of(children.begin(), children.end(),
                              [](const PrettyChild& c) { return bool(c.element); });
  if (allText) {
    for (const auto& child : children) appendEscaped(out, child.text, false);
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
    appendEscaped(out, node.value(), false);
    return;
  }
  if (node.type() == pugi::node_document) {
    for (const auto& child : node.children()) writeCompactNode(out, child);
    return;
  }
  if (node.type() != pugi::node_element) return;
  appendStartTag(out, node);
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

void parse(std::string_view text, pugi::xml_document& out) {
  out.reset();
  pugi::xml_parse_result result = out.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (result.status == pugi::status_no_document_element)
    throw Error("the XML text holds no root element");
  if (!result)
    throw Error(std::string("the XML text does not parse: ") + result.description() +
                " at offset " + std::to_string(result.offset));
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
      if (!first) out += '\n';
      first = false;
      writePrettyChild(out, child, indent, 0);
    }
  } else if (node.type() == pugi::node_element) {
    writePrettyElement(out, node, indent, 0);
  } else if (isText(node)) {
    appendEscaped(out, normalizeSpace(node.value()), false);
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
    root.append_copy(document.document_element());
  }
  return writePretty(gathered, "\t");
}

bool isName(std::string_view name) {
  auto codes = iso::text::decodeUtf8(name);
  if (!codes || codes->empty()) return false;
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
  if (!startChar(codes->front())) return false;
  return std::all_of(codes->begin() + 1, codes->end(), nameChar);
}

}  // namespace pellar::xml
