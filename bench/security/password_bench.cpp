// How long the user waits for a password check and for the key of every account.
#include <benchmark/benchmark.h>

#include "wallet/security/memory_store.h"
#include "wallet/security/password.h"
#include "wallet/security/run_task.h"
#include "wallet/security/secure_store.h"

namespace {

using pellar::test::runTask;

void installFreshStore() {
  pellar::security::installStore(std::make_shared<pellar::security::MemoryStore>());
}

void BM_passwordCorrect(benchmark::State& state) {
  installFreshStore();
  runTask(pellar::data::storePasswordFirst("Passw0rd1"));
  const bool right = state.range(0) == 1;
  for (auto _ : state) {
    const bool ok = runTask(pellar::data::passwordCorrect(right ? "Passw0rd1" : "Passw0rd2"));
    if (ok != right) state.SkipWithError("wrong answer");
  }
}
BENCHMARK(BM_passwordCorrect)->ArgName("right")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
