// The six record types on disk: the known-answer files load into them and are written back
// byte for byte; fields of another type fail the opening of their box.
#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "core/store/box_store.h"
#include "core/store/codec.h"
#include "core/store/store_fixtures.h"
#include "support/test_data.h"
#include "wallet/records/boxes.h"
#include "wallet/records/records.h"

namespace pellar::records {
namespace {

using store::Box;
using store::BoxStore;
using store::FieldList;
using store::Key;
using store::Value;

// Runs f and gives back the message of the Error it throws, or an empty string when it throws
// nothing. Comparing the result with an expected text therefore catches both a missing error and a
// wrong one. An exception that is not an Error passes through and fails the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// The vector file is parsed once, on the first call, and kept in a static. The reference returned
// points into that static, so callers may hold it for as long as the tests run. An unknown file
// name throws, so a mistyped entry cannot pass unnoticed.
const nlohmann::ordered_json& fileCase(const std::string& file) {
  static const auto files = pellar::test::readJson("vectors/box.json").at("files");
  for (const auto& c : files)
    if (c.at("file") == file) return c;
  throw std::runtime_error("no vector " + file);
}

// Pairs a vector file with the box it has to be opened as. The box member is a view, so it must
// refer to text that outlives the table.
struct RecordFile {
  const char* file;
  std::string_view box;
};

// The last two rows share a box name. They do not collide, because each row of the test works in
// temporary folders of its own.
const RecordFile kRecordFiles[] = {
    {"box/record_privatekey.cask", kPrivateKeyBox},
    {"box/record_institutiondetails.cask", kInstitutionDetailsBox},
    {"box/record_queuedtransaction.cask", kQueuedTransactionBox},
    {"box/record_drafttransactions.cask", kDraftTransactionBox},
    {"box/record_isodata.cask", kIsoDataBox},
    {"box/record_isodata_nulls.cask", kIsoDataBox},
};

// Gives the file name stem for a box: the name passed to openBox may hold capitals, while the file
// on disk is in lower case. The inner cast matters because std::tolower is undefined for a
// negative char.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Each file makes a round trip: it is opened as a box in one folder, its single record is put into
// an empty box of the same name in a second folder, and the whole second file is compared with the
// vector, not only the record's part of it.
TEST(RecordFiles, LoadIntoTheRecordTypesAndWriteBackTheSameBytes) {
  for (const auto& rf : kRecordFiles) {
    SCOPED_TRACE(rf.file);
    const auto& c = fileCase(rf.file);
    pellar::test::TempDir dir, copy;
    Bytes original = store::test::readFile(pellar::test::dataDir() / "vectors" / rf.file);
    // The file has to be in place, under the box's lower-case name, before openBox is called,
    // since opening is what reads it.
    store::test::writeFile(dir.path() / (lower(rf.box) + ".cask"), original);

    BoxStore s(dir.path());
    registerAdapters(s);
    Box& box = s.openBox(rf.box);
    ASSERT_EQ(box.length(), 1u);
    // Relies on the length check above: begin() of an empty box could not be dereferenced.
    const Key key = box.entries().begin()->first;
    EXPECT_EQ(key, store::test::keyFromJson(c.at("expected").at("entries")[0].at("key")));
    // Holds the record by its own pointer, so it is still alive after the deletion from the first
    // box further down.
    const store::RecordPtr record = *box.get(key)->as<store::RecordPtr>();
    ASSERT_TRUE(record);
    // Not every record type keeps its box and key. Institution details do not, and their key()
    // stays empty even while they are in a box, hence the condition here and again before the
    // deletion.
    if (record->remembersBoxAndKey()) {
      EXPECT_EQ(record->key(), std::optional<Key>(key));
    }

    // The same record written by its own type gives the file's bytes.
    BoxStore t(copy.path());
    registerAdapters(t);
    Box& out = t.openBox(rf.box);
    if (record->remembersBoxAndKey()) box.deleteKey(key);  // sets it free to be stored again
    out.put(key, Value(record));
    // Closes the box before its file is read, so the comparison sees the file as the store leaves
    // it.
    t.closeAll();
    EXPECT_EQ(hex::encode(store::test::readFile(copy.path() / (lower(rf.box) + ".cask"))),
              c.at("hex").get<std::string>());
  }
}

// Opens three of the files through their typed boxes and checks single fields, which the round
// trip above cannot do: two misread fields that are written back the same way would still give
// equal bytes.
TEST(RecordFiles, FieldsReadAsTheirTypes) {
  pellar::test::TempDir dir;
  store::test::writeFile(
      dir.path() / "isodata.cask",
      store::test::readFile(pellar::test::dataDir() / "vectors/box/record_isodata_nulls.cask"));
  store::test::writeFile(dir.path() / "institutiondetails.cask",
                         store::test::readFile(pellar::test::dataDir() /
                                               "vectors/box/record_institutiondetails.cask"));
  store::test::writeFile(
      dir.path() / "queuedtransaction.cask",
      store::test::readFile(pellar::test::dataDir() / "vectors/box/record_queuedtransaction.cask"));
  BoxStore s(dir.path());
  registerAdapters(s);
  auto iso = s.openBox<IsoDataRecord>(kIsoDataBox).values().at(0);
  EXPECT_FALSE(iso->time.has_value());
  EXPECT_FALSE(iso->height.has_value());
  EXPECT_EQ(iso->data.pacsType, 8);
  EXPECT_EQ(iso->data.version, 3);
  EXPECT_EQ(iso->data.receiverTy, "DAbc12");
  // The two views hold the same payload. The dotted one is flat, with the whole path as the key,
  // and the other nests an object for each part of the path. Comparing dumps also fixes the order
  // of the members.
  EXPECT_EQ(iso->data.dottedData().dump(),
            R"({"CdtTrfTxInf.IntrBkSttlmAmt":25,"CdtTrfTxInf.RmtInf.Ustrd":"Hi"})");
  EXPECT_EQ(iso->data.data().dump(),
            R"({"CdtTrfTxInf":{"IntrBkSttlmAmt":25,"RmtInf":{"Ustrd":"Hi"}}})");
  EXPECT_EQ(hex::encode(iso->data.rawData), "4e360003084441626331320074000119000100024869");

  auto bank = s.openBox<InstitutionDetails>(kInstitutionDetailsBox).get("BANKDEFFXXX");
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->name, std::optional<std::string>("Bank AG"));
  EXPECT_EQ(bank->bankAddress, std::nullopt);
  EXPECT_EQ(bank->country, std::optional<std::string>("DE"));
  EXPECT_EQ(bank->key(), std::nullopt) << "institution details are plain values";

