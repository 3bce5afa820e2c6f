#pragma once

// Readers for the known-answer files of the chain tests: hex bytes and chunk lists written
// as [{"op": n} | {"data": hex}].

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/chain/script.h"
#include "core/common/bytes.h"
#include "core/crypto/hex.h"

namespace pellar::test {

inline Bytes hexBytes(const nlohmann::ordered_json& value) {
  return hex::decode(value.get<std::string>());
}

inline script::Chunks chunksFromJson(const nlohmann::ordered_json& list) {
  script::Chunks chunks;
  for (const auto& item : list) {
    if (item.contains("op")) {
      chunks.emplace_back(item.at("op").get<uint8_t>());
    } else {
      chunks.emplace_back(hexBytes(item.at("data")));
    }
  }
  return chunks;
}

inline std::optional<script::Chunks> optionalChunksFromJson(const nlohmann::ordered_json& value) {
  if (value.is_null()) return std::nullopt;
  return chunksFromJson(value);
}

// The "comment" member of a case, for failure messages.
inline std::string caseName(const nlohmann::ordered_json& item) {
  return item.value("comment", item.dump().substr(0, 120));
}

}  // namespace pellar::test
