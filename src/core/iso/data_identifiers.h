#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellar::iso {

// The value type of a leaf element; the member order is the index.
enum class DataType { string, number, datetime };

// "string", "number", "datetime": a table target in this list is a value type, any other target
// names a row of the table.
const std::vector<std::string>& dataTypeList();
std::optional<DataType> dataTypeByName(std::string_view name);
std::string_view dataTypeName(DataType type);

// One leaf of a message: its payload number and its dotted element path.
struct DataId {
  DataType type = DataType::string;
  int id = 0;
  std::string path;

  bool operator==(const DataId&) const = default;
};

// The numbering of one payload version and message kind, looked up both ways.
struct DataIdentifiers {
  std::map<std::string, DataId, std::less<>> byPath;
  std::map<int, DataId> byId;

  // The entry, or nullptr when the path or number is not in the set.
  const DataId* findPath(std::string_view path) const;
  const DataId* findId(int id) const;
};

// An element table: rows named by a root name or an ISO type name, each an ordered list of
// (element name, target) children. The child order is part of the wire format.
struct ElementRow {
  std::string name;
  std::vector<std::pair<std::string, std::string>> children;
};
using ElementTable = std::vector<ElementRow>;

const ElementTable& mappingV1();
const ElementTable& mappingV2();
const ElementTable& mappingV3();

// Numbers the leaves below the row `start` depth-first, last child first, so that sorting the
// paths by falling number gives document order. Throws pellar::Error when a row is missing.
DataIdentifiers getDataIdentifiers(const ElementTable& mapping,
                                   std::string_view start = "Document");

// The sets, built on first use and never changed.
const DataIdentifiers& dataIdentifiersV1();
const DataIdentifiers& dataIdentifiersV2();
const DataIdentifiers& dataIdentifiersV3User();
const DataIdentifiers& dataIdentifiersV3Bank();

// version -> "BANK" / "USER" -> set. Versions 1 and 2 have no "USER" entry.
const std::map<int, std::map<std::string, const DataIdentifiers*, std::less<>>>&
dataIdentifiersAll();

// dataIdentifiersAll()[version][kind], or nullptr when either key is absent.
const DataIdentifiers* findDataIdentifiers(int version, std::string_view kind);

}  // namespace pellar::iso
