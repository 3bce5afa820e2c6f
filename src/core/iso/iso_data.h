#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/iso/payload.h"

namespace pellar::iso {

// One payment found on chain: the decoded payload, the facts of its transaction, and its
// pacs.008 (USER) or pacs.009 (BANK) document.
struct IsoData {
  // Sets the fields and builds `xmlData`; never throws: a document that cannot be built (no
  // time, a transaction id shorter than 10 characters, a payload without exactly one top-level
  // element or without IntrBkSttlmAmt) leaves `xmlData` empty.
  IsoData(DataMain data, bool receiver, std::string txid, std::optional<int64_t> time,
          std::optional<int64_t> height, std::string address);

  // {"iso", "receiver", "txid", "pacsType", "receiverTy"}, in this order.
  Json toJson() const;
  // Appends toJson().dump(), byte for byte, and throws where it throws.
  void appendJson(std::string& out) const;

  DataMain data;
  bool receiver = false;  // the address whose history yielded the payment is its receiver
  std::string txid;
  std::optional<int64_t> time;    // seconds since 1970-01-01 UTC
  std::optional<int64_t> height;  // block height
  std::string xmlData;            // set once by the constructor; a stored record puts its text back
  std::string address;            // the wallet address whose history yielded the payment
};

// The document that the constructor stores in `xmlData`; throws pellar::Error saying why it
// cannot be built.
std::string buildXmlDocument(const DataMain& data, std::string_view txid,
                             std::optional<int64_t> time);

// A JSON text (or value) as pretty XML with two spaces per level: a map gives one element per
// entry, a list its items in place, anything else a text node. Throws pellar::Error.
std::string jsonToXml(std::string_view jsonText);
std::string jsonValueToXml(const Json& value);

// Seconds since 1970-01-01 UTC as local date and time, e.g. "2024-01-01T00:00:00.000".
std::string localDateTime(int64_t seconds);

}  // namespace pellar::iso
