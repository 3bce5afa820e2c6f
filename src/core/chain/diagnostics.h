#pragma once

#include <functional>
#include <string_view>

// Where the chain primitives write their diagnostic lines (the data-drop redeem script, the
// builder's progress). Nothing reads them; they never carry keys or other secrets.
namespace pellar::diagnostics {

using Sink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty function silences the lines. The default writes each line to
// standard error, so that programs printing results on standard output keep them clean.
void setSink(Sink sink);

// Writes one line to the current sink.
void print(std::string_view line);

}  // namespace pellar::diagnostics
