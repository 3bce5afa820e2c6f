// Accounts: keys stored sealed under the password, listed, decrypted, re-sealed on a password
// change; and the set-up test of the start-up screen.
#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/crypto/base64.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/test_data.h"
#include "wallet/records/boxes.h"
#include "wallet/security/memory_store.h"
#include "wallet/security/password.h"
#include "wallet/security/vault.h"

namespace pellar::test {
namespace {

using namespace pellar::privatekey;
using namespace pellar::data;

// Keys 1, 2 and n-1 of the known answers, with their addresses.
struct KnownKey {
  QString wif, address;
};
// Reads the keys from the vector file in its order, which fixes what keys_.at(0) and its
// neighbours mean in the tests.
std::vector<KnownKey> knownKeys() {
  std::vector<KnownKey> keys;
  const auto vectors = readJson("vectors/wif_points.json");
  for (const auto& c : vectors["wif"]) {
    // Keys marked as uncompressed are left out, so each entry pairs a compressed key with its
    // address.
    if (!c["compressed"].get<bool>()) continue;
    keys.push_back({QString::fromStdString(c["wif"].get<std::string>()),
                    QString::fromStdString(c["address"].get<std::string>())});
  }
  return keys;
}

// The two passwords have to differ and meet the strength rule, since a change to a weak new
// password is refused with "Weak Password".
const QString kPassword = "Passw0rd1";
const QString kNewPassword = "NewPassw0rd2";

// Each test gets a fresh credential store in memory and an empty home folder. The code under test
// reaches both through process-wide installs, so they are put in place before the test and taken
// out after it, and these tests cannot share a process in parallel.
class AccountsTest : public ::testing::Test {
 protected:
  // The credential store is installed before the boxes are opened, and both before a test body
  // runs. The second argument takes the box store's messages and drops them.
  void SetUp() override {
    ensureApplication();
    security::installStore(store_);
    records::initialiseBoxStore(home_.path(), [](std::string_view) {});
  }
  // Undone in reverse order. The boxes must be closed while home_ still exists, since the folder
  // belongs to the fixture and goes away with it.
  void TearDown() override {
    records::closeBoxStore();
    security::installStore(nullptr);
  }

  // Stores the first password. An ASSERT inside a helper only leaves the helper, so after a
  // failure here the calling test still runs on.
  void setPassword(const QString& password = kPassword) {
    ASSERT_TRUE(runTask(storePasswordFirst(password)));
  }
  // Reads the credential store directly, past the code under test. The value is a copy, so a text
  // saved by a test does not change when the entry is overwritten.
  std::optional<QString> entry(const QString& name) const {
    auto it = store_->entries().find(name);
    if (it == store_->entries().end()) return std::nullopt;
    return it->second;
  }
  // The WIF keys that `password` opens, in box order.
  std::vector<QString> keysFor(const QString& password) {
    // getPrivateKeys returns only accounts that the password opens, so the length of this list is
    // the number of readable accounts. A missing plain key would show as an empty string.
    std::vector<QString> out;
    for (const auto& account : runTask(getPrivateKeys(password)))
      out.push_back(QString::fromStdString(account->decryptedKey.value_or("")));
    return out;
  }

  // Shared with the installed store, so a test can inspect entries, damage them or make writes
  // fail while the wallet code is using the same object.
  std::shared_ptr<security::MemoryStore> store_ = std::make_shared<security::MemoryStore>();
  TempDir home_;
  std::vector<KnownKey> keys_ = knownKeys();
};

// Follows one account from storing through listing to opening. The listing needs no password and
// shows name, storage key and address; the private key comes only from the calls that are given
// the password.
TEST_F(AccountsTest, AStoredKeyIsListedAndOpensUnderItsPasswordOnly) {
  setPassword();
  const KnownKey& k = keys_.at(0);
  runTask(storePrivateKey(k.wif, "Account one", kPassword));

  const auto listed = runTask(getEncPrivateKeys());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->name, "Account one");
  // The storage key is the first 12 characters of the address. It names both the box record and
  // the entry holding the ciphertext, which is how the two are joined.
  EXPECT_EQ(QString::fromStdString(listed[0]->key), k.address.left(12));
  EXPECT_EQ(QString::fromStdString(listed[0]->address), k.address);

