#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pellar {

// One byte-string type for the whole project; borrowed bytes travel as ByteView.
using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline Bytes concat(std::initializer_list<ByteView> parts) {
  size_t total = 0;
  for (auto p : parts) total += p.size();
  Bytes out;
  out.reserve(total);
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace pellar
