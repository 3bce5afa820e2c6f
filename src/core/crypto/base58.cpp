/*
 * Converts bytes to and from base 58 by long multiplication, and adds a four-byte checksum layer
 * on top. Leading zeros add nothing to the number being converted, so both base58 functions count
 * them first and restore them in the output. The number itself is held lowest digit first, which
 * lets a carry append at the end, and is reversed when written out. The base58check functions wrap
 * this pair and wipe their joined payload and checksum buffer.
 */
#include "core/crypto/base58.h"

#include <algorithm>
#include <array>

#include <sodium.h>

#include "core/common/error.h"
#include "core/crypto/alphabet_index.h"
#include "core/crypto/hashes.h"

namespace pellar::base58 {
namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

constexpr auto kIndex = codec::alphabetIndex(kAlphabet);

}  // namespace

std::string encode(ByteView data) {
  size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;
  // Base-58 digits, least significant first; log(256)/log(58) < 1.38.
  std::vector<uint8_t> digits;
  // Reserving the upper bound keeps the vector from reallocating, which would leave unwiped digits
  // in freed memory. For 32 bytes this gives 45 places.
  digits.reserve((data.size() - zeros) * 138 / 100 + 1);
  for (size_t i = zeros; i < data.size(); ++i) {
    // Multiplies the number so far by 256 and adds the next byte. For 01 00 the digits go from {1}
    // to {24, 4}, as 256 = 4 * 58 + 24, and come out as "5R".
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
  // WIF keys pass through here: leave no copy of the digits behind.
  sodium_memzero(digits.data(), digits.size());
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
    if (value < 0) {
      // The characters before the bad one may belong to a key, so their partial result is cleared
      // before throwing.
      sodium_memzero(bytes.data(), bytes.size());
      throw Error("Non-base58 character");
    }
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
  sodium_memzero(bytes.data(), bytes.size());
  return out;
}

}  // namespace pellar::base58

namespace pellar::base58check {

std::string encode(ByteView payload) {
  Bytes check = crypto::hash256(payload);
  Bytes full(payload.begin(), payload.end());
  full.insert(full.end(), check.begin(), check.begin() + 4);
  std::string text = base58::encode(full);
  sodium_memzero(full.data(), full.size());
  return text;
}

Bytes decode(std::string_view text) {
  Bytes full = base58::decode(text);
  // This must be settled before the body is cut out, since size() - 4 would wrap on a shorter
  // input.
  bool valid = full.size() >= 4;
  Bytes payload;
  if (valid) {
    ByteView body(full.data(), full.size() - 4);
    Bytes check = crypto::hash256(body);
    valid = std::equal(check.begin(), check.begin() + 4, full.end() - 4);
    if (valid) payload.assign(body.begin(), body.end());
  }
  // Wiping comes before the throw so that a failed checksum also leaves the buffer cleared.
  sodium_memzero(full.data(), full.size());
  if (!valid) throw Error("Invalid checksum");
  return payload;
}

}  // namespace pellar::base58check
