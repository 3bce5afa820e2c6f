#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "core/store/value.h"

namespace pellar::records {

using Json = nlohmann::ordered_json;

// JSON values as stored values: objects become maps with string keys (member order kept),
// arrays lists, numbers integers or doubles. An unsigned number beyond the 64-bit signed range
// is stored as a double, which the file format does for every integer anyway.
store::Value valueFromJson(const Json& json);
// Appends what store::encodeValue appends for valueFromJson(json) at nesting `depth`, without
// building the value.
void encodeJson(const Json& json, Bytes& out, int depth);

// The JSON form of a stored value; none for values JSON cannot hold as they are (records,
// dates, big integers, maps with keys that are not strings).
std::optional<Json> jsonFromValue(const store::Value& value);
// The same, taking the value's texts instead of copying them.
std::optional<Json> jsonFromValue(store::Value&& value);

}  // namespace pellar::records