  auto queued = s.openBox<QueuedTransaction>(kQueuedTransactionBox).values().at(0);
  EXPECT_EQ(queued->data.at("data").at("CdtTrfTxInf.RmtInf.Ustrd"), "Hi");
  // A stored false must stay apart from null: this optional holds a value, while the next one
  // holds none.
  EXPECT_EQ(queued->failed, std::optional<bool>(false));
  EXPECT_EQ(queued->dataDropOutputTx, std::nullopt);
}

// Records written with the wrong field types, through a store that takes any fields.
TEST(RecordFiles, AFieldOfAnotherTypeFailsTheOpening) {
  // One badly typed record: the type id it is written under, its fields by index, and the exact
  // message expected when a store with the real adapters opens it.
  struct Case {
    int typeId;
    FieldList fields;
    std::string error;
  };
  // A well-typed filler for the string fields, so that the field named in the message is the one
  // that stops the read.
  const Value s("s");
  // A field that is left out fails like a null where a string is required: the first row has no
  // field 2 and the third has a null field 0. An empty map fits both kinds of map, so the rows
  // that use one get past field 1 and fail at the later field.
  std::vector<Case> cases = {
      {0, {{0, s}, {1, s}}, "Cannot read PrivateKey: field 2 is not a string."},
      {0, {{0, Value(5)}, {1, s}, {2, s}}, "Cannot read PrivateKey: field 0 is not a string."},
      {0, {{0, Value()}, {1, s}, {2, s}}, "Cannot read PrivateKey: field 0 is not a string."},
      {1,
       {{0, s}, {3, Value(true)}},
       "Cannot read InstitutionDetails: field 3 is not a string or null."},
      {2,
       {{0, s}, {1, Value(store::Map{{Value(1), s}})}, {2, s}},
       "Cannot read QueuedTransaction: field 1 is not a map from string to value."},
      {2,
       {{0, s}, {1, Value(store::Map{})}, {2, s}, {4, Value(1)}},
       "Cannot read QueuedTransaction: field 4 is not a boolean or null."},
      {3,
       {{0, s}, {1, Value(store::Map{{s, Value(1)}})}, {2, s}, {3, Value(1)}},
       "Cannot read DraftTransaction: field 1 is not a map from string to string."},
      {3,
       {{0, s}, {1, Value(store::Map{})}, {2, s}, {3, Value(1.5)}},
       "Cannot read DraftTransaction: field 3 is not an integer."},
      {4, {{0, s}}, "Cannot read IsoData: field 0 is not a DataMain record."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    pellar::test::TempDir dir;
    {
      // The writing store lives in a block of its own, so it is gone before the second store opens
      // the same folder.
      BoxStore any(dir.path());
      store::test::registerAnyRecords(any);
      Value v;
      // The type id is a template argument and must be a constant, so the number from the table is
      // mapped by hand. The default branch writes type 4, so a row with a new id needs its own
      // case here or it would be written as the wrong type.
      switch (c.typeId) {
        case 0:
          v = Value(std::make_shared<store::test::AnyRecord<0>>(c.fields));
          break;
        case 1:
          v = Value(std::make_shared<store::test::AnyRecord<1>>(c.fields));
          break;
        case 2:
          v = Value(std::make_shared<store::test::AnyRecord<2>>(c.fields));
          break;
        case 3:
          v = Value(std::make_shared<store::test::AnyRecord<3>>(c.fields));
          break;
        default:
          v = Value(std::make_shared<store::test::AnyRecord<4>>(c.fields));
          break;
      }
      any.openBox("b").put(Key("k"), v);
    }
    BoxStore s(dir.path());
    registerAdapters(s);
    // The error comes from openBox itself, before any value is asked for, so one unreadable record
    // keeps the whole box from opening. The next check makes sure that the failed box is not left
    // listed as open.
    EXPECT_EQ(errorOf([&] { s.openBox("b"); }), c.error);
    EXPECT_FALSE(s.isOpen("b"));
  }
}

// The payload's bytes are normally a byte value, but a list of integers is accepted too, each
// integer becoming one byte: 255 in the list is read back as 0xff.
TEST(RecordFiles, PayloadBytesStoredAsAnIntegerListAreRead) {
  pellar::test::TempDir dir;
  {
    BoxStore any(dir.path());
    store::test::registerAnyRecords(any);
    auto payload = std::make_shared<store::test::AnyRecord<5>>(
        FieldList{{0, Value(store::Map{})},
                  {1, Value(store::Map{})},
                  {2, Value(store::IntList{0x4e, 0x36, 255})},
                  {3, Value(1)},
                  {4, Value(9)},
                  {5, Value("DAbc12")}});
    // The payload sits as a record inside field 0 of the outer record, so this also reads one
    // record nested in another. The box name must match kIsoDataBox, which is used to open it
    // below.
    any.openBox("isoData").put(
        Key("t"), Value(std::make_shared<store::test::AnyRecord<4>>(FieldList{{0, Value(payload)},
                                                                              {1, Value(false)},
                                                                              {2, Value("t")},
                                                                              {5, Value("")},
                                                                              {6, Value("a")}})));
  }
  BoxStore s(dir.path());
  registerAdapters(s);
  auto back = s.openBox<IsoDataRecord>(kIsoDataBox).get("t");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data.rawData, (Bytes{0x4e, 0x36, 0xff}));
  EXPECT_EQ(back->data.pacsType, 9);
  EXPECT_EQ(back->time, std::nullopt) << "fields 3 and 4 were absent: null";
}

// A payload's trees as a file may hold them: a repeated key keeps its first place and takes its
// last value (what assigning the members one by one gives), at any depth and any size of map;
// a key that is not a string fails the read.
TEST(DataMainRecord, TreesReadFromTheirStoredMaps) {
  // Builds a stored map from a plain list of pairs, so repeated keys and keys that are not strings
  // reach the file as they are given.
  auto map = [](std::vector<std::pair<Value, Value>> members) {
    return Value(store::Map(std::move(members)));
  };
  const Value a("a"), b("b"), c("c");
  store::Map wide;  // more members than a short map, so that repeats are found another way
  for (int i = 0; i < 20; ++i) wide.emplace_back(Value("k" + std::to_string(i)), Value(i));
  // The map now has 22 members for 20 different keys. Read back, "again" stands between k2 and k4,
  // where k3 first appeared, and k19 keeps its last place but holds an empty object instead of 19.
  wide.emplace_back(Value("k3"), Value("again"));
  wide.emplace_back(Value("k19"), Value(store::Map{}));
  // The two values become fields 0 and 1 of the payload. A row with an error text expects the
  // opening to fail, and its two JSON texts are then not used.
  struct Case {
    const char* name;
    Value tree;
    Value dotted;
    std::string treeJson;
    std::string dottedJson;
    std::string error;
  };
  // In the "repeated" row a is 1, then b is 2, then a is 3, which reads as {"a":3,"b":2}: a keeps
  // the first place with the last value. Bytes come back as a list of numbers, so {1, 2} gives
  // [1,2]. A fault deep inside a tree is reported against the top-level field that holds it, which
  // is why a nested number key and a nested date give the same message as a tree that is no map at
  // all.
  const Case cases[] = {
      {"in order", map({{b, Value(1)}, {a, map({{c, Value("x")}})}}), map({{b, Value(1)}}),
       R"({"b":1,"a":{"c":"x"}})", R"({"b":1})", ""},
      {"repeated", map({{a, Value(1)}, {b, Value(2)}, {a, Value(3)}}),
       map({{b, Value(1)}, {b, Value(2)}}), R"({"a":3,"b":2})", R"({"b":2})", ""},
      {"repeated below the top", map({{a, map({{c, Value(1)}, {b, Value(2)}, {c, Value(3)}})}}),
       map({}), R"({"a":{"c":3,"b":2}})", "{}", ""},
      {"repeated in a wide map", Value(wide), Value(wide),
       R"({"k0":0,"k1":1,"k2":2,"k3":"again","k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,)"
       R"("k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k17":17,"k18":18,)"
       R"("k19":{}})",
       R"({"k0":0,"k1":1,"k2":2,"k3":"again","k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,)"
       R"("k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k17":17,"k18":18,)"
       R"("k19":{}})",
       ""},
      {"lists, bytes and nulls", map({{a, Value(store::List{Value(1), Value("x")})}}),
       map({{b, Value(Bytes{1, 2})}, {c, Value(store::StringList{"p"})}, {a, Value()}}),
       R"({"a":[1,"x"]})", R"({"b":[1,2],"c":["p"],"a":null})", ""},
      {"a key that is a number", map({{a, map({{Value(1), Value(2)}})}}), map({}), "", "",
       "Cannot read DataMain: field 0 is not a map."},
      {"a tree that is a list", Value(store::List{}), map({}), "", "",
       "Cannot read DataMain: field 0 is not a map."},
      {"a date below the top", map({{a, map({{b, Value(store::DateTime{1, true})}})}}), map({}), "",
       "", "Cannot read DataMain: field 0 is not a map."},
      {"no dotted map", map({}), Value(), "", "",
       "Cannot read DataMain: field 1 is not a map from string to value."},
      {"a big integer in the dotted map", map({}), map({{a, Value(store::BigInt{"12"})}}), "", "",
       "Cannot read DataMain: field 1 is not a map from string to value."},
      {"a dotted key that is a number", map({}), map({{Value(1), a}}), "", "",
       "Cannot read DataMain: field 1 is not a map from string to value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pellar::test::TempDir dir;
    {
      BoxStore any(dir.path());
      store::test::registerAnyRecords(any);
      any.openBox("b").put(
          Key("k"),
          Value(std::make_shared<store::test::AnyRecord<5>>(FieldList{{0, c.tree},
                                                                      {1, c.dotted},
                                                                      {2, Value(Bytes{1})},
                                                                      {3, Value(1)},
                                                                      {4, Value(8)},
                                                                      {5, Value("r")}})));
    }
    BoxStore s(dir.path());
    registerAdapters(s);
    // When the opening fails there is no box to look into, so the case ends here.
    if (!c.error.empty()) {
      EXPECT_EQ(errorOf([&] { s.openBox("b"); }), c.error);
      continue;
    }
    auto back = s.openBox("b").get(Key("k"))->asRecord<DataMainRecord>();
    ASSERT_TRUE(back);
    // Compares the text rather than the values, so that a member in the wrong place fails as well
    // as a wrong value.
    EXPECT_EQ(back->data().dump(), c.treeJson);
    EXPECT_EQ(back->dottedData().dump(), c.dottedJson);
  }
}

