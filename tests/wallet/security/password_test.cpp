// The password: strength rule, stored verifier, first set-up, checks and updates.
#include <set>

#include <gtest/gtest.h>

#include "support/run_task.h"
#include "wallet/security/memory_store.h"
#include "wallet/security/password.h"
#include "wallet/security/secure_store.h"
#include "wallet/security/vault.h"

namespace pellar::test {
namespace {

using namespace pellar::data;

class PasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    security::installStore(store_);
  }
  void TearDown() override { security::installStore(nullptr); }

  std::optional<QString> entry(const char* name) const {
    auto it = store_->entries().find(QString::fromLatin1(name));
    if (it == store_->entries().end()) return std::nullopt;
    return it->second;
  }

  std::shared_ptr<security::MemoryStore> store_ = std::make_shared<security::MemoryStore>();
};

TEST(PasswordStrength, ScoresByTrimmedLengthAndMix) {
  const struct {
    QString text;
    double score;
  } cases[] = {
      {"", 0},
      {"     ", 0},
      {"a", 0.25},
      {"abcd", 0.25},
      {"ab1c2", 0.25},
      {"  ab1c2  ", 0.25},  // nine typed, five after trimming
      {"abcdef", 0.5},
      {"abcde12", 0.5},
      {"abcdefgh", 0.75},
      {"12345678", 0.75},
      {"abcdefg1", 1},
      {"1234567A", 1},
      {"\tpassw0rd\n", 1},
      {"pass word 1", 1},
      // Letters outside ASCII do not count as letters.
      {QString::fromUtf8("\xc3\x9c\xc3\x96\xc3\x84\xc3\x9f\xc3\x89\xc3\x88\xc3\x80"
                         "1"),
       0.75},
      // The length counts UTF-16 code units: three emoji and a digit make seven.
      {QString::fromUtf8("\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"
                         "1"),
       0.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passwordStrength(c.text), c.score) << c.text.toStdString();
    EXPECT_EQ(isStrongPassword(c.text), c.score == 1) << c.text.toStdString();
  }
}

TEST(PasswordHash, IsSha256OfTheUtf8BytesInLowerCaseHex) {
  const struct {
    QString text;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {QString::fromUtf8("\xc3\xa9"),
       "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"},
      {" a", "7de598b3ff8a99638e1f9bf49260baa0d98e069dde32d1f2e153adb5ce478242"},
  };
  for (const auto& c : cases) EXPECT_EQ(hash(c.text).toStdString(), c.digest);
}

TEST_F(PasswordTest, NoPasswordIsCorrectBeforeOneIsSet) {
  EXPECT_FALSE(runTask(passwordCorrect("Passw0rd1")));
  EXPECT_FALSE(runTask(passwordCorrect("")));
}

TEST_F(PasswordTest, AWeakFirstPasswordIsRefusedAndNothingIsStored) {
  for (const QString weak : {"", "abc", "abcdefg", "abcdefgh", "  ab1  "}) {
    EXPECT_FALSE(runTask(storePasswordFirst(weak))) << weak.toStdString();
  }
  EXPECT_TRUE(store_->entries().empty());
}

TEST_F(PasswordTest, AFirstPasswordStoresASaltedVerifierAndASalt) {
  ASSERT_TRUE(runTask(storePasswordFirst("Passw0rd1")));
  const auto verifier = entry("password");
  ASSERT_TRUE(verifier.has_value());
  EXPECT_TRUE(verifier->startsWith("$argon2id$"));
  EXPECT_FALSE(verifier->contains("Passw0rd1"));
  EXPECT_FALSE(verifier->contains(hash("Passw0rd1")));
  EXPECT_TRUE(entry("salt").has_value());
  EXPECT_EQ(runTask(getSalt()), entry("salt"));

  EXPECT_TRUE(runTask(passwordCorrect("Passw0rd1")));
  for (const QString wrong : {"passw0rd1", "Passw0rd1 ", "Passw0rd", "", "Passw0rd2"}) {
    EXPECT_FALSE(runTask(passwordCorrect(wrong))) << wrong.toStdString();
  }
}

TEST_F(PasswordTest, ThePasswordIsCheckedAsTypedSpacesIncluded) {
  ASSERT_TRUE(runTask(storePasswordFirst("  Passw0rd1 ")));
  EXPECT_TRUE(runTask(passwordCorrect("  Passw0rd1 ")));
  EXPECT_FALSE(runTask(passwordCorrect("Passw0rd1")));
}

