#include "wallet/security/vault.h"

#include <algorithm>
#include <exception>

#include <sodium.h>

#include "core/chain/networks.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/wallet.h"
#include "core/common/error.h"
#include "wallet/records/boxes.h"
#include "wallet/security/password.h"
#include "wallet/security/secret_text.h"
#include "wallet/security/secure_store.h"

namespace pellar::privatekey {

namespace {

std::string utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

// Plain keys are wiped where this code holds them, once they have been used.
void wipe(QString& secret) {
  if (!secret.isEmpty()) sodium_memzero(secret.data(), sizeof(QChar) * secret.size());
}

}  // namespace

// Message of an account that cannot be stored because no password has been set up.
inline constexpr char kNoSalt[] = "No salt stored";

QString encryptData(const QString& plainText, const QString& password, const QString& salt) {
  const security::VaultKey key =
      security::deriveVaultKey(security::secretUtf8(password), security::secretUtf8(salt));
  return QString::fromStdString(security::sealText(key, security::secretUtf8(plainText)));
}

QString decryptData(const QString& cipherText, const QString& password, const QString& salt) {
  try {
    const security::VaultKey key =
        security::deriveVaultKey(security::secretUtf8(password), security::secretUtf8(salt));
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
  co_return security::deriveVaultKey(security::secretUtf8(password), security::secretUtf8(*salt));
}

std::optional<QString> openPrivateKey(const security::VaultKey& key, const QString& cipherText) {
  std::optional<std::string> plain = security::openText(key, utf8(cipherText));
  if (!plain) return std::nullopt;
  QString wif = QString::fromUtf8(plain->data(), static_cast<qsizetype>(plain->size()));
  security::wipe(*plain);
  if (!data::isValidPKey(wif)) {
    wipe(wif);
    return std::nullopt;
  }
  return wif;
}

QCoro::Task<std::optional<QString>> decryptPrivateKey(QString cipherText, QString password) {
  const std::optional<security::VaultKey> key = co_await vaultKey(password);
  if (!key) co_return std::nullopt;
  std::optional<QString> wif = openPrivateKey(*key, cipherText);
  if (wif) co_return wif;
  // Sealed before a password change (a queued payment's copy, say).
  co_return co_await data::openSealedBeforeAChange(*key, cipherText);
}

QString addressFromPrivateKey(const QString& wif) {
  const ECPair pair = ECPair::fromWIF(security::secretUtf8(wif), constants::networkType());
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
  const QString sealed =
      QString::fromStdString(security::sealText(*key, security::secretUtf8(wif)));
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

void wipe(QString& secret) {
  if (!secret.isEmpty()) sodium_memzero(secret.data(), sizeof(QChar) * secret.size());
}

}  // namespace

bool isValidPKey(const QString& text) {
  return getECWallet(text).has_value();
}

std::optional<ECPair> getECWallet(const QString& wif) {
  QByteArray text = wif.toUtf8();
  std::optional<ECPair> pair;
  try {
    pair = ECPair::fromWIF(std::string_view(text.constData(), static_cast<size_t>(text.size())),
                           constants::networkType());
  } catch (const std::exception&) {
  }
  sodium_memzero(text.data(), static_cast<size_t>(text.size()));
  return pair;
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

std::string_view keyBytes(const security::VaultKey& key) {
  return std::string_view(reinterpret_cast<const char*>(key.data()), security::VaultKey::size());
}

bool sameKey(const security::VaultKey& a, const security::VaultKey& b) {
  return sodium_memcmp(a.data(), b.data(), security::VaultKey::size()) == 0;
}

std::optional<security::VaultKey> openKey(const security::VaultKey& under,
                                          const std::string& sealed) {
  std::optional<std::string> bytes = security::openText(under, sealed);
  if (!bytes || bytes->size() != security::VaultKey::size()) return std::nullopt;
  security::VaultKey key;
  std::copy(bytes->begin(), bytes->end(), key.data());
  sodium_memzero(bytes->data(), bytes->size());
  return key;
}

// An entry read as it is; none when absent. A locked store is found out by the verifier's
// read of the same action, so no probe is spent here.
QCoro::Task<std::optional<QString>> readEntry(const char* entry) {
  const QString name = QString::fromLatin1(entry);
  const security::StoreRead read = co_await security::currentStore()->read(name);
  if (read.status == security::StoreStatus::notFound) co_return std::nullopt;
  if (read.status != security::StoreStatus::ok) throw Error(security::messageFor(read.status));
  co_return read.value;
}

// The vault keys of earlier passwords that open under `key`, from "password.previous": a key
// sealed before a password change (in another home folder, or in a queued payment) opens
// with them.
QCoro::Task<std::vector<security::VaultKey>> previousKeys(const security::VaultKey& key) {
  std::vector<security::VaultKey> keys;
  const std::optional<QString> text = co_await readEntry(kPreviousKeysEntry);
  if (!text) co_return keys;
  for (const QString& line : text->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    std::optional<security::VaultKey> opened = openKey(key, utf8(line));
    if (opened) keys.push_back(std::move(*opened));
  }
  co_return keys;
}

// The earlier keys sealed under `keep` from now on: those sealed under `keep` or `other`,
// and `other` itself. Run before a change's record is removed, so that no earlier key is lost
// whatever point a change was cut short at.
QCoro::Task<void> carryPreviousKeys(const security::VaultKey& keep,
                                    const security::VaultKey& other) {
  std::vector<security::VaultKey> all = co_await previousKeys(keep);
  std::vector<security::VaultKey> underOther = co_await previousKeys(other);
  for (auto& k : underOther) all.push_back(std::move(k));
  security::VaultKey copy;
  std::copy(other.data(), other.data() + security::VaultKey::size(), copy.data());
  all.push_back(std::move(copy));
  QStringList lines;
  std::vector<const security::VaultKey*> kept;
  for (const auto& k : all) {
    if (sameKey(k, keep)) continue;
    bool seen = false;
    for (const auto* earlier : kept) seen = seen || sameKey(*earlier, k);
    if (seen) continue;
    kept.push_back(&k);
    lines << QString::fromStdString(security::sealText(keep, keyBytes(k)));
  }
  const QString name = QString::fromLatin1(kPreviousKeysEntry);
  const QString text = lines.join(QLatin1Char('\n'));
  co_await writeSecureData(name, text);
}

// The key in `cipherText` when it opens under `key` or under one of `earlier`.
std::optional<QString> openWithEarlierKeys(const std::vector<security::VaultKey>& earlier,
                                           const QString& cipherText) {
  for (const auto& k : earlier) {
    std::optional<QString> wif = privatekey::openPrivateKey(k, cipherText);
    if (wif) return wif;
  }
  return std::nullopt;
}

}  // namespace

namespace {

// An account whose ciphertext opened: a copy of its record with the key set, and the
// ciphertext it came from.
struct OpenedAccount {
  std::shared_ptr<records::PrivateKey> account;
  QString cipherText;
};

// Every account, in box order, whose ciphertext opens under `key`.
// A key that opens only under an earlier password's key is sealed under `key` on the way
// (when the store takes the write), so that it keeps opening once earlier keys are gone.
QCoro::Task<std::vector<OpenedAccount>> openAccounts(const security::VaultKey& key) {
  std::vector<OpenedAccount> opened;
  std::optional<std::vector<security::VaultKey>> earlier;
  for (const auto& account : records::privateKeyBox().values()) {
    const std::optional<QString> cipherText = co_await privatekey::getEncryptedPrivateKey(account);
    if (!cipherText) continue;
    QString current = *cipherText;
    std::optional<QString> wif = privatekey::openPrivateKey(key, current);
    if (!wif) {
      if (!earlier) earlier = co_await previousKeys(key);
      wif = openWithEarlierKeys(*earlier, current);
      if (!wif) continue;
      const QString sealed =
          QString::fromStdString(security::sealText(key, security::secretUtf8(*wif)));
      const QString entryName = QString::fromStdString(account->key);
      try {
        co_await writeSecureData(entryName, sealed);
        current = sealed;
      } catch (const std::exception&) {
        // Still opens through the earlier key; sealed anew next time.
      }
    }
    auto copy = std::make_shared<records::PrivateKey>(*account);
    copy->decryptedKey = wif->toStdString();
    wipe(*wif);
    opened.push_back(OpenedAccount{std::move(copy), current});
  }
  co_return opened;
}

}  // namespace

QCoro::Task<std::optional<QString>> openSealedBeforeAChange(const security::VaultKey& key,
                                                            QString cipherText) {
  const std::vector<security::VaultKey> earlier = co_await previousKeys(key);
  co_return openWithEarlierKeys(earlier, cipherText);
}

QCoro::Task<std::vector<std::shared_ptr<records::PrivateKey>>> getPrivateKeys(QString password) {
  std::vector<std::shared_ptr<records::PrivateKey>> found;
  const std::optional<security::VaultKey> key = co_await privatekey::vaultKey(password);
  if (!key) co_return found;
  std::vector<OpenedAccount> opened = co_await openAccounts(*key);
  for (auto& o : opened) found.push_back(std::move(o.account));
  co_return found;
}

namespace {

PasswordChangeObserver& changeObserver() {
  static PasswordChangeObserver observer;
  return observer;
}

void reached(int step) {
  if (changeObserver()) changeObserver()(step);
}

const QString journalName() {
  return QString::fromLatin1(kPasswordChangeEntry);
}

// The record of a password change under way, kept in the credential store until the change
// is finished. It holds both verifiers and each password's vault key sealed under the other
// one's, so that whichever of the two passwords is given next can open every key, whatever
// mix of old and new ciphertexts a change cut short has left.
struct ChangeJournal {
  std::string oldVerifier;
  std::string newVerifier;
  std::string newKeyUnderOld;  // sealText(old key, new key bytes)
  std::string oldKeyUnderNew;  // sealText(new key, old key bytes)

  static constexpr char kHeader[] = "pellarx-password-change 1";

  std::string text() const {
    return std::string(kHeader) + "\n" + oldVerifier + "\n" + newVerifier + "\n" + newKeyUnderOld +
           "\n" + oldKeyUnderNew;
  }
  static std::optional<ChangeJournal> parse(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (true) {
      const size_t cut = text.find('\n', from);
      lines.push_back(text.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
      if (cut == std::string::npos) break;
      from = cut + 1;
    }
    if (lines.size() != 5 || lines[0] != kHeader) return std::nullopt;
    return ChangeJournal{lines[1], lines[2], lines[3], lines[4]};
  }
};

// Puts every key of the box under `keep`, the vault key of the password that was given,
// opening those still under the other password's key `other`; then stores that password's
// verifier and removes the record. Each write is whole in itself, so this can be cut short
// and run again.
QCoro::Task<void> finishChange(const security::VaultKey& keep, const security::VaultKey& other,
                               QString verifier) {
  for (const auto& account : records::privateKeyBox().values()) {
    const std::optional<QString> cipherText = co_await privatekey::getEncryptedPrivateKey(account);
    if (!cipherText) continue;
    if (privatekey::openPrivateKey(keep, *cipherText)) continue;
    std::optional<QString> wif = privatekey::openPrivateKey(other, *cipherText);
    if (!wif) continue;  // neither password's: left as it is
    const QString entryName = QString::fromStdString(account->key);
    const QString sealed =
        QString::fromStdString(security::sealText(keep, security::secretUtf8(*wif)));
    wipe(*wif);
    co_await writeSecureData(entryName, sealed);
  }
  const QString passwordName = QString::fromLatin1(kPasswordEntry);
  const std::optional<QString> stored = co_await getSecureData(passwordName);
  if (stored != verifier) co_await writeSecureData(passwordName, verifier);
  co_await carryPreviousKeys(keep, other);
  const QString name = journalName();
  co_await security::currentStore()->remove(name);
}

}  // namespace

void setPasswordChangeObserver(PasswordChangeObserver observer) {
  changeObserver() = std::move(observer);
}

QCoro::Task<std::optional<bool>> settlePasswordChange(QString password) {
  // Read as it is: a store that hides its entries (locked) is found out by the verifier's
  // read that follows, so no probe is spent on every password check.
  const QString name = journalName();
  const security::StoreRead read = co_await security::currentStore()->read(name);
  if (read.status == security::StoreStatus::notFound) co_return std::nullopt;
  if (read.status != security::StoreStatus::ok) throw Error(security::messageFor(read.status));
  const std::optional<ChangeJournal> journal = ChangeJournal::parse(utf8(read.value));
  if (!journal) co_return std::nullopt;  // not ours to read: the verifier decides alone
  const bool isOld =
      security::verifierMatches(journal->oldVerifier, security::secretUtf8(password));
  const bool isNew =
      !isOld && security::verifierMatches(journal->newVerifier, security::secretUtf8(password));
  if (!isOld && !isNew) co_return false;
  const std::optional<QString> salt = co_await getSalt();
  if (!salt) throw Error(kChangeCannotFinish);
  const security::VaultKey given =
      security::deriveVaultKey(security::secretUtf8(password), security::secretUtf8(*salt));
  const std::optional<security::VaultKey> other =
      openKey(given, isOld ? journal->newKeyUnderOld : journal->oldKeyUnderNew);
  if (!other) throw Error(kChangeCannotFinish);
  const QString verifier =
      QString::fromStdString(isOld ? journal->oldVerifier : journal->newVerifier);
  co_await finishChange(given, *other, verifier);
  co_return true;
}

QCoro::Task<void> changePassword(QString oldPassword, QString newPassword) {
  // Checked here too: keys sealed under a new password that is then refused would be lost to
  // both passwords' users. (A change cut short before is settled by this check.)
  const bool correct = co_await passwordCorrect(oldPassword);
  if (!correct) throw Error("Wrong Password");
  if (!isStrongPassword(newPassword)) throw Error("Weak Password");
  const QString passwordName = QString::fromLatin1(kPasswordEntry);
  const QString newVerifier =
      QString::fromStdString(security::passwordVerifier(security::secretUtf8(newPassword)));
  // One key derivation for each password; without a salt no key opens.
  const std::optional<QString> salt = co_await getSalt();
  if (!salt) {
    co_await writeSecureData(passwordName, newVerifier);
    co_return;
  }
  const security::VaultKey oldKey =
      security::deriveVaultKey(security::secretUtf8(oldPassword), security::secretUtf8(*salt));
  const security::VaultKey newKey =
      security::deriveVaultKey(security::secretUtf8(newPassword), security::secretUtf8(*salt));
  std::vector<OpenedAccount> accounts = co_await openAccounts(oldKey);
  const std::optional<QString> oldVerifier = co_await getSecureData(passwordName);
  if (!oldVerifier) throw Error("Wrong Password");

  // The record goes first: from then on, a change cut short at any point is finished by the
  // next check of either password (settlePasswordChange).
  const ChangeJournal journal{utf8(*oldVerifier), utf8(newVerifier),
                              security::sealText(oldKey, keyBytes(newKey)),
                              security::sealText(newKey, keyBytes(oldKey))};
  const QString journalText = QString::fromStdString(journal.text());
  const QString name = journalName();
  int step = 0;
  reached(step++);
  co_await writeSecureData(name, journalText);
  reached(step++);

  // Keys sealed under the new password are of no use while the stored verifier still asks for
  // the old one, so a change that cannot be finished puts back what it had replaced.
  std::vector<const OpenedAccount*> resealed;
  std::exception_ptr failure;
  try {
    for (const auto& opened : accounts) {
      const QString entryName = QString::fromStdString(opened.account->key);
      const QString sealed =
          QString::fromStdString(security::sealText(newKey, *opened.account->decryptedKey));
      co_await writeSecureData(entryName, sealed);
      resealed.push_back(&opened);
      reached(step++);
    }
    co_await writeSecureData(passwordName, newVerifier);
    reached(step++);
    // Keys of other home folders are still under the old password: its key is kept, sealed
    // under the new one, and they are sealed anew when they are opened.
    co_await carryPreviousKeys(newKey, oldKey);
    reached(step++);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    // Everything is under the new password; the record only says so.
    co_await security::currentStore()->remove(name);
    reached(step++);
    co_return;
  }
  bool restored = true;
  for (const OpenedAccount* opened : resealed) {
    const QString entryName = QString::fromStdString(opened->account->key);
    const QString previous = opened->cipherText;
    try {
      co_await writeSecureData(entryName, previous);
    } catch (const std::exception&) {
      restored = false;  // the record stays: the next check of either password settles it
    }
  }
  if (restored) {
    try {
      co_await writeSecureData(passwordName, *oldVerifier);
      co_await security::currentStore()->remove(name);
    } catch (const std::exception&) {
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
