#pragma once

#include <cstdint>

// Value checks of the transaction model. Amounts are integers in the coin's smallest unit;
// int64_t holds every valid amount, and a negative one is simply not a valid amount.
namespace pellar::check_types {

// The largest amount an output may carry.
inline constexpr int64_t satoshiMax = 2'100'000'000'000'000;

// 0 <= value <= satoshiMax.
constexpr bool isSatoshi(int64_t value) {
  return value >= 0 && value <= satoshiMax;
}

// 0 <= value <= 2^bits - 1, for bits in 0..63 (a wider range takes every non-negative value).
constexpr bool isUint(int64_t value, int bits) {
  if (value < 0 || bits < 0) return false;
  if (bits >= 63) return true;
  return value <= (int64_t{1} << bits) - 1;
}

}  // namespace pellar::check_types
