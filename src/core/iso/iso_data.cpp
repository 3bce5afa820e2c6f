#include "core/iso/iso_data.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <utility>

#include "core/common/error.h"
#include "core/iso/text.h"
#include "core/iso/xml_writer.h"

namespace pellar::iso {

namespace {

constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kPacs008 = "urn:iso:std:iso:20022:tech:xsd:pacs.008.001.10";
constexpr const char* kPacs009 = "urn:iso:std:iso:20022:tech:xsd:pacs.009.001.10";

// The text node of a value that is neither a map nor a list: its decimal or string form.
std::string_view scalarText(const Json& value, std::string& buffer) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      char digits[24];
      const auto written =
          value.is_number_unsigned()
              ? std::to_chars(digits, digits + sizeof digits, value.get<uint64_t>())
              : std::to_chars(digits, digits + sizeof digits, value.get<int64_t>());
      buffer.assign(digits, written.ptr);
      return buffer;
    }
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::null:
      return "null";
    default:
      buffer = value.dump();
      return buffer;
  }
}

// What a value puts inside its element: element children, and texts that are not whitespace
// only. A map gives an element per entry; a list the content of its items.
struct Content {
  bool elements = false;
  bool texts = false;
};

void addContent(const Json& value, Content& content) {
  if (value.is_object()) {
    if (!value.empty()) content.elements = true;
  } else if (value.is_array()) {
    for (const auto& item : value) addContent(item, content);
  } else if (!value.is_string() || !xml::isBlank(value.get_ref<const std::string&>())) {
    content.texts = true;  // a number, truth value or null always has a text
  }
}

// Calls `element(name, value)` for each map entry and `text(value)` for each other value that a
// value puts in place, lists taken apart, in order.
template <typename OnElement, typename OnText>
void forEachItem(const Json& value, OnElement&& element, OnText&& text) {
  if (value.is_object()) {
    for (const auto& [name, child] : value.get_ref<const Json::object_t&>()) element(name, child);
  } else if (value.is_array()) {
    for (const auto& item : value) forEachItem(item, element, text);
  } else {
    text(value);
  }
}

// Writes JSON values as pretty XML with two spaces per level, straight into text: an element
// per map entry, a list's items in place, anything else a text node; whitespace-only text
// dropped and other text trimmed with its whitespace runs as one space; an element with all
// its children text on one line, one without children self-closing.
//
// A name that is not an element name, or a text holding U+0000, fails at once; any other
// character that XML cannot carry fails in finish(), so that the first two kinds are reported
// first wherever they stand in the value.
class PrettyWriter {
 public:
  // The items of a whole document, one per line without indentation.
  void document(std::string& out, const Json& value) {
    bool first = true;
    forEachItem(
        value,
        [&](const std::string& name, const Json& child) {
          if (!first) out += '\n';
          first = false;
          element(out, name, child, 0);
        },
        [&](const Json& scalar) {
          std::string buffer;
          const std::string_view t = scalarText(scalar, buffer);
          if (xml::isBlank(t)) return;
          if (!first) out += '\n';
          first = false;
          text(out, t);
        });
  }

  // `attributes` go into the start tag as they are (a leading space each).
  void element(std::string& out, const std::string& name, const Json& value, int level,
               std::string_view attributes = {}) {
    requireName(name);
    out += '<';
    out += name;
    out += attributes;
    Content content;
    addContent(value, content);
    if (!content.elements && !content.texts) {
      out += "/>";
      return;
    }
    out += '>';
    if (!content.elements) {
      forEachItem(
          value, [](const std::string&, const Json&) {},
          [&](const Json& scalar) {
            std::string buffer;
            text(out, scalarText(scalar, buffer));
          });
    } else {
      forEachItem(
          value,
          [&](const std::string& childName, const Json& child) {
            newLine(out, level + 1);
            element(out, childName, child, level + 1);
          },
          [&](const Json& scalar) {
            std::string buffer;
            const std::string_view t = scalarText(scalar, buffer);
            if (xml::isBlank(t)) return;
            newLine(out, level + 1);
            text(out, t);
          });
      newLine(out, level);
    }
    out += "</";
    out += name;
    out += '>';
  }

  // An element holding one text.
  void leaf(std::string& out, std::string_view name, std::string_view value) {
    out += '<';
    out += name;
    if (xml::isBlank(value)) {
      out += "/>";
      return;
    }
    out += '>';
    text(out, value);
    out += "</";
    out += name;
    out += '>';
  }

  void text(std::string& out, std::string_view value) {
    // U+0000 fails at once, like a bad name.
    if (value.find('\0') != std::string_view::npos)
      throw Error("character U+0000 cannot be written in an XML document");
    if (fault_) return;
    try {
      xml::appendNormalizedText(out, value);
    } catch (const Error& e) {
      fault_ = e.what();
    }
  }

  static void requireName(const std::string& name) {
    if (!xml::isName(name)) throw Error("not an XML element name: " + name);
  }

  void finish() const {
    if (fault_) throw Error(*fault_);
  }

 private:
  static void newLine(std::string& out, int level) {
    out += '\n';
    out.append(2 * static_cast<size_t>(level), ' ');
  }

  std::optional<std::string> fault_;
};

}  // namespace

