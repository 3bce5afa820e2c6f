// The JSON form of stored values that box dump prints.
#include <gtest/gtest.h>

#include "core/store/box_store.h"
#include "core/store/store_fixtures.h"
#include "support/test_data.h"
#include "wallet/records/box_json.h"
#include "wallet/records/boxes.h"

namespace pellar::records {
namespace {

using namespace store;

// Each value goes through dumpValue with the store's registry and is compared as text, so member
// order and spacing count as well. Nulls, numbers, booleans and strings print as bare JSON and
// lists as arrays, while bytes, maps, dates, big integers and records are wrapped in an object
// whose first member names the kind.
TEST(BoxJson, EveryKindOfValue) {
  // The store is here for its registry alone. No box is opened in this test, so the shared
  // temporary directory will do.
  BoxStore s(std::filesystem::temp_directory_path());
  registerAdapters(s);
  auto account = std::make_shared<PrivateKey>("n", "k", "a");
  struct Case {
    Value value;
    const char* json;
  };
  // A map prints as an array of pairs because its keys need not be strings: the sample has the
  // keys "a" and 2 side by side.
  const Case cases[] = {
      {Value(), "null"},
      {Value(-7), "-7"},
      {Value(1.5), "1.5"},
      {Value(true), "true"},
      {Value("h\xc3\xa9"), "\"h\xc3\xa9\""},
      {Value(Bytes{0x00, 0xff}), R"({"bytes":"00ff"})"},
      {Value(IntList{1, -2}), "[1,-2]"},
      {Value(DoubleList{0.5}), "[0.5]"},
      {Value(BoolList{{true, false}}), "[true,false]"},
      {Value(StringList{"a", ""}), R"(["a",""])"},
      {Value(List{Value(1), Value(), Value(List{})}), "[1,null,[]]"},
      {Value(Map{{Value("a"), Value(1)}, {Value(2), Value(Map{})}}),
       R"({"map":[["a",1],[2,{"map":[]}]]})"},
      {Value(DateTime{1700000000123, true}), R"({"datetime":1700000000123,"utc":true})"},
      {Value(BigInt{"123456789012345678901234567890"}),
       R"({"bigint":"123456789012345678901234567890"})"},
      {Value(account), R"({"record":0,"fields":[[0,"n"],[1,"k"],[2,"a"]]})"},
      // The encrypted key of a queued payment is not shown.
      {Value(std::make_shared<QueuedTransaction>("id", Json::object(), "c2VjcmV0", std::nullopt,
                                                 true)),
       R"({"record":2,"fields":[[0,"id"],[1,{"map":[]}],[2,{"withheld":true}],[3,null],[4,true]]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(dumpValue(c.value, s.registry()).dump(), c.json) << c.json;
}

TEST(BoxJson, MalformedUtf8IsReplaced) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The UTF-8 form of the replacement character U+FFFD. In the rejected cases below it appears
  // once for each bad byte, so a three-byte surrogate becomes three of them, not one.
  const std::string r = "\xef\xbf\xbd";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"a\xffz", "a" + r + "z"},
      {"\xc3", r},                          // cut short
      {"\xc0\xaf", r + r},                  // overlong
      {"\xed\xa0\x80", r + r + r},          // a surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validUtf8(c.in), c.out);
    // nlohmann's dump() throws on malformed UTF-8 by default, so text has to pass through
    // validUtf8 before it is printed.
    EXPECT_NO_THROW(nlohmann::ordered_json(validUtf8(c.in)).dump());
  }
}

TEST(BoxJson, ABoxInKeyOrder) {
  pellar::test::TempDir dir;
  BoxStore s(dir.path());
  registerAdapters(s);
  Box& box = s.openBox("mixed");
  // Put in the order "b", 3, "a\xff", yet the dump lists 3 first, then the two strings in order:
  // the box sorts its keys, integers ahead of strings.
  box.put(Key("b"), Value("vb"));
  box.put(Key(3), Value(Bytes{1}));
  box.put(Key("a\xff"), Value());
  EXPECT_EQ(dumpBox(box, s.registry()).dump(),
            "[[3,{\"bytes\":\"01\"}],[\"a\xef\xbf\xbd\",null],[\"b\",\"vb\"]]");
  // The known-answer file of a stored payment, nested record and all.
  store::test::writeFile(
      dir.path() / "isodata.cask",
      store::test::readFile(pellar::test::dataDir() / "vectors/box/record_isodata.cask"));
  // The box name isoData finds the file isodata.cask. The file was put in place after the store
  // was constructed, which works because a box is read when it is opened.
  auto dumped = dumpBox(s.openBox("isoData"), s.registry());
  ASSERT_EQ(dumped.size(), 1u);
  // An entry is a [key, value] pair and a field an [index, value] pair, so [0][1] is the first
  // entry's value, and ["fields"][0][1] is the value of its field 0, here the nested record.
  EXPECT_EQ(dumped[0][1]["record"], 4);
  EXPECT_EQ(dumped[0][1]["fields"][0][1]["record"], 5);
  EXPECT_EQ(dumped[0][1]["fields"][0][1]["fields"][2][1]["bytes"],
            "4e360003084441626331320074000119000100024869");
  EXPECT_EQ(dumped[0][1]["fields"][3][1], 1700000000);
}

}  // namespace
}  // namespace pellar::records
