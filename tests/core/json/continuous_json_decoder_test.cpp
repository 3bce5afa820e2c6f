/*
 * Feeds JSON text to the streaming decoder in many different cuts and checks that values, errors
 * and the closing call come out the same each time. A conversion takes chunks through add or
 * addSlice and reports through callbacks; close ends the input and completes a pending number.
 * After malformed text the decoder drops the rest of that line and goes on with the next. Further
 * tests cover the size and depth bounds, closing from inside a callback, and objects that are kept
 * as text and decoded later. The helpers decodeChunks, splits and expectOutcome carry the bulk of
 * this work.
 */
#include "core/json/continuous_json_decoder.h"

#include <gtest/gtest.h>

#include "core/common/error.h"

namespace pellar {
namespace {

using Kind = JsonFormatError::Kind;

// Equality that also tells integers from floating-point numbers (nlohmann's == does not).
bool strictEqual(const JsonValue& a, const JsonValue& b) {
  // Comparing types first keeps 1 and 1.0 apart. It also separates signed from unsigned integers,
  // so expected integers are written as int64_t.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!strictEqual(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // The sizes are equal and keys are unique, so finding each key of a in b is enough; b cannot
    // hold an extra one.
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !strictEqual(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_number_float()) {
    // Distinguishes 0.0 from -0.0 as well.
    return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
  }
  return a == b;
}

// Collects what the three callbacks deliver. Values and errors are in separate lists, so their
// order relative to each other is not recorded.
struct Outcome {
  std::vector<JsonValue> values;
  std::vector<std::pair<Kind, std::string>> errors;
  int closes = 0;
};

// Ties a conversion to the Outcome it fills.
struct Decoding {
  Outcome out;
  std::unique_ptr<ContinuousJsonDecoder::Conversion> conversion;

