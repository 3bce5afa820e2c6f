/*
 * Checks the codec that turns a map of dotted paths into payload bytes and back, using vectors
 * from a JSON file, hand-written bytes and generated maps. DataMain::fromDataList builds rawData
 * from the paths, a message kind and an address, and DataMain::fromHex starts again from the bytes
 * alone. A payload is an eleven-byte header followed by records, each a two-byte identifier, a
 * two-byte length and the value. Both views, the flat dottedData and the nested data, are compared
 * in order. Failing input goes through errorOf, so the exact message also fixes which of several
 * faults is found first.
 */
#include "core/iso/payload.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/crypto/hex.h"
#include "core/iso/data_identifiers.h"
#include "support/test_data.h"

namespace pellar::iso {
namespace {

using ::testing::HasSubstr;

// [[path, value], ...] as an ordered map.
Json pairsToObject(const Json& pairs) {
  // Starts as an object, not null, so that an empty list of pairs equals an empty view.
  Json out = Json::object();
  // The pairs are inserted one by one, so their order in the vector file becomes the order of the
  // map.
  for (const auto& pair : pairs) out[pair.at(0).get<std::string>()] = pair.at(1);
  return out;
}

// Uses EXPECT throughout, so one run reports each field that differs. The views are read last,
// after the bytes and header fields they belong to.
void expectDataMain(const DataMain& got, const Json& want) {
  EXPECT_EQ(hex::encode(got.rawData), want.at("rawData").get<std::string>());
  EXPECT_EQ(got.version, want.at("version").get<int>());
  EXPECT_EQ(got.pacsType, want.at("pacsType").get<int>());
  EXPECT_EQ(got.receiverTy, want.at("receiverTy").get<std::string>());
  // Ordered maps compare in order, so these also check document order.
  EXPECT_EQ(got.dottedData(), pairsToObject(want.at("dottedData")));
  EXPECT_EQ(got.data(), want.at("data"));
}

// Runs f and turns its outcome into text that can be compared. Only Error is caught; an exception
// of another type leaves the helper and fails the test that called it.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  // No expected message equals this text, so a call that unexpectedly succeeds shows up as a plain
  // mismatch.
  return "(no error)";
}

TEST(Payload, EncodesTheKnownAnswers) {
  auto vectors = test::readJson("vectors/payload.json");
  for (const auto& c : vectors.at("encode")) {
    SCOPED_TRACE(c.at("comment").get<std::string>());
    // The vectors store the fields as pairs because their order is part of the input.
    Json data = pairsToObject(c.at("data"));
    int pacsType = c.at("pacsType").get<int>();
    std::string address = c.at("address").get<std::string>();
    if (c.at("error").is_null()) {
      expectDataMain(DataMain::fromDataList(data, pacsType, address), c.at("result"));
    } else {
      std::string message = errorOf([&] { DataMain::fromDataList(data, pacsType, address); });
      EXPECT_NE(message, "(no error)");
      // The exact message is optional in the vectors. Without it a case asks only that some Error
      // is thrown.
      if (c.contains("error_message")) {
        EXPECT_EQ(message, c.at("error_message").get<std::string>());
      }
    }
  }
}

TEST(Payload, DecodesTheKnownAnswers) {
  auto vectors = test::readJson("vectors/payload.json");
  for (const auto& c : vectors.at("decode")) {
    SCOPED_TRACE(c.at("comment").get<std::string>());
    Bytes bytes = hex::decode(c.at("bytes").get<std::string>());
    if (c.at("error").is_null()) {
      expectDataMain(DataMain::fromHex(bytes), c.at("result"));
    } else {
      // The texts of these failures are this program's own; the vectors carry the same ones.
      EXPECT_EQ(errorOf([&] { DataMain::fromHex(bytes); }), c.at("error").get<std::string>());
    }
  }
}

TEST(Payload, EncodingThenDecodingGivesTheSameViews) {
  auto vectors = test::readJson("vectors/payload.json");
  for (const auto& c : vectors.at("encode")) {
    if (!c.at("error").is_null()) continue;
    SCOPED_TRACE(c.at("comment").get<std::string>());
    auto encoded = DataMain::fromDataList(pairsToObject(c.at("data")), c.at("pacsType").get<int>(),
                                          c.at("address").get<std::string>());
    // Only the bytes are handed over, so whatever matches below was carried by the payload and not
    // copied from the encoder's object.
    auto decoded = DataMain::fromHex(encoded.rawData);
    EXPECT_EQ(decoded.dottedData(), encoded.dottedData());
    EXPECT_EQ(decoded.data(), encoded.data());
    EXPECT_EQ(decoded.receiverTy, encoded.receiverTy);
    EXPECT_EQ(decoded.pacsType, encoded.pacsType);
    // The version is not an argument of fromDataList; the encoder writes 3 by itself.
    EXPECT_EQ(decoded.version, 3);
  }
}

// Views are made once, when first read, and then shared by copies; views that can be made again
// give their memory back, views that were given stay.
TEST(Payload, ViewsAreMadeOnceAndKeptUntilReleased) {
  const DataMain encoded = DataMain::fromDataList(
      Json{{"CdtTrfTxInf.IntrBkSttlmAmt", "25"}, {"CdtTrfTxInf.RmtInf.Ustrd", "Hi"}}, 8,
      "DAbc12xyz");
  DataMain decoded = DataMain::fromHex(encoded.rawData);
  // Nothing has been read yet, so this releases before the first read. The views must still be
  // made from the bytes afterwards.
  decoded.releaseViews();
  EXPECT_EQ(decoded.dottedData(), encoded.dottedData());
  EXPECT_EQ(decoded.data(), encoded.data());
  // The copy is taken after the views were read. Equal addresses on the next line show that it
  // shares them, where equal contents would also fit a second build.
  const DataMain copy = decoded;
  EXPECT_EQ(&copy.data(), &decoded.data());

  // These views do not match the bytes. If releaseViews dropped them, a rebuild from rawData would
  // bring the amount back in place of "a".
  DataMain given = encoded;
  given.setViews(Json{{"a", 1}}, Json{{"a", 1}});
  given.releaseViews();
  EXPECT_EQ(given.data(), (Json{{"a", 1}}));
  EXPECT_EQ(encoded.data().at("CdtTrfTxInf").at("IntrBkSttlmAmt"), 25);  // the copy's own

  // The views made from the bytes move along, and the source is left with an empty object as its
  // view, the same as a default DataMain.
  DataMain moved = std::move(decoded);
  EXPECT_EQ(moved.data(), encoded.data());
  EXPECT_EQ(decoded.data(), Json::object());  // NOLINT(bugprone-use-after-move): stays usable
  EXPECT_EQ(DataMain{}.dottedData(), Json::object());
}

// A source that counts what it makes, slowly enough for readers to meet.
class CountingSource : public DataMain::ViewSource {
 public:
  // The counter goes up before the views are filled, so the first build carries 1, the second 2,
  // and a test can tell from a value which build it came from. The pause widens the window in
  // which several threads find no views yet.
  DataMain::Views build() const override {
    ++builds;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return {Json{{"a", Json{{"b", builds.load()}}}}, Json{{"a.b", builds.load()}}};
  }
  // Mutable because build is const, and atomic because readers on different threads may be
  // building at the same time.
  mutable std::atomic<int> builds{0};
};

TEST(Payload, ViewsFromASourceAreTheSameForEveryReader) {
  auto source = std::make_shared<CountingSource>();
  DataMain d;
  d.setViewSource(source);
  // Read once without keeping: made for the caller each time.
  EXPECT_EQ(d.viewsOnce()->dottedData, (Json{{"a.b", 1}}));
  // The 2 proves that the call before kept nothing: each viewsOnce on an object without kept views
  // runs the source again.
  EXPECT_EQ(d.viewsOnce()->dottedData, (Json{{"a.b", 2}}));
  // Readers on several threads at once all read the one set that was kept.
  DataMain shared;
  // The same source goes on counting from 2, so values seen through this object start at 3 or
  // later.
  shared.setViewSource(source);
  // Sized before the threads start, so no push_back moves the storage. Each reader writes just its
  // own slot, which needs no lock.
  std::vector<const Json*> seen(8);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < seen.size(); ++i)
    readers.emplace_back([&, i] { seen[i] = &shared.data(); });
  // The joins must come before the slots are compared; they also make the writes of the readers
  // visible here.
  for (auto& t : readers) t.join();
  for (const Json* s : seen) EXPECT_EQ(s, seen.front());
  // Taken from the counter and not fixed at 3, because racing readers may each build a set before
  // one is kept. The test asks for one shared result, not for a single build.
  const int made = source->builds.load();
  // Once views are kept, viewsOnce hands out that set in place of a new one, and the unchanged
  // counter below confirms it.
  EXPECT_EQ(shared.viewsOnce().get(), &shared.views());
  EXPECT_EQ(&shared.dottedData(), &shared.views().dottedData);
  EXPECT_EQ(source->builds.load(), made);
  shared.releaseViews();
  // Releasing drops views that a source can make again, so this read causes exactly one further
  // build, numbered made + 1.
  EXPECT_EQ(shared.data().at("a").at("b"), made + 1);
}