  EXPECT_EQ(runTask(getDecryptedPrivateKey(listed[0], kPassword)), k.wif);
  // Another password, an empty one, and the right one with a space added: the last shows that a
  // password is not trimmed before use.
  for (const QString& wrong : {QString("Passw0rd2"), QString(""), kPassword + " "}) {
    EXPECT_EQ(runTask(getDecryptedPrivateKey(listed[0], wrong)), std::nullopt);
    EXPECT_TRUE(runTask(getPrivateKeys(wrong)).empty());
  }
  EXPECT_EQ(keysFor(kPassword), std::vector<QString>{k.wif});
  // The plain key is handed out in a copy; the record kept by the box never holds it.
  EXPECT_FALSE(records::privateKeyBox().get(listed[0]->key)->decryptedKey.has_value());
}

// setPassword is left out on purpose, so no salt exists. Both ways of adding an account must fail
// before either half, ciphertext or record, is written.
TEST_F(AccountsTest, WithoutASaltNothingIsStored) {
  EXPECT_EQ(errorOf(createAccount("Account one", kPassword)), "No salt stored");
  EXPECT_EQ(errorOf(storePrivateKey(keys_.at(0).wif, "Account one", kPassword)), "No salt stored");
  EXPECT_TRUE(store_->entries().empty());
  EXPECT_EQ(records::privateKeyBox().length(), 0u);
}

TEST_F(AccountsTest, ATextThatIsNoKeyIsRefusedBeforeAnythingIsWritten) {
  setPassword();
  // A copy of all entries, so the comparison at the end catches a changed value as well as an
  // added or removed entry.
  const auto before = store_->entries();
  for (const QString& text : {QString("not a key"), QString(""),
                              QString("KwDiBf89QgGbjEhKnhXJuH7LrciVrZi3qYjgd9M7rFU73sVHnoWn")}) {
    EXPECT_THROW(runTask(storePrivateKey(text, "Account one", kPassword)), Error);
  }
  EXPECT_EQ(store_->entries(), before);
  EXPECT_EQ(records::privateKeyBox().length(), 0u);
}

TEST_F(AccountsTest, AFailedCredentialWriteLeavesNoRecord) {
  setPassword();
  // From here on the very first write is refused. Since the record must not exist without its
  // ciphertext, a failure to store the ciphertext has to leave the box empty.
  store_->failWritesAfter(0);
  EXPECT_EQ(errorOf(storePrivateKey(keys_.at(0).wif, "Account one", kPassword)),
            security::kStoreUnavailable);
  EXPECT_EQ(records::privateKeyBox().length(), 0u);
}

TEST_F(AccountsTest, TheSameKeyStoredTwiceGetsAnotherCiphertextOfTheSameLength) {
  setPassword();
  const KnownKey& k = keys_.at(0);
  const QString storageKey = k.address.left(12);
  runTask(storePrivateKey(k.wif, "Account one", kPassword));
  // Kept before the second call replaces the entry under the same storage key.
  const QString first = *entry(storageKey);
  runTask(storePrivateKey(k.wif, "Account one", kPassword));
  const QString second = *entry(storageKey);
  // Equal ciphertexts would mean that sealing has no fresh random part, and would let a reader of
  // the store see that the same key was stored again.
  EXPECT_NE(first, second);
  // After base64 decoding, the length is that of the key text plus a fixed overhead.
  for (const QString& cipherText : {first, second}) {
    EXPECT_EQ(base64::decode(cipherText.toStdString()).size(),
              static_cast<size_t>(k.wif.toUtf8().size()) + security::kCipherOverhead);
  }
}

TEST_F(AccountsTest, ImportingAStoredKeyAgainReplacesItsName) {
  setPassword();
  const KnownKey& k = keys_.at(1);
  // Asked before and after storing, so an answer that never changes cannot pass.
  EXPECT_FALSE(runTask(isPrivateKeyAlreadyStored(k.wif)));
  runTask(storePrivateKey(k.wif, "First name", kPassword));
  EXPECT_TRUE(runTask(isPrivateKeyAlreadyStored(k.wif)));
  runTask(storePrivateKey(k.wif, "Second name", kPassword));
  const auto listed = runTask(getEncPrivateKeys());
  // The second import lands on the same storage key, because that is derived from the address, and
  // so replaces the record instead of adding another.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->name, "Second name");
  EXPECT_EQ(keysFor(kPassword), std::vector<QString>{k.wif});
}

TEST_F(AccountsTest, AnAccountCountsAsStoredOnlyWithBothItsRecordAndItsCiphertext) {
  setPassword();
  const KnownKey& k = keys_.at(0);
  const QString storageKey = k.address.left(12);
  runTask(storePrivateKey(k.wif, "Account one", kPassword));
  // Held back so that the entry can be restored for the second half, where the record is missing
  // instead.
  const QString cipherText = *entry(storageKey);

  store_->entries().erase(storageKey);  // record without ciphertext
  EXPECT_FALSE(runTask(isPrivateKeyAlreadyStored(k.wif)));
  // The listing looks for the ciphertext as well, even though it does not decrypt it.
  EXPECT_TRUE(runTask(getEncPrivateKeys()).empty());
  EXPECT_TRUE(runTask(getPrivateKeys(kPassword)).empty());

  // The ciphertext goes back first and then the record is removed, so only one half is missing at
  // a time.
  store_->entries()[storageKey] = cipherText;
  records::privateKeyBox().deleteKey(storageKey.toStdString());  // ciphertext without record
  EXPECT_FALSE(runTask(isPrivateKeyAlreadyStored(k.wif)));
  EXPECT_TRUE(runTask(getPrivateKeys(kPassword)).empty());
}

TEST_F(AccountsTest, ATamperedCiphertextOpensToNothingAndHidesOnlyItsAccount) {
  setPassword();
  // All the known keys are stored, because the test must also show that the undamaged accounts
  // remain readable.
  for (const auto& k : keys_) runTask(storePrivateKey(k.wif, "Some account", kPassword));
  const QString storageKey = keys_.at(0).address.left(12);
  Bytes raw = base64::decode(entry(storageKey)->toStdString());
  // Flips one bit in the middle of the raw bytes. The text is encoded again, so it is still valid
  // base64 of the same length and is turned down by decryption, not by the decoder.
  raw[raw.size() / 2] ^= 0x04;
  store_->entries()[storageKey] = QString::fromStdString(base64::encode(raw));

  const auto account = records::privateKeyBox().get(storageKey.toStdString());
  EXPECT_EQ(runTask(getDecryptedPrivateKey(account, kPassword)), std::nullopt);
  const auto found = keysFor(kPassword);
  // getPrivateKeys passes over the account it cannot open and goes on with the rest, so exactly
  // one is missing.
  EXPECT_EQ(found.size(), keys_.size() - 1);
  EXPECT_EQ(std::count(found.begin(), found.end(), keys_.at(0).wif), 0);

  // Text that cannot even be decoded must give the same empty answer as a wrong password, not an
  // exception.
  store_->entries()[storageKey] = "not base64 at all";
  EXPECT_EQ(runTask(getDecryptedPrivateKey(account, kPassword)), std::nullopt);
}

// The whole life of the accounts, wrong passwords and a damaged ciphertext included, with every
// line of Qt's logging and of the core's diagnostics taken: none holds a password, the salt, a
// key or a ciphertext.
TEST_F(AccountsTest, NoSecretReachesALogLine) {
  // Created ahead of the first call, since only lines logged during its lifetime are taken.
  LogCapture log;
  setPassword();
  for (const auto& k : keys_) runTask(storePrivateKey(k.wif, "Some account", kPassword));
  runTask(createAccount("Made here", kPassword));
  EXPECT_TRUE(runTask(getPrivateKeys("Wrong password 1")).empty());
  const QString storageKey = keys_.at(0).address.left(12);
  // Breaks one account before the password change, so the paths that handle unreadable ciphertexts
  // also run while the log is captured.
  store_->entries()[storageKey] = "not base64 at all";
  keysFor(kPassword);
  runTask(changePassword(kPassword, kNewPassword));

  std::vector<std::string> secrets = {kPassword.toStdString(), kNewPassword.toStdString(),
                                      "Wrong password 1"};
  for (const auto& k : keys_) secrets.push_back(k.wif.toStdString());
  // The key made by createAccount is not among the known ones, so it is collected by opening the
  // accounts under the new password.
  for (const auto& account : runTask(getPrivateKeys(kNewPassword)))
    secrets.push_back(account->decryptedKey.value_or(""));
  for (const auto& [name, value] : store_->entries())
    if (value.size() >= 16) secrets.push_back(value.toStdString());  // salt, hashes, ciphertexts
  for (const auto& secret : secrets) {
    // An empty string is contained in every text, so an empty secret would fail the next check
    // without saying anything about the log.
    ASSERT_FALSE(secret.empty());
    EXPECT_FALSE(LogCapture::contains(secret)) << LogCapture::text();
  }
}

TEST_F(AccountsTest, AccountsComeInStorageKeyOrder) {
  setPassword();
  std::vector<KnownKey> byKey = keys_;
  // Sorted by the 12-character prefix that serves as storage key, because that is the order in
  // which the box keeps the records.
  std::sort(byKey.begin(), byKey.end(), [](const KnownKey& a, const KnownKey& b) {
    return a.address.left(12) < b.address.left(12);
  });
  // Stored in the reverse of key order.
  for (auto it = byKey.rbegin(); it != byKey.rend(); ++it)
    runTask(storePrivateKey(it->wif, "Some account", kPassword));
  std::vector<QString> expected;
  for (const auto& k : byKey) expected.push_back(k.wif);
  EXPECT_EQ(keysFor(kPassword), expected);
}

// createAccount returns the new private key. The rest of the test derives the storage key and
// address from it and checks that the stored account agrees with both.
TEST_F(AccountsTest, ANewAccountIsARandomKeyStoredUnderItsName) {
  setPassword();
  const QString a = runTask(createAccount("Account one", kPassword));
  const QString b = runTask(createAccount("Account two", kPassword));
  // Two accounts made under the same password must not share a key.
  EXPECT_NE(a, b);
  EXPECT_TRUE(isValidPKey(a));
  const auto account = getPrivateKeyStorageFromKey(getKeyFromPrivateKey(a).toStdString());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->name, "Account one");
  EXPECT_EQ(QString::fromStdString(account->address), addressFromPrivateKey(a));
  EXPECT_TRUE(runTask(isPrivateKeyAlreadyStored(a)));
  EXPECT_EQ(runTask(getDecryptedPrivateKey(account, kPassword)), a);
}

