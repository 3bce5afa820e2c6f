#include "core/common/diagnostics.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pellar::diagnostics {
namespace {

TEST(Quote, EscapesWhatCouldForgeOrHideALine) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      // A newline would start a forged line; ESC would drive the terminal.
      {"a\nSending done\r\t", R"("a\nSending done\r\t")"},
      {std::string("nul\0esc\x1b[2Jdel\x7f", 15), R"("nul\u0000esc\u001B[2Jdel\u007F")"},
      // C1 controls and bidirectional overrides, written as UTF-8.
      {"c1\xC2\x9B"
       "31m",
       R"("c1\u009B31m")"},
      {"ab\xE2\x80\xAE"
       "cd",
       R"("ab\u202Ecd")"},
      // Characters that are printable stay as they are.
      {"Zürich €", "\"Zürich €\""},
      // Bytes that are not UTF-8: a lone continuation, a cut sequence, an overlong slash, a
      // surrogate.
      {"\x80x", R"("\x80x")"},
      {"\xE2\x82", R"("\xE2\x82")"},
      {"\xC0\xAF", R"("\xC0\xAF")"},
      {"\xED\xA0\x80", R"("\xED\xA0\x80")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quote(c.in), c.out);
  }
}

TEST(Quote, CutsAtTheLimitNeverInsideACharacterOrAnEscape) {
  EXPECT_EQ(quote("abcdef", 6), R"("abcdef")");
  EXPECT_EQ(quote("abcdefg", 6), R"("abcdef" (cut, 7 bytes))");
  // "é" is two bytes and one character; "\n" is two characters of escape and is not split.
  EXPECT_EQ(quote("ééé", 2), R"("éé" (cut, 6 bytes))");
  EXPECT_EQ(quote("abcde\nf", 6), R"("abcde" (cut, 7 bytes))");

  const std::string huge(1 << 20, '\n');
  const std::string quoted = quote(huge);
  EXPECT_LE(quoted.size(), kQuoteLimit + 40);
  EXPECT_NE(quoted.find("(cut, 1048576 bytes)"), std::string::npos);
}

TEST(Sink, LinesReachTheSinkWithTheirAreaAndLevelAndAnEmptySinkSilencesThem) {
  std::vector<std::string> seen;
  setSink([&](const Line& line) {
    seen.push_back(std::string(nameOf(line.area)) + "/" +
                   std::to_string(static_cast<int>(line.level)) + " " + std::string(line.text));
  });
  debug(Area::chain, "one");
  warning(Area::store, "two");
  info(Area::ops, "three");
  setSink({});
  warning(Area::iso, "unseen");
  setSink(standardErrorSink());
  EXPECT_EQ(seen, (std::vector<std::string>{"chain/0 one", "store/2 two", "ops/1 three"}));
}

}  // namespace
}  // namespace pellar::diagnostics
