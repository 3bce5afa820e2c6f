#include "core/store/key.h"

#include <algorithm>

#include "core/common/error.h"

namespace pellar::store {

void Key::checkWritable() const {
  if (isInt()) {
    int64_t k = integer();
    if (k < 0 || k > kMaxIntKey)
      throw Error("Cannot write key " + std::to_string(k) +
                  ": integer keys must lie in 0 to 4294967295.");
  } else if (string().size() > kMaxStringKeyBytes) {
    throw Error("Cannot write a string key of " + std::to_string(string().size()) +
                " bytes: keys may have at most 255 bytes of UTF-8.");
  }
}

std::string Key::toString() const {
  return isInt() ? std::to_string(integer()) : std::string(string());
}

namespace {

// A permutation of byte values under which UTF-8 byte order becomes UTF-16 code-unit order:
// the lead bytes 0xF0..0xF4 (supplementary planes, surrogates in UTF-16) must sort before 0xEE
// and 0xEF (U+E000..U+FFFF). Continuation bytes never meet a lead byte at the first difference
// of two valid strings, and for other bytes the mapping is still a total order.
inline unsigned rank(unsigned char b) {
  if (b < 0xEE) return b;
  if (b <= 0xEF) return b + 0x10;  // 0xFE, 0xFF: after everything
  return b - 2;                    // 0xF0..0xFF become 0xEE..0xFD
}

}  // namespace

std::strong_ordering compareUtf16(std::string_view a, std::string_view b) {
  auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (ia == a.end() || ib == b.end()) return a.size() <=> b.size();
  return rank(static_cast<unsigned char>(*ia)) <=> rank(static_cast<unsigned char>(*ib));
}

uint64_t utf16OrderPrefix(std::string_view s) {
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i)
    p = p << 8 | (i < s.size() ? rank(static_cast<unsigned char>(s[i])) : 0);
  return p;
}

bool KeyLess::operator()(const Key& a, const Key& b) const {
  if (a.isInt() != b.isInt()) return a.isInt();
  if (a.isInt()) return a.integer() < b.integer();
  return compareUtf16(a.string(), b.string()) < 0;
}

}  // namespace pellar::store
