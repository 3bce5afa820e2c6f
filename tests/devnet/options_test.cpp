/*
 * Checks how coin amounts and command-line arguments become option values. One coin is 1,000,000
 * units, and an amount that is zero, negative, finer than one unit or above 2,100,000,000 coins
 * throws Error instead of being rounded or cut.
 */
#include "devnet/options.h"

#include <gtest/gtest.h>

#include "core/common/error.h"

namespace pellar::devnet {
namespace {

TEST(Coins, TextToUnits) {
  // 0.29 and 1.005 have no exact binary form, so a conversion that went through a double and cut
  // the rest could lose a unit. The last value is the largest one allowed; 0.000001 more is
  // refused below.
  const std::pair<const char*, int64_t> good[] = {
      {"1", 1'000'000},
      {"12.5", 12'500'000},
      {"0.000001", 1},
      {"0.29", 290'000},
      {"1.005", 1'005'000},
      {"007", 7'000'000},
      {"2100000000", 2'100'000'000'000'000},
  };
  for (const auto& [text, units] : good) EXPECT_EQ(parseCoins(text), units) << text;
  const char* bad[] = {"",    "0",   "0.0000001",         "1.",         ".5", "-1", "+1", "1e3",
                       "1,5", "abc", "2100000000.000001", "99999999999"};
  for (const char* text : bad) EXPECT_THROW(parseCoins(text), Error) << text;
}

TEST(Coins, JsonValuesToUnits) {
  using J = nlohmann::ordered_json;
  // JSON numbers may arrive as doubles, and 0.1 must still give exactly 100,000 units.
  const std::pair<J, int64_t> good[] = {{J(3), 3'000'000},
                                        {J(1.5), 1'500'000},
                                        {J(0.1), 100'000},
                                        {J(0.000001), 1},
                                        {J("2.25"), 2'250'000}};
  for (const auto& [value, units] : good) EXPECT_EQ(parseCoinsValue(value), units) << value.dump();
  const J bad[] = {J(0),       J(-2),   J(0.0000001),  J(1e300),
                   J(nullptr), J(true), J::array({1}), J(2'100'000'001)};
  for (const J& value : bad) EXPECT_THROW(parseCoinsValue(value), Error) << value.dump();
}

TEST(CommandLine, ValuesInlineOrSeparate) {
  // Starts as true to show that parsing without --help sets it to false.
  bool help = true;
  const Options o =
      parseOptions({"pellar-devnet", "--port=0", "--block-interval", "0", "--fund", "DAddr=1.5",
                    "--fund=DOther=2", "--faucet", "3", "--state", "/tmp/s.json", "--exit-after=9"},
                   &help);
  EXPECT_FALSE(help);
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.blockIntervalSeconds, 0);
  // A repeated --fund adds an entry, in the order given, and does not replace the one before.
  ASSERT_EQ(o.funds.size(), 2u);
  EXPECT_EQ(o.funds[0], (std::pair<std::string, int64_t>{"DAddr", 1'500'000}));
  EXPECT_EQ(o.funds[1], (std::pair<std::string, int64_t>{"DOther", 2'000'000}));
  EXPECT_EQ(o.faucetUnits, 3'000'000);
  EXPECT_EQ(o.stateFile, "/tmp/s.json");
  EXPECT_EQ(o.exitAfterSeconds, 9);

  const Options defaults = parseOptions({"pellar-devnet"});
  EXPECT_EQ(defaults.port, 50002);
  EXPECT_EQ(defaults.blockIntervalSeconds, 5);
  EXPECT_TRUE(defaults.stateFile.isEmpty());

  parseOptions({"pellar-devnet", "--help"}, &help);
  EXPECT_TRUE(help);
  // In turn: a missing value, a negative port, a zero time, a fund without an address, an empty
  // path, and a word without dashes.
  const QStringList bad[] = {
      {"x", "--port"},       {"x", "--port", "-1"}, {"x", "--exit-after", "0"},
      {"x", "--fund", "=5"}, {"x", "--state", ""},  {"x", "port"}};
  for (const QStringList& args : bad)
    EXPECT_THROW(parseOptions(args), Error) << args.join(' ').toStdString();
}

}  // namespace
}  // namespace pellar::devnet
