/*
 * Checks the tables that give each field of a payment message a number, a dotted path and a data
 * type. Every set holds the same entries twice, keyed by number and by path, and both views are
 * compared. The shipped sets are tested against a JSON file and, separately, against layouts
 * written out below, which expand turns into full lists. Small hand-made element tables then show
 * how the walk that builds a set assigns numbers, and when it fails.
 */
#include "core/iso/data_identifiers.h"

#include <gtest/gtest.h>

#include "core/common/error.h"
#include "support/test_data.h"

namespace pellar::iso {
namespace {

// Ties a key in the JSON file to the set it describes and to the highest number in that set.
struct NamedSet {
  const char* vectorKey;
  // A pointer to the accessor is stored, so the set is not fetched until the test calls it.
  const DataIdentifiers& (*set)();
  int size;
};

const NamedSet kSets[] = {
    {"v1_BANK", dataIdentifiersV1, 78},
    {"v2_BANK", dataIdentifiersV2, 79},
    {"v3_BANK", dataIdentifiersV3Bank, 79},
    {"v3_USER", dataIdentifiersV3User, 117},
};

TEST(DataIdentifiers, EverySetMatchesTheKnownAnswers) {
  auto vectors = test::readJson("vectors/identifiers.json");
  for (const auto& named : kSets) {
    SCOPED_TRACE(named.vectorKey);
    const DataIdentifiers& set = named.set();
    const auto& expected = vectors.at(named.vectorKey);
    // With equal sizes, finding every expected entry below also rules out extra ones. A mismatch
    // stops the test before the lookups.
    ASSERT_EQ(set.byId.size(), expected.size());
    ASSERT_EQ(set.byPath.size(), expected.size());
    for (const auto& entry : expected) {
      DataId want{*dataTypeByName(entry.at("type").get<std::string>()), entry.at("id").get<int>(),
                  entry.at("path").get<std::string>()};
      const DataId* byId = set.findId(want.id);
      const DataId* byPath = set.findPath(want.path);
      ASSERT_NE(byId, nullptr) << want.id;
      ASSERT_NE(byPath, nullptr) << want.path;
      // The whole entry is compared through both views, so a path that leads to the wrong number
      // or type fails too.
      EXPECT_EQ(*byId, want);
      EXPECT_EQ(*byPath, want);
    }
    // Numbers run from 1 without gaps.
    EXPECT_EQ(set.byId.begin()->first, 1);
    EXPECT_EQ(set.byId.rbegin()->first, named.size);
  }
}

// The layout as printed for each set: single leaves, postal blocks of 15 and institutions of 18.
struct Layout {
  enum Kind { leaf, postal, institution } kind;
  int first;
  std::string path;  // the leaf's path, the postal prefix, or the institution's element
  DataType type = DataType::string;
};

std::vector<DataId> expand(const std::vector<Layout>& layout) {
  // The order is part of the numbering: the first name gets the lowest number of the block. Moving
  // a name would shift the expected numbers of every address.
  static const char* kPostal[] = {"AdrLine", "Ctry",   "CtrySubDvsn", "DstrctNm", "TwnLctnNm",
                                  "TwnNm",   "PstCd",  "Room",        "PstBx",    "Flr",
                                  "BldgNm",  "BldgNb", "StrtNm",      "SubDept",  "Dept"};
  std::vector<DataId> out;
  auto postalBlock = [&](int first, const std::string& prefix) {
    for (int i = 0; i < 15; ++i) out.push_back({DataType::string, first + i, prefix + kPostal[i]});
  };
  for (const auto& l : layout) {
    switch (l.kind) {
      case Layout::leaf:
        out.push_back({l.type, l.first, l.path});
        break;
      case Layout::postal:
        postalBlock(l.first, l.path);
        break;
      // An institution is a postal block followed by three names. One that starts at 3 uses 3 to
      // 17 for the address, then 18 for Nm, 19 for LEI and 20 for BICFI, so the next row has to
      // start at 21.
      case Layout::institution: {
        std::string base = "CdtTrfTxInf." + l.path + ".FinInstnId.";
        postalBlock(l.first, base + "PstlAdr.");
        out.push_back({DataType::string, l.first + 15, base + "Nm"});
        out.push_back({DataType::string, l.first + 16, base + "LEI"});
        out.push_back({DataType::string, l.first + 17, base + "BICFI"});
        break;
      }
    }
  }
  return out;
}

// The trailing dot belongs to the prefix, so an element name can be appended directly.
const std::string T = "CdtTrfTxInf.";

// Each row gives its first number explicitly, so a postal row must be followed by a jump of 15:
// the creditor address starts at 7 and fills 7 to 21, and the name comes at 22.
std::vector<Layout> userLayout() {
  return {{Layout::leaf, 1, T + "RmtInf.Ustrd"},
          {Layout::leaf, 2, T + "InstrForNxtAgt.InstrInf"},
          {Layout::leaf, 3, T + "CdtrAcct.Nm"},
          {Layout::leaf, 4, T + "CdtrAcct.Ccy"},
          {Layout::leaf, 5, T + "CdtrAcct.Id.IBAN"},
          {Layout::leaf, 6, T + "Cdtr.CtryOfRes"},
          {Layout::postal, 7, T + "Cdtr.PstlAdr."},
          {Layout::leaf, 22, T + "Cdtr.Nm"},
          {Layout::postal, 23, T + "CdtrAgt.FinInstnId.PstlAdr."},
          {Layout::leaf, 38, T + "CdtrAgt.FinInstnId.Nm"},
          {Layout::leaf, 39, T + "CdtrAgt.FinInstnId.LEI"},
          {Layout::leaf, 40, T + "CdtrAgt.FinInstnId.BICFI"},
          {Layout::postal, 41, T + "DbtrAgt.FinInstnId.PstlAdr."},
          {Layout::leaf, 56, T + "DbtrAgt.FinInstnId.Nm"},
          {Layout::leaf, 57, T + "DbtrAgt.FinInstnId.LEI"},
          {Layout::leaf, 58, T + "DbtrAgt.FinInstnId.BICFI"},
          {Layout::leaf, 59, T + "DbtrAcct.Nm"},
          {Layout::leaf, 60, T + "DbtrAcct.Ccy"},
          {Layout::leaf, 61, T + "DbtrAcct.Id.IBAN"},
          {Layout::leaf, 62, T + "Dbtr.CtryOfRes"},
          {Layout::postal, 63, T + "Dbtr.PstlAdr."},
          {Layout::leaf, 78, T + "Dbtr.Nm"},
          {Layout::postal, 79, T + "InstdAgt.FinInstnId.PstlAdr."},
          {Layout::leaf, 94, T + "InstdAgt.FinInstnId.Nm"},
          {Layout::leaf, 95, T + "InstdAgt.FinInstnId.LEI"},
          {Layout::leaf, 96, T + "InstdAgt.FinInstnId.BICFI"},
          {Layout::postal, 97, T + "InstgAgt.FinInstnId.PstlAdr."},
          {Layout::leaf, 112, T + "InstgAgt.FinInstnId.Nm"},
          {Layout::leaf, 113, T + "InstgAgt.FinInstnId.LEI"},
          {Layout::leaf, 114, T + "InstgAgt.FinInstnId.BICFI"},
          {Layout::leaf, 115, T + "ChrgBr"},
          {Layout::leaf, 116, T + "IntrBkSttlmAmt", DataType::number},
          {Layout::leaf, 117, T + "PmtId.EndToEndId"}};
}

// The three header fields end every BANK set, but their start differs: 77 gives 77 to 79 in v2 and
// v3, while v1 starts at 76 and ends at 78.
std::vector<Layout> groupHeader(int first) {
  return {{Layout::leaf, first, "GrpHdr.NbOfTxs", DataType::number},
          {Layout::leaf, first + 1, "GrpHdr.CreDtTm", DataType::datetime},
          {Layout::leaf, first + 2, "GrpHdr.MsgId"}};
}

// Appends the right-hand rows to a copy of the left-hand ones. A bare braced list cannot be an
// operand of +, which is why the layouts below name their vector type.
std::vector<Layout> operator+(std::vector<Layout> a, const std::vector<Layout>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DataIdentifiers, EverySetHasThePrintedLayout) {
  struct Case {
    const char* name;
    // A reference, not a copy, so the address comparison at the end of the test looks into the
    // shared set itself.
    const DataIdentifiers& set;
    std::vector<Layout> layout;
  };
  const Case cases[] = {
      {"v3 USER", dataIdentifiersV3User(), userLayout()},
      {"v3 BANK", dataIdentifiersV3Bank(),
       std::vector<Layout>{{Layout::leaf, 1, T + "RmtInf.Ustrd"},
                           {Layout::leaf, 2, T + "InstrForNxtAgt.InstrInf"},
                           {Layout::institution, 3, "Cdtr"},
                           {Layout::institution, 21, "Dbtr"},
                           {Layout::institution, 39, "InstdAgt"},
                           {Layout::institution, 57, "InstgAgt"},
                           {Layout::leaf, 75, T + "IntrBkSttlmAmt", DataType::number},
                           {Layout::leaf, 76, T + "PmtId.EndToEndId"}} +
           groupHeader(77)},
      {"v2", dataIdentifiersV2(),
       std::vector<Layout>{{Layout::leaf, 1, T + "InstrForNxtAgt.InstrInf"},
                           {Layout::leaf, 2, T + "RmtInf.Ustrd"},
                           {Layout::leaf, 3, T + "PmtId.EndToEndId"},
                           {Layout::leaf, 4, T + "IntrBkSttlmAmt", DataType::number},
                           {Layout::institution, 5, "Cdtr"},
                           {Layout::institution, 23, "Dbtr"},
                           {Layout::institution, 41, "InstgAgt"},
                           {Layout::institution, 59, "InstdAgt"}} +
           groupHeader(77)},
      {"v1", dataIdentifiersV1(),
       std::vector<Layout>{{Layout::leaf, 1, T + "RmtInf.Ustrd"},
                           {Layout::leaf, 2, T + "PmtId.EndToEndId"},
                           {Layout::leaf, 3, T + "IntrBkSttlmAmt", DataType::number},
                           {Layout::institution, 4, "Cdtr"},
                           {Layout::institution, 22, "Dbtr"},
                           {Layout::institution, 40, "InstgAgt"},
                           {Layout::institution, 58, "InstdAgt"}} +
           groupHeader(76)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto expected = expand(c.layout);
    // Equal counts plus a match for every expected number mean that the set has nothing beyond the
    // layout.
    ASSERT_EQ(c.set.byId.size(), expected.size());
    for (const auto& want : expected) {
      const DataId* got = c.set.findId(want.id);
      ASSERT_NE(got, nullptr) << want.id;
      EXPECT_EQ(*got, want);
      // Comparing addresses shows that findPath hands out the stored entry and not a temporary.
      EXPECT_EQ(c.set.findPath(want.path), &c.set.byPath.at(want.path));
    }
  }
}

// Numbers are given out from the end of the message backwards, so walking byId in reverse restores
// the order of the elements. Code that writes fields in document order can depend on this.
TEST(DataIdentifiers, SortingByFallingNumberGivesDocumentOrder) {
  const auto& user = dataIdentifiersV3User();
  std::vector<std::string> paths;
  for (auto it = user.byId.rbegin(); it != user.byId.rend(); ++it) paths.push_back(it->second.path);
  const std::vector<std::string> head{T + "PmtId.EndToEndId", T + "IntrBkSttlmAmt", T + "ChrgBr",
                                      T + "InstgAgt.FinInstnId.BICFI"};
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 4), head);
  // Second from the end in falling order is number 2, and the last is number 1.
  EXPECT_EQ(paths[paths.size() - 2], T + "InstrForNxtAgt.InstrInf");
  EXPECT_EQ(paths.back(), T + "RmtInf.Ustrd");
}

TEST(DataIdentifiers, VersionsAndKindsAreLookedUpOrGiveNone) {
  EXPECT_EQ(findDataIdentifiers(1, "BANK"), &dataIdentifiersV1());
  EXPECT_EQ(findDataIdentifiers(2, "BANK"), &dataIdentifiersV2());
  EXPECT_EQ(findDataIdentifiers(3, "BANK"), &dataIdentifiersV3Bank());
  EXPECT_EQ(findDataIdentifiers(3, "USER"), &dataIdentifiersV3User());
  // The first entry names std::pair so that the type of the list can be deduced; the others are
  // converted to it. USER exists in version 3 alone, and the kind is matched with its case.
  for (auto [version, kind] :
       {std::pair{1, "USER"}, {2, "USER"}, {0, "BANK"}, {4, "USER"}, {3, "user"}, {3, ""}})
    EXPECT_EQ(findDataIdentifiers(version, kind), nullptr) << version << " " << kind;
  // Four sets are found above, but they fall under three version numbers.
  EXPECT_EQ(dataIdentifiersAll().size(), 3u);
  // Each set answers for its own fields: the group header is absent from USER, and ChrgBr is
  // absent from the version 3 BANK set.
  EXPECT_EQ(dataIdentifiersV3User().findPath("GrpHdr.MsgId"), nullptr);
  EXPECT_EQ(dataIdentifiersV3Bank().findPath(T + "ChrgBr"), nullptr);
  // Number 79 is valid in the other BANK sets but one past the end here, and 0 lies before the
  // first number.
  EXPECT_EQ(dataIdentifiersV1().findId(79), nullptr);
  EXPECT_EQ(dataIdentifiersV1().findId(0), nullptr);
}

TEST(DataIdentifiers, WalkNumbersTheLastChildFirstAndSkipsMessageKeys) {
  // The walk starts at Document and goes through the children from last to first, entering a
  // nested type before moving on. B therefore gets 1, then Inner is read backwards: y gets 2 and x
  // gets 3. The key FICdtTrf does not appear in the paths, so the result is "A.y" and not
  // "FICdtTrf.A.y".
  const ElementTable table{
      {"Document", {{"FICdtTrf", "Msg"}}},
      {"Msg", {{"A", "Inner"}, {"B", "string"}}},
      {"Inner", {{"x", "number"}, {"y", "datetime"}}},
  };
  auto set = getDataIdentifiers(table);
  const std::vector<DataId> expected{
      {DataType::string, 1, "B"}, {DataType::datetime, 2, "A.y"}, {DataType::number, 3, "A.x"}};
  ASSERT_EQ(set.byId.size(), expected.size());
  for (const auto& want : expected) EXPECT_EQ(set.byId.at(want.id), want);
}

TEST(DataIdentifiers, MissingRowsFailTheWalk) {
  // NoSuchType is neither a row of the table nor a data type name, so the walk from Document
  // cannot finish.
  const ElementTable table{{"Document", {{"A", "NoSuchType"}}}, {"Other", {{"b", "string"}}}};
  EXPECT_THROW(getDataIdentifiers(table), Error);
  EXPECT_THROW(getDataIdentifiers(table, "Absent"), Error);
  // Starting from another row succeeds with the same table, because the broken Document row is not
  // reached.
  EXPECT_EQ(getDataIdentifiers(table, "Other").byPath.at("b").id, 1);
}

TEST(DataIdentifiers, TypeNamesRoundTrip) {
  EXPECT_EQ(dataTypeList(), (std::vector<std::string>{"string", "number", "datetime"}));
  for (const auto& name : dataTypeList()) EXPECT_EQ(dataTypeName(*dataTypeByName(name)), name);
  // Names are matched with their case, and the name of a compound type is not a data type.
  EXPECT_FALSE(dataTypeByName("String"));
  EXPECT_FALSE(dataTypeByName("PostalAddress24"));
}

}  // namespace
}  // namespace pellar::iso
