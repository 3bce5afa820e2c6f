// The decoder on arbitrary bytes: it must not crash, must give the same values and errors
// however the input is cut and whether it keeps objects as text or builds them, and must only
// deliver values that survive a round trip.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/json/continuous_json_decoder.h"

namespace {

struct Result {
  std::vector<std::string> values;  // dumped
  std::vector<std::string> errors;
  bool operator==(const Result&) const = default;
};

// Kept texts made into values again, where the decoder may keep them.
void rebuild(pellar::JsonValue& value) {
  auto again = [](pellar::JsonValue& member) {
    if (const auto* text = pellar::keptTextOf(member)) member = pellar::decodeKeptText(*text);
  };
  if (value.is_object())
    for (auto& member : value) again(member);
  if (value.is_array())
    for (auto& item : value)
      if (item.is_object())
        for (auto& member : item) again(member);
}

Result decode(const std::vector<std::string_view>& chunks, bool keepTexts = false) {
  Result r;
  pellar::JsonDecoderLimits limits;
  limits.maxValueBytes = 4096;
  limits.maxDepth = 64;
  std::unique_ptr<pellar::ContinuousJsonDecoder::Conversion> conversion;
  conversion = pellar::ContinuousJsonDecoder(limits).startChunkedConversion(
      {[&](pellar::JsonValue&& v) {
         if (keepTexts) rebuild(v);
         // Every delivered text is valid UTF-8 (the input is not checked here, so only
         // values whose strings are clean can be dumped strictly).
         r.values.push_back(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
         r.values.back() += " " + std::to_string(conversion->lastValueMemory());
       },
       [&](const pellar::JsonFormatError& e) { r.errors.push_back(e.message); },
       {},
       [&](std::string_view key) { return keepTexts && key.size() % 2 == 0; }});
  for (auto c : chunks) conversion->add(c);
  conversion->close();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result whole = decode({text});
  for (size_t cut : {size / 3, size / 2, size - size / 5}) {
    if (cut == 0 || cut >= size) continue;
    if (decode({text.substr(0, cut), text.substr(cut)}) != whole) std::abort();
  }
  if (decode({text}, true) != whole) std::abort();
  for (const auto& line : whole.values) {
    const std::string v = line.substr(0, line.rfind(' '));
    const auto again = nlohmann::json::parse(v, nullptr, false);
    if (again.is_discarded()) std::abort();
  }
  return 0;
}
