// Value encoding, frames, checksums and key order against the known answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "core/store/codec.h"
#include "core/store/frame.h"
#include "core/store/key.h"
#include "store_fixtures.h"
#include "support/test_data.h"

namespace pellar::store {
namespace {

using test::keyFromJson;
using test::valueFromJson;

// GoogleTest builds a new fixture for each test, so the registry starts empty every time. That
// matters because adding the same record type or id twice throws.
class KnownAnswers : public ::testing::Test {
 protected:
  void SetUp() override { test::registerAnyRecords(registry); }
  TypeRegistry registry;
  nlohmann::ordered_json vectors = pellar::test::readJson("vectors/box.json");
};

TEST_F(KnownAnswers, Crc32) {
  for (const auto& c : vectors.at("crc32")) {
    Bytes input = hex::decode(c.at("input").get<std::string>());
    // The expected checksum is hexadecimal text, so it is parsed in base 16 and then narrowed from
    // unsigned long to the 32 bits that crc32 returns.
    uint32_t expected =
        static_cast<uint32_t>(std::stoul(c.at("crc32").get<std::string>(), nullptr, 16));
    EXPECT_EQ(crc32(input), expected) << c.at("input");
  }
}

TEST_F(KnownAnswers, ValuesEncodeAndDecode) {
  for (const auto& c : vectors.at("values")) {
    Value v = valueFromJson(c.at("value"));
    std::string expected = c.at("encoded");
    EXPECT_EQ(hex::encode(encodeValue(v, registry)), expected) << c.at("value").dump();
    // Decoding starts from the known bytes, not from the encoder's output, so a mistake made alike
    // in both directions would still show.
    Value back = decodeValue(hex::decode(expected), registry);
    // 2^53 + 1 has no double of its own: it reads back as 2^53.
    if (auto* i = v.as<int64_t>(); i && *i == 9007199254740993)
      v = Value(int64_t{9007199254740992});
    EXPECT_EQ(back, v) << c.at("value").dump();
  }
}

TEST_F(KnownAnswers, FramesOfPutsAndDeletions) {
  for (const auto& c : vectors.at("frames")) {
    Key key = keyFromJson(c.at("key"));
    std::optional<Value> value;
    if (c.at("kind") == "put") value = valueFromJson(c.at("value"));
    Bytes out;
    // A null value pointer writes a deletion: the frame then ends after its key and checksum. As
    // `out` starts empty, the returned frame length must equal its size.
    uint32_t length = appendFrame(out, key, value ? &*value : nullptr, registry);
    std::string expected = c.at("frame");
    EXPECT_EQ(hex::encode(out), expected) << c.at("key").dump();
    EXPECT_EQ(length, out.size());

    Bytes bytes = hex::decode(expected);
    uint32_t checked = 0;
    // Decoding follows the check, so a failed check ends the test here instead of handing a
    // rejected frame to decodeFrame.
    ASSERT_EQ(checkFrame(bytes, checked), FrameCheck::ok);
    EXPECT_EQ(checked, bytes.size());
    Frame f = decodeFrame(bytes, registry);
    EXPECT_EQ(f.key, key);
    EXPECT_EQ(f.value.has_value(), value.has_value());
    if (value) {
      EXPECT_EQ(*f.value, *value);
    }
  }
}

// Takes one good frame and spoils it in one way at a time, so that a case can fail for its own
// reason. Empty input counts as damaged too, not as a clean end.
TEST(FrameCheck, DamagedFrames) {
  TypeRegistry registry;
  Bytes good;
  Value one(int64_t{1});
  appendFrame(good, Key("a"), &one, registry);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes flipped = good;
  // Bytes 0 to 3 hold the length, 4 to 6 the key (type 1, length 1, 'a') and 7 the value's type
  // id, so byte 8 is the first byte of the value itself. The frame keeps its length, and the
  // checksum alone can reveal the change.
  flipped[8] ^= 0x01;
  Bytes badCrc = good;
  badCrc.back() ^= 0x80;
  // The length field is little-endian and counts itself and the checksum, 4 + 4 bytes, so 7 is too
  // small for any frame. Eight bytes are supplied so that the input is not merely short.
  Bytes length7 = {7, 0, 0, 0, 1, 0, 0, 0};
  // The length field still announces the full frame, one byte more than is present.
  Bytes cut(good.begin(), good.end() - 1);
  std::vector<Case> cases = {{"3 bytes", Bytes(good.begin(), good.begin() + 3)},
                             {"length below 8", length7},
                             {"cut off", cut},
                             {"flipped value byte", flipped},
                             {"flipped checksum", badCrc},
                             {"empty", {}}};
  for (const auto& c : cases) {
    uint32_t length = 99;
    EXPECT_EQ(checkFrame(c.bytes, length), FrameCheck::damaged) << c.what;
  }
}

// Frames whose checksum is right but whose content is not: each fails with its message.
TEST(FrameDecode, ContentErrors) {
  TypeRegistry registry;
  // Record ids are shifted by 32 in the encoding: id 0 is written as 32, which the "record field
  // cut" case uses, and the unregistered id 1 would be 33.
  registry.add<test::AnyRecord<0>>(0);
  // Builds a frame around a body: four placeholder bytes, the body, then the checksum. The length
  // must be filled in before crc32 runs, because the checksum covers it. For the body {1, 1, 'k'},
  // f holds 7 bytes, so the length becomes 7 + 4 = 11 and the checksum is taken over those 7
  // bytes.
  auto frameWith = [](Bytes body) {  // body: key type, key and value
    Bytes f = concat({Bytes(4, 0), body});
    uint32_t l = static_cast<uint32_t>(f.size() + 4);
    for (int i = 0; i < 4; ++i) f[i] = static_cast<uint8_t>(l >> (8 * i));
    uint32_t c = crc32(f);
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(c >> (8 * i)));
    return f;
  };
  struct Case {
    const char* what;
    Bytes body;
    std::string error;
  };
  // Bodies start with the key, mostly {1, 1, 'k'}, followed by a value's type id and content. In
  // "list count past frame" the list (10) announces 3 elements but holds two nulls, so the third
  // has no type id to read. In "string past frame" the text claims 9 bytes and has one.
  std::vector<Case> cases = {
      {"key type 2", {2, 0, 0, 0, 0, 0}, "Unsupported key type. Frame might be corrupted."},
      {"integer key cut", {0, 1, 2}, "Not enough bytes available."},
      {"string key cut", {1, 5, 'a', 'b'}, "Not enough bytes available."},
      {"string past frame", {1, 1, 'k', 4, 9, 0, 0, 0, 'x'}, "Not enough bytes available."},
      {"double cut", {1, 1, 'k', 2, 0, 0, 0}, "Not enough bytes available."},
      {"list count past frame", {1, 1, 'k', 10, 3, 0, 0, 0, 0, 0}, "Not enough bytes available."},
      {"huge int list", {1, 1, 'k', 6, 0xff, 0xff, 0xff, 0xff}, "Not enough bytes available."},
      {"record field cut", {1, 1, 'k', 32, 2, 0, 0}, "Not enough bytes available."},
      {"type 13",
       {1, 1, 'k', 13},
       "Cannot read, unknown typeId: 13. Did you forget to register an adapter?"},
      {"type 12 (references)",
       {1, 1, 'k', 12, 0, 0, 0, 0},
       "Cannot read, unknown typeId: 12. Did you forget to register an adapter?"},
      {"record type 1 not registered",
       {1, 1, 'k', 33, 0},
       "Cannot read, unknown typeId: 33. Did you forget to register an adapter?"},
      {"unknown id nested in a map",
       {1, 1, 'k', 11, 1, 0, 0, 0, 4, 0, 0, 0, 0, 19},
       "Cannot read, unknown typeId: 19. Did you forget to register an adapter?"},
  };
  for (const auto& c : cases) {
    Bytes f = frameWith(c.body);
    uint32_t length = 0;
    // Passing the check first shows that the error below comes from the content, not from the
    // length or checksum.
    ASSERT_EQ(checkFrame(f, length), FrameCheck::ok) << c.what;
    try {
      decodeFrame(f, registry);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.what;
    }
  }
  // A value that ends early leaves its bytes unread; they are ignored.
  Frame f = decodeFrame(frameWith({1, 1, 'k', 3, 1, 0xaa, 0xbb}), registry);
  EXPECT_EQ(*f.value, Value(true));
  // Nothing after the key: a deletion.
  EXPECT_FALSE(decodeFrame(frameWith({1, 1, 'k'}), registry).value);
}

// Integers are stored as doubles, so reading must cope with any double: fractions drop toward
// zero, NaN gives 0, and values outside the int64_t range stop at its nearest limit. A plain C++
// cast would be undefined for NaN and for those out-of-range values.
TEST(ValueCodec, IntegersAreDoublesTruncatedTowardZero) {
  struct Case {
    double stored;
    int64_t read;
  };
  // The literal 9007199254740993.0 is already 2^53 once compiled: 2^53 + 1 lies halfway between
  // two doubles and rounds to the even one. -9223372036854775808.0 is exactly -2^63, so it fits
  // without clamping.
  const Case cases[] = {
      {2.7, 2},
      {-2.7, -2},
      {0.9999, 0},
      {-0.5, 0},
      {9007199254740993.0, 9007199254740992},
      {std::nan(""), 0},
      {1e300, std::numeric_limits<int64_t>::max()},
      {-1e300, std::numeric_limits<int64_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max()},
      {-9223372036854775808.0, std::numeric_limits<int64_t>::min()}};
  for (const auto& c : cases) EXPECT_EQ(doubleToInt(c.stored), c.read) << c.stored;
  TypeRegistry registry;
  EXPECT_EQ(encodeValue(Value(int64_t{9007199254740992}), registry),
            encodeValue(Value(int64_t{9007199254740993}), registry));
}

TEST(ValueCodec, OtherTypesRoundTrip) {
  TypeRegistry registry;
  // The last string is given its length, 3, because the constructor without one would stop at the
  // zero byte and test just "a".
  const Value cases[] = {Value(BigInt{"123456789012345678901234567890"}),
                         Value(DateTime{-1, false}),
                         Value(DateTime{1700000000123, true}),
                         Value(Map{{Value(int64_t{1}), Value(List{Value(), Value("x")})},
                                   {Value(Bytes{1, 2}), Value(StringList{"a", ""})}}),
                         Value(-0.0),
                         Value(std::string("a\0b", 3))};
  for (const Value& v : cases) EXPECT_EQ(decodeValue(encodeValue(v, registry), registry), v);
  // A local date and time (id 16) reads as a date and time that is not UTC.
  Bytes local = {16, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f};
  // After the id come the eight bytes of a little-endian double; f0 3f at its end makes it 1.0,
  // hence a time of 1.
  EXPECT_EQ(decodeValue(local, registry), Value(DateTime{1, false}));
}

TEST(ValueCodec, NestingDeeperThanTheLimitFailsBothWays) {
  TypeRegistry registry;
  // The innermost value is a null, and each pass wraps it in one more list, so the loop ends with
  // exactly kMaxValueDepth lists around it.
  Value deep;
  for (int i = 0; i < kMaxValueDepth; ++i) deep = Value(List{std::move(deep)});
  Bytes ok = encodeValue(deep, registry);  // exactly at the limit
  EXPECT_EQ(decodeValue(ok, registry), deep);
  Value deeper(List{deep});
  EXPECT_THROW(encodeValue(deeper, registry), Error);
  Bytes tooDeep;
  // The encoder refuses to write such a value, so its bytes are made by hand. Each {10, 1, 0, 0,
  // 0} is a list header with a count of 1, whose single element is the next header. The loop runs
  // kMaxValueDepth + 2 times, and the 0 after it is the null in the middle.
  for (int i = 0; i <= kMaxValueDepth + 1; ++i) tooDeep.insert(tooDeep.end(), {10, 1, 0, 0, 0});
  tooDeep.push_back(0);
  EXPECT_THROW(decodeValue(tooDeep, registry), Error);
}

// A record type that keeps field 1 as its bytes, and reads the others.
class KeepsFieldOne : public Record {
 public:
  static constexpr std::string_view kTypeName = "KeepsFieldOne";
  // A bit mask in which bit n stands for field n: 0b10 has bit 1 set, so field 1 is kept and
  // fields 0 and 2 are read as usual.
  static constexpr uint64_t kKeptEncoded = 0b10;
  std::string_view typeName() const override { return kTypeName; }
  // Returns the fields that were read, without the kept bytes. The tests here decode this type but
  // do not encode it.
  FieldList toFields() const override { return fields; }
  static std::shared_ptr<KeepsFieldOne> fromFields(StoredFields& f) {
    auto r = std::make_shared<KeepsFieldOne>();
    // The bytes are copied into the record, which can then outlive both `f` and the input being
    // decoded.
    if (auto bytes = f.encoded(1)) r->kept = Bytes(bytes->begin(), bytes->end());
    // The released list has no entry for the kept field: from fields 0, 1 and 2, the test below
    // expects 0 and 2.
    r->fields = f.release();
    return r;
  }
  FieldList fields;
  // Stays unset when the record has no field 1, which differs from a field holding a null.
  std::optional<Bytes> kept;
};

// A field kept encoded is checked as if it were read: the same bytes fail with the same error,
// and what it keeps decodes to the value written.
TEST(ValueCodec, FieldsKeptEncodedAreCheckedAsIfRead) {
  // Both registries use the same ids, so they can decode the same bytes. They differ in id 0:
  // `reads` turns field 1 into a value, `keeps` leaves it encoded. Id 1 is the same in both, for
  // the case where the kept value is itself a record.
  TypeRegistry reads, keeps;
  reads.add<test::AnyRecord<0>>(0);
  reads.add<test::AnyRecord<1>>(1);
  keeps.add<KeepsFieldOne>(0);
  keeps.add<test::AnyRecord<1>>(1);
  const Value kept[] = {
      Value(Map{{Value("a"), Value(List{Value(int64_t{1}), Value("x"), Value()})},
                {Value("b"), Value(Map{{Value("c"), Value(2.5)}})}}),
      Value(StringList{"p", "", "q"}),
      Value(IntList{1, -2}),
      Value(DoubleList{0.5}),
      Value(BoolList{{true, false}}),
      Value(Bytes{1, 2, 3}),
      Value(BigInt{"123456789012345678901234567890"}),
      Value(DateTime{1700000000123, true}),
      Value(DateTime{-1, false}),
      Value(true),
      Value(std::make_shared<test::AnyRecord<1>>(FieldList{{0, Value("inner")}})),
  };
  for (const Value& v : kept) {
    // The value under test sits between two other fields. Field 2 can be read correctly only if
    // the end of the kept field 1 was found to the byte.
    const Bytes written = encodeValue(Value(std::make_shared<test::AnyRecord<0>>(FieldList{
                                          {0, Value("before")}, {1, v}, {2, Value(int64_t{7})}})),
                                      reads);
    const Value back = decodeValue(written, keeps);
    const auto record = back.asRecord<KeepsFieldOne>();
    ASSERT_TRUE(record && record->kept);
    // The kept bytes include the value's type id, so decodeValue can read them by themselves
    // later.
    EXPECT_EQ(*record->kept, encodeValue(v, reads));
    EXPECT_EQ(record->fields, (FieldList{{0, Value("before")}, {2, Value(int64_t{7})}}));
    // Every way of cutting it short, and every byte made an unknown type, fails alike.
    auto errorOf = [](ByteView bytes, const TypeRegistry& registry) -> std::string {
      // A decode without error yields an empty string, so input that both registries accept
      // compares equal as well.
      try {
        decodeValue(bytes, registry);
        return "";
      } catch (const Error& e) {
        return e.what();
      }
    };
    // Covers every proper prefix, from no bytes at all to all but the last one.
    for (size_t length = 0; length < written.size(); ++length) {
      const ByteView cut = ByteView(written).first(length);
      EXPECT_EQ(errorOf(cut, keeps), errorOf(cut, reads)) << length;
    }
    // One byte is changed per pass, in a fresh copy. Where it is a type id, 13 is unknown; where
    // it is a count, a length or text, the result may be another error or none, and both
    // registries must still agree.
    for (size_t at = 0; at < written.size(); ++at) {
      Bytes damaged = written;
      damaged[at] = 13;
      EXPECT_EQ(errorOf(damaged, keeps), errorOf(damaged, reads)) << at;
    }
  }
  // Too deep inside a kept field fails as it does when read.
  Bytes tooDeep = {32, 1, 1};
  // The bytes before this are a record of id 0 (32) with one field, number 1. The loop adds
  // kMaxValueDepth + 1 lists, which go past the limit even without counting the record.
  for (int i = 0; i <= kMaxValueDepth; ++i) tooDeep.insert(tooDeep.end(), {10, 1, 0, 0, 0});
  tooDeep.push_back(0);
  std::string readError, keptError;
  try {
    decodeValue(tooDeep, reads);
  } catch (const Error& e) {
    readError = e.what();
  }
  try {
    decodeValue(tooDeep, keeps);
  } catch (const Error& e) {
    keptError = e.what();
  }
  // If neither decode threw, both strings would be empty and equal, so this check is what proves
  // that the limit was hit.
  EXPECT_THAT(readError, ::testing::HasSubstr("nested deeper"));
  EXPECT_EQ(keptError, readError);
}

TEST(ValueCodec, UnregisteredRecordCannotBeWritten) {
  TypeRegistry registry;
  auto r = std::make_shared<test::AnyRecord<3>>(FieldList{});
  try {
    // With nothing registered there is no id to write for the record. The message carries the name
    // AnyRecord without its template number.
    encodeValue(Value(r), registry);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot write, unknown type: AnyRecord. Did you forget to register an adapter?");
  }
}

TEST(TypeRegistry, IdsAndDuplicates) {
  TypeRegistry r;
  // A type id takes one byte in the encoding and records start at 32, so 223 is the last that
  // fits: 223 + 32 = 255, while 224 would need 256.
  for (int bad : {-1, 224, 300}) {
    try {
      r.add<test::AnyRecord<0>>(bad);
      FAIL() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "TypeId " + std::to_string(bad) + " not allowed.");
    }
  }
  r.add<test::AnyRecord<0>>(223);
  EXPECT_THROW(r.add<test::AnyRecord<1>>(223), Error);  // id twice
  EXPECT_THROW(r.add<test::AnyRecord<0>>(0), Error);    // type twice
  // This type and this id each took part in a refused add above. Succeeding now shows that a
  // refused add leaves nothing registered.
  r.add<test::AnyRecord<1>>(0);
  EXPECT_NE(r.byId(0), nullptr);
  EXPECT_EQ(r.byId(1), nullptr);
}

