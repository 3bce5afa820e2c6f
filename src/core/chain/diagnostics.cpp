/*
 * Keeps one process-wide sink, created on first use, which setSink replaces and print calls.
 */
#include "core/chain/diagnostics.h"

#include <iostream>
#include <utility>

namespace pellar::diagnostics {
namespace {

Sink& current() {
  static Sink sink = [](std::string_view line) { std::clog << line << '\n'; };
  return sink;
}

}  // namespace

void setSink(Sink sink) {
  current() = std::move(sink);
}

void print(std::string_view line) {
  // Calling an empty std::function would throw.
  if (current()) current()(line);
}

}  // namespace pellar::diagnostics