// Numbers too wide for 64 bits keep every digit: the payload carries them whole, and the views
// hold their decimal text.
TEST(Payload, NumbersBeyondSixtyFourBitsKeepEveryDigit) {
  auto vectors = test::readJson("vectors/payload.json");
  for (const auto& c : vectors.at("numbers_beyond_64_bits")) {
    std::string number = c.at("number_text").get<std::string>();
    SCOPED_TRACE(number);
    // The amount enters as text, as the encoder requires for numbers too, so no digit is lost in a
    // JSON number on the way in.
    Json data = {{"CdtTrfTxInf.IntrBkSttlmAmt", number}};
    auto encoded = DataMain::fromDataList(data, 8, "DAbc12xyzXYZ");
    EXPECT_EQ(hex::encode(encoded.rawData), c.at("rawData").get<std::string>());
    EXPECT_EQ(encoded.dottedData().at("CdtTrfTxInf.IntrBkSttlmAmt"), number);
    EXPECT_EQ(DataMain::fromHex(encoded.rawData).dottedData(), encoded.dottedData());
  }
  // The widest value that still fits stays a JSON integer.
  auto widest =
      DataMain::fromHex(hex::decode("4e3600030844416263313200740009"
                                    "00ffffffffffffffff"));
  // The record has nine value bytes, 00 and then eight times ff. The leading zero byte does not
  // push it out of range: the value is 2^64 - 1, so the choice between integer and text goes by
  // value and not by byte count.
  EXPECT_EQ(widest.dottedData().at("CdtTrfTxInf.IntrBkSttlmAmt"), Json(18446744073709551615ull));
  // Equality alone would also accept a floating-point 2^64, because nlohmann converts the integer
  // to double for such a comparison.
  EXPECT_TRUE(widest.dottedData().at("CdtTrfTxInf.IntrBkSttlmAmt").is_number_unsigned());
}