// Two stores that give the types the same ids in a different order must write equal files. A third
// store with two ids exchanged then reads one of those files and takes its record for the other
// type, which shows that the id alone decides the type.
TEST(Registration, OrderChangesNothingOnDiskButTypeIdsDo) {
  // Writes the same two records to whichever store is given. The second holds a payload record
  // inside it, so the comparison covers the ids of nested records too.
  auto writeAll = [](BoxStore& s) {
    s.openBox("p").put(Key("k"), Value(std::make_shared<PrivateKey>("n", "k", "a")));
    iso::DataMain d;
    d.version = 3;
    d.pacsType = 9;
    s.openBox("i").put(
        Key("t"),
        Value(std::make_shared<IsoDataRecord>(iso::IsoData(d, true, "t", std::nullopt, 7, "a"))));
  };
  pellar::test::TempDir a, b, swapped;
  {
    BoxStore s(a.path());
    registerAdapters(s);
    writeAll(s);
  }
  {
    BoxStore s(b.path());  // reverse order, same ids
    s.registerAdapter<IsoDataRecord>(kIsoDataType);
    s.registerAdapter<DataMainRecord>(kDataMainType);
    s.registerAdapter<DraftTransaction>(kDraftTransactionType);
    s.registerAdapter<QueuedTransaction>(kQueuedTransactionType);
    s.registerAdapter<InstitutionDetails>(kInstitutionDetailsType);
    s.registerAdapter<PrivateKey>(kPrivateKeyType);
    writeAll(s);
  }
  // Both stores have gone out of scope by now, so the files are compared only after their writers
  // have finished.
  for (const char* f : {"p.cask", "i.cask"})
    EXPECT_EQ(store::test::readFile(a.path() / f), store::test::readFile(b.path() / f)) << f;

  store::test::writeFile(swapped.path() / "p.cask", store::test::readFile(a.path() / "p.cask"));
  BoxStore s(swapped.path());
  s.registerAdapter<PrivateKey>(kInstitutionDetailsType);
  s.registerAdapter<InstitutionDetails>(kPrivateKeyType);
  Box& p = s.openBox("p");  // the fields happen to fit InstitutionDetails...
  EXPECT_FALSE(p.get(Key("k"))->asRecord<PrivateKey>());  // ...but it is no account any more
  // The box is already open without a type, and asking for it again with one checks the values it
  // holds. The message names the box and the key, so the value at fault can be found.
  EXPECT_EQ(errorOf([&] { s.openBox<PrivateKey>("p"); }),
            "Box p holds a value under key k that is not a PrivateKey.");
}

