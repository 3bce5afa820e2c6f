// How long the user waits for a password check and for the key of every account.
#include <benchmark/benchmark.h>

#include "support/run_task.h"
#include "support/test_data.h"
#include "wallet/records/boxes.h"
#include "wallet/security/keychain_store.h"
#include "wallet/security/memory_store.h"
#include "wallet/security/password.h"
#include "wallet/security/secure_store.h"
#include "wallet/security/vault.h"

namespace {

using pellar::test::runTask;

// The real credential store when run through scripts/with-secret-service.sh, else memory.
bool realStore() {
  // An unset variable reads as an empty string, so a plain run falls through to memory.
  return qEnvironmentVariable("PELLAR_SECRET_SERVICE_INSIDE") == "1";
}

void installFreshStore(benchmark::State& state) {
  if (realStore()) {
    // Google Benchmark may call a benchmark function several times while it settles the iteration
    // count. The counter outlives the call, so each one gets its own name: pellarx-bench-1, then
    // pellarx-bench-2.
    static int round = 0;
    pellar::security::installStore(std::make_shared<pellar::security::KeychainStore>(
        QString("pellarx-bench-%1").arg(++round)));
    state.SetLabel("Secret Service");
  } else {
    pellar::security::installStore(std::make_shared<pellar::security::MemoryStore>());
    state.SetLabel("memory");
  }
}

void BM_passwordCorrect(benchmark::State& state) {
  installFreshStore(state);
  runTask(pellar::data::storePasswordFirst("Passw0rd1"));
  // Argument 1 times the right password, 0 a wrong one that differs only in its last character.
  const bool right = state.range(0) == 1;
  for (auto _ : state) {
    const bool ok = runTask(pellar::data::passwordCorrect(right ? "Passw0rd1" : "Passw0rd2"));
    if (ok != right) state.SkipWithError("wrong answer");
  }
}
BENCHMARK(BM_passwordCorrect)->ArgName("right")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Every account's key for one password: one key derivation, then one decryption per account.
void BM_getPrivateKeys(benchmark::State& state) {
  installFreshStore(state);
  pellar::test::TempDir home;
  pellar::records::initialiseBoxStore(home.path(), [](std::string_view) {});
  runTask(pellar::data::storePasswordFirst("Passw0rd1"));
  const auto accounts = state.range(0);
  // The accounts are made before the timed loop, with the password that the loop asks for, so
  // creating them does not count.
  for (int64_t i = 0; i < accounts; ++i) {
    runTask(pellar::privatekey::createAccount(QString("Account %1").arg(i), "Passw0rd1"));
  }
  for (auto _ : state) {
    const auto found = runTask(pellar::data::getPrivateKeys("Passw0rd1"));
    if (static_cast<int64_t>(found.size()) != accounts) state.SkipWithError("accounts missing");
  }
  // Closed at the end of each call, because the next one initialises the box store again on
  // another directory.
  pellar::records::closeBoxStore();
}
// With 1 and 20 accounts, the difference between the two times divided by 19 gives the cost of one
// more account.
BENCHMARK(BM_getPrivateKeys)->ArgName("accounts")->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
