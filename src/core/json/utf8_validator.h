#pragma once

// Strict incremental UTF-8 check for text that arrives in chunks: a sequence may be cut by
// a chunk boundary. Rejects what RFC 3629 forbids: stray continuation bytes, overlong
// forms, surrogates, code points above U+10FFFF and sequences cut short.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pellar {

class Utf8Validator {
 public:
  struct Fault {
    size_t at;      // the byte that cannot continue valid text
    size_t resume;  // where to go on checking in the same chunk
  };

  // Checks chunk[from, size); the first fault found, if any. After a fault the check starts
  // afresh: call again from `resume` to look at the rest of the chunk.
  std::optional<Fault> feed(std::string_view chunk, size_t from = 0);
  // Ends the input: false when it stopped inside a sequence. Starts afresh.
  bool finish();
  // True when the text so far ends between two characters.
  bool atBoundary() const { return need_ == 0; }

 private:
  int need_ = 0;                   // continuation bytes still expected
  uint8_t lo_ = 0x80, hi_ = 0xBF;  // the range allowed for the next continuation byte
};

}  // namespace pellar
