// The credential store's three calls against the real Secret Service and against memory: the
// same cases for both, so the in-memory store that other tests use behaves like the real one.
#include <gtest/gtest.h>

#include "core/common/error.h"
#include "store_fixture.h"
#include "support/run_task.h"
#include "wallet/security/password.h"
#include "wallet/security/secure_store.h"
#include "wallet/security/vault.h"

namespace pellar::test {
namespace {

using data::getSecureData;
using data::hasSecureKey;
using data::writeSecureData;
using security::kStoreLocked;

// The empty subclass gives the suite its own name; the instantiation below runs each TEST_P once
// per backend.
class SecureStoreTest : public StoreFixture {};

// Absence is nullopt, neither an exception nor an empty text.
TEST_P(SecureStoreTest, AnAbsentEntryIsNone) {
  EXPECT_EQ(runTask(getSecureData("password")), std::nullopt);
  EXPECT_FALSE(runTask(hasSecureKey("password")));
}

TEST_P(SecureStoreTest, ValuesComeBackAsWritten) {
  const struct {
    const char* what;
    QString value;
  } cases[] = {
      {"ascii", QStringLiteral("AbCdEf0123456789+/=")},
      {"verifier", QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g")},
      {"non-ascii and replacement characters", QString::fromUtf8("\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd"
                                                                 "A\xf0\x9f\x94\x91 z")},
      {"salt text", data::makeSaltText()},
      {"long", QString(4000, QChar('x'))},
  };
  // The counter names the entries entry0 to entry4, so no case can pass by reading back the value
  // of an earlier one.
  int i = 0;
  for (const auto& c : cases) {
    const QString name = QStringLiteral("entry%1").arg(i++);
    runTask(writeSecureData(name, c.value));
    const std::optional<QString> back = runTask(getSecureData(name));
    ASSERT_TRUE(back.has_value()) << c.what;
    // Compared inside EXPECT_TRUE, so a mismatch prints the case's label rather than the random
    // salt or the 4000-character text.
    EXPECT_TRUE(*back == c.value) << c.what;
    EXPECT_TRUE(runTask(hasSecureKey(name))) << c.what;
  }
}

TEST_P(SecureStoreTest, AWriteReplacesTheEarlierValueAndLeavesOthersAlone) {
  runTask(writeSecureData("salt", "first"));
  runTask(writeSecureData("password", "other"));
  runTask(writeSecureData("salt", "second"));
  EXPECT_EQ(runTask(getSecureData("salt")), QStringLiteral("second"));
  EXPECT_EQ(runTask(getSecureData("password")), QStringLiteral("other"));
}

// Telling an absent entry from a locked store takes a trial write under kProbeName. Reading
// through store_ directly, past the wallet's calls, shows that this entry is removed again.
TEST_P(SecureStoreTest, CheckingForAnAbsentEntryLeavesNoProbeBehind) {
  EXPECT_FALSE(runTask(hasSecureKey("absent")));
  const security::StoreRead probe = runTask(store_->read(security::kProbeName));
  EXPECT_EQ(probe.status, security::StoreStatus::notFound);
}

TEST_P(SecureStoreTest, ALockedStoreIsReportedAsLockedNeverAsEmpty) {
  runTask(writeSecureData("password", "stored before"));
  lock();
  // The raw read of a locked store looks like an empty store...
  EXPECT_NE(runTask(store_->read("password")).status, security::StoreStatus::ok);
  // ...but none of the wallet's calls takes it for one.
  EXPECT_EQ(errorOf(getSecureData("password")), kStoreLocked);
  // An entry that never existed must fail in the same way: while the store is locked, "not found"
  // proves nothing, and taking it as an answer could start a new set-up over existing data.
  EXPECT_EQ(errorOf(getSecureData("absent")), kStoreLocked);
  EXPECT_EQ(errorOf(hasSecureKey("password")), kStoreLocked);
  EXPECT_EQ(errorOf(writeSecureData("password", "replaced")), kStoreLocked);
  EXPECT_EQ(errorOf(data::passwordCorrect("Password123")), kStoreLocked);
  // Unlike the calls around it, first set-up reports a store failure as false instead of throwing.
  EXPECT_FALSE(runTask(data::storePasswordFirst("Password123")));
  EXPECT_EQ(errorOf(data::isLoggedIn()), kStoreLocked);
  unlock();
  EXPECT_EQ(runTask(getSecureData("password")), QStringLiteral("stored before"));
  // The missing salt shows that the refused set-up left nothing behind; the salt is what it would
  // have written first.
  EXPECT_EQ(runTask(getSecureData("salt")), std::nullopt);
}

TEST_P(SecureStoreTest, AWalletIsSetUpUsedAndItsPasswordChanged) {
  EXPECT_FALSE(runTask(data::isLoggedIn()));
  ASSERT_TRUE(runTask(data::storePasswordFirst("Passw0rd1")));
  // A password alone does not count as logged in; the state changes once an account is stored.
  EXPECT_FALSE(runTask(data::isLoggedIn()));
  const QString wif = runTask(privatekey::createAccount("Account one", "Passw0rd1"));
  EXPECT_TRUE(runTask(data::isLoggedIn()));
  EXPECT_TRUE(runTask(privatekey::isPrivateKeyAlreadyStored(wif)));

  // Changing the password must seal the stored keys again: the same WIF has to come back under the
  // new password.
  runTask(data::changePassword("Passw0rd1", "Passw0rd2"));
  const auto accounts = runTask(data::getPrivateKeys("Passw0rd2"));
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]->decryptedKey, wif.toStdString());
  // A password that no longer fits gives an empty list, not an exception.
  EXPECT_TRUE(runTask(data::getPrivateKeys("Passw0rd1")).empty());
  EXPECT_TRUE(runTask(data::passwordCorrect("Passw0rd2")));
}

// backendName supplies the suffix, as in Backends/SecureStoreTest.AnAbsentEntryIsNone/Memory,
// which a test filter can select.
INSTANTIATE_TEST_SUITE_P(Backends, SecureStoreTest,
                         ::testing::Values(Backend::memory, Backend::secretService), backendName);

// This runs without the fixture, so it installs the store itself and has to remove it at the end,
// or later tests would find a missing store.
TEST(MissingStore, EveryCallFailsWithTheUnavailableMessage) {
  ensureApplication();
  auto store = std::make_shared<security::MemoryStore>();
  store->setState(security::MemoryStore::State::missing);
  security::installStore(store);
  EXPECT_EQ(errorOf(getSecureData("password")), security::kStoreUnavailable);
  EXPECT_EQ(errorOf(hasSecureKey("password")), security::kStoreUnavailable);
  EXPECT_EQ(errorOf(writeSecureData("password", "x")), security::kStoreUnavailable);
  EXPECT_FALSE(runTask(data::storePasswordFirst("Password123")));
  security::installStore(nullptr);
}

}  // namespace
}  // namespace pellar::test