std::string jsonValueToXml(const Json& value) {
  std::string out;
  PrettyWriter writer;
  writer.document(out, value);
  writer.finish();
  return out;
}

std::string jsonToXml(std::string_view jsonText) {
  Json value;
  try {
    value = Json::parse(jsonText);
  } catch (const nlohmann::json::exception& e) {
    throw Error(std::string("not a JSON text: ") + e.what());
  }
  return jsonValueToXml(value);
}

std::string localDateTime(int64_t seconds) {
  std::tm local{};
  auto t = static_cast<std::time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds || !localtime_r(&t, &local))
    throw Error("the time cannot be written as a date");
  long year = local.tm_year + 1900L;
  if (year < 0 || year > 9999) throw Error("the time cannot be written as a date");
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04ld-%02d-%02dT%02d:%02d:%02d.000", year, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

std::string buildXmlDocument(const DataMain& data, std::string_view txid,
                             std::optional<int64_t> time) {
  if (!time) throw Error("the transaction has no time");
  if (text::length(txid) < 10) throw Error("the transaction id is shorter than 10 characters");
  const bool bank = data.pacsType == 9;
  const std::string_view message = bank ? "FICdtTrf" : "FIToFICstmrCdtTrf";
  const std::string shortId = text::prefix(txid, 10);
  const std::string created = localDateTime(*time);

  // The message element keeps the line breaks and indentation of its pretty form around the
  // group header and the transaction; inside the transaction, the added elements and the
  // payload's ones follow one another directly, each payload element keeping its own pretty
  // form one level down.
  std::string out;
  out.reserve(640 + 4 * data.rawData.size());
  out += "<Document xmlns=\"";
  out += bank ? kPacs009 : kPacs008;
  out += "\" xmlns:xsi=\"";
  out += kSchemaInstance;
  out += "\"><";
  out += message;
  out += ">\n  <GrpHdr>\n    ";
  PrettyWriter header;
  header.leaf(out, "MsgId", shortId);
  out += "\n    ";
  header.leaf(out, "CreDtTm", created);
  header.finish();
  out +=
      "\n    <NbOfTxs>1</NbOfTxs>\n    <SttlmInf>\n      <SttlmMtd>CLRG</SttlmMtd>\n    "
      "</SttlmInf>\n  </GrpHdr>\n  <CdtTrfTxInf><PmtId><EndToEndId>";
  xml::appendText(out, shortId);
  out += "</EndToEndId></PmtId>";

  // The payload must hold one top-level element; its element children go into the
  // transaction. Everything else it holds is only checked.
  PrettyWriter payload;
  std::string unused;
  int roots = 0;
  bool amount = false;
  auto checkText = [&](const Json& scalar) {
    std::string buffer;
    payload.text(unused, scalarText(scalar, buffer));
  };
  forEachItem(
      data.data(),
      [&](const std::string& rootName, const Json& root) {
        if (++roots > 1) {
          payload.element(unused, rootName, root, 0);
          return;
        }
        PrettyWriter::requireName(rootName);
        forEachItem(
            root,
            [&](const std::string& name, const Json& child) {
              const bool isAmount = name == "IntrBkSttlmAmt";
              // The currency goes on the first amount; each amount is followed by the charge
              // bearer in a customer transfer.
              payload.element(out, name, child, 1, isAmount && !amount ? " Ccy=\"QTB\"" : "");
              if (!isAmount) return;
              amount = true;
              if (!bank) out += "<ChrgBr>SHAR</ChrgBr>";
            },
            checkText);
      },
      checkText);
  payload.finish();
  if (roots == 0) throw Error("the XML text holds no root element");
  if (roots > 1) throw Error("the XML text holds more than one root element");
  if (!amount) throw Error("the payload has no IntrBkSttlmAmt");
  out += "</CdtTrfTxInf>\n</";
  out += message;
  out += "></Document>";
  return out;
}

IsoData::IsoData(DataMain data_, bool receiver_, std::string txid_, std::optional<int64_t> time_,
                 std::optional<int64_t> height_, std::string address_)
    : data(std::move(data_)),
      receiver(receiver_),
      txid(std::move(txid_)),
      time(time_),
      height(height_),
      address(std::move(address_)) {
  try {
    xmlData = buildXmlDocument(data, txid, time);
  } catch (const std::exception&) {
    xmlData.clear();
  }
}

Json IsoData::toJson() const {
  return Json{{"iso", data.data()},
              {"receiver", receiver},
              {"txid", txid},
              {"pacsType", data.pacsType},
              {"receiverTy", data.receiverTy}};
}

void IsoData::appendJson(std::string& out) const {
  // The members in toJson()'s order, each dumped as it would be there, without copying the
  // payload's tree into a new object first.
  out += R"({"iso":)";
  out += data.viewsOnce()->data.dump();
  out += receiver ? R"(,"receiver":true,"txid":)" : R"(,"receiver":false,"txid":)";
  out += Json(txid).dump();
  out += R"(,"pacsType":)";
  out += std::to_string(data.pacsType);
  out += R"(,"receiverTy":)";
  out += Json(data.receiverTy).dump();
  out += '}';
}

}  // namespace pellar::iso
