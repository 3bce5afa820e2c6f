/*
 * Fills buffers from libsodium's random generator, initialising the library once per process; a
 * failed initialisation is remembered and makes every call throw.
 */
#include "core/crypto/random.h"

#include <sodium.h>

#include "core/common/error.h"

namespace pellar::random {
namespace {

void ensureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw Error("Secure random source unavailable");
}

}  // namespace

void fill(std::span<uint8_t> out) {
  ensureSodium();
  if (out.empty()) return;
  randombytes_buf(out.data(), out.size());
}

Bytes bytes(size_t count) {
  Bytes out(count);
  fill(out);
  return out;
}

}  // namespace pellar::random