TEST(Payload, HelpersMatchTheKnownAnswers) {
  auto vectors = test::readJson("vectors/payload.json");
  for (const auto& c : vectors.at("removeOpReturn")) {
    SCOPED_TRACE(c.at("comment").get<std::string>());
    // The pushed data is taken out of the script first, and isIso then judges that data, not the
    // script around it.
    Bytes data = removeOpReturn(hex::decode(c.at("script").get<std::string>()));
    EXPECT_EQ(hex::encode(data), c.at("data").get<std::string>());
    EXPECT_EQ(isIso(data), c.at("isIso").get<bool>());
  }
  for (const auto& c : vectors.at("isIso"))
    EXPECT_EQ(isIso(hex::decode(c.at("bytes").get<std::string>())), c.at("isIso").get<bool>())
        << c.at("bytes");
  const auto& helpers = vectors.at("helpers");
  for (const auto& c : helpers.at("addPad"))
    EXPECT_EQ(hex::encode(addPad(hex::decode(c.at("bytes").get<std::string>()),
                                 c.at("width").get<size_t>())),
              c.at("result").get<std::string>());
  for (const auto& c : helpers.at("addPadFromInt"))
    EXPECT_EQ(
        hex::encode(addPadFromInt(c.at("value").get<uint64_t>(), c.at("width").get<size_t>())),
        c.at("result").get<std::string>());
}

