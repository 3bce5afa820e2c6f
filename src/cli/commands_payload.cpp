// payload encode / decode / xml: the ISO 20022 payload codec and the payment document.
#include <charconv>
#include <iostream>

#include "cli/command.h"
#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "core/iso/document_text.h"
#include "core/iso/iso_data.h"
#include "core/iso/payload.h"

namespace {

using pellar::iso::DataMain;
using pellar::iso::Json;

// Maps the text of --type to the number that DataMain::fromDataList takes: USER gives 8, BANK
// gives 9. The match is exact, so "user" is refused. The refusal is a UsageError, which main
// prints together with the command's usage line.
int pacsTypeOf(const std::string& type) {
  if (type == "USER") return 8;
  if (type == "BANK") return 9;
  throw pellar::cli::UsageError("--type must be USER or BANK");
}

// Shared by payload decode and payload xml, so both refuse the same input. The prefix is tested on
// the decoded bytes before DataMain::fromHex parses them, and a wrong one is a plain Error,
// printed without the usage line.
DataMain decodePayload(const std::string& hexText) {
  pellar::Bytes bytes = pellar::hex::decode(hexText);
  if (!pellar::iso::isIso(bytes))
    throw pellar::Error("not an ISO payload: it does not start with 4e36");
  return DataMain::fromHex(bytes);
}

// Accepts a whole decimal number and nothing around it. For "12x" from_chars stops at the x, so
// `at` differs from `end` and the text is refused; a number too large for int64_t comes back as an
// error code. A leading minus is accepted (a time before 1970), a leading plus or space is not.
int64_t parseSeconds(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end)
    throw pellar::cli::UsageError("--time must be whole seconds since 1970, not " + text);
  return value;
}

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"payload", "encode"},
    "payload encode --type USER|BANK --address ADDRESS",
    "encode the JSON map of dotted ISO paths to texts on stdin as a payload",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(0);
      // Both options are read before standard input, so a missing or wrong one fails at once
      // instead of after waiting for the data.
      int pacsType = pacsTypeOf(a.required("--type"));
      std::string address = a.required("--address");
      Json fields;
      try {
        fields = Json::parse(pellar::cli::readStdin());
      } catch (const nlohmann::json::exception&) {
        throw pellar::Error("standard input is not a JSON text");
      }
      if (!fields.is_object())
        throw pellar::Error("standard input must be a JSON object of dotted paths to texts");
      // A text the receiver's document could not carry is refused, as the send refuses it.
      pellar::iso::checkDocumentTexts(fields);
      DataMain payload = DataMain::fromDataList(fields, pacsType, address);
      // The output is read back from the built payload, not echoed from the input map, so it shows
      // what the payload object holds.
      pellar::cli::printJson({{"hex", pellar::hex::encode(payload.rawData)},
                              {"version", payload.version},
                              {"pacsType", payload.pacsType},
                              {"receiverTy", payload.receiverTy},
                              {"dottedData", payload.dottedData()},
                              {"data", payload.data()}});
      return 0;
    }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"payload", "decode"},
    "payload decode HEX",
    "decode a payload (hexadecimal, starting with 4e36) into its fields",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(1);
      DataMain payload = decodePayload(a.at(0, "HEX"));
      pellar::cli::printJson({{"version", payload.version},
                              {"pacsType", payload.pacsType},
                              {"receiverTy", payload.receiverTy},
                              {"dottedData", payload.dottedData()},
                              {"data", payload.data()}});
      return 0;
    }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"payload", "xml"},
    "payload xml HEX --txid TXID [--time SECONDS] [--receiver] [--address ADDRESS] [--json]",
    "the ISO 20022 document of a payload carried by a transaction (--json: its JSON form)",
    {"--receiver", "--json"},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(1);
      std::string txid = a.required("--txid");
      // Stays empty without --time, which keeps "no time given" distinct from 0, the first second
      // of 1970.
      std::optional<int64_t> time;
      if (auto t = a.option("--time")) time = parseSeconds(*t);
      DataMain payload = decodePayload(a.at(0, "HEX"));
      pellar::iso::IsoData iso(payload, a.flag("--receiver"), txid, time, std::nullopt,
                               a.option("--address").value_or(""));
      if (a.flag("--json")) {
        // Returns ahead of the test for an empty document, so --json prints its form even when no
        // XML could be built.
        pellar::cli::printJson(iso.toJson());
        return 0;
      }
      // The record keeps an empty text; say why the document could not be built.
      if (iso.xmlData.empty()) pellar::iso::buildXmlDocument(iso.data, iso.txid, iso.time);
      std::cout << iso.xmlData << std::endl;
      return 0;
    }});

}  // namespace
