#pragma once

// The framing of the Electrum connection. Outgoing: each value is one line of compact JSON.
// Incoming: bytes are checked as UTF-8 and decoded into values however the server cuts or
// joins its lines. Malformed JSON is dropped without a word (the decoder resumes at the next
// line); malformed UTF-8 and over-long values are stream errors for the peer.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/continuous_json_decoder.h"
#include "core/json/utf8_validator.h"

namespace pellar::electrum {

class JsonNewlineTransformer {
 public:
  struct Handlers {
    std::function<void(JsonValue&&)> value;
    // `fatal`: the stream can no longer be read (a value over the bound was dropped whole).
    std::function<void(const std::string& message, bool fatal)> streamError;
    // Which objects are kept as text (see JsonSink::keepText); none when unset.
    std::function<bool(std::string_view key)> keepText;
  };

  explicit JsonNewlineTransformer(Handlers handlers, JsonDecoderLimits limits = {});

  void addBytes(std::string_view bytes);
  // The estimated memory of the value last delivered, for the bound of the answers held.
  size_t lastValueMemory() const { return decoder_->lastValueMemory(); }
  // The end of the stream.
  void close();

  // Compact JSON text and one "\n". Throws pellar::Error for text that is not UTF-8.
  static std::string encode(const nlohmann::ordered_json& value);

 private:
  Handlers handlers_;
  JsonDecoderLimits limits_;
  Utf8Validator utf8_;
  std::unique_ptr<ContinuousJsonDecoder::Conversion> decoder_;
  bool closed_ = false;
};

}  // namespace pellar::electrum
