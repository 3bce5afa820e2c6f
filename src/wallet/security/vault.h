#pragma once

// The private-key vault: account keys in wallet import format, sealed under the user's
// password and the stored salt, kept in the credential store under the account's storage
// key. Plain keys exist only in memory, for the action that asked for them.

#include <functional>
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

// The credential-store entry of a password change under way (see changePassword).
inline constexpr char kPasswordChangeEntry[] = "password.change";
// The vault keys of earlier passwords, each sealed under the current password's key. A
// change re-seals the keys of its own home folder; keys of other folders (they share the
// credential store) and the copies in queued payments open through these and are sealed
// anew under the current password when their folder opens them.
inline constexpr char kPreviousKeysEntry[] = "password.previous";

// The WIF key in `cipherText` when it opens under the key of an earlier password kept under
// `key`; none otherwise.
QCoro::Task<std::optional<QString>> openSealedBeforeAChange(const security::VaultKey& key,
                                                            QString cipherText);
inline constexpr char kChangeCannotFinish[] =
    "An interrupted password change cannot be finished: its record in the credential store "
    "does not open";

// Finishes a password change that was cut short, towards `password` when it is the old or
// the new password of that change: every key of this folder that either password opens is
// sealed under `password`, and its verifier is stored. True then; false when a change is
// recorded and `password` is neither of its two; none when no change is recorded. Called by
// passwordCorrect. Throws pellar::Error when the store fails (the record then stays).
QCoro::Task<std::optional<bool>> settlePasswordChange(QString password);

// Told of each step of a password change once it is done: 0 before anything is written, 1
// once the change's record is stored, one more for each re-sealed key, one for the new
// verifier, one for the earlier keys kept and one for the record's removal. Tests use it to cut a
// change short; the programs set none.
using PasswordChangeObserver = std::function<void(int step)>;
void setPasswordChangeObserver(PasswordChangeObserver observer);

}  // namespace pellar::data