TEST_F(PasswordTest, AStoredPasswordIsNeverReplacedByAFirstPassword) {
  // Every home folder shares the credential store: a second "first" password would leave the
  // keys sealed under the first one unreadable.
  ASSERT_TRUE(runTask(storePasswordFirst("Passw0rd1")));
  const auto verifier = entry("password");
  const auto salt = entry("salt");
  for (const QString again : {"Passw0rd1", "Another22"}) {
    EXPECT_FALSE(runTask(storePasswordFirst(again))) << again.toStdString();
    EXPECT_EQ(entry("password"), verifier);
    EXPECT_EQ(entry("salt"), salt);
  }
  EXPECT_TRUE(runTask(passwordCorrect("Passw0rd1")));
  EXPECT_FALSE(runTask(passwordCorrect("Another22")));
}

TEST_F(PasswordTest, ASaltThatExistsIsKeptByAFirstPassword) {
  // The password entry lost while keys sealed under the salt remain: setting the same password
  // again opens them again, because the salt stays.
  ASSERT_TRUE(runTask(storePasswordFirst("Passw0rd1")));
  const QString salt = *entry("salt");
  const QString sealed = privatekey::encryptData("a key", "Passw0rd1", salt);
  store_->entries().erase("password");
  ASSERT_TRUE(runTask(storePasswordFirst("Passw0rd1")));
  EXPECT_EQ(entry("salt"), salt);
  EXPECT_EQ(privatekey::decryptData(sealed, "Passw0rd1", *runTask(getSalt())), "a key");
  // ensureSalt makes one only when there is none.
  runTask(ensureSalt());
  EXPECT_EQ(entry("salt"), salt);
  store_->entries().erase("salt");
  runTask(ensureSalt());
  ASSERT_TRUE(entry("salt").has_value());
  EXPECT_NE(entry("salt"), salt);
}

TEST_F(PasswordTest, ABareHashInThePasswordEntryIsNeverAccepted) {
  // An unsalted digest or any other text is not a verifier.
  for (const QString& stored : {hash("Passw0rd1"), QString("Passw0rd1"), QString("$argon2id$")}) {
    store_->entries()["password"] = stored;
    EXPECT_FALSE(runTask(passwordCorrect("Passw0rd1")));
  }
}

TEST_F(PasswordTest, UpdateNeedsTheOldPasswordAndAStrongNewOne) {
  ASSERT_TRUE(runTask(storePasswordFirst("Passw0rd1")));
  const auto salt = entry("salt");
  const struct {
    QString newPassword, oldPassword;
    bool stored;
  } cases[] = {
      {"NewPassw0rd", "wrong0ne", false}, {"NewPassw0rd", "", false},
      {"weakpass", "Passw0rd1", false},   {"short1", "Passw0rd1", false},
      {"NewPassw0rd", "Passw0rd1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runTask(updatePassword(c.newPassword, c.oldPassword)), c.stored)
        << c.newPassword.toStdString() << " / " << c.oldPassword.toStdString();
    EXPECT_EQ(runTask(passwordCorrect("Passw0rd1")), !c.stored);
    EXPECT_EQ(runTask(passwordCorrect(c.newPassword)), c.stored);
  }
  EXPECT_EQ(entry("salt"), salt);  // an update leaves the salt alone
}

TEST_F(PasswordTest, AFailedStoreIsReportedAsFalseAndEarlierStepsStay) {
  // The salt is written first (each probe of an empty entry takes one write of its own), so a
  // stored password always has its salt.
  store_->failWritesAfter(3);  // two probes and the salt
  EXPECT_FALSE(runTask(storePasswordFirst("Passw0rd1")));
  EXPECT_FALSE(entry("password").has_value());
  const auto salt = entry("salt");
  ASSERT_TRUE(salt.has_value());

  store_->failWritesAfter(std::nullopt);
  ASSERT_TRUE(runTask(storePasswordFirst("Passw0rd1")));
  EXPECT_EQ(entry("salt"), salt);  // the retry keeps it
  store_->failWritesAfter(0);
  EXPECT_FALSE(runTask(updatePassword("NewPassw0rd", "Passw0rd1")));
  store_->failWritesAfter(std::nullopt);
  EXPECT_TRUE(runTask(passwordCorrect("Passw0rd1")));
}

TEST(SaltText, IsRandomValidTextWithoutZeroCharacters) {
  std::set<QString> seen;
  int withReplacement = 0;
  for (int i = 0; i < 2000; ++i) {
    const QString salt = makeSaltText();
    // The store keeps text only up to a U+0000: one would shorten the salt unseen.
    ASSERT_FALSE(salt.contains(QChar(0)));
    // Read back from the store as UTF-8, the text must give itself again.
    ASSERT_EQ(QString::fromUtf8(salt.toUtf8()), salt);
    ASSERT_FALSE(salt.isEmpty());
    if (salt.contains(QChar(0xFFFD))) ++withReplacement;
    seen.insert(salt);
  }
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_GT(withReplacement, 1900);
}

}  // namespace
}  // namespace pellar::test
