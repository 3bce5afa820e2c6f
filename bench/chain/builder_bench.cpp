/*
 * Times one whole payment of 100 inputs, from an empty builder to the serialised hex. Keys,
 * addresses and input ids derive from fixed texts and are made once ahead of the timed loop, so
 * each run signs the same data and only the builder's work is measured.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "core/chain/ecpair.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/transaction_builder.h"
#include "core/common/diagnostics.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"

namespace pellar {
namespace {

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// A payment as the send operation makes it: 100 inputs of one account, the payment, the
// change and an OP_RETURN payload, every input signed, then serialised for broadcasting.
void PaymentWith100Inputs(benchmark::State& state) {
  diagnostics::setSink({});
  const NetworkType& net = constants::networkType();
  ECPair sender = ECPair::fromPrivateKey(crypto::sha256(text("oracle key A")), true, net);
  ECPair payee = ECPair::fromPrivateKey(crypto::sha256(text("oracle key B")), true, net);
  const std::string payeeAddress = payments::P2PKH::fromPublicKey(payee.publicKey()).address(net);
  const std::string changeAddress = payments::P2PKH::fromPublicKey(sender.publicKey()).address(net);
  std::vector<std::string> txids;
  for (int i = 0; i < 100; ++i)
    txids.push_back(hex::encode(crypto::sha256(text("utxo " + std::to_string(i)))));
  const Bytes payload(79, 0x42);

  size_t bytes = 0;
  for (auto _ : state) {
    TransactionBuilder builder(net, 1700000000);
    builder.setVersion(1);
    // The output index cycles through 0, 1 and 2, while the differing txids keep the inputs
    // distinct.
    for (size_t i = 0; i < txids.size(); ++i)
      builder.addInput(txids[i], static_cast<int64_t>(i % 3));
    builder.addOutput(payeeAddress, 1'500'000);
    builder.addOutput(changeAddress, 123'456);
    builder.addNullOutput(payload);
    for (size_t i = 0; i < txids.size(); ++i) builder.sign(sender, i);
    std::string hex = builder.build().toHex();
    // Two hex digits stand for one byte, so half the text's length is the transaction's size.
    bytes = hex.size() / 2;
    benchmark::DoNotOptimize(hex);
  }
  state.counters["tx_bytes"] = static_cast<double>(bytes);
  // 100 inputs per iteration over the measured time, then inverted, gives the time per input: 50
  // ms for an iteration comes out as 0.5 ms.
  state.counters["per_input_us"] = benchmark::Counter(
      100, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  diagnostics::setSink(nullptr);
}

BENCHMARK(PaymentWith100Inputs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellar
