#include "core/crypto/base58.h"

#include <algorithm>
#include <array>

#include "core/common/error.h"
#include "core/crypto/hashes.h"

namespace pellar::base58 {
namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

constexpr std::array<int8_t, 256> makeIndex() {
  std::array<int8_t, 256> index{};
  for (auto& v : index) v = -1;
  for (int i = 0; i < 58; ++i) index[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return index;
}
constexpr auto kIndex = makeIndex();

}  // namespace

std::string encode(ByteView data) {
  size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;
  // Base-58 digits, least significant first; log(256)/log(58) < 1.38.
  std::vector<uint8_t> digits;
  digits.reserve((data.size() - zeros) * 138 / 100 + 1);
  for (size_t i = zeros; i < data.size(); ++i) {
    unsigned carry = data[i];
    for (auto& d : digits) {
      carry += static_cast<unsigned>(d) << 8;
      d = static_cast<uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string out(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kAlphabet[*it]);
  return out;
}

Bytes decode(std::string_view text) {
  size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  // Bytes, least significant first.
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 733 / 1000 + 1);
  for (size_t i = ones; i < text.size(); ++i) {
    int value = kIndex[static_cast<uint8_t>(text[i])];
    if (value < 0) throw Error("Non-base58 character");
    unsigned carry = static_cast<unsigned>(value);
    for (auto& b : bytes) {
      carry += static_cast<unsigned>(b) * 58;
      b = static_cast<uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      bytes.push_back(static_cast<uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  Bytes out(ones, 0);
  out.insert(out.end(), bytes.rbegin(), bytes.rend());
  return out;
}

}  // namespace pellar::base58

namespace pellar::base58check {

std::string encode(ByteView payload) {
  Bytes check = crypto::hash256(payload);
  Bytes full(payload.begin(), payload.end());
  full.insert(full.end(), check.begin(), check.begin() + 4);
  return base58::encode(full);
}

Bytes decode(std::string_view text) {
  Bytes full = base58::decode(text);
  if (full.size() < 4) throw Error("Invalid checksum");
  ByteView payload(full.data(), full.size() - 4);
  Bytes check = crypto::hash256(payload);
  if (!std::equal(check.begin(), check.begin() + 4, full.end() - 4))
    throw Error("Invalid checksum");
  return Bytes(payload.begin(), payload.end());
}

}  // namespace pellar::base58check
