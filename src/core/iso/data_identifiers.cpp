/*
 * Tables of ISO 20022 element types become fixed numberings of message leaves, so that a dotted
 * path and a payload number can each be looked up from the other. A walk starts at a root row,
 * expands targets until it meets a value type, and stores that leaf in both maps. Numbers come
 * from walk order alone, so adding, removing or moving a child can renumber other leaves and
 * change how existing payloads are read. Tables and sets are built on first use and then shared.
 */
#include "core/iso/data_identifiers.h"

#include <algorithm>
#include <variant>

#include "core/common/error.h"

namespace pellar::iso {

namespace {

constexpr const char* kB6 = "BranchAndFinancialInstitutionIdentification6";

// Rows shared by every version's table, in the order the tables list them.
std::vector<ElementRow> commonRows() {
  // Rows are found by name, so their order has no effect on the numbers; the order of the children
  // inside a row does.
  return {
      {"GroupHeader96", {{"MsgId", "string"}, {"CreDtTm", "datetime"}, {"NbOfTxs", "number"}}},
      {"PaymentIdentification13", {{"EndToEndId", "string"}}},
      {kB6, {{"FinInstnId", "FinancialInstitutionIdentification18"}}},
      {"FinancialInstitutionIdentification18",
       {{"BICFI", "string"}, {"LEI", "string"}, {"Nm", "string"}, {"PstlAdr", "PostalAddress24"}}},
      {"PostalAddress24",
       {{"Dept", "string"},
        {"SubDept", "string"},
        {"StrtNm", "string"},
        {"BldgNb", "string"},
        {"BldgNm", "string"},
        {"Flr", "string"},
        {"PstBx", "string"},
        {"Room", "string"},
        {"PstCd", "string"},
        {"TwnNm", "string"},
        {"TwnLctnNm", "string"},
        {"DstrctNm", "string"},
        {"CtrySubDvsn", "string"},
        {"Ctry", "string"},
        {"AdrLine", "string"}}},
      {"InstructionForNextAgent1", {{"InstrInf", "string"}}},
      {"RemittanceInformation2", {{"Ustrd", "string"}}},
  };
}

const ElementRow kFinancialInstitutionCreditTransfer = {
    "FinancialInstitutionCreditTransferV10",
    {{"GrpHdr", "GroupHeader96"}, {"CdtTrfTxInf", "CreditTransferTransaction56"}}};

// The optional child is appended last and so is visited first. CdtTrfTxInf.RmtInf.Ustrd is number
// 1 without it; with it, CdtTrfTxInf.InstrForNxtAgt.InstrInf takes 1 and every other leaf moves up
// by one.
ElementTable olderTable(bool withInstructionForNextAgent) {
  ElementRow transaction{"CreditTransferTransaction56",
                         {{"InstdAgt", kB6},
                          {"InstgAgt", kB6},
                          {"Dbtr", kB6},
                          {"Cdtr", kB6},
                          {"IntrBkSttlmAmt", "number"},
                          {"PmtId", "PaymentIdentification13"},
                          {"RmtInf", "RemittanceInformation2"}}};
  if (withInstructionForNextAgent)
    transaction.children.emplace_back("InstrForNxtAgt", "InstructionForNextAgent1");
  ElementTable table{{"Document", {{"FICdtTrf", "FinancialInstitutionCreditTransferV10"}}},
                     kFinancialInstitutionCreditTransfer,
                     std::move(transaction)};
  for (auto& row : commonRows()) table.push_back(std::move(row));
  return table;
}

// Two roots share this table, and each gives a numbering of its own that starts at 1. The customer
// message has no GrpHdr child, so its set holds no group header leaves.
// CreditTransferTransaction56 lists its children in a different order from olderTable(): here
// RmtInf.Ustrd is 1 and InstrForNxtAgt.InstrInf is 2, the reverse of version 2.
ElementTable versionThreeTable() {
  ElementTable table{
      {"Document_BANK", {{"FICdtTrf", "FinancialInstitutionCreditTransferV10"}}},
      {"Document_USER", {{"FIToFICstmrCdtTrf", "FIToFICustomerCreditTransferV10"}}},
      {"FIToFICustomerCreditTransferV10", {{"CdtTrfTxInf", "CreditTransferTransaction50"}}},
      {"CreditTransferTransaction50",
       {{"PmtId", "PaymentIdentification13"},
        {"IntrBkSttlmAmt", "number"},
        {"ChrgBr", "string"},
        {"InstgAgt", kB6},
        {"InstdAgt", kB6},
        {"Dbtr", "PartyIdentification135"},
        {"DbtrAcct", "CashAccount40"},
        {"DbtrAgt", kB6},
        {"CdtrAgt", kB6},
        {"Cdtr", "PartyIdentification135"},
        {"CdtrAcct", "CashAccount40"},
        {"InstrForNxtAgt", "InstructionForNextAgent1"},
        {"RmtInf", "RemittanceInformation2"}}},
      kFinancialInstitutionCreditTransfer,
      {"CreditTransferTransaction56",
       {{"PmtId", "PaymentIdentification13"},
        {"IntrBkSttlmAmt", "number"},
        {"InstgAgt", kB6},
        {"InstdAgt", kB6},
        {"Dbtr", kB6},
        {"Cdtr", kB6},
        {"InstrForNxtAgt", "InstructionForNextAgent1"},
        {"RmtInf", "RemittanceInformation2"}}},
  };
  for (auto& row : commonRows()) table.push_back(std::move(row));
  table.push_back({"PartyIdentification135",
                   {{"Nm", "string"}, {"PstlAdr", "PostalAddress24"}, {"CtryOfRes", "string"}}});
  table.push_back({"CashAccount40",
                   {{"Id", "AccountIdentification4Choice"}, {"Ccy", "string"}, {"Nm", "string"}}});
  table.push_back({"AccountIdentification4Choice", {{"IBAN", "string"}}});
  return table;
}

// The first row of that name wins. The pointer leads into the table, which must stay alive and
// unchanged while it is used.
const ElementRow* findRow(const ElementTable& mapping, std::string_view name) {
  auto it = std::find_if(mapping.begin(), mapping.end(),
                         [&](const ElementRow& row) { return row.name == name; });
  return it == mapping.end() ? nullptr : &*it;
}

// A misspelt target in a table is neither a value type nor a row, so it ends here as an Error when
// a set that reaches it is built.
const ElementRow& requireRow(const ElementTable& mapping, std::string_view name) {
  const ElementRow* row = findRow(mapping, name);
  if (!row) throw Error("no row named " + std::string(name) + " in the element table");
  return *row;
}

// A node of the walk: a row's children to expand, or a target name (a row or a value type).
struct Node {
  std::variant<const ElementRow*, std::string> data;
  int parent = -1;  // index into the walk's node store, -1 for the root
  std::optional<std::string> key;
};

// The message element is left out of paths, so bank and customer messages share paths such as
// CdtTrfTxInf.PmtId.EndToEndId.
bool isMessageKey(const std::string& key) {
  return key == "FICdtTrf" || key == "FIToFICstmrCdtTrf";
}

}  // namespace

const std::vector<std::string>& dataTypeList() {
  static const std::vector<std::string> list{"string", "number", "datetime"};
  return list;
}

// These names are kept separately from dataTypeList() and dataTypeName(), so a new type must be
// added to all three. An empty result tells the walk to look for a row instead.
std::optional<DataType> dataTypeByName(std::string_view name) {
  if (name == "string") return DataType::string;
  if (name == "number") return DataType::number;
  if (name == "datetime") return DataType::datetime;
  return std::nullopt;
}

std::string_view dataTypeName(DataType type) {
  switch (type) {
    case DataType::string:
      return "string";
    case DataType::number:
      return "number";
    case DataType::datetime:
      return "datetime";
  }
  // Reached only by a value outside the enumerators.
  return "string";
}

// The map's transparent comparison takes the view without building a string. The result points
// into this set and lasts no longer than it does.
const DataId* DataIdentifiers::findPath(std::string_view path) const {
  auto it = byPath.find(path);
  return it == byPath.end() ? nullptr : &it->second;
}

const DataId* DataIdentifiers::findId(int id) const {
  auto it = byId.find(id);
  return it == byId.end() ? nullptr : &it->second;
}

const ElementTable& mappingV1() {
  static const ElementTable table = olderTable(false);
  return table;
}

const ElementTable& mappingV2() {
  static const ElementTable table = olderTable(true);
  return table;
}

const ElementTable& mappingV3() {
  static const ElementTable table = versionThreeTable();
  return table;
}

DataIdentifiers getDataIdentifiers(const ElementTable& mapping, std::string_view start) {
  DataIdentifiers result;
  int next = 1;
  // Every node is kept so that a leaf can walk up through its parents; the stack holds indices.
  std::vector<Node> nodes;
  std::vector<int> stack;
  nodes.push_back(Node{&requireRow(mapping, start), -1, std::nullopt});
  stack.push_back(0);

  // Children are pushed in table order and popped from the back, which gives the last-child-first
  // numbering.
  auto pushChildren = [&](const ElementRow& row, int parent) {
    for (const auto& [element, target] : row.children) {
      nodes.push_back(Node{target, parent, element});
      stack.push_back(static_cast<int>(nodes.size()) - 1);
    }
  };

  // A table must not let a row reach itself through its targets, since nothing here stops a cycle.
  while (!stack.empty()) {
    int index = stack.back();
    stack.pop_back();
    // Copy what is needed: pushing may reallocate `nodes`.
    auto data = nodes[static_cast<size_t>(index)].data;
    if (auto* row = std::get_if<const ElementRow*>(&data)) {
      pushChildren(**row, index);
      continue;
    }
    const std::string& target = std::get<std::string>(data);
    auto type = dataTypeByName(target);
    if (!type) {
      pushChildren(requireRow(mapping, target), index);
      continue;
    }
    // Keys are gathered from the leaf upwards and the loop ends at the keyless root. For number 2
    // of version 1 they are EndToEndId, PmtId, CdtTrfTxInf, with FICdtTrf skipped; joining them in
    // reverse gives CdtTrfTxInf.PmtId.EndToEndId.
    std::vector<std::string> keys;
    for (int at = index; at >= 0 && nodes[static_cast<size_t>(at)].key;
         at = nodes[static_cast<size_t>(at)].parent) {
      const std::string& key = *nodes[static_cast<size_t>(at)].key;
      if (!isMessageKey(key)) keys.push_back(key);
    }
    std::string path;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      if (!path.empty()) path += '.';
      path += *it;
    }
    // Only leaves use up a number, so the numbers run from 1 without gaps.
    DataId id{*type, next++, path};
    result.byPath[path] = id;
    result.byId[id.id] = id;
  }
  return result;
}

