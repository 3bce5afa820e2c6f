// payload check: the schema check that the send page makes before a payment goes out, from a
// terminal.
#include <iostream>

#include "cli/command.h"
#include "core/common/error.h"
#include "wallet/documents/schema_check.h"

namespace {

using pellar::documents::Json;

// Exit status of a payment whose document the schema refuses (1 is a wrong command or input).
constexpr int kRefused = 2;

// Both failures become one-line errors with exit status 1, which keeps unreadable input apart from
// a document the schema refuses. Callers may rely on getting an object, so looking up keys needs
// no further type check.
Json readJsonObject() {
  Json value;
  try {
    value = Json::parse(pellar::cli::readStdin());
  } catch (const nlohmann::json::exception&) {
    throw pellar::Error("standard input is not a JSON text");
  }
  if (!value.is_object())
    throw pellar::Error("standard input must be a JSON object of dotted paths to texts");
  return value;
}

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"payload", "check"},
    "payload check --type USER|BANK [--address ADDRESS]",
    "check the document that the receiver of a payment reads against its ISO 20022 schema; "
    "stdin holds the JSON map of dotted ISO paths to texts (or a whole payment request with "
    "\"data\"); exit status 2 when the schema refuses it",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(0);
      const std::string type = a.required("--type");
      // Checked before standard input is read, so a wrong type fails at once without waiting for
      // the document.
      if (type != "USER" && type != "BANK")
        throw pellar::cli::UsageError("--type must be USER or BANK");
      const Json input = readJsonObject();
      Json request = Json::object();
      // The command line wins over an address in the input; with neither, the request has no
      // address key.
      if (auto address = a.option("--address")) {
        request["address"] = *address;
      } else if (input.contains("address")) {
        request["address"] = input["address"];
      }
      request["type"] = type;
      // Accepts both input shapes: {"data":{"A":"x"}} passes on {"A":"x"}, while {"A":"x"} is
      // itself the map. The contains test must come first, since indexing a const object by an
      // absent key is undefined.
      request["data"] = input.contains("data") && input["data"].is_object() ? input["data"] : input;
      const auto problems = pellar::documents::checkPayment(request);
      Json listed = Json::array();
      for (const auto& problem : problems) listed.push_back(problem.toJson());
      pellar::cli::printJson({{"valid", problems.empty()},
                              {"schema", type == "BANK" ? "pacs.009.001.10" : "pacs.008.001.10"},
                              {"problems", listed}});
      // The report is printed either way, so a script can read the problems after seeing status 2.
      return problems.empty() ? 0 : kRefused;
    }});

}  // namespace
