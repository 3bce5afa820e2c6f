#include "wallet/security/vault.h"

#include "core/chain/networks.h"
#include "core/chain/payments/p2pkh.h"
#include "core/common/error.h"
#include "wallet/security/password.h"

namespace pellar::privatekey {

namespace {

std::string utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

}  // namespace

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
  return addressFromPrivateKey(wif).left(12);
}

}  // namespace pellar::privatekey

namespace pellar::data {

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

}  // namespace pellar::data
