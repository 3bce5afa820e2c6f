#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/box_store.h"
#include "core/store/record.h"
#include "core/store/value.h"
#include "support/any_record.h"

namespace pellar::store {
// Readable keys in test failures.
inline void PrintTo(const Key& key, std::ostream* os) {
  *os << (key.isInt() ? key.toString() : "\"" + std::string(key.string()) + "\"");
}
}  // namespace pellar::store

namespace pellar::store::test {

// Registers AnyRecord<0> .. AnyRecord<5> under type ids 0 to 5.
void registerAnyRecords(BoxStore& store);
void registerAnyRecords(TypeRegistry& registry);

// A value from the known-answer description ({"type": "string", "value": ...} and so on).
Value valueFromJson(const nlohmann::ordered_json& j);
Key keyFromJson(const nlohmann::ordered_json& j);

// The bytes of a file, whole.
std::vector<uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// The names of the files in a folder, sorted.
std::vector<std::string> fileNames(const std::filesystem::path& folder);

// A store over a folder that collects its console lines instead of printing them.
struct LoggedStore {
  explicit LoggedStore(const std::filesystem::path& home, Access access = Access::readWrite);
  std::vector<std::string> lines;
  BoxStore store;
};

}  // namespace pellar::store::test
