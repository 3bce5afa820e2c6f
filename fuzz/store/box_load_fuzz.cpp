// Loads a box file made of arbitrary bytes. The opening must succeed (recovering a damaged
// tail), or fail with one of the loader's messages; an opened box must agree with its file,
// take a write and open again to the same entries without another recovery.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/common/error.h"
#include "core/store/box_store.h"
#include "core/store/frame.h"
#include "support/any_record.h"

namespace {

using namespace pellar::store;

using pellar::store::test::AnyRecord;

// Only these ids have an adapter. An input that names another one should end in the unknown typeId
// message that allowedMessage() accepts.
void registerAll(BoxStore& s) {
  s.registerAdapter<AnyRecord<0>>(0);
  s.registerAdapter<AnyRecord<1>>(1);
  s.registerAdapter<AnyRecord<2>>(2);
  s.registerAdapter<AnyRecord<5>>(5);
  s.registerAdapter<AnyRecord<223>>(223);
}

// Compares whole texts, so rewording a message in the loader has to be followed here. The unknown
// typeId message is the one with a variable part.
bool allowedMessage(const std::string& m) {
  static const std::string unknownHead = "Cannot read, unknown typeId: ";
  static const std::string unknownTail = ". Did you forget to register an adapter?";
  if (m == "Unsupported key type. Frame might be corrupted." ||
      m == "Not enough bytes available." ||
      m == "Cannot read, values are nested deeper than 512 levels.")
    return true;
  // The length test comes first: it keeps head and tail from overlapping and leaves at least one
  // character between them.
  if (m.size() > unknownHead.size() + unknownTail.size() &&
      m.compare(0, unknownHead.size(), unknownHead) == 0 &&
      m.compare(m.size() - unknownTail.size(), unknownTail.size(), unknownTail) == 0) {
    // What remains between head and tail must be decimal digits only: "42" passes, "-1" does not.
    std::string id =
        m.substr(unknownHead.size(), m.size() - unknownHead.size() - unknownTail.size());
    return !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
  }
  return false;
}

// Aborting is what makes the fuzzer report the input as a finding.
[[noreturn]] void failed(const char* why, const std::string& detail = "") {
  std::fprintf(stderr, "box fuzz: %s %s\n", why, detail.c_str());
  std::abort();
}

// Made once, on first use. The process id in the name keeps fuzzers running side by side from
// overwriting each other's box.
const std::filesystem::path& home() {
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("pellar-fuzz-store-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(home(), ec);
    });
    return d;
  }();
  return dir;
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = home() / "fuzz.cask";
  {
    // Truncating drops the box of the previous input, and the enclosing scope closes the stream so
    // that all bytes are in the file before the store opens it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  size_t entries = 0;
  bool recovered = false;
  std::filesystem::path keptCopy;  // the damaged file as it was, kept beside the box
  {
    // The log callback doubles as a check: two kinds of line are expected, and any other ends the
    // run.
    BoxStore store(home(), [&](std::string_view line) {
      constexpr std::string_view kKept = "The damaged file was kept whole as ";
      if (line == "Recovering corrupted box.") {
        recovered = true;
      } else if (line.substr(0, kKept.size()) == kKept && line.back() == '.') {
        // Cuts off the fixed words in front and the full stop behind, which leaves the path.
        keptCopy = std::string(line.substr(kKept.size(), line.size() - kKept.size() - 1));
      } else {
        failed("unexpected console line", std::string(line));
      }
    });
    registerAll(store);
    Box* box = nullptr;
    try {
      box = &store.openBox("fuzz");
    } catch (const pellar::Error& e) {
      // Refusing the input is a valid outcome, but only with a known message and with the file
      // still at its old length.
      if (!allowedMessage(e.what())) failed("unexpected message", e.what());
      if (readAll(file).size() != size) failed("a failed opening changed the file");
      return 0;
    }
    if (!keptCopy.empty()) {
      if (!recovered) failed("a copy was kept of a file that needed no recovery");
      const std::string kept = readAll(keptCopy);
      if (kept.size() != size || std::memcmp(kept.data(), data, size) != 0)
        failed("the kept copy is not the damaged file");
      // Removed after the comparison, so that copies do not pile up over many inputs.
      std::filesystem::remove(keptCopy);
    }
    std::string now = readAll(file);
    if (now.size() != box->endOffset()) failed("file length differs from the end offset");
    // Recovery may only cut the tail, so what is left must equal the start of the input byte for
    // byte.
    if (now.size() > size || std::memcmp(now.data(), data, now.size()) != 0)
      failed("file is not a prefix");
    // A recovery must be reported exactly when the file got shorter. An input of 100 bytes cut to
    // 80 needs the report; one still 100 bytes long must not have it.
    if (recovered == (now.size() == size)) failed("recovery reported wrongly");
    for (const auto& [key, e] : box->entries()) {
      // Checked before the view below is made, which would otherwise start or reach beyond the
      // bytes read.
      if (e.offset + e.length > now.size()) failed("frame outside the file");
      uint32_t length = 0;
      // The view runs on to the end of the file, so checkFrame has to find the frame's length by
      // itself, and that must match the entry's.
      pellar::ByteView frame(reinterpret_cast<const uint8_t*>(now.data()) + e.offset,
                             now.size() - e.offset);
      if (checkFrame(frame, length) != FrameCheck::ok || length != e.length)
        failed("frame does not check");
    }
    entries = box->length();
    try {
      box->put(Key("fuzz"), Value("written"));
      ++entries;
      if (!box->get(Key("fuzz"))) failed("put not visible");
    } catch (const pellar::Error& e) {
      failed("write after load failed", e.what());
    }
    // Read again after the put, because the input may already hold the key "fuzz", and then the
    // number need not grow by one.
    entries = box->length();
  }
  // The first store is gone by now, so this one has to rebuild everything from the file. Any log
  // line fails, since the first opening should have left nothing to recover.
  BoxStore again(home(),
                 [](std::string_view line) { failed("second opening logged", std::string(line)); });
  registerAll(again);
  try {
    Box& box = again.openBox("fuzz");
    if (box.length() != entries) failed("second opening differs");
    // Shows that the put reached the file behind the recovered entries, not just the first store's
    // memory.
    if (*box.get(Key("fuzz")) != Value("written")) failed("written value lost");
  } catch (const pellar::Error& e) {
    failed("second opening failed", e.what());
  }
  return 0;
}
