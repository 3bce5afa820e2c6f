#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/diagnostics.h"

namespace pellar::test {

// Every line written through Qt's logging or the core's diagnostics while it lives, each as
// its message text (without the category). The previous handler and sink come back after.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  static std::vector<std::string>& lines();
  // The lines, each followed by a newline.
  static std::string text();
  static bool contains(std::string_view part);

 private:
  diagnostics::Sink previousSink_;
};

}  // namespace pellar::test
