#pragma once

#include <stdexcept>
#include <string>

namespace pellar {

// The one exception type of the project. Its message is the fixed English text that the
// operation documents; callers match on it, so it is never decorated with values that
// could carry secrets.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace pellar
