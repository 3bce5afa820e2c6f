#include "core/crypto/hex.h"

#include "core/common/error.h"

namespace pellar::hex {
namespace {

// The value of each hex digit, -1 for every other byte: one look-up per character, as the
// transactions of a fetch run to megabytes of hex.
struct NibbleTable {
  signed char value[256];
  constexpr NibbleTable() : value() {
    for (int c = 0; c < 256; ++c) {
      value[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                        : static_cast<signed char>(-1);
    }
  }
};
constexpr NibbleTable kNibbles;

int nibble(char c) {
  return kNibbles.value[static_cast<unsigned char>(c)];
}

}  // namespace

std::string encode(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0f];
  }
  return out;
}

bool isHex(std::string_view text) {
  if (text.size() % 2 != 0) return false;
  for (char c : text)
    if (nibble(c) < 0) return false;
  return true;
}

Bytes decode(std::string_view text) {
  if (text.size() % 2 != 0) throw Error("Invalid hex");
  Bytes out(text.size() / 2);
  int bad = 0;  // any digit's -1 sets the sign bit; checked once at the end
  for (size_t i = 0; i < out.size(); ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    bad |= high | low;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  if (bad < 0) throw Error("Invalid hex");
  return out;
}

}  // namespace pellar::hex