TEST(IsoDataRecord, KeepsTheDocumentItWasStoredWith) {
  iso::DataMain d = iso::DataMain::fromDataList(
      iso::Json{{"CdtTrfTxInf.IntrBkSttlmAmt", "25"}, {"CdtTrfTxInf.RmtInf.Ustrd", "Hi"}}, 8,
      "DAbc12xyz");
  iso::IsoData payment(d, false, "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90",
                       1704067200, 100, "DAbc12xyz");
  // The payment must have a text of its own for this test to mean anything: only then does reading
  // back "<stored/>" show that the stored text was not replaced by one built from the payload.
  ASSERT_FALSE(payment.xmlData.empty());
  pellar::test::TempDir dir;
  {
    BoxStore s(dir.path());
    registerAdapters(s);
    auto r = std::make_shared<IsoDataRecord>(payment);
    r->xmlData = "<stored/>";  // the text read back is the stored one, whatever it is
    s.openBox<IsoDataRecord>(kIsoDataBox).put(r->txid, r);
  }
  // A new store on the same folder, so the values compared below come from the file and not from
  // the record put in above.
  BoxStore s(dir.path());
  registerAdapters(s);
  auto back = s.openBox<IsoDataRecord>(kIsoDataBox).get(payment.txid);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->xmlData, "<stored/>");
  // The stored record has a different xmlData from payment, so this equality holds only while
  // toJson does not depend on that text.
  EXPECT_EQ(back->toJson(), payment.toJson());
  EXPECT_EQ(back->data.dottedData(), payment.data.dottedData());
  EXPECT_EQ(back->data.rawData, payment.data.rawData);
  EXPECT_EQ(back->time, payment.time);
  EXPECT_EQ(back->height, payment.height);
  EXPECT_EQ(back->address, payment.address);
}

