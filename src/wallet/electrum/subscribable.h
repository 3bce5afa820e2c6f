#pragma once

#include <string>

namespace pellar::electrum::Subscribable {

// The method name with its first ".subscribe" removed: the prefix subscribers register for.
inline std::string getMethodPrefix(std::string method) {
  if (const auto at = method.find(".subscribe"); at != std::string::npos)
    method.erase(at, sizeof(".subscribe") - 1);
  return method;
}

}  // namespace pellar::electrum::Subscribable
