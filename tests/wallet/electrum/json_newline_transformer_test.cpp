/*
 * Checks the codec that writes a JSON value as one line of text and turns a stream of bytes back
 * into values. The decoding tests go through `feed`, which hands over the chunks in order, closes
 * the stream and returns the values and errors the two callbacks collected.
 */
#include "wallet/electrum/json_newline_transformer.h"

#include <gtest/gtest.h>

#include "core/common/error.h"

namespace pellar::electrum {
namespace {

struct Seen {
  std::vector<JsonValue> values;
  // The message and whether the error was fatal.
  std::vector<std::pair<std::string, bool>> streamErrors;
};

Seen feed(const std::vector<std::string>& chunks, JsonDecoderLimits limits = {}) {
  Seen seen;
  JsonNewlineTransformer t(
      {[&](JsonValue&& v) { seen.values.push_back(std::move(v)); },
       [&](const std::string& m, bool fatal) { seen.streamErrors.emplace_back(m, fatal); }},
      limits);
  for (const auto& c : chunks) t.addBytes(c);
  // Needed for input that ends inside a character: only the end of the stream shows that the
  // remaining bytes will not come.
  t.close();
  return seen;
}

TEST(JsonNewlineTransformer, EncodesOneCompactLine) {
  nlohmann::ordered_json request = nlohmann::ordered_json::object();
  request["jsonrpc"] = "2.0";
  request["method"] = "server.version";
  request["id"] = 0;
  request["params"] = {"PellarElectrum/1.12", "1.4"};
  EXPECT_EQ(JsonNewlineTransformer::encode(request),
            "{\"jsonrpc\":\"2.0\",\"method\":\"server.version\",\"id\":0,"
            "\"params\":[\"PellarElectrum/1.12\",\"1.4\"]}\n");
  // Line breaks inside texts are escaped, so a value never spans two lines.
  EXPECT_EQ(JsonNewlineTransformer::encode({"a\nb", 1.5, nullptr}), "[\"a\\nb\",1.5,null]\n");
  // The byte 0xff cannot occur in UTF-8, so encoding throws and no line is produced.
  EXPECT_THROW(JsonNewlineTransformer::encode(std::string("\xff")), Error);
}

TEST(JsonNewlineTransformer, MalformedUtf8IsAStreamErrorAndDropsItsLine) {
  const std::string bad = "{\"result\":\"a\xe2\x82z\",\"id\":1}\n";
  const std::string good = "{\"result\":\"\xe2\x82\xac\",\"id\":2}\n";
  const std::string text = good + bad + good;
  // Cuts the text at every position, both ends included, so the three bytes of the euro sign also
  // arrive in separate chunks. The result must not depend on the cut. In `bad`, the "z" comes
  // where the third byte should be.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    const Seen seen = feed({text.substr(0, cut), text.substr(cut)});
    ASSERT_EQ(seen.values.size(), 2u) << cut;
    EXPECT_EQ(seen.values[1]["result"], "\xe2\x82\xac");
    ASSERT_EQ(seen.streamErrors.size(), 1u) << cut;
    EXPECT_EQ(
        seen.streamErrors[0],
        std::make_pair(std::string("Malformed UTF-8 in the data from the Electrum server"), false));
  }
  // Several bad bytes on one line are one report; each damaged line is one.
  EXPECT_EQ(feed({"[\"\xff\xfe\xfd\"]\n[\"\xc0\"]\n[1]\n"}).streamErrors.size(), 2u);
  // Malformed JSON is dropped without a report.
  const Seen quiet = feed({"{\"a\":}\n\x01garbage\n[2]\n"});
  // Only the valid last line yields a value.
  EXPECT_TRUE(quiet.streamErrors.empty());
  ASSERT_EQ(quiet.values.size(), 1u);
  // A sequence cut by the end of the stream.
  EXPECT_EQ(feed({"[1]\n\"\xe2\x82"}).streamErrors.size(), 1u);
}

TEST(JsonNewlineTransformer, OverlongValueIsFatal) {
  JsonDecoderLimits limits;
  // "[1]" fits in 10 bytes, while the quoted digits take 12 with their quotes. The line after them
  // must not add a second error.
  limits.maxValueBytes = 10;
  const Seen seen = feed({"[1]\n", "\"0123456789\"\n", "[2]\n"}, limits);
  ASSERT_EQ(seen.streamErrors.size(), 1u);
  EXPECT_TRUE(seen.streamErrors[0].second);
  EXPECT_EQ(seen.streamErrors[0].first, "The Electrum server sent a value larger than 10 bytes");
}

}  // namespace
}  // namespace pellar::electrum
