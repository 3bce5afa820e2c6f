/*
 * Builds the chosen store for each test, installs it together with a fresh box store, and takes
 * both down afterwards. Whether memory_ is set decides if locking changes a MemoryStore's state or
 * goes over D-Bus, and locked_ lets TearDown reopen a collection that later tests share.
 */
#include "store_fixture.h"

#include "core/crypto/hex.h"
#include "core/crypto/random.h"
#include "secret_service_control.h"
#include "support/run_task.h"
#include "wallet/records/boxes.h"

namespace pellar::test {

// GoogleTest accepts only letters, digits and underscores in these names.
std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::memory ? "Memory" : "SecretService";
}

void StoreFixture::SetUp() {
  ensureApplication();
  if (GetParam() == Backend::memory) {
    memory_ = std::make_shared<security::MemoryStore>();
    store_ = memory_;
  } else {
    if (!insideTestSecretService()) {
      // The skip returns from SetUp before any store is installed; TearDown still runs.
      GTEST_SKIP() << "the Secret Service cases run inside scripts/with-secret-service.sh";
    }
    // A service name of its own keeps each test's entries apart from the others'.
    store_ = std::make_shared<security::KeychainStore>(
        QString::fromStdString("pellarx-test-" + hex::encode(random::bytes(8))));
  }
  security::installStore(store_);
  records::initialiseBoxStore(home_.path(), [](std::string_view) {});
}

void StoreFixture::TearDown() {
  if (locked_) unlock();
  records::closeBoxStore();
  security::installStore(nullptr);
}

void StoreFixture::lock() {
  if (memory_) {
    memory_->setState(security::MemoryStore::State::locked);
  } else {
    const QString error = lockDefaultCollection();
    // A failed ASSERT_TRUE leaves only this function, so locked_ stays false and TearDown does not
    // try to unlock.
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  locked_ = true;
}

void StoreFixture::unlock() {
  if (memory_) {
    memory_->setState(security::MemoryStore::State::open);
  } else {
    const QString error = unlockDefaultCollection();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  locked_ = false;
}

}  // namespace pellar::test