TEST_F(AccountsTest, APasswordChangeLeavesEveryAccountReadableUnderTheNewPasswordOnly) {
  setPassword();
  for (const auto& k : keys_) runTask(storePrivateKey(k.wif, "Some account", kPassword));
  // An account whose key was sealed under another password is left as it was.
  const QString foreignKey = runTask(createAccount("Foreign account", "OtherPassw0rd"));
  // Derived from the key itself, since createAccount does not report where it put the account.
  const QString foreignName = getKeyFromPrivateKey(foreignKey);
  const QString foreignCipherText = *entry(foreignName);
  const auto salt = entry("salt");
  const auto before = keysFor(kPassword);
  // The foreign account is not in this list, because kPassword does not open it.
  ASSERT_EQ(before.size(), keys_.size());

  runTask(changePassword(kPassword, kNewPassword));

  // The same keys in the same order: the change seals the ciphertexts anew but leaves the keys and
  // their storage names alone.
  EXPECT_EQ(keysFor(kNewPassword), before);
  EXPECT_TRUE(keysFor(kPassword).empty());
  EXPECT_TRUE(runTask(passwordCorrect(kNewPassword)));
  EXPECT_FALSE(runTask(passwordCorrect(kPassword)));
  // The salt stays the same through a change. The foreign account depends on that, as its
  // ciphertext is left untouched and must still open under its own password and the stored salt.
  EXPECT_EQ(entry("salt"), salt);
  EXPECT_EQ(entry(foreignName), foreignCipherText);
  EXPECT_EQ(keysFor("OtherPassw0rd"), std::vector<QString>{foreignKey});
}

