#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The one path of the diagnostic lines: every layer writes here or to the Qt logging categories
// that the wallet routes these lines into (wallet/logging/logging.h). Nothing reads the lines;
// they never carry a password, salt, private key, ciphertext or API key, and text that came
// from outside (a request, a server, a file) goes in through `quote`.
namespace pellar::diagnostics {

enum class Level { debug, info, warning };

// Where a line comes from. Above the core each area is the logging category "pellarx.<name>".
enum class Area { chain, iso, store, ops };

// "chain", "iso", "store", "ops".
const char* nameOf(Area area);

struct Line {
  Area area = Area::chain;
  Level level = Level::debug;
  std::string_view text;
};

using Sink = std::function<void(const Line& line)>;

// The default sink: each line's text on standard error, never on standard output, where
// programs print their results.
Sink standardErrorSink();

// Replaces the sink and returns the one it replaced; an empty function silences the lines.
Sink setSink(Sink sink);

// Writes one line to the current sink.
void write(Area area, Level level, std::string_view text);
inline void debug(Area area, std::string_view text) {
  write(area, Level::debug, text);
}
inline void info(Area area, std::string_view text) {
  write(area, Level::info, text);
}
inline void warning(Area area, std::string_view text) {
  write(area, Level::warning, text);
}

inline constexpr std::size_t kQuoteLimit = 200;

// `text` as one safe piece of a line: in double quotes, with quotes and backslashes escaped,
// control characters (C0, DEL, C1), bidirectional overrides and bytes that are not UTF-8
// written as escapes, and cut after `limit` characters of escaped text (never inside a
// character), the cut marked with the text's full length in bytes.
std::string quote(std::string_view text, std::size_t limit = kQuoteLimit);

}  // namespace pellar::diagnostics
