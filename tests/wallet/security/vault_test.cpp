// The vault's key functions: WIF keys of the network, their addresses, and the ciphertext.
#include <gtest/gtest.h>

#include "core/common/error.h"
#include "support/run_task.h"
#include "support/test_data.h"
#include "wallet/security/memory_store.h"
#include "wallet/security/password.h"
#include "wallet/security/vault.h"

namespace pellar::test {
namespace {

using namespace pellar::privatekey;
using pellar::data::getECWallet;
using pellar::data::isValidPKey;

// Throws if the JSON value is not a string, so a malformed vector fails its test.
QString q(const nlohmann::ordered_json& value) {
  return QString::fromStdString(value.get<std::string>());
}

TEST(VaultKeys, ValidKeysGiveTheirAddressAndStorageKey) {
  const auto vectors = readJson("vectors/wif_points.json");
  for (const auto& c : vectors["wif"]) {
    const QString wif = q(c["wif"]);
    SCOPED_TRACE(c["comment"].get<std::string>());
    EXPECT_TRUE(isValidPKey(wif));
    const auto pair = getECWallet(wif);
    ASSERT_TRUE(pair.has_value());
    // Encoding the parsed key again must give the same text, so the network prefix and the
    // compression flag survive the round trip.
    EXPECT_EQ(QString::fromStdString(pair->toWIF()), wif);
    EXPECT_EQ(addressFromPrivateKey(wif), q(c["address"]));
    // The storage key is the first 12 characters of the address, so it can be derived from the WIF
    // key alone.
    EXPECT_EQ(getKeyFromPrivateKey(wif), q(c["address"]).left(12));
  }
}

TEST(VaultKeys, TextsThatAreNoKeyOfTheNetworkAreRefused) {
  // The last two are near misses of one key: the first ends in "oT" instead of "ot", which breaks
  // the checksum, and the second has a leading space, which must not be trimmed away.
  std::vector<QString> texts = {"", "not a key", " ",
                                "QNcdLVw8fHkixm6NNyN6nVwxKek4u7qrioRbQmjxac5TVoTtZuoT",
                                " QNcdLVw8fHkixm6NNyN6nVwxKek4u7qrioRbQmjxac5TVoTtZuot"};
  const auto vectors = readJson("vectors/wif_points.json");
  for (const auto& c : vectors["wif_invalid"]) texts.push_back(q(c["wif"]));
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    // The three functions refuse differently: false, nullopt and an exception.
    EXPECT_FALSE(isValidPKey(text));
    EXPECT_FALSE(getECWallet(text).has_value());
    EXPECT_THROW(addressFromPrivateKey(text), Error);
  }
}

// decryptData reports every failure tried here, be it wrong password, wrong salt or malformed
// base64, as an empty text. Callers therefore cannot tell these apart.
TEST(VaultData, EncryptedTextOpensOnlyUnderItsPasswordAndSalt) {
  const QString wif = "QNcdLVw8fHkixm6NNyN6nVwxKek4u7qrioRbQmjxac5TVoTtZuot";
  const QString salt = data::makeSaltText();
  const QString sealed = encryptData(wif, "Passw0rd1", salt);
  EXPECT_EQ(decryptData(sealed, "Passw0rd1", salt), wif);
  EXPECT_EQ(decryptData(sealed, "Passw0rd2", salt), QString());
  EXPECT_EQ(decryptData(sealed, "Passw0rd1", data::makeSaltText()), QString());
  EXPECT_EQ(decryptData("%%% not base64", "Passw0rd1", salt), QString());
  // Sealing the same text twice gives different results, so ciphertexts cannot be compared to find
  // out whether two entries hold the same key.
  EXPECT_NE(encryptData(wif, "Passw0rd1", salt), sealed);
}

class DecryptPrivateKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    security::installStore(store_);
  }
  void TearDown() override { security::installStore(nullptr); }
  // GoogleTest builds a new fixture object per test, so each one starts with an empty store,
  // created before SetUp installs it.
  std::shared_ptr<security::MemoryStore> store_ = std::make_shared<security::MemoryStore>();
};

// decryptPrivateKey takes no salt argument but reads it from the installed store, which is why the
// test needs one.
TEST_F(DecryptPrivateKeyTest, GivesTheKeyOnlyForTheRightPasswordAndAValidKey) {
  const QString wif = "QNcdLVw8fHkixm6NNyN6nVwxKek4u7qrioRbQmjxac5TWJNCSSxJ";
  // Never written to the store; it serves below as the salt that does not match.
  const QString someSalt = data::makeSaltText();
  // Without a salt nothing decrypts.
  EXPECT_EQ(runTask(decryptPrivateKey(encryptData(wif, "Passw0rd1", someSalt), "Passw0rd1")),
            std::nullopt);

  ASSERT_TRUE(runTask(data::storePasswordFirst("Passw0rd1")));
  // Dereferencing is fine only because the ASSERT above guarantees that set-up succeeded and
  // stored a salt.
  const QString salt = *runTask(data::getSalt());
  // Two checks are covered: the text must open, and what it opens to must be a key of this
  // network. "hello world" and the foreign WIF key are sealed under the right password and salt,
  // so they pass the first and fail the second. Each failure gives nullopt, never the decrypted
  // text.
  const struct {
    const char* what;
    QString cipherText;
    QString password;
    std::optional<QString> key;
  } cases[] = {
      {"right password", encryptData(wif, "Passw0rd1", salt), "Passw0rd1", wif},
      {"wrong password", encryptData(wif, "Passw0rd1", salt), "Passw0rd2", std::nullopt},
      {"another salt", encryptData(wif, "Passw0rd1", someSalt), "Passw0rd1", std::nullopt},
      {"sealed text is no key", encryptData("hello world", "Passw0rd1", salt), "Passw0rd1",
       std::nullopt},
      {"key of another network",
       encryptData("KwCfBb50ZjDjuYpUogQAkT8QzuaNhTr6oSyyl4Y7wSU48gBNtgJu", "Passw0rd1", salt),
       "Passw0rd1", std::nullopt},
      {"not base64", "not base64!", "Passw0rd1", std::nullopt},
      {"empty", "", "Passw0rd1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runTask(decryptPrivateKey(c.cipherText, c.password)), c.key) << c.what;
  }
}

}  // namespace
}  // namespace pellar::test