const DataIdentifiers& dataIdentifiersV1() {
  static const DataIdentifiers set = getDataIdentifiers(mappingV1());
  return set;
}

const DataIdentifiers& dataIdentifiersV2() {
  static const DataIdentifiers set = getDataIdentifiers(mappingV2());
  return set;
}

const DataIdentifiers& dataIdentifiersV3User() {
  static const DataIdentifiers set = getDataIdentifiers(mappingV3(), "Document_USER");
  return set;
}

const DataIdentifiers& dataIdentifiersV3Bank() {
  static const DataIdentifiers set = getDataIdentifiers(mappingV3(), "Document_BANK");
  return set;
}

const std::map<int, std::map<std::string, const DataIdentifiers*, std::less<>>>&
dataIdentifiersAll() {
  // The pointers refer to function-local statics, so they stay valid until the program shuts down.
  // Building this map builds all four sets, which means the first lookup of one version pays for
  // the others too.
  static const std::map<int, std::map<std::string, const DataIdentifiers*, std::less<>>> all{
      {1, {{"BANK", &dataIdentifiersV1()}}},
      {2, {{"BANK", &dataIdentifiersV2()}}},
      {3, {{"BANK", &dataIdentifiersV3Bank()}, {"USER", &dataIdentifiersV3User()}}},
  };
  return all;
}

const DataIdentifiers* findDataIdentifiers(int version, std::string_view kind) {
  const auto& all = dataIdentifiersAll();
  auto v = all.find(version);
  if (v == all.end()) return nullptr;
  auto k = v->second.find(kind);
  return k == v->second.end() ? nullptr : k->second;
}

}  // namespace pellar::iso
