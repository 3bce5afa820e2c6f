#pragma once

// The private-key vault: account keys in wallet import format, sealed under the user's
// password and the stored salt, kept in the credential store under the account's storage
// key. Plain keys exist only in memory, for the action that asked for them.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "core/chain/ecpair.h"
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

}  // namespace pellar::privatekey

namespace pellar::data {

// Whether `text` is a WIF key of the network.
bool isValidPKey(const QString& text);
// The key pair of a WIF key of the network, or none.
std::optional<ECPair> getECWallet(const QString& wif);

}  // namespace pellar::data
