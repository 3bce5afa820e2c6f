#include "core/json/utf8_validator.h"

#include <cstring>

namespace pellar {

std::optional<Utf8Validator::Fault> Utf8Validator::feed(std::string_view chunk, size_t from) {
  for (size_t i = from; i < chunk.size(); ++i) {
    // Between characters, runs of ASCII (nearly all that a server sends) are passed over
    // eight bytes at a time.
    if (need_ == 0) {
      while (i + 8 <= chunk.size()) {
        uint64_t word;
        std::memcpy(&word, chunk.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
      }
      if (i == chunk.size()) break;
    }
    const auto b = static_cast<uint8_t>(chunk[i]);
    if (need_ > 0) {
      if (b < lo_ || b > hi_) {
        need_ = 0;
        // A byte that could start a character is looked at again on its own.
        const bool canStart = b < 0x80 || (b >= 0xC2 && b <= 0xF4);
        return Fault{i, canStart ? i : i + 1};
      }
      --need_;
      lo_ = 0x80;
      hi_ = 0xBF;
      continue;
    }
    if (b < 0x80) continue;
    lo_ = 0x80;
    hi_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need_ = 2;
      if (b == 0xE0)
        lo_ = 0xA0;  // no overlong forms
      else if (b == 0xED)
        hi_ = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need_ = 3;
      if (b == 0xF0)
        lo_ = 0x90;
      else if (b == 0xF4)
        hi_ = 0x8F;  // nothing above U+10FFFF
    } else {
      return Fault{i, i + 1};
    }
  }
  return std::nullopt;
}

bool Utf8Validator::finish() {
  const bool complete = need_ == 0;
  need_ = 0;
  return complete;
}

}  // namespace pellar
