#include "core/crypto/random.h"

#include <set>

#include <gtest/gtest.h>

namespace pellar {
namespace {

TEST(Random, GivesTheRequestedLengthAndFreshBytes) {
  EXPECT_TRUE(random::bytes(0).empty());
  std::set<Bytes> seen;
  for (int i = 0; i < 16; ++i) {
    Bytes b = random::bytes(32);
    ASSERT_EQ(b.size(), 32u);
    seen.insert(b);
  }
  EXPECT_EQ(seen.size(), 16u);
}

TEST(Random, FillCoversTheWholeBuffer) {
  // 4096 bytes all left zero by a fill that writes nothing: odds of 2^-32768 otherwise.
  Bytes buf(4096, 0);
  random::fill(buf);
  size_t zeros = 0;
  for (auto b : buf) zeros += b == 0;
  EXPECT_LT(zeros, 100u);
}

}  // namespace
}  // namespace pellar
