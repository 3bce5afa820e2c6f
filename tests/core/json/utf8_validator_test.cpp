/*
 * Runs a streaming UTF-8 validator over a table of sound and malformed texts, each fed whole and
 * then cut in two at every inner byte. A helper drains the faults of each chunk, turns their
 * positions into whole-text ones and calls finish once, after the last chunk. The expected result
 * is the same for every cut, so a sequence split between two feeds must be judged as if it had
 * arrived together.
 */
#include "core/json/utf8_validator.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pellar {
namespace {

// Positions (in the whole text) of every fault, and whether the text ended complete.
struct Result {
  std::vector<size_t> faults;
  bool complete;
  bool operator==(const Result&) const = default;
};

Result check(const std::vector<std::string>& chunks) {
  Utf8Validator v;
  Result r{{}, false};
  size_t base = 0;
  for (const auto& chunk : chunks) {
    size_t from = 0;
    while (auto fault = v.feed(chunk, from)) {
      // The fault position counts from the start of this chunk. With "a\x80z" cut after one byte,
      // base is 1 and the fault is at 0, which gives 1 as in the uncut text.
      r.faults.push_back(base + fault->at);
      from = fault->resume;
    }
    base += chunk.size();
  }
  r.complete = v.finish();
  return r;
}

TEST(Utf8Validator, FaultsAreFoundWhereverTheChunksEnd) {
  struct Case {
    const char* name;
    std::string text;
    Result expected;
  };
  const std::vector<Case> cases = {
      {"ASCII", "plain {\"a\":1}", {{}, true}},
      {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {{}, true}},
      {"edges of the ranges",
       "\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"
       "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
       {{}, true}},
      {"stray continuation byte", "a\x80z", {{1}, true}},
      {"overlong two bytes", "\xc0\xaf", {{0, 1}, true}},
      {"overlong three bytes", "\xe0\x80\xaf", {{1, 2}, true}},
      {"surrogate", "\xed\xa0\x80", {{1, 2}, true}},
      {"above U+10FFFF", "\xf4\x90\x80\x80", {{1, 2, 3}, true}},
      {"invalid lead byte", "\xf5\x80", {{0, 1}, true}},
      {"cut short by an ASCII byte, which still counts", "\xe2\x82z\xe2\x82\xac", {{2}, true}},
      {"cut short by a new lead byte", "\xe2\xc3\xa9", {{1}, true}},
      {"cut short at the end", "ok\xf0\x9f\x98", {{}, false}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::string>> splits = {{c.text}};
    // Starts at 1 and stops before the size, so neither half is empty: a text of n bytes gives n -
    // 1 cuts besides the whole.
    for (size_t i = 1; i < c.text.size(); ++i)
      splits.push_back({c.text.substr(0, i), c.text.substr(i)});
    for (const auto& chunks : splits)
      EXPECT_EQ(check(chunks), c.expected) << c.name << " split " << chunks[0].size();
  }
}

TEST(Utf8Validator, TellsWhetherTheTextEndsBetweenCharacters) {
  Utf8Validator v;
  EXPECT_FALSE(v.feed("\xe2\x82"));
  EXPECT_FALSE(v.atBoundary());
  EXPECT_FALSE(v.feed("\xac"));
  EXPECT_TRUE(v.atBoundary());
  EXPECT_TRUE(v.finish());
}

}  // namespace
}  // namespace pellar