TEST(Payload, OpReturnScriptsGiveTheirPushedData) {
  // Both members are hex text; an empty data member means that no bytes come back.
  struct Case {
    const char* script;
    const char* data;
  };
  // In the first row 6a is OP_RETURN, 4c announces one length byte, 03 is the length, and 4e3601
  // is the data. 4d and 4e announce two and four length bytes with the lowest first, hence 0300
  // and 03000000. Scripts without pushed data give an empty result and no error.
  const Case cases[] = {
      {"6a4c034e3601", "4e3601"},        // OP_PUSHDATA1
      {"6a4d03004e3601", "4e3601"},      // OP_PUSHDATA2
      {"6a4e030000004e3601", "4e3601"},  // OP_PUSHDATA4
      {"6a00", ""},                      // OP_0 pushes no bytes
      {"6a51", ""},                      // OP_1 neither
      {"76a9", ""},                      // not an OP_RETURN script
      {"", ""},
      {"6a4c", ""},  // a prefix with nothing after it
  };
  for (const auto& c : cases)
    EXPECT_EQ(hex::encode(removeOpReturn(hex::decode(c.script))), c.data) << c.script;
}

TEST(Payload, HeaderReadersNeedTheWholeHeader) {
  // Exactly eleven bytes: the mark 4e36, version 0003, kind 08 and the six identifier characters
  // 444162633132, which read DAbc12.
  Bytes header = hex::decode("4e36000308444162633132");
  EXPECT_EQ(getVersion(header), 3);
  EXPECT_EQ(getPacsType(header), 8);
  EXPECT_EQ(getAddressIdentiferFromData(header), "DAbc12");
  // A header with no records after it is complete, so this is an empty result and not an error.
  EXPECT_TRUE(getDataFromFullData(header).empty());
  // Drops the last identifier character. Version and kind are still there in full, yet their
  // readers must refuse as well, so each one checks the length of the whole header and not just
  // its own field.
  Bytes shortHeader(header.begin(), header.end() - 1);
  EXPECT_THROW(getVersion(shortHeader), Error);
  EXPECT_THROW(getPacsType(shortHeader), Error);
  EXPECT_THROW(getAddressIdentiferFromData(shortHeader), Error);
  EXPECT_THROW(getDataFromFullData(shortHeader), Error);
  EXPECT_EQ(isoTransaction(), (Bytes{0x4E, 0x36}));
  // The two-byte mark alone satisfies isIso, so a true result does not promise a header the
  // readers above will accept.
  EXPECT_TRUE(isIso(isoTransaction()));
}

TEST(Payload, AddressIdentifierIsTheFirstSixCharacters) {
  EXPECT_EQ(getAddressIdentifier("DAbc12xyz"), "DAbc12");
  EXPECT_EQ(getAddressIdentifier("DAbc12"), "DAbc12");
  EXPECT_EQ(getAddressIdentifierInt("DAbc12xyz"), (Bytes{'D', 'A', 'b', 'c', '1', '2'}));
  // C3 A9 is one character, U+00E9, and becomes the single byte E9. The literal is split because
  // b, c, 1 and 2 are hex digits and would otherwise be read as part of the \xa9 escape.
  EXPECT_EQ(getAddressIdentifierInt("D\xc3\xa9"
                                    "bc12"),
            (Bytes{'D', 0xE9, 'b', 'c', '1', '2'}));
  EXPECT_EQ(errorOf([] { getAddressIdentifier("DAbc1"); }),
            "receiver address shorter than six characters");
  // Six characters, though eight bytes of UTF-8; the euro sign is no byte.
  EXPECT_EQ(errorOf([] {
              getAddressIdentifierInt(
                  "\xe2\x82\xac"
                  "Abc12");
            }),
            "Non-byte integer detected");
  // The header goes in front of the data: 4e36, version 0003, kind 09, the identifier, then aa
  // unchanged.
  EXPECT_EQ(insertOtherData(Bytes{0xAA}, 9, "DAbc12"), hex::decode("4e36000309444162633132aa"));
}