// The bytes the codec writes for a record from its toFields(), nested records included.
Bytes fromTheirFields(const Value& value, const store::TypeRegistry& registry) {
  // Works as a second, plain encoder to compare with. Anything that is not a record goes to
  // encodeValue, and a record is taken apart here, one call per nesting level. Only records that
  // are directly a field are followed this way; one inside a list or map would be left to
  // encodeValue.
  const auto* record = value.as<store::RecordPtr>();
  if (!record || !*record) return store::encodeValue(value, registry);
  // A record starts with one byte, the record base plus its registered id, so the type must be
  // known to the registry. One byte for the number of fields follows, then each field as its index
  // and its bytes. Fields 0 and 3, for example, give the type byte, 2, 0, the first value, 3, the
  // second value.
  Bytes out{
      static_cast<uint8_t>(static_cast<int>(store::TypeId::recordBase) + *registry.idOf(**record))};
  const FieldList fields = (*record)->toFields();
  out.push_back(static_cast<uint8_t>(fields.size()));
  for (const auto& [index, field] : fields) {
    out.push_back(index);
    const Bytes bytes = fromTheirFields(field, registry);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

TEST(IsoDataRecord, IsWrittenAsTheCodecWritesItsFields) {
  // Payments write their fields without building them as values: the bytes must be those of
  // toFields(), for every kind of JSON a payload's trees can hold and for absent time and height.
  pellar::test::TempDir dir;
  // Opened only for its registry; no box is written. The store must outlive the reference taken to
  // the registry below.
  BoxStore s(dir.path());
  registerAdapters(s);
  const store::TypeRegistry& registry = s.registry();
  iso::Json deep = iso::Json::array();
  // Starts from one empty array and wraps it 600 times, which makes 601 levels and so goes past
  // the limit of 512 named in the expected error.
  for (int i = 0; i < 600; ++i) deep = iso::Json::array({deep});
  struct Case {
    const char* name;
    iso::Json tree;
    iso::Json dotted;
    std::optional<int64_t> time, height;
    bool fails = false;  // nested too deep to be written
  };
  // The integers include the largest signed and the largest unsigned 64-bit values, since the
  // latter does not fit a signed integer. Time 0 and height -1 are values that are present and
  // must not be written as null.
  const Case cases[] = {
      {"a send form's payload", iso::Json::object(), iso::Json::object(), 1704067200, 100},
      {"nulls", iso::Json::object(), iso::Json::object(), std::nullopt, std::nullopt},
      {"every kind of value",
       iso::Json{{"s", "text"},
                 {"empty", ""},
                 {"utf8", "Zürich – 東京"},
                 {"int", -42},
                 {"big", uint64_t{18446744073709551615u}},
                 {"edge", uint64_t{9223372036854775807u}},
                 {"real", 2.5},
                 {"yes", true},
                 {"none", nullptr},
                 {"list", iso::Json::array({1, "two", iso::Json::array(), iso::Json::object()})},
                 {"nested", {{"a", {{"b", {{"c", "deep"}}}}}}},
                 {"raw", iso::Json::binary({1, 2, 255})}},
       iso::Json{{"a.b.c", "deep"}, {"n", 7}}, 0, -1},
      {"nested too deep", iso::Json{{"deep", deep}}, iso::Json::object(), 1, 1, true},
  };
  iso::DataMain form = iso::DataMain::fromDataList(
      iso::Json{{"CdtTrfTxInf.IntrBkSttlmAmt", "25"}, {"CdtTrfTxInf.RmtInf.Ustrd", "Hi"}}, 8,
      "DAbc12xyz");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, because setViews changes the payload. A case whose trees are
    // both empty keeps the views that came from the data list.
    iso::DataMain d = form;
    if (!c.tree.empty() || !c.dotted.empty()) {
      d.setViews(c.tree, c.dotted);
    }
    auto r = std::make_shared<IsoDataRecord>(
        iso::IsoData(d, true, "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90",
                     c.time, c.height, "DAbc12xyz"));
    // Both ways of writing must refuse the value with the same message, so the depth limit has to
    // hold whether or not the fields are built as values first.
    if (c.fails) {
      EXPECT_EQ(errorOf([&] { store::encodeValue(Value(r), registry); }),
                "Cannot write, values are nested deeper than 512 levels.");
      EXPECT_EQ(errorOf([&] { fromTheirFields(Value(r), registry); }),
                "Cannot write, values are nested deeper than 512 levels.");
      continue;
    }
    EXPECT_EQ(store::encodeValue(Value(r), registry), fromTheirFields(Value(r), registry));
    // The payload is also compared on its own, as the outermost record, and not only as a field of
    // a payment.
    const Value alone(std::make_shared<DataMainRecord>(d));
    EXPECT_EQ(store::encodeValue(alone, registry), fromTheirFields(alone, registry));
  }
}

TEST(DraftTransaction, TimestampRoundsToTheNearestSecond) {
  using namespace std::chrono;
  struct Case {
    int64_t ms;
    int64_t seconds;
  };
  // A half second goes up: 1700000000500 gives 1700000001, while 400 ms past the second stays at
  // 1700000000. The last two rows show the same just above zero, where 999 gives 1 and 499 gives
  // 0. Times before 1970 are not covered.
  const Case cases[] = {{1700000000400, 1700000000},
                        {1700000000600, 1700000001},
                        {1700000000500, 1700000001},
                        {1700000000000, 1700000000},
                        {999, 1},
                        {499, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(DraftTransaction::timestampOf(system_clock::time_point(milliseconds(c.ms))),
              c.seconds)
        << c.ms;
}

}  // namespace
}  // namespace pellar::records
