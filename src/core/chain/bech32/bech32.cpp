/*
 * Converts between bech32 text and a prefix with 5-bit data values. Both directions run the same
 * checksum over the expanded prefix followed by the values: encode picks six final values that
 * make the result 1, and decode demands that 1 and then drops them. The data stays in 5-bit
 * groups, so regrouping into bytes is up to the caller. Decode stops at the first rule broken, so
 * the order of its checks decides which error is thrown.
 */
#include "core/chain/bech32/bech32.h"

#include <array>

namespace pellar::bech32 {
namespace {

constexpr std::string_view kAlphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr size_t kChecksumLength = 6;

// Keeps a 30-bit remainder. Each step shifts out the top five bits, brings in the next value, and
// XORs in one generator constant for each bit that was set among those five.
uint32_t polymod(const std::vector<uint8_t>& values) {
  static constexpr uint32_t kGenerator[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                            0x2a1462b3};
  uint32_t chk = 1;
  for (uint8_t value : values) {
    const uint32_t top = chk >> 25;
    chk = (chk & 0x1ffffff) << 5 ^ value;
    for (int i = 0; i < 5; ++i)
      if ((top >> i) & 1) chk ^= kGenerator[i];
  }
  return chk;
}

// Lists the high bits of each character, a zero, then the low five bits, so that the checksum
// covers the prefix too. For "bc" (98, 99) this gives 3, 3, 0, 2, 3.
std::vector<uint8_t> expandHrp(std::string_view hrp) {
  std::vector<uint8_t> out;
  out.reserve(hrp.size() * 2 + 1);
  for (char c : hrp) out.push_back(static_cast<uint8_t>(static_cast<unsigned char>(c) >> 5));
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<uint8_t>(static_cast<unsigned char>(c) & 31));
  return out;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A character's position in the alphabet is its value: 'q' is 0 and 'l' is 31. The result is -1
// for characters outside it, such as '1' and 'b'.
int valueOf(char c) {
  auto at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The character starting at text[at], with the continuation bytes of a UTF-8 sequence.
std::string characterAt(std::string_view text, size_t at) {
  size_t end = at + 1;
  if (static_cast<unsigned char>(text[at]) >= 0xC0) {
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(at, end - at));
}

}  // namespace

Bech32 Bech32Codec::decode(std::string_view text) {
  if (text.size() > kMaxLength) throw TooLong(text.size());

  std::string lowered(text), uppered(text);
  for (char& c : lowered) c = lower(c);
  for (char& c : uppered) c = upper(c);
  if (lowered != text && uppered != text) throw MixedCase(std::string(text));

  // The last '1' is the separator: a prefix may contain '1', but the data alphabet does not.
  const size_t pos = lowered.rfind('1');
  if (pos == std::string::npos) throw InvalidSeparator(-1);
  // Tested before the empty prefix, so the text "1" is reported as a short checksum.
  if (lowered.size() - pos - 1 < kChecksumLength) throw TooShortChecksum();
  if (pos == 0) throw TooShortHrp();

  const std::string hrp = lowered.substr(0, pos);
  for (char c : hrp) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 33 || code > 126) throw OutOfRangeHrpCharacters(hrp);
  }

  // Data characters are tested before checksum characters simply by walking left to right.
  std::vector<uint8_t> values;
  values.reserve(lowered.size() - pos - 1);
  for (size_t i = pos + 1; i < lowered.size(); ++i) {
    const int value = valueOf(lowered[i]);
    if (value < 0) throw OutOfBoundChars(characterAt(lowered, i));
    values.push_back(static_cast<uint8_t>(value));
  }

  std::vector<uint8_t> checked = expandHrp(hrp);
  checked.insert(checked.end(), values.begin(), values.end());
  if (polymod(checked) != 1) throw InvalidChecksum();

  // Cannot underflow, since at least six characters after the separator were required above.
  values.resize(values.size() - kChecksumLength);
  return Bech32{hrp, std::move(values)};
}

std::string Bech32Codec::encode(std::string_view hrp, const std::vector<uint8_t>& data) {
  std::string lowHrp(hrp);
  for (char& c : lowHrp) c = lower(c);
  for (uint8_t value : data)
    if (value > 31) throw Error("Invalid bech32 data value");

  std::vector<uint8_t> values = expandHrp(lowHrp);
  values.insert(values.end(), data.begin(), data.end());
  // Six zeros hold the checksum's place while the remainder is computed; the XOR with 1 then makes
  // decode's polymod come out as 1.
  values.resize(values.size() + kChecksumLength, 0);
  const uint32_t mod = polymod(values) ^ 1;

  std::string out = lowHrp + '1';
  for (uint8_t value : data) out += kAlphabet[value];
  // Writes the highest five bits first: the shift runs from 25 down to 0.
  for (size_t i = 0; i < kChecksumLength; ++i) out += kAlphabet[(mod >> (5 * (5 - i))) & 31];
  return out;
}

}  // namespace pellar::bech32
