#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/store/box.h"
#include "core/store/record.h"

namespace pellar::records {

// A stored value as JSON for tools: null, numbers, booleans and strings as themselves; a byte
// list as {"bytes": hex}; other lists as arrays; a map as {"map": [[key, value], ...]}; a record
// as {"record": type id, "fields": [[index, value], ...]}; a date and time as
// {"datetime": milliseconds, "utc": boolean}; a big integer as {"bigint": decimal text}.
// A field that holds a secret (the encrypted key of a queued payment) is shown as
// {"withheld": true}. Malformed UTF-8 in a text is replaced by U+FFFD.
nlohmann::ordered_json dumpValue(const store::Value& value, const store::TypeRegistry& registry);

// Every entry of a box as [key, value] pairs in key order.
nlohmann::ordered_json dumpBox(const store::Box& box, const store::TypeRegistry& registry);

// The text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

}  // namespace pellar::records
