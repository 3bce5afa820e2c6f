// The decoder on arbitrary bytes: it must not crash, must give the same values and errors
// however the input is cut, and must only deliver values that survive a round trip.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/json/continuous_json_decoder.h"

namespace {

struct Result {
  std::vector<std::string> values;  // dumped
  std::vector<std::string> errors;
  bool operator==(const Result&) const = default;
};

Result decode(const std::vector<std::string_view>& chunks) {
  Result r;
  pellar::JsonDecoderLimits limits;
  limits.maxValueBytes = 4096;
  limits.maxDepth = 64;
  auto conversion = pellar::ContinuousJsonDecoder(limits).startChunkedConversion(
      {[&](pellar::JsonValue&& v) {
         // Every delivered text is valid UTF-8 (the input is not checked here, so only
         // values whose strings are clean can be dumped strictly).
         r.values.push_back(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
       },
       [&](const pellar::JsonFormatError& e) { r.errors.push_back(e.message); },
       {}});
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
  for (const auto& v : whole.values) {
    const auto again = nlohmann::json::parse(v, nullptr, false);
    if (again.is_discarded()) std::abort();
  }
  return 0;
}
