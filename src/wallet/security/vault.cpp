#include "wallet/security/vault.h"

#include <exception>

#include "core/chain/networks.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/wallet.h"
#include "core/common/error.h"
#include "wallet/records/boxes.h"
#include "wallet/security/password.h"
#include "wallet/security/secure_store.h"

namespace pellar::privatekey {

namespace {

std::string utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

}  // namespace

// Message of an account that cannot be stored because no password has been set up.
inline constexpr char kNoSalt[] = "No salt stored";

QString encryptData(const QString& plainText, const QString& password, const QString& salt) {
  const security::VaultKey key = security::deriveVaultKey(utf8(password), utf8(salt));
  return QString::fromStdString(security::sealText(key, utf8(plainText)));
}

QString decryptData(const QString& cipherText, const QString& password, const QString& salt) {
  try {
    const security::VaultKey key = security::deriveVaultKey(utf8(password), utf8(salt));
    const std::optional<std::string> plain = security::openText(key, utf8(cipherText));
    return plain ? QString::fromUtf8(plain->data(), static_cast<qsizetype>(plain->size()))
                 : QString();
  } catch (const std::exception&) {
    return QString();
  }
}

QCoro::Task<std::optional<security::VaultKey>> vaultKey(QString password) {
  const std::optional<QString> salt = co_await data::getSalt();
  if (!salt) co_return std::nullopt;
  co_return security::deriveVaultKey(utf8(password), utf8(*salt));
}

std::optional<QString> openPrivateKey(const security::VaultKey& key, const QString& cipherText) {
  const std::optional<std::string> plain = security::openText(key, utf8(cipherText));
  if (!plain) return std::nullopt;
  const QString wif = QString::fromUtf8(plain->data(), static_cast<qsizetype>(plain->size()));
  if (!data::isValidPKey(wif)) return std::nullopt;
  return wif;
}

QCoro::Task<std::optional<QString>> decryptPrivateKey(QString cipherText, QString password) {
  const std::optional<security::VaultKey> key = co_await vaultKey(password);
  if (!key) co_return std::nullopt;
  co_return openPrivateKey(*key, cipherText);
}

QString addressFromPrivateKey(const QString& wif) {
  const ECPair pair = ECPair::fromWIF(utf8(wif), constants::networkType());
  return QString::fromStdString(
      payments::P2PKH::fromPublicKey(pair.publicKey()).address(constants::networkType()));
}

QString getKeyFromPrivateKey(const QString& wif) {
  return QString::fromStdString(getKeyFromAddress(utf8(addressFromPrivateKey(wif))));
}

QCoro::Task<void> storePrivateKey(QString wif, QString name, QString password) {
  const std::string address = utf8(addressFromPrivateKey(wif));
  const std::string storageKey = getKeyFromAddress(address);
  const std::optional<security::VaultKey> key = co_await vaultKey(password);
  if (!key) throw Error(kNoSalt);
  const QString sealed = QString::fromStdString(security::sealText(*key, utf8(wif)));
  // The ciphertext first: a record without its ciphertext is not listed, while a record
  // listed before its ciphertext exists would show an account that cannot be used.
  const QString entryName = QString::fromStdString(storageKey);
  co_await data::writeSecureData(entryName, sealed);
  records::privateKeyBox().put(store::Key(storageKey), std::make_shared<records::PrivateKey>(
                                                           utf8(name), storageKey, address));
}

QCoro::Task<QString> createAccount(QString name, QString password) {
  const Wallet wallet = Wallet::random(constants::networkType());
  const QString wif = QString::fromStdString(wallet.wif());
  co_await storePrivateKey(wif, name, password);
  co_return wif;
}

QCoro::Task<bool> isPrivateKeyAlreadyStored(QString wif) {
  const QString storageKey = getKeyFromPrivateKey(wif);
  const bool hasCipherText = co_await data::hasSecureKey(storageKey);
  if (!hasCipherText) co_return false;
  co_return records::privateKeyBox().containsKey(store::Key(utf8(storageKey)));
}

QCoro::Task<std::optional<QString>> getEncryptedPrivateKey(
    std::shared_ptr<const records::PrivateKey> account) {
  const QString entryName = QString::fromStdString(account->key);
  co_return co_await data::getSecureData(entryName);
}

QCoro::Task<std::optional<QString>> getDecryptedPrivateKey(
    std::shared_ptr<const records::PrivateKey> account, QString password) {
  const std::optional<QString> cipherText = co_await getEncryptedPrivateKey(account);
  if (!cipherText) co_return std::nullopt;
  co_return co_await decryptPrivateKey(*cipherText, password);
}

}  // namespace pellar::privatekey