TEST_F(AccountsTest, APasswordChangeWithAWrongOrWeakPasswordChangesNothing) {
  setPassword();
  runTask(storePrivateKey(keys_.at(0).wif, "Account one", kPassword));
  const auto before = store_->entries();
  // The current password is checked in the first call and the new one in the second. Comparing all
  // entries afterwards shows that both checks come before any write.
  EXPECT_EQ(errorOf(changePassword("Wrong0ne", kNewPassword)), "Wrong Password");
  EXPECT_EQ(errorOf(changePassword(kPassword, "weakpassword")), "Weak Password");
  EXPECT_EQ(store_->entries(), before);
}

TEST_F(AccountsTest, APasswordChangeLeftHalfwayIsFinishedTowardsThePasswordGivenNext) {
  // The store stops taking writes after the change's record and one re-sealed key: nothing
  // can be put back, and one key opens only under the new password.
  for (const QString& next : {QString(kPassword), QString(kNewPassword)}) {
    SCOPED_TRACE(next.toStdString());
    // Each round starts from an empty credential store. The box still has the records of the round
    // before, and storing the same keys replaces them.
    store_->entries().clear();
    setPassword();
    for (const auto& k : keys_) runTask(storePrivateKey(k.wif, "Some account", kPassword));
    const auto before = keysFor(kPassword);
    store_->failWritesAfter(2);
    EXPECT_EQ(errorOf(changePassword(kPassword, kNewPassword)), security::kStoreUnavailable);
    // Writes work again, as if the store had come back later, but the half-finished change is
    // still in it.
    store_->failWritesAfter(std::nullopt);
    // One account has moved to the new password and the others have not, so at this point neither
    // password opens them all.
    EXPECT_EQ(keysFor(kNewPassword).size(), 1u);
    // The record of the change is what the next password check needs to complete it, so it must
    // survive the failure.
    EXPECT_TRUE(entry(QString::fromLatin1(kPasswordChangeEntry)).has_value());

    // The next check of either password finishes the change towards that password.
    EXPECT_TRUE(runTask(passwordCorrect(next)));
    // Given kPassword next, the change is undone; given kNewPassword, it is completed. In either
    // case the other password must be worthless afterwards.
    const QString other = next == kPassword ? kNewPassword : kPassword;
    EXPECT_EQ(keysFor(next), before);
    EXPECT_TRUE(keysFor(other).empty());
    // Asked only after the change is settled. Asked earlier, this call would itself have been a
    // check that finishes the change.
    EXPECT_FALSE(runTask(passwordCorrect(other)));
    // With the change settled its record is removed, so a later password check has nothing left to
    // finish.
    EXPECT_FALSE(entry(QString::fromLatin1(kPasswordChangeEntry)).has_value());
  }
}

