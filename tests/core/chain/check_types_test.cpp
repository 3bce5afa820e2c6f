/*
 * Tests the integer range checks against known answers and at the edges of each bit width.
 */
#include "core/chain/check_types.h"

#include <gtest/gtest.h>

#include "support/test_data.h"

namespace pellar {
namespace {

TEST(CheckTypes, KnownAnswers) {
  const auto json = test::readJson("vectors/script.json").at("check_types");
  for (const auto& item : json.at("isUint")) {
    SCOPED_TRACE(item.dump());
    EXPECT_EQ(check_types::isUint(item.at("value").get<int64_t>(), item.at("bits").get<int>()),
              item.at("result").get<bool>());
  }
  for (const auto& item : json.at("isSatoshi")) {
    SCOPED_TRACE(item.dump());
    EXPECT_EQ(check_types::isSatoshi(item.at("value").get<int64_t>()),
              item.at("result").get<bool>());
  }
}

TEST(CheckTypes, UintBoundariesForEveryWidth) {
  // The loop ends at 62 because 1 << 63 does not fit in int64_t. For 8 bits it accepts 255 and 0
  // and refuses 256 and -1.
  for (int bits = 1; bits < 63; ++bits) {
    SCOPED_TRACE(bits);
    const int64_t top = (int64_t{1} << bits) - 1;
    EXPECT_TRUE(check_types::isUint(top, bits));
    EXPECT_FALSE(check_types::isUint(top + 1, bits));
    EXPECT_TRUE(check_types::isUint(0, bits));
    EXPECT_FALSE(check_types::isUint(-1, bits));
  }
  // Width 63 is tested by itself: its top value is INT64_MAX, so there is no top + 1 to try.
  EXPECT_TRUE(check_types::isUint(INT64_MAX, 63));
  EXPECT_FALSE(check_types::isUint(1, 0));
}

}  // namespace
}  // namespace pellar