TEST(Payload, EncoderErrorsNameTheirCause) {
  struct Case {
    const char* what;
    // Written as nested braces, which nlohmann reads as an object when each inner list is a pair
    // that begins with a string.
    Json data;
    int pacsType;
    std::string address;
    std::string error;
  };
  // One byte more than a two-byte length can state. The number case reaches the same size through
  // its digits: 157826 nines need about 65535.8 bytes, so 65536 whole ones.
  const std::string big(65536, 'a');
  // The number cases show that amounts are parsed strictly, with neither sign + nor spaces
  // allowed. -300 passes as a decimal integer and fails one step later, when its hex text -12c is
  // turned into bytes. The last two cases hold two faults each and fix which one is reported.
  const Case cases[] = {
      {"number with a plus sign",
       {{"CdtTrfTxInf.IntrBkSttlmAmt", "+5"}},
       8,
       "DAbc12",
       "not a decimal integer: +5"},
      {"empty number",
       {{"CdtTrfTxInf.IntrBkSttlmAmt", ""}},
       8,
       "DAbc12",
       "not a decimal integer: "},
      {"number with spaces",
       {{"CdtTrfTxInf.IntrBkSttlmAmt", " 5"}},
       8,
       "DAbc12",
       "not a decimal integer:  5"},
      {"negative number, hex text",
       {{"CdtTrfTxInf.IntrBkSttlmAmt", "-300"}},
       8,
       "DAbc12",
       "Non-hex character detected in -12c"},
      {"value that is not text",
       {{"CdtTrfTxInf.IntrBkSttlmAmt", 25}},
       8,
       "DAbc12",
       "value of CdtTrfTxInf.IntrBkSttlmAmt is not text"},
      {"value not UTF-8",
       {{"CdtTrfTxInf.RmtInf.Ustrd", "\xff"}},
       8,
       "DAbc12",
       "value of CdtTrfTxInf.RmtInf.Ustrd is not valid UTF-8 text"},
      {"value longer than a record holds",
       {{"CdtTrfTxInf.RmtInf.Ustrd", big}},
       8,
       "DAbc12",
       "value of CdtTrfTxInf.RmtInf.Ustrd does not fit in a field of at most 65535 bytes"},
      {"number longer than a record holds",
       {{"CdtTrfTxInf.IntrBkSttlmAmt", std::string(157826, '9')}},
       8,
       "DAbc12",
       "value of CdtTrfTxInf.IntrBkSttlmAmt does not fit in a field of at most 65535 bytes"},
      {"message kind beyond a byte", Json::object(), 256, "DAbc12",
       "message kind must be 0 to 255, not 256"},
      {"not a map", Json::array(), 8, "DAbc12",
       "the ISO data must be a map of dotted paths to texts"},
      // A later bad path is found before an earlier character above 255.
      {"bad path after a wide character",
       {{"CdtTrfTxInf.RmtInf.Ustrd", "\xe2\x82\xac"}, {"GrpHdr.MsgId", "x"}},
       8,
       "DAbc12",
       "path not in the version-3 USER set: GrpHdr.MsgId"},
      // A short address is found before a character above 255.
      {"short address and a wide character",
       {{"CdtTrfTxInf.RmtInf.Ustrd", "\xe2\x82\xac"}},
       8,
       "DAbc",
       "receiver address shorter than six characters"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errorOf([&] { DataMain::fromDataList(c.data, c.pacsType, c.address); }), c.error)
        << c.what;
}

TEST(Payload, LengthFieldCoversTheWholeRange) {
  auto longest =
      DataMain::fromDataList({{"CdtTrfTxInf.RmtInf.Ustrd", std::string(65535, 'z')}}, 8, "DAbc12");
  // Header, then two bytes of identifier and two of length, then the value. An ASSERT, since the
  // slice below needs those bytes to be there.
  ASSERT_EQ(longest.rawData.size(), 11u + 4 + 65535);
  // Identifier 0001 and length ffff, the largest a record can state.
  EXPECT_EQ(hex::encode(ByteView(longest.rawData).subspan(11, 4)), "0001ffff");
  // 65535 characters of Latin-1 are 65535 bytes in the payload, though more in UTF-8.
  std::string latin;
  // The text is 131070 bytes of UTF-8 but 65535 bytes of Latin-1. It fits only if the limit is
  // applied after conversion.
  for (int i = 0; i < 65535; ++i) latin += "\xc3\xa9";
  auto wide = DataMain::fromDataList({{"CdtTrfTxInf.RmtInf.Ustrd", latin}}, 8, "DAbc12");
  EXPECT_EQ(wide.rawData.size(), 11u + 4 + 65535);
  EXPECT_EQ(DataMain::fromHex(wide.rawData).dottedData().at("CdtTrfTxInf.RmtInf.Ustrd"), latin);
}

TEST(Payload, NegativeZeroAndLeadingZerosAreNumbers) {
  // Zero is written as one byte: identifier 0074, length 0001, value 00. An empty value would not
  // do, as the decoder rejects a number of length 0.
  for (const char* text : {"-0", "000", "0"}) {
    auto d = DataMain::fromDataList({{"CdtTrfTxInf.IntrBkSttlmAmt", text}}, 8, "DAbc12");
    EXPECT_EQ(hex::encode(d.rawData), "4e360003084441626331320074000100") << text;
  }
  auto d = DataMain::fromDataList({{"CdtTrfTxInf.IntrBkSttlmAmt", "00300"}}, 8, "DAbc12");
  // The encoder's own view holds the parsed number and not the text it was given, so it agrees
  // with what a decoder would show.
  EXPECT_EQ(d.dottedData().at("CdtTrfTxInf.IntrBkSttlmAmt"), 300);
}

TEST(Payload, DecoderErrorsComeInRecordOrder) {
  struct Case {
    const char* what;
    const char* hex;
    const char* error;
  };
  // After the eleven header bytes come the records. In the third row 0001 0001 41 is complete, and
  // 0001 0005 then promises five bytes that are not there. Identifiers 0076 and 0050 are 118 and
  // 80 in decimal. The first row has one byte where a record header needs four, and that is
  // reported even though version 1 has no USER set.
  const Case cases[] = {
      // The header check comes before the missing USER set of version 1.
      {"one byte of record in version 1 USER", "4e3600010844416263313200",
       "record header runs past the end"},
      // An unknown identifier is found before its value overruns.
      {"unknown identifier with an overrunning value", "4e360003084441626331320076ffff",
       "unknown identifier 118"},
      {"second record overruns", "4e36000308444162633132000100014100010005",
       "record value runs past the end"},
      {"empty number in version 2 BANK", "4e3600020944416263313200040000", "empty number value"},
      {"identifier 80 in version 3 BANK", "4e36000309444162633132005000014d",
       "unknown identifier 80"},
      {"version 2 kind 7 is USER", "4e360002074441626331320001000141", "no USER set for version 2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errorOf([&] { DataMain::fromHex(hex::decode(c.hex)); }), c.error) << c.what;
}

TEST(Payload, DataToJsonStopsAtAPathThatCannotBePlaced) {
  Json dotted = {{"A.B", 1}, {"A", "kept"}, {"A.C", 2}, {"A.B.D", 3}, {"E", 4}};
  // "A" exists already and keeps its map; "A.B.D" runs into a value and ends the walk.
  Json expected = {{"A", {{"B", 1}, {"C", 2}}}};
  // What was placed before the blocked path stays in the result. "E" is missing because it comes
  // after that path, and no error is raised.
  EXPECT_EQ(dataToJson(dotted), expected);
  // Input that is not a map gives an empty object.
  EXPECT_EQ(dataToJson(Json::array({1, 2})), Json::object());
}

// Paths whose leading parts come back after other paths, or match the previous path only at a
// deeper part, still land under the elements their whole prefix names, in first-seen order.
TEST(Payload, DataToJsonPlacesPathsUnderTheirWholePrefix) {
  struct Case {
    const char* what;
    Json dotted;
    Json expected;
  };
  // In the first case "A.B.D" arrives after "X.Y" and must join "C" in the existing "B", while "A"
  // stays ahead of "X". In the second, "B.B.C" matches "A.B.C" in its last two parts only, so a
  // walk that reused the previous element at that depth would put the 2 under "A".
  const std::vector<Case> cases = {
      {"prefix returns after another root",
       {{"A.B.C", 1}, {"X.Y", 2}, {"A.B.D", 3}, {"A.E", 4}},
       {{"A", {{"B", {{"C", 1}, {"D", 3}}}, {"E", 4}}}, {"X", {{"Y", 2}}}}},
      {"same part name under another parent",
       {{"A.B.C", 1}, {"B.B.C", 2}, {"A.C", 3}},
       {{"A", {{"B", {{"C", 1}}}, {"C", 3}}}, {"B", {{"B", {{"C", 2}}}}}}},
      {"shorter path then a sibling of its deeper neighbour",
       {{"A.B.C.D", 1}, {"A.B.E", 2}, {"A.B.C.F", 3}},
       {{"A", {{"B", {{"C", {{"D", 1}, {"F", 3}}}, {"E", 2}}}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(dataToJson(c.dotted), c.expected) << c.what;
}

// Random field maps over every set a payload may be written with: encoding then decoding gives
// the same values in document order (falling identifier), whatever the input order.
TEST(Payload, GeneratedFieldMapsRoundTripInDocumentOrder) {
  // A fixed seed makes a failing round repeatable with the same standard library. Other libraries
  // may shuffle and distribute differently and so produce other maps.
  std::mt19937 random(20022);
  for (int pacsType : {8, 9}) {
    // The set must belong to the kind passed to fromDataList below, or the encoder would meet
    // paths it does not know.
    const DataIdentifiers& set = pacsType == 9 ? dataIdentifiersV3Bank() : dataIdentifiersV3User();
    std::vector<const DataId*> all;
    // Bound by reference, so the pointers lead to the set's own entries and not to a loop copy.
    for (const auto& [id, entry] : set.byId) all.push_back(&entry);
    for (int round = 0; round < 200; ++round) {
      std::shuffle(all.begin(), all.end(), random);
      // Taking the first count entries of a shuffled list gives distinct fields in random order; 0
      // and the full set are both possible.
      size_t count = std::uniform_int_distribution<size_t>(0, all.size())(random);
      Json input = Json::object();
      // Sorted by falling identifier, which is the document order, however the input was shuffled.
      std::map<int, Json, std::greater<>> expected;
      for (size_t i = 0; i < count; ++i) {
        const DataId& entry = *all[i];
        if (entry.type == DataType::number && random() % 4 == 0) {
          // 21 to 60 digits: always wider than 64 bits, kept as its decimal text.
          std::string digits(1, static_cast<char>('1' + random() % 9));
          // The first digit is never 0, because a leading zero would be lost in the number and the
          // text could not come back equal.
          size_t more = std::uniform_int_distribution<size_t>(20, 59)(random);
          for (size_t k = 0; k < more; ++k) digits += static_cast<char>('0' + random() % 10);
          input[entry.path] = digits;
          expected[entry.id] = digits;
        } else if (entry.type == DataType::number) {
          // A third of the numbers lie below 300, which brings in zero and the step from one byte
          // to two; the others fill up to 64 bits.
          uint64_t n = random() % 3 == 0 ? random() % 300 : (uint64_t(random()) << 32) | random();
          input[entry.path] = std::to_string(n);
          // The input is decimal text, but a number that fits 64 bits is expected back as a JSON
          // integer.
          expected[entry.id] = n;
        } else {
          std::string value;
          size_t length = std::uniform_int_distribution<size_t>(0, 40)(random);
          for (size_t k = 0; k < length; ++k) {
            // Covers each character a payload byte can hold, NUL and control characters included.
            char32_t c = std::uniform_int_distribution<int>(0, 255)(random);
            if (c < 0x80) {
              value += static_cast<char>(c);
            } else {
              // UTF-8 in two bytes: E9 gives C0 | 3 = C3 and then 80 | 29 = A9.
              value += static_cast<char>(0xC0 | (c >> 6));
              value += static_cast<char>(0x80 | (c & 0x3F));
            }
          }
          input[entry.path] = value;
          expected[entry.id] = value;
        }
      }
      auto encoded = DataMain::fromDataList(input, pacsType, "DAbc12xyzXYZ");
      auto decoded = DataMain::fromHex(encoded.rawData);
      Json ordered = Json::object();
      for (const auto& [id, value] : expected) ordered[set.byId.at(id).path] = value;
      // An ASSERT ends the test at the first bad map, and the message names the kind and round
      // needed to find it again.
      ASSERT_EQ(decoded.dottedData(), ordered) << "pacsType " << pacsType << " round " << round;
      // The encoder's view must be in document order as well, not in the order of the input.
      ASSERT_EQ(encoded.dottedData(), ordered);
      ASSERT_EQ(decoded.data(), encoded.data());
      ASSERT_EQ(decoded.data(), dataToJson(ordered));
    }
  }
}

}  // namespace
}  // namespace pellar::iso
