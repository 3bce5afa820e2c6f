/*
 * Converts bytes to and from padded Base64, three bytes against four characters, with each group
 * passing through one 24-bit integer. encode fills a short final group with '=', and decode allows
 * '=' only at the end of the last group. Every rejection in decode goes through invalid(), so
 * callers see a single message.
 */
#include "core/crypto/base64.h"

#include <array>

#include "core/common/error.h"
#include "core/crypto/alphabet_index.h"

namespace pellar::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr auto kIndex = codec::alphabetIndex(kAlphabet);

[[noreturn]] void invalid() {
  throw Error("Invalid base64");
}

}  // namespace

std::string encode(ByteView data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(kAlphabet[v >> 6 & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = data.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits. A lone 0x4D becomes 0x4D0000, whose top two six-bit
    // shares are 19 and 16, giving "TQ==".
    uint32_t v = uint32_t(data[i]) << 16;
    if (rest == 2) v |= uint32_t(data[i + 1]) << 8;
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(rest == 2 ? kAlphabet[v >> 6 & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Bytes decode(std::string_view text) {
  if (text.size() % 4 != 0) invalid();
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    size_t pad = 0;
    if (last) {
      if (text[i + 3] == '=') ++pad;
      // The third character counts as padding only when the fourth does, so in "TQ=A" the '='
      // reaches the table lookup and is rejected.
      if (pad == 1 && text[i + 2] == '=') ++pad;
    }
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      int d = 0;
      if (j < 4 - pad) {
        d = kIndex[static_cast<uint8_t>(text[i + j])];
        if (d < 0) invalid();
      }
      // Padding places shift in zeros, so v is 24 bits wide whatever the padding and the byte
      // shifts below stay the same.
      v = v << 6 | static_cast<uint32_t>(d);
    }
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(v));
    // Canonical form only: the bits below the last character's share must be zero.
    if ((pad == 1 && (v & 0xff) != 0) || (pad == 2 && (v & 0xffff) != 0)) invalid();
  }
  return out;
}

}  // namespace pellar::base64
