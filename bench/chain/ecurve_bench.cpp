#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <secp256k1.h>

#include "core/crypto/ecurve.h"
#include "core/crypto/hashes.h"
#include "core/crypto/rfc6979.h"

namespace pellar {
namespace {

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

const Bytes& key() {
  static const Bytes k = crypto::sha256(text("oracle key A"));
  return k;
}

// Hashes of many messages: each needs its own number of re-saltings (none for about half
// of them), so the mean over the set is what a payment of many inputs sees.
const std::vector<Bytes>& hashes() {
  static const std::vector<Bytes> all = [] {
    std::vector<Bytes> out;
    for (int i = 0; i < 256; ++i)
      out.push_back(crypto::sha256(text("bench hash " + std::to_string(i))));
    return out;
  }();
  return all;
}

// A hash whose first round already gives r < 2^255: the cost of one round alone.
const Bytes& firstRoundHash() {
  static const Bytes hash = [] {
    Bytes salt(16, 0);
    for (const Bytes& h : hashes()) {
      rfc6979::NonceGenerator gen(salt, key(), h);
      auto k = gen.next();
      auto r = ecurve::pointFromScalar(k, true);
      if (r && ((*r)[1] & 0x80) == 0) return h;
    }
    return hashes().front();
  }();
  return hash;
}

// Signing rounds per signature over the hash set: each round is one full ECDSA signing, so
// this is the expected cost ratio to a signer that stops at its first nonce.
double meanRounds() {
  size_t rounds = 0;
  for (const Bytes& h : hashes()) {
    Bytes salt(16, 0);
    for (;;) {
      ++rounds;
      rfc6979::NonceGenerator gen(salt, key(), h);
      auto r = ecurve::pointFromScalar(gen.next(), true);
      if (r && ((*r)[1] & 0x80) == 0) break;
      ecurve::incrementSalt(salt);
    }
  }
  return static_cast<double>(rounds) / static_cast<double>(hashes().size());
}

void EcurveSign(benchmark::State& state, bool mixed) {
  size_t i = 0;
  for (auto _ : state) {
    const Bytes& h = mixed ? hashes()[i++ % hashes().size()] : firstRoundHash();
    benchmark::DoNotOptimize(ecurve::sign(h, key()));
  }
  static const double rounds = meanRounds();
  state.counters["rounds"] = mixed ? rounds : 1.0;
}

void Secp256k1DefaultSign(benchmark::State& state) {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  unsigned char seed[32] = {1};
  if (secp256k1_context_randomize(ctx, seed) != 1) state.SkipWithError("randomize failed");
  size_t i = 0;
  for (auto _ : state) {
    const Bytes& h = hashes()[i++ % hashes().size()];
    secp256k1_ecdsa_signature sig;
    int ok = secp256k1_ecdsa_sign(ctx, &sig, h.data(), key().data(), nullptr, nullptr);
    unsigned char compact[64];
    secp256k1_ecdsa_signature_serialize_compact(ctx, compact, &sig);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(compact);
  }
  secp256k1_context_destroy(ctx);
}

BENCHMARK_CAPTURE(EcurveSign, mixed_hashes, true);
BENCHMARK_CAPTURE(EcurveSign, no_resalting, false);
BENCHMARK(Secp256k1DefaultSign)->Name("Secp256k1DefaultSign/mixed_hashes");

}  // namespace
}  // namespace pellar
