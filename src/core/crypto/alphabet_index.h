#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pellar::codec {

// The value of each byte in a text codec's alphabet (its position), -1 for bytes outside it.
template <size_t N>
constexpr std::array<int8_t, 256> alphabetIndex(const char (&alphabet)[N]) {
  static_assert(N - 1 <= 127, "positions must fit in int8_t");
  std::array<int8_t, 256> index{};
  for (auto& v : index) v = -1;
  for (size_t i = 0; i + 1 < N; ++i)
    index[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return index;
}

}  // namespace pellar::codec
