#pragma once

// The private-key vault: account keys in wallet import format, sealed under the user's
// password and the stored salt, kept in the credential store under the account's storage
// key. Plain keys exist only in memory, for the action that asked for them.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "core/chain/ecpair.h"
#include "wallet/records/records.h"
#include "wallet/security/cipher.h"

namespace pellar::privatekey {

// The ciphertext of `plainText` (Base64; see cipher.h) under a key from password and salt.
QString encryptData(const QString& plainText, const QString& password, const QString& salt);
// The text sealed by encryptData, or the empty text when anything fails (not a ciphertext,
// wrong password or salt, changed bytes).
QString decryptData(const QString& cipherText, const QString& password, const QString& salt);

// The vault key of a password under the stored salt, or none when no salt is stored. One
// derivation serves every account of an action.
QCoro::Task<std::optional<security::VaultKey>> vaultKey(QString password);
// The WIF key sealed in `cipherText`, or none when it does not open under `key` or is not a
// valid key of the network.
std::optional<QString> openPrivateKey(const security::VaultKey& key, const QString& cipherText);

// The WIF key in `cipherText`, or none when there is no salt, it does not decrypt under
// `password`, or the result is not a valid key of the network.
QCoro::Task<std::optional<QString>> decryptPrivateKey(QString cipherText, QString password);

// The pay-to-public-key-hash address of a WIF key. Throws pellar::Error on a text that is not
// a valid key of the network.
QString addressFromPrivateKey(const QString& wif);
// The storage key of the key's address: its first 12 characters.
QString getKeyFromPrivateKey(const QString& wif);

// Stores the key sealed under `password` in the credential store under its storage key, and
// the account's record (name, storage key, address) in the box "privateKey", replacing an
// account stored under the same storage key. Completes when both are written. Throws
// pellar::Error for a text that is not a key of the network, when no salt is stored (then
// nothing is written), and when the credential store fails (then the box is not written).
QCoro::Task<void> storePrivateKey(QString wif, QString name, QString password);

// Makes a new random key, stores it under `name` (storePrivateKey) and returns its WIF text.
QCoro::Task<QString> createAccount(QString name, QString password);

// Whether the key's account is stored: its credential-store entry and its record exist.
QCoro::Task<bool> isPrivateKeyAlreadyStored(QString wif);

// The account's ciphertext in the credential store, or none.
QCoro::Task<std::optional<QString>> getEncryptedPrivateKey(
    std::shared_ptr<const records::PrivateKey> account);
// The account's WIF key for `password`, or none (no ciphertext, no salt, wrong password).
QCoro::Task<std::optional<QString>> getDecryptedPrivateKey(
    std::shared_ptr<const records::PrivateKey> account, QString password);

}  // namespace pellar::privatekey

namespace pellar::data {

// Whether `text` is a WIF key of the network.
bool isValidPKey(const QString& text);
// The key pair of a WIF key of the network, or none.
std::optional<ECPair> getECWallet(const QString& wif);

// The accounts of "privateKey", in box order, whose credential-store entry exists.
QCoro::Task<std::vector<std::shared_ptr<records::PrivateKey>>> getEncPrivateKeys();
// Whether getEncPrivateKeys lists at least one account.
QCoro::Task<bool> hasPrivateKeys();

// Every account, in box order, whose key decrypts under `password`, each a copy of its record
// with `decryptedKey` set (the records held by the box never carry a plain key). One key
// derivation serves all accounts.
QCoro::Task<std::vector<std::shared_ptr<records::PrivateKey>>> getPrivateKeys(QString password);

}  // namespace pellar::data