TEST_F(AccountsTest, KeysOfAnotherHomeFolderAndQueuedCopiesOpenAfterPasswordChanges) {
  // Two home folders on one credential store; the password is changed twice in the first.
  setPassword();
  runTask(storePrivateKey(keys_.at(0).wif, "Here", kPassword));
  const QString queuedCopy = *entry(keys_.at(0).address.left(12));  // as a queue record holds it
  TempDir otherHome;
  // Only one box store can be in place, so moving to another home folder means closing it first.
  // The credential store is not touched and holds the entries of both folders.
  records::closeBoxStore();
  records::initialiseBoxStore(otherHome.path(), [](std::string_view) {});
  runTask(storePrivateKey(keys_.at(2).wif, "Elsewhere", kPassword));
  const QString elsewhere = keys_.at(2).address.left(12);
  const QString sealedBefore = *entry(elsewhere);
  records::closeBoxStore();
  records::initialiseBoxStore(home_.path(), [](std::string_view) {});
  runTask(changePassword(kPassword, kNewPassword));
  // Two changes in a row, so a key in the other folder is two passwords behind and one step back
  // would not be enough to open it.
  runTask(changePassword(kNewPassword, "Third0ne3"));
  // Only the first folder's account is listed, since getPrivateKeys goes by the records in the
  // open box.
  EXPECT_EQ(keysFor("Third0ne3"), std::vector<QString>{keys_.at(0).wif});
  EXPECT_EQ(entry(elsewhere), sealedBefore);  // the change could not see it

  // The other folder: its key opens under the current password, is sealed anew under it,
  // and from then on opens under no earlier one (the dialog refuses those anyway).
  records::closeBoxStore();
  records::initialiseBoxStore(otherHome.path(), [](std::string_view) {});
  // This must come before the call with the current password, which seals the key anew.
  // kNewPassword was valid between the two changes but is not accepted now.
  EXPECT_TRUE(keysFor(kNewPassword).empty());
  EXPECT_EQ(keysFor("Third0ne3"), std::vector<QString>{keys_.at(2).wif});
  // Reading the accounts has a side effect here: a key still sealed under an earlier password is
  // written back under the current one.
  EXPECT_NE(entry(elsewhere), sealedBefore);
  EXPECT_TRUE(keysFor(kPassword).empty());
  const auto salt = runTask(getSalt());
  // Decrypts the entry directly with password and salt, without the fallback to earlier passwords,
  // so it succeeds only if the entry was really sealed anew.
  EXPECT_EQ(decryptData(*entry(elsewhere), "Third0ne3", *salt), keys_.at(2).wif);

  // A queued payment's copy, sealed before both changes, opens under the current password.
  EXPECT_EQ(runTask(decryptPrivateKey(queuedCopy, "Third0ne3")), keys_.at(0).wif);
  // The copy in the queue is a separate text that the changes did not rewrite. It opens for the
  // current password alone, even though it was sealed under an earlier one.
  EXPECT_EQ(runTask(decryptPrivateKey(queuedCopy, kNewPassword)), std::nullopt);
  EXPECT_FALSE(runTask(passwordCorrect(kPassword)));
  EXPECT_FALSE(runTask(passwordCorrect(kNewPassword)));
}