  // The callbacks hold this, so a Decoding has to stay where it was constructed; after a move they
  // would still write to the old object.
  explicit Decoding(JsonDecoderLimits limits = {}) {
    conversion = ContinuousJsonDecoder(limits).startChunkedConversion(
        {[this](JsonValue&& v) { out.values.push_back(std::move(v)); },
         [this](const JsonFormatError& e) { out.errors.emplace_back(e.kind, e.message); },
         [this] { ++out.closes; }});
  }
};

Outcome decodeChunks(const std::vector<std::string>& chunks, JsonDecoderLimits limits = {}) {
  Decoding run(limits);
  for (const auto& c : chunks) run.conversion->add(c);
  run.conversion->close();
  // Taken after close, when nothing more is delivered. The explicit move is needed because a
  // member of a local object is not moved out by a plain return.
  return std::move(run.out);
}

// The text cut in every way that matters: whole, at every single position, byte by byte,
// and as a slice of a larger buffer with foreign bytes around it.
std::vector<std::vector<std::string>> splits(const std::string& text) {
  // A text of n bytes, n at least 2, gives n + 1 lists. For "[1]" these are the whole text, "["
  // with "1]", "[1" with "]", and the three single bytes.
  std::vector<std::vector<std::string>> all = {{text}};
  // Cutting at each position puts a chunk border inside escapes, multi-byte characters, numbers
  // and literals, where the decoder must carry its state over.
  for (size_t i = 1; i < text.size(); ++i) all.push_back({text.substr(0, i), text.substr(i)});
  std::vector<std::string> bytes;
  for (char c : text) bytes.emplace_back(1, c);
  all.push_back(bytes);
  return all;
}

// Marks the chunk borders, so a failure message shows the cut that caused it.
std::string show(const std::vector<std::string>& chunks) {
  std::string out;
  for (const auto& c : chunks) out += "[" + c + "]";
  return out;
}

// Compares values strictly and errors by message; the error kind is left out, so tests that care
// about it look at the Outcome themselves. The closing callback must have come exactly once, also
// after errors.
void expectOutcome(const Outcome& got, const std::vector<JsonValue>& values,
                   const std::vector<std::string>& errors, const std::string& where) {
  // An ASSERT because the loop indexes got.values. It leaves only this helper, and the calling
  // test goes on with its next case.
  ASSERT_EQ(got.values.size(), values.size()) << where;
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_TRUE(strictEqual(got.values[i], values[i]))
        << where << "\nvalue " << i << ": " << got.values[i].dump() << " expected "
        << values[i].dump();
  std::vector<std::string> messages;
  for (const auto& e : got.errors) messages.push_back(e.second);
  EXPECT_EQ(messages, errors) << where;
  EXPECT_EQ(got.closes, 1) << where;
}

// One text with the values and error messages expected from it, whatever the cut.
struct Case {
  const char* name;
  std::string text;
  std::vector<JsonValue> values;
  std::vector<std::string> errors;
};

// Takes explicit pairs and so avoids nlohmann's own reading of nested braces, which decides by
// content whether a list is an object or an array.
JsonValue obj(std::initializer_list<std::pair<const std::string, JsonValue>> members) {
  JsonValue v = JsonValue::object();
  for (const auto& [k, m] : members) v[k] = m;
  return v;
}

// Built with push_back for the same reason: a list of pairs that begin with strings would
// otherwise turn into an object.
JsonValue arr(std::vector<JsonValue> items) {
  JsonValue v = JsonValue::array();
  for (auto& i : items) v.push_back(std::move(i));
  return v;
}

const std::vector<Case>& wellFormedCases() {
  static const std::vector<Case> cases = {
      {"two responses in one chunk, each with a line feed",
       "{\"jsonrpc\":\"2.0\",\"result\":1,\"id\":0}\n{\"jsonrpc\":\"2.0\",\"result\":2,\"id\":1}\n",
       {obj({{"jsonrpc", "2.0"}, {"result", int64_t{1}}, {"id", int64_t{0}}}),
        obj({{"jsonrpc", "2.0"}, {"result", int64_t{2}}, {"id", int64_t{1}}})},
       {}},
      {"objects with nothing between them",
       "{\"a\":1}{\"b\":[2]}[][3]\"s\"",
       {obj({{"a", int64_t{1}}}), obj({{"b", arr({int64_t{2}})}}), JsonValue::array(),
        arr({int64_t{3}}), "s"},
       {}},
      {"numbers keep integer and floating-point apart",
       "[0,-0,1.0,1e2,-2.5E-3,0.5e+1,9223372036854775807,-9223372036854775808,"
       "9223372036854775808,1e-400,-1e-400]",
       {arr({int64_t{0}, int64_t{0}, 1.0, 100.0, -0.0025, 5.0, INT64_MAX, INT64_MIN,
             9223372036854775808.0, 0.0, -0.0})},
       {}},
      {"literals and white space",
       " \t\r\n true\nfalse null\r\n[ true , false , null ] ",
       {true, false, nullptr, arr({true, false, nullptr})},
       {}},
      {"top-level numbers end at white space or at the end of input",
       "12 -3.5\n7",
       {int64_t{12}, -3.5, int64_t{7}},
       {}},
      {"string escapes, surrogate pairs and raw UTF-8",
       "\"q\\\"b\\\\s\\/"
       "\\b\\f\\n\\r\\t\\u00e9\\u20AC\\ud83d\\ude00|\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
       {"q\"b\\s/"
        "\b\f\n\r\t\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80|\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
       {}},
      {"nested containers, empty ones and duplicate keys",
       "{\"a\":[{\"b\":[]},{}],\"c\":{\"d\":null,\"d\":\"last\"},\"\":\"\"}",
       {obj({{"a", arr({obj({{"b", JsonValue::array()}}), JsonValue::object()})},
             {"c", obj({{"d", "last"}})},
             {"", ""}})},
       {}},
      {"a verbose transaction",
       "{\"txid\":\"ab\",\"vout\":[{\"value\":0.5,\"n\":0,\"scriptPubKey\":{\"reqSigs\":1,"
       "\"addresses\":[\"P1\"]}}],\"confirmations\":3}",
       {obj({{"txid", "ab"},
             {"vout", arr({obj({{"value", 0.5},
                                {"n", int64_t{0}},
                                {"scriptPubKey",
                                 obj({{"reqSigs", int64_t{1}}, {"addresses", arr({"P1"})}})}})})},
             {"confirmations", int64_t{3}}})},
       {}},
  };
  return cases;
}

// Each malformed text is followed by a line feed and a good value, which must still arrive.
const std::vector<Case>& malformedCases() {
  // Each text gives a single error, since whatever follows the fault on its line is dropped
  // unread. A number too large for a double is an error, also when written as 400 plain digits. In
  // the last case {} was complete before the x and is still delivered, while the object after the
  // x is lost with the line.
  static const std::vector<Case> cases = {
      {"member without a value", "{\"a\":}", {}, {"Unexpected character"}},
      {"missing colon", "{\"a\" 1}", {}, {"Unexpected character"}},
      {"trailing comma", "[1,]", {}, {"Unexpected character"}},
      {"unquoted key", "{a:1}", {}, {"Unexpected character"}},
      {"stray closing bracket", "]", {}, {"Unexpected character"}},
      {"leading zero", "[01]", {}, {"Unexpected character"}},
      {"bad literal", "[trux]", {}, {"Unexpected character"}},
      {"raw control character", "[\"a\tb\"]", {}, {"Control character in string"}},
      {"bad hex digit", "\"\\u12G4\"", {}, {"Invalid hex digit"}},
      {"lone high surrogate", "\"\\ud800x\"", {}, {"Invalid unicode escape"}},
      {"high surrogate before the quote", "\"\\ud800\"", {}, {"Invalid unicode escape"}},
      {"lone low surrogate", "\"\\udc00\"", {}, {"Invalid unicode escape"}},
      {"two high surrogates", "\"\\ud800\\ud800\"", {}, {"Invalid unicode escape"}},
      {"unknown escape", "\"\\x\"", {}, {"Unrecognized string escape"}},
      {"minus alone", "[-]", {}, {"Missing expected digit"}},
      {"point without digits", "[1.e5]", {}, {"Missing expected digit"}},
      {"exponent without digits", "[1e+]", {}, {"Missing expected digit"}},
      {"infinite number", "[1e400]", {}, {"Invalid double"}},
      {"huge integer literal", "[" + std::string(400, '9') + "]", {}, {"Invalid double"}},
      {"a complete value, then garbage on its line",
       "{}x{\"lost\":1}",
       {JsonValue::object()},
       {"Unexpected character"}},
  };
  return cases;
}

TEST(ContinuousJsonDecoder, DeliversValuesHoweverTheTextIsCut) {
  for (const auto& c : wellFormedCases()) {
    // In the expectation below, the parentheses make ": " join a std::string first; c.name and ":
    // " are both plain character pointers and cannot be added.
    for (const auto& chunks : splits(c.text))
      expectOutcome(decodeChunks(chunks), c.values, c.errors, c.name + (": " + show(chunks)));
  }
}

TEST(ContinuousJsonDecoder, DropsMalformedTextAndResumesAfterTheLine) {
  const JsonValue good = obj({{"ok", int64_t{1}}});
  for (const auto& c : malformedCases()) {
    // A copy, because a case may already expect a value from before its fault; the good one comes
    // after it.
    auto values = c.values;
    values.push_back(good);
    // The first line feed ends the dropped text. Getting {"ok":1} in each cut shows that the
    // dropping state survives a chunk border.
    for (const auto& chunks : splits(c.text + "\n{\"ok\":1}\n"))
      expectOutcome(decodeChunks(chunks), values, c.errors, c.name + (": " + show(chunks)));
  }
}

// A line feed inside a string is itself the fault. If dropping began after it, the search for the
// next line feed would swallow {"x":1}. The lone minus is the same situation in a number: its line
// feed reports the missing digit and also ends the line, so 2 arrives.
TEST(ContinuousJsonDecoder, ErrorAtALineFeedResumesRightAfterIt) {
  // The line feed that breaks the string is the end of the bad line, not part of it.
  for (const auto& chunks : splits("[\"ab\n{\"x\":1}\n-\n2\n"))
    expectOutcome(decodeChunks(chunks), {obj({{"x", int64_t{1}}}), int64_t{2}},
                  {"Control character in string", "Missing expected digit"}, show(chunks));
}

TEST(ContinuousJsonDecoder, EndOfInput) {
  // Here close, not a line feed, ends the text. A top-level number such as 42 could still grow
  // with the next chunk, so it is delivered only at that point, and 1e is recognised as incomplete
  // only then. A cut inside a string has its own message; other open values share "Unexpected end
  // of input".
  const std::vector<Case> cases = {
      {"unterminated string", "\"abc", {}, {"Unterminated string"}},
      {"unterminated key", "{\"ab", {}, {"Unterminated string"}},
      {"open escape", "\"a\\", {}, {"Unterminated string"}},
      {"open object", "{\"a\":1", {}, {"Unexpected end of input"}},
      {"open array after a number", "[1", {}, {"Unexpected end of input"}},
      {"cut literal", "nul", {}, {"Unexpected end of input"}},
      {"pending number is completed", "{}42", {JsonValue::object(), int64_t{42}}, {}},
      {"pending malformed number", "1e", {}, {"Missing expected digit"}},
      {"nothing but white space", " \n ", {}, {}},
  };
  for (const auto& c : cases)
    for (const auto& chunks : splits(c.text))
      expectOutcome(decodeChunks(chunks), c.values, c.errors, c.name + (": " + show(chunks)));
}

TEST(ContinuousJsonDecoder, ValueSizeBound) {
  JsonDecoderLimits limits;
  // The bound counts all bytes of the value's text, quotes and brackets included.
  limits.maxValueBytes = 16;
  const std::string atBound = "\"0123456789abcd\"";  // 16 bytes
  const std::string beyond = "[\"0123456789abc\"]";  // 17 bytes
  ASSERT_EQ(atBound.size(), 16u);
  ASSERT_EQ(beyond.size(), 17u);
  // The value that is too large stands between two that just fit, so the test also shows that the
  // count starts afresh and that decoding resumes on the next line.
  for (const auto& chunks : splits(atBound + "\n" + beyond + "\n" + atBound)) {
    // Run by hand and not through expectOutcome, because the error kind matters here: a broken
    // bound reports Kind::Limit.
    Decoding run(limits);
    for (const auto& c : chunks) run.conversion->add(c);
    run.conversion->close();
    ASSERT_EQ(run.out.values.size(), 2u) << show(chunks);
    EXPECT_EQ(run.out.values[1], "0123456789abcd");
    ASSERT_EQ(run.out.errors.size(), 1u) << show(chunks);
    EXPECT_EQ(run.out.errors[0], std::make_pair(Kind::Limit, std::string("Value too large")));
  }
  // White space between values does not count towards the bound.
  auto spaced = decodeChunks({std::string(100, ' ') + "1" + std::string(100, '\n') + "2"}, limits);
  // Two hundred bytes of white space pass under a bound of 16, so a long idle stream does not run
  // into it.
  EXPECT_EQ(spaced.values.size(), 2u);
  EXPECT_TRUE(spaced.errors.empty());
}

TEST(ContinuousJsonDecoder, NestingBound) {
  JsonDecoderLimits limits;
  // Eight open brackets are allowed and the ninth is refused.
  limits.maxDepth = 8;
  auto ok = decodeChunks({std::string(8, '[') + std::string(8, ']')}, limits);
  EXPECT_EQ(ok.values.size(), 1u);
  // The ninth bracket raises the error, the rest of its line is dropped without further ones, and
  // the [] on the next line is the single value.
  auto deep = decodeChunks({std::string(9, '[') + std::string(9, ']') + "\n[]"}, limits);
  EXPECT_EQ(deep.values.size(), 1u);
  ASSERT_EQ(deep.errors.size(), 1u);
  EXPECT_EQ(deep.errors[0].second, "Nesting too deep");
}

TEST(ContinuousJsonDecoder, SliceDiscardAndClose) {
  Decoding run;
  // The slice starts at offset 4. Were the leading JUNK read, it would raise an error, and the
  // test expects none.
  const std::string buffer = "JUNK[1]{\"a\":\"partJUNK";
  run.conversion->addSlice(buffer, 4, buffer.size() - 4, false);
  // A fault below the text (say, malformed UTF-8) drops the value being read.
  run.conversion->discardLine();
  // The array [1] was delivered before the call and stays; only the unfinished object is dropped.
  // Dropping lasts until the next line feed.
  EXPECT_TRUE(run.conversion->discarding());
  // The text up to the line feed still belongs to the dropped line, so [2] is lost although it is
  // well formed. [3 begins a new value.
  run.conversion->add("ial\"}[2]\n[3");
  // Joins the open [3 to make [34]. The x lies outside the slice.
  run.conversion->addSlice("4]x", 0, 2, true);  // "4]" and the end of input
  run.conversion->add("[5]");                   // after the end: ignored
  // The last slice already ended the input, so this second close must not call the closing
  // callback again.
  run.conversion->close();
  expectOutcome(run.out, {arr({int64_t{1}}), arr({int64_t{34}})}, {}, "slices");
}

TEST(ContinuousJsonDecoder, SinkMayCloseTheConversionWhileTakingAValue) {
  Outcome out;
  std::unique_ptr<ContinuousJsonDecoder::Conversion> conversion;
  // The pointer is declared first and captured by reference, since the callback needs the
  // conversion that this call returns. Values arrive only during add, when the assignment is done.
  conversion = ContinuousJsonDecoder().startChunkedConversion(
      {[&](JsonValue&& v) {
         out.values.push_back(std::move(v));
         // Closes while add is still working through its chunk. The decoder must stop there: [2]
         // and [3] are not delivered, and the closing callback runs once.
         conversion->close();
       },
       [&](const JsonFormatError& e) { out.errors.emplace_back(e.kind, e.message); },
       [&] { ++out.closes; }});
  conversion->add("[1][2][3]");
  expectOutcome(out, {arr({int64_t{1}})}, {}, "closed from the sink");
}

// Decodes as decodeChunks does, keeping every object the sink may keep as text, and makes
// values of the texts again; `memories` gets the estimated memory of each value delivered.
Outcome decodeKeepingTexts(const std::vector<std::string>& chunks, std::vector<size_t>& memories,
                           std::vector<std::string>* texts = nullptr,
                           JsonDecoderLimits limits = {}) {
  Outcome out;
  std::unique_ptr<ContinuousJsonDecoder::Conversion> conversion;
  // Leaves a member alone unless it is a kept text; otherwise replaces it with the value decoded
  // from that text, so that the result can be compared with an ordinary decoding.
  auto rebuild = [&](JsonValue& member) {
    if (const auto* text = keptTextOf(member)) {
      // Copied before the assignment to member, which replaces the value that holds the text.
      const std::string kept(text->begin(), text->end());
      if (texts) texts->push_back(kept);
      member = decodeJsonText(kept, limits);
    }
  };
  conversion = ContinuousJsonDecoder(limits).startChunkedConversion(
      {[&](JsonValue&& v) {
         // Read inside the callback, while the value being delivered is still the last one.
         memories.push_back(conversion->lastValueMemory());
         // Kept texts can sit in two places only, as members of a top-level object or of an object
         // directly in a top-level array, so these two loops reach them all.
         if (v.is_object())
           for (auto& member : v) rebuild(member);
         if (v.is_array())
           for (auto& item : v)
             if (item.is_object())
               for (auto& member : item) rebuild(member);
         out.values.push_back(std::move(v));
       },
       [&](const JsonFormatError& e) { out.errors.emplace_back(e.kind, e.message); },
       [&] { ++out.closes; }, [](std::string_view) { return true; }});
  for (const auto& c : chunks) conversion->add(c);
  conversion->close();
  return out;
}

// The counterpart without a key callback: each object is built, and the estimates serve as the
// reference for those of decodeKeepingTexts.
std::vector<size_t> memoriesOf(const std::vector<std::string>& chunks, JsonDecoderLimits limits) {
  std::vector<size_t> memories;
  std::unique_ptr<ContinuousJsonDecoder::Conversion> conversion;
  conversion = ContinuousJsonDecoder(limits).startChunkedConversion(
      {[&](JsonValue&&) { memories.push_back(conversion->lastValueMemory()); }, {}, {}});
  for (const auto& c : chunks) conversion->add(c);
  conversion->close();
  return memories;
}

TEST(ContinuousJsonDecoder, ObjectsKeptAsTextMakeTheValuesThatWouldHaveBeenBuilt) {
  std::vector<Case> cases = wellFormedCases();
  for (const auto& c : malformedCases()) cases.push_back(c);
  cases.push_back({"a batch of answers, one of them broken inside its result",
                   "[{\"result\":{\"txid\":\"ab\",\"vin\":[{\"s\":{\"hex\":\"00\"}}],"
                   "\"t\":1.5e3},\"id\":0},{\"id\":1,\"result\":{}}]\n"
                   "{\"result\":{\"a\":{\"b\":[1,{\"c\":\"\\u00e9\"}]}},\"id\":2}\n"
                   "[{\"result\":{\"a\":[1,]},\"id\":3}]\n{\"result\":{\"a\":\"x\ty\"}}\n[]",
                   {},
                   {"Unexpected character", "Control character in string"}});
  JsonDecoderLimits limits;
  // With this bound the nested case fails: the outer object is level 1, the one in "r" level 2,
  // and the five arrays reach level 7. An object kept as text must count its inner levels on top
  // of those around it.
  limits.maxDepth = 6;
  cases.push_back(
      {"nesting inside a kept object counts", "{\"r\":{\"a\":[[[[[]]]]]}}\n{\"r\":{}}", {}, {}});
  // The expected result is what the plain decoding of the same chunks gives. The values and errors
  // written in the cases are therefore not consulted here, and the added ones may leave them
  // empty.
  for (const auto& c : cases) {
    // The added line has an object to keep, so each case also checks that keeping works after
    // whatever came before, errors included.
    const std::string text = c.text + "\n{\"ok\":{\"kept\":[true]}}\n";
    for (const auto& chunks : splits(text)) {
      const Outcome built = decodeChunks(chunks, limits);
      std::vector<size_t> memories;
      const Outcome kept = decodeKeepingTexts(chunks, memories, nullptr, limits);
      expectOutcome(
          kept, built.values,
          [&] {
            std::vector<std::string> messages;
            for (const auto& e : built.errors) messages.push_back(e.second);
            return messages;
          }(),
          c.name + (": " + show(chunks)));
      // The estimate must not depend on whether objects were kept or built, or a caller that
      // budgets by it would see different sizes for the same text.
      EXPECT_EQ(memories, memoriesOf(chunks, limits)) << c.name << ": " << show(chunks);
    }
  }
}

TEST(ContinuousJsonDecoder, KeptTextsAreTheBytesOfTheirObjects) {
  // The spaces inside the first result must survive unchanged. Its string holds an escaped quote
  // and a closing brace, so finding the end of the object by counting braces without following
  // strings would cut it short.
  const std::string line =
      "[{\"id\":0,\"result\":{ \"a\" : [ 1 , {\"b\":\"\\\"}\"} ] }},{\"result\":{},\"id\":1}]\n"
      "{\"result\":{\"x\":{\"y\":{}}},\"more\":{\"z\":2}}";
  for (const auto& chunks : splits(line)) {
    std::vector<size_t> memories;
    std::vector<std::string> texts;
    decodeKeepingTexts(chunks, memories, &texts);
    // An object's members in key order: "more" before "result".
    EXPECT_EQ(texts, (std::vector<std::string>{"{ \"a\" : [ 1 , {\"b\":\"\\\"}\"} ] }", "{}",
                                               "{\"z\":2}", "{\"x\":{\"y\":{}}}"}))
        << show(chunks);
  }
  // Only objects that are members at the top or in an object of a top-level array are asked
  // for; objects in arrays, deeper members and values that are not objects are built.
  std::vector<std::string> asked;
  std::vector<JsonValue> values;
  auto conversion = ContinuousJsonDecoder().startChunkedConversion(
      {[&](JsonValue&& v) { values.push_back(std::move(v)); },
       {},
       {},
       [&](std::string_view key) {
         // Records each question and not just the accepted ones, so the test can also prove that
         // the callback was not asked about deeper members.
         asked.emplace_back(key);
         return key == "keep";
       }});
  // The first line asks for "keep" and "no"; the array members "arr" and "keep2" are not objects.
  // The second asks once, for the object directly in the top array, and not for the one an array
  // deeper or for the string. The third has only a deeper one and asks nothing.
  conversion->add(
      "{\"keep\":{\"keep\":{}},\"no\":{\"keep\":{}},\"arr\":[{\"keep\":{}}],\"keep2\":[1]}\n"
      "[{\"keep\":{\"a\":1}},[{\"keep\":{}}],{\"s\":\"keep\"}]\n[[{\"keep\":{}}]]\n");
  EXPECT_EQ(asked, (std::vector<std::string>{"keep", "no", "keep"}));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_NE(keptTextOf(values[0]["keep"]), nullptr);
  // Refusing "no" means building it in full, and the "keep" inside it is then built without a
  // question.
  EXPECT_TRUE(values[0]["no"]["keep"].is_object());
  EXPECT_TRUE(values[0]["arr"][0]["keep"].is_object());
  EXPECT_NE(keptTextOf(values[1][0]["keep"]), nullptr);
  EXPECT_TRUE(values[1][1][0]["keep"].is_object());
  EXPECT_TRUE(values[2][0][0]["keep"].is_object());
}

TEST(ContinuousJsonDecoder, DecodeJsonTextTakesOneValue) {
  EXPECT_TRUE(
      strictEqual(decodeJsonText(" {\"a\":[1,2.0]} \n"), obj({{"a", arr({int64_t{1}, 2.0})}})));
  EXPECT_TRUE(strictEqual(decodeJsonText("12"), int64_t{12}));
  // Unlike the streaming conversion, which would deliver two values for "{} {}", this call takes
  // exactly one and reports the second as an error. Empty text is an error too, where a stream
  // simply ends.
  for (const auto& [text, message] :
       std::vector<std::pair<std::string, std::string>>{{"", "Unexpected end of input"},
                                                        {"{\"a\":", "Unexpected end of input"},
                                                        {"{} {}", "Unexpected character"},
                                                        {"[1,]", "Unexpected character"},
                                                        {"\"ab", "Unterminated string"}}) {
    try {
      decodeJsonText(text);
      // Reached only when nothing was thrown; without it a text that is wrongly accepted would
      // pass unnoticed.
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), message) << text;
    }
  }
}

TEST(ContinuousJsonDecoder, ErrorsTellWhereTheyHappened) {
  JsonFormatError seen;
  auto conversion = ContinuousJsonDecoder().startChunkedConversion(
      {[](JsonValue&&) {}, [&](const JsonFormatError& e) { seen = e; }, {}});
  // Offsets count from 0: {"a":1, fills 0 to 6, the line feed is 7 and the byte 01 is 8. The line
  // feed is white space between members and so is not the fault. In the printed excerpt both
  // control characters appear as hex escapes.
  conversion->add("{\"a\":1,\n\x01}");
  EXPECT_EQ(seen.message, "Unexpected character");
  EXPECT_EQ(seen.offset, 8u);
  EXPECT_EQ(seen.toString(), "Unexpected character (at offset 8): {\"a\":1,\\x0a\\x01}");
}

}  // namespace
}  // namespace pellar
