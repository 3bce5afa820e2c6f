#pragma once

// A credential store for one test: the in-memory store, or a fresh service name in the real
// Secret Service of scripts/with-secret-service.sh. Installed as the wallet's store, with a
// box store in a fresh folder.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/test_data.h"
#include "wallet/security/keychain_store.h"
#include "wallet/security/memory_store.h"

namespace pellar::test {

enum class Backend { memory, secretService };

std::string backendName(const ::testing::TestParamInfo<Backend>& info);

class StoreFixture : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Puts the store into its locked state and back.
  void lock();
  void unlock();

  std::shared_ptr<security::SecureStore> store_;
  std::shared_ptr<security::MemoryStore> memory_;  // set for the memory backend
  bool locked_ = false;
  TempDir home_;
};

}  // namespace pellar::test