TEST_F(AccountsTest, APasswordChangeThatCannotFinishPutsTheOldCiphertextsBack) {
  setPassword();
  for (const auto& k : keys_) runTask(storePrivateKey(k.wif, "Some account", kPassword));
  const auto before = store_->entries();
  const std::vector<QString> keys = keysFor(kPassword);
  // With a single key there would be no change that stops after some keys and before others.
  ASSERT_GE(keys.size(), 2u);
  // One write refused: a key's in the middle, or the new verifier's after every key.
  for (int refused : {1, static_cast<int>(keys.size())}) {
    SCOPED_TRACE(refused);
    // Unlike failWritesAfter, this refuses one write and lets later ones through, so the change is
    // able to put the old ciphertexts back.
    store_->failOneWriteAfter(refused);
    EXPECT_EQ(errorOf(changePassword(kPassword, kNewPassword)), security::kStoreUnavailable);
    EXPECT_TRUE(runTask(passwordCorrect(kPassword)));
    EXPECT_EQ(keysFor(kPassword), keys);
    EXPECT_TRUE(keysFor(kNewPassword).empty());
    // Nothing may remain of the attempt, the record of the change included. It also means the
    // second round begins from the same state as the first.
    EXPECT_EQ(store_->entries(), before);
  }
}

// Takes away one requirement at a time: no password, a password without an account, an account
// without its ciphertext, and an account without a password. Only the complete set counts as set
// up.
TEST_F(AccountsTest, SetUpIsCompleteWithAPasswordAndOneUsableAccount) {
  EXPECT_FALSE(runTask(isLoggedIn()));
  setPassword();
  EXPECT_FALSE(runTask(isLoggedIn()));
  runTask(storePrivateKey(keys_.at(0).wif, "Account one", kPassword));
  EXPECT_TRUE(runTask(isLoggedIn()));

  const QString storageKey = keys_.at(0).address.left(12);
  const QString cipherText = *entry(storageKey);
  store_->entries().erase(storageKey);
  EXPECT_FALSE(runTask(isLoggedIn()));  // the record alone is no account
  // Restored so that the missing password is the only reason for the last answer.
  store_->entries()[storageKey] = cipherText;

  store_->entries().erase("password");
  EXPECT_FALSE(runTask(isLoggedIn()));  // accounts without a password
}

// A locked or missing credential store must raise an error, not answer "no password" or "no
// accounts". Such an answer would send a user with existing accounts into the first set-up.
TEST_F(AccountsTest, AnInaccessibleStoreIsNeverTakenForAFirstRun) {
  setPassword();
  runTask(storePrivateKey(keys_.at(0).wif, "Account one", kPassword));
  const struct {
    security::MemoryStore::State state;
    const char* message;
  } cases[] = {
      {security::MemoryStore::State::locked, security::kStoreLocked},
      {security::MemoryStore::State::missing, security::kStoreUnavailable},
  };
  for (const auto& c : cases) {
    // Only the availability changes; the entries remain and can be read again once the state is
    // open.
    store_->setState(c.state);
    EXPECT_EQ(errorOf(isLoggedIn()), c.message);
    EXPECT_EQ(errorOf(getEncPrivateKeys()), c.message);
    EXPECT_EQ(errorOf(getPrivateKeys(kPassword)), c.message);
    EXPECT_EQ(errorOf(isPrivateKeyAlreadyStored(keys_.at(0).wif)), c.message);
    // Adding an account must fail too, and the count at the end of the test shows that these
    // attempts left nothing behind.
    EXPECT_EQ(errorOf(createAccount("Account two", kPassword)), c.message);
  }
  store_->setState(security::MemoryStore::State::open);
  EXPECT_TRUE(runTask(isLoggedIn()));
  EXPECT_EQ(runTask(getEncPrivateKeys()).size(), 1u);
}

}  // namespace
}  // namespace pellar::test
