#include "core/iso/iso_data.h"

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

std::string scalarText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

void buildXmlElement(pugi::xml_node parent, const Json& value) {
  if (value.is_object()) {
    for (const auto& [name, child] : value.items()) {
      if (!xml::isName(name)) throw Error("not an XML element name: " + name);
      buildXmlElement(parent.append_child(name.c_str()), child);
    }
  } else if (value.is_array()) {
    for (const auto& item : value) buildXmlElement(parent, item);
  } else {
    std::string text = scalarText(value);
    // The DOM keeps texts as C strings; a NUL would silently cut the text short.
    if (text.find('\0') != std::string::npos)
      throw Error("character U+0000 cannot be written in an XML document");
    parent.append_child(pugi::node_pcdata).set_value(text.c_str());
  }
}

// The element's first child element of that name, or throws.
pugi::xml_node requireChild(const pugi::xml_node& parent, const char* name) {
  pugi::xml_node child = parent.child(name);
  if (!child) throw Error(std::string("the document has no ") + name + " element");
  return child;
}

}  // namespace

std::string jsonValueToXml(const Json& value) {
  pugi::xml_document document;
  buildXmlElement(document, value);
  return xml::writePretty(document, "  ");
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
  const char* message = bank ? "FICdtTrf" : "FIToFICstmrCdtTrf";
  const std::string shortId = text::prefix(txid, 10);

  Json skeleton = {{message,
                    {{"GrpHdr",
                      {{"MsgId", shortId},
                       {"CreDtTm", localDateTime(*time)},
                       {"NbOfTxs", 1},
                       {"SttlmInf", {{"SttlmMtd", "CLRG"}}}}},
                     {"CdtTrfTxInf", Json::object()}}}};
  // Through the text form, as stored: the pretty printing's whitespace stays in the document.
  pugi::xml_document header;
  xml::parse(jsonToXml(skeleton.dump()), header);

  pugi::xml_document payload;
  xml::parse(jsonToXml(data.data.dump()), payload);
  pugi::xml_node payloadRoot = payload.document_element();

  pugi::xml_node transaction = requireChild(requireChild(header, message), "CdtTrfTxInf");
  pugi::xml_node paymentId = transaction.append_child("PmtId");
  paymentId.append_child("EndToEndId").append_child(pugi::node_pcdata).set_value(shortId.c_str());
  for (const auto& child : payloadRoot.children()) {
    if (child.type() != pugi::node_element) continue;
    transaction.append_copy(child);
    if (!bank && std::string_view(child.name()) == "IntrBkSttlmAmt")
      transaction.append_child("ChrgBr").append_child(pugi::node_pcdata).set_value("SHAR");
  }
  pugi::xml_node amount = transaction.child("IntrBkSttlmAmt");
  if (!amount) throw Error("the payload has no IntrBkSttlmAmt");
  amount.append_attribute("Ccy").set_value("QTB");

  pugi::xml_document out;
  pugi::xml_node document = out.append_child("Document");
  document.append_attribute("xmlns").set_value(bank ? kPacs009 : kPacs008);
  document.append_attribute("xmlns:xsi").set_value(kSchemaInstance);
  document.append_copy(header.document_element());
  return xml::writeCompact(document);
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
  return Json{{"iso", data.data},
              {"receiver", receiver},
              {"txid", txid},
              {"pacsType", data.pacsType},
              {"receiverTy", data.receiverTy}};
}

}  // namespace pellar::iso