namespace pellar::data {

namespace {

std::string utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

}  // namespace

bool isValidPKey(const QString& text) {
  return getECWallet(text).has_value();
}

std::optional<ECPair> getECWallet(const QString& wif) {
  try {
    return ECPair::fromWIF(wif.toUtf8().toStdString(), constants::networkType());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QCoro::Task<std::vector<std::shared_ptr<records::PrivateKey>>> getEncPrivateKeys() {
  records::SecureKeyTest test = &hasSecureKey;
  co_return co_await getEncPrivateKeys(test);
}

QCoro::Task<bool> hasPrivateKeys() {
  records::SecureKeyTest test = &hasSecureKey;
  co_return co_await hasPrivateKeys(test);
}

namespace {

// An account whose ciphertext opened: a copy of its record with the key set, and the
// ciphertext it came from.
struct OpenedAccount {
  std::shared_ptr<records::PrivateKey> account;
  QString cipherText;
};

// Every account, in box order, whose ciphertext opens under `key`.
QCoro::Task<std::vector<OpenedAccount>> openAccounts(const security::VaultKey& key) {
  std::vector<OpenedAccount> opened;
  for (const auto& account : records::privateKeyBox().values()) {
    const std::optional<QString> cipherText = co_await privatekey::getEncryptedPrivateKey(account);
    if (!cipherText) continue;
    std::optional<QString> wif = privatekey::openPrivateKey(key, *cipherText);
    if (!wif) continue;
    auto copy = std::make_shared<records::PrivateKey>(*account);
    copy->decryptedKey = wif->toStdString();
    opened.push_back(OpenedAccount{std::move(copy), *cipherText});
  }
  co_return opened;
}

}  // namespace

QCoro::Task<std::vector<std::shared_ptr<records::PrivateKey>>> getPrivateKeys(QString password) {
  std::vector<std::shared_ptr<records::PrivateKey>> found;
  const std::optional<security::VaultKey> key = co_await privatekey::vaultKey(password);
  if (!key) co_return found;
  std::vector<OpenedAccount> opened = co_await openAccounts(*key);
  for (auto& o : opened) found.push_back(std::move(o.account));
  co_return found;
}

QCoro::Task<void> changePassword(QString oldPassword, QString newPassword) {
  // Checked here too: keys sealed under a new password that is then refused would be lost to
  // both passwords' users.
  const bool correct = co_await passwordCorrect(oldPassword);
  if (!correct) throw Error("Wrong Password");
  if (!isStrongPassword(newPassword)) throw Error("Weak Password");
  // One key derivation for each password; without a salt no key opens.
  const std::optional<QString> salt = co_await getSalt();
  std::vector<OpenedAccount> accounts;
  if (salt) {
    const security::VaultKey oldKey = security::deriveVaultKey(utf8(oldPassword), utf8(*salt));
    accounts = co_await openAccounts(oldKey);
  }

  // Keys sealed under the new password are of no use while the stored verifier still asks for
  // the old one, so a change that cannot be finished puts back what it had replaced.
  std::vector<const OpenedAccount*> resealed;
  std::exception_ptr failure;
  try {
    if (salt) {
      const security::VaultKey newKey = security::deriveVaultKey(utf8(newPassword), utf8(*salt));
      for (const auto& opened : accounts) {
        const QString entryName = QString::fromStdString(opened.account->key);
        const QString sealed =
            QString::fromStdString(security::sealText(newKey, *opened.account->decryptedKey));
        co_await writeSecureData(entryName, sealed);
        resealed.push_back(&opened);
      }
    }
    const QString passwordName = QString::fromLatin1(kPasswordEntry);
    const QString verifier = QString::fromStdString(security::passwordVerifier(utf8(newPassword)));
    co_await writeSecureData(passwordName, verifier);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  for (const OpenedAccount* opened : resealed) {
    const QString entryName = QString::fromStdString(opened->account->key);
    const QString previous = opened->cipherText;
    try {
      co_await writeSecureData(entryName, previous);
    } catch (const std::exception&) {
      // The store refuses writes now; this key stays readable under the new password only.
    }
  }
  std::rethrow_exception(failure);
}

QCoro::Task<bool> isLoggedIn() {
  const SetupState state = co_await setupState();
  co_return state == SetupState::complete;
}

QCoro::Task<SetupState> setupState() {
  const bool stored = co_await hasPassword();
  if (!stored) co_return SetupState::noPassword;
  const bool accounts = co_await hasPrivateKeys();
  co_return accounts ? SetupState::complete : SetupState::passwordOnly;
}

}  // namespace pellar::data
