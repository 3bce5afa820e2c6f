/*
 * Builds store test data from JSON descriptions and gives tests plain file access and a store
 * whose log lines they can inspect. Each JSON object carries a type tag that picks the conversion,
 * and containers and records convert their parts by recursion. Record values are built from type
 * ids 0 to 5, the same ids that the registration functions hand to a registry or a store. Input
 * that cannot be used, such as an unknown tag, type id or unreadable file, throws.
 */
#include "store_fixtures.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/crypto/hex.h"

namespace pellar::store::test {

// The id passed to add has to equal the template argument, because anyRecord picks the class by
// that same number. A further record type needs a line in both overloads and a case in anyRecord.
void registerAnyRecords(TypeRegistry& r) {
  r.add<AnyRecord<0>>(0);
  r.add<AnyRecord<1>>(1);
  r.add<AnyRecord<2>>(2);
  r.add<AnyRecord<3>>(3);
  r.add<AnyRecord<4>>(4);
  r.add<AnyRecord<5>>(5);
}

void registerAnyRecords(BoxStore& store) {
  store.registerAdapter<AnyRecord<0>>(0);
  store.registerAdapter<AnyRecord<1>>(1);
  store.registerAdapter<AnyRecord<2>>(2);
  store.registerAdapter<AnyRecord<3>>(3);
  store.registerAdapter<AnyRecord<4>>(4);
  store.registerAdapter<AnyRecord<5>>(5);
}

namespace {

// The id is a template argument, so a number known only at run time has to be mapped to a class
// case by case; id 6, for example, throws.
RecordPtr anyRecord(int typeId, FieldList fields) {
  switch (typeId) {
    case 0:
      return std::make_shared<AnyRecord<0>>(std::move(fields));
    case 1:
      return std::make_shared<AnyRecord<1>>(std::move(fields));
    case 2:
      return std::make_shared<AnyRecord<2>>(std::move(fields));
    case 3:
      return std::make_shared<AnyRecord<3>>(std::move(fields));
    case 4:
      return std::make_shared<AnyRecord<4>>(std::move(fields));
    case 5:
      return std::make_shared<AnyRecord<5>>(std::move(fields));
    default:
      throw std::runtime_error("no test record type " + std::to_string(typeId));
  }
}

}  // namespace

Value valueFromJson(const nlohmann::ordered_json& j) {
  const std::string type = j.at("type");
  if (type == "null") return Value();
  if (type == "int") return Value(j.at("value").get<int64_t>());
  if (type == "double") return Value(j.at("value").get<double>());
  if (type == "bool") return Value(j.at("value").get<bool>());
  if (type == "string") return Value(j.at("value").get<std::string>());
  // Bytes are kept as text under "hex" instead of "value", since JSON has no byte type.
  if (type == "bytes") return Value(hex::decode(j.at("hex").get<std::string>()));
  if (type == "intlist") return Value(j.at("value").get<IntList>());
  if (type == "doublelist") return Value(j.at("value").get<DoubleList>());
  if (type == "boollist") return Value(BoolList{j.at("value").get<std::vector<bool>>()});
  if (type == "stringlist") return Value(j.at("value").get<StringList>());
  if (type == "list") {
    List l;
    for (const auto& e : j.at("value")) l.push_back(valueFromJson(e));
    return Value(std::move(l));
  }
  if (type == "map") {
    Map m;
    // Each entry is a two-element array rather than a JSON member, so map keys can be of any value
    // type, not just strings.
    for (const auto& e : j.at("entries")) m.emplace_back(valueFromJson(e[0]), valueFromJson(e[1]));
    return Value(std::move(m));
  }
  if (type == "datetime")
    return Value(DateTime{j.at("ms").get<int64_t>(), j.at("utc").get<bool>()});
  if (type == "record") {
    FieldList fields;
    for (const auto& f : j.at("fields"))
      fields.emplace_back(f[0].get<uint8_t>(), valueFromJson(f[1]));
    return Value(anyRecord(j.at("typeId").get<int>(), std::move(fields)));
  }
  throw std::runtime_error("unknown value type in vectors: " + type);
}

Key keyFromJson(const nlohmann::ordered_json& j) {
  if (j.is_string()) return Key(j.get<std::string>());
  return Key(j.get<int64_t>());
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Stream buffer iterators copy raw bytes without skipping whitespace; an empty file gives an
  // empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // One check covers a failed open as well, because a stream that did not open stays in the failed
  // state through the write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The header declares lines before store, so the vector already exists if the store logs while it
// is being constructed, and it is destroyed only after the store.
LoggedStore::LoggedStore(const std::filesystem::path& home, Access access)
    : store(
          home, [this](std::string_view line) { lines.emplace_back(line); }, access) {}

std::vector<std::string> fileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives no guaranteed order, so tests can compare the list only once it is
  // sorted.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pellar::store::test
