/*
 * Runs received bytes through a UTF-8 check and then a chunked JSON decoder, whose callbacks hand
 * finished values and size-limit errors to the handlers. Of each slice, the decoder gets only the
 * bytes before the first fault; the rest of that line is discarded and reading goes on where the
 * validator says to resume. A handler may call close() while a slice is being decoded, so closed_
 * is tested again after each one.
 */
#include "wallet/electrum/json_newline_transformer.h"

#include "core/common/error.h"

namespace pellar::electrum {

JsonNewlineTransformer::JsonNewlineTransformer(Handlers handlers, JsonDecoderLimits limits)
    : handlers_(std::move(handlers)), limits_(limits) {
  decoder_ = ContinuousJsonDecoder(limits).startChunkedConversion(
      {[this](JsonValue&& v) {
         if (handlers_.value) handlers_.value(std::move(v));
       },
       [this](const JsonFormatError& e) {
         // Format errors are dropped here: the decoder has already resynchronised.
         if (e.kind != JsonFormatError::Kind::Limit || !handlers_.streamError) return;
         // The two limits are told apart by the decoder's message, so this text has to stay equal
         // to the decoder's own wording.
         if (e.message == "Value too large in memory")
           handlers_.streamError("The Electrum server sent a value that takes more than " +
                                     std::to_string(limits_.maxValueMemory >> 20) +
                                     " MiB of memory once read",
                                 true);
         else
           handlers_.streamError("The Electrum server sent a value larger than " +
                                     std::to_string(limits_.maxValueBytes) + " bytes",
                                 true);
       },
       {},
       [this](std::string_view key) { return handlers_.keepText && handlers_.keepText(key); }});
}

void JsonNewlineTransformer::addBytes(std::string_view bytes) {
  size_t from = 0;
  while (!closed_) {
    const auto fault = utf8_.feed(bytes, from);
    decoder_->addSlice(bytes, from, fault ? fault->at : bytes.size(), false);
    if (!fault || closed_) return;
    // One report per damaged line: the decoder drops the rest of it anyway.
    if (!decoder_->discarding() && handlers_.streamError)
      handlers_.streamError("Malformed UTF-8 in the data from the Electrum server", false);
    decoder_->discardLine();
    from = fault->resume;
  }
}

void JsonNewlineTransformer::close() {
  if (closed_) return;
  if (!utf8_.finish() && !decoder_->discarding() && handlers_.streamError)
    handlers_.streamError("Malformed UTF-8 in the data from the Electrum server", false);
  decoder_->close();
  closed_ = true;
}

std::string JsonNewlineTransformer::encode(const nlohmann::ordered_json& value) {
  try {
    // dump() without an indent writes one line and escapes line breaks inside texts, so the added
    // "\n" is the only raw one. It throws on invalid UTF-8.
    return value.dump() + "\n";
  } catch (const nlohmann::json::exception&) {
    throw Error("A request to the Electrum server holds text that is not UTF-8");
  }
}

}  // namespace pellar::electrum