// Comparing UTF-8 bytes would give another order. U+1F600 is the pair D83D DE00 in UTF-16, so it
// sorts before U+E000, although its first UTF-8 byte, f0, is greater than ee.
TEST(KeyOrder, IntegersThenStringsByUtf16CodeUnits) {
  // Each key sorts before the next.
  const std::vector<Key> ordered = {Key(0),
                                    Key(2),
                                    Key(4294967295),
                                    Key(""),
                                    Key("B"),
                                    Key("a"),
                                    Key("ab"),
                                    Key("\xc3\xa9"),
                                    Key("\xed\x9f\xbf"),      // U+D7FF
                                    Key("\xf0\x9f\x98\x80"),  // U+1F600
                                    Key("\xf4\x8f\xbf\xbf"),  // U+10FFFF
                                    Key("\xee\x80\x80"),      // U+E000
                                    Key("\xef\xbf\xbf")};     // U+FFFF
  KeyLess less;
  // Compares all pairs in both directions, and each key with itself, where less must be false. A
  // std::map using KeyLess depends on such a strict order.
  for (size_t i = 0; i < ordered.size(); ++i)
    for (size_t j = 0; j < ordered.size(); ++j)
      EXPECT_EQ(less(ordered[i], ordered[j]), i < j)
          << ordered[i].toString() << " vs " << ordered[j].toString();
}

TEST(KeyLimits, WritableKeys) {
  // The limits follow from the frame: an integer key must fit in 32 unsigned bits, up to 2^32 - 1,
  // and a string key has a one-byte length, up to 255. Keys beyond them can still be constructed;
  // checkWritable is what refuses them.
  for (const Key& k : {Key(0), Key(4294967295LL), Key(std::string(255, 'x')), Key("")})
    EXPECT_NO_THROW(k.checkWritable()) << k.toString();
  for (const Key& k : {Key(-1), Key(4294967296LL), Key(std::string(256, 'x'))})
    EXPECT_THROW(k.checkWritable(), Error) << k.toString().size();
}

}  // namespace
}  // namespace pellar::store
