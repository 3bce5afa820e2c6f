#pragma once

#include <cstddef>

#include "core/common/bytes.h"

namespace pellar::random {

// `count` bytes from the operating system's cryptographically secure source.
Bytes bytes(size_t count);
// Fills `out` from the same source.
void fill(std::span<uint8_t> out);

}  // namespace pellar::random
