#include "wallet/security/password.h"

#include <QRegularExpression>

#include "core/common/error.h"
#include "wallet/security/cipher.h"
#include "wallet/security/secret_text.h"
#include "wallet/security/secure_store.h"
#include "wallet/security/vault.h"

namespace pellar::data {

namespace {

std::string utf8(const QString& text) {
  return text.toUtf8().toStdString();
}

const QString passwordName() {
  return QString::fromLatin1(kPasswordEntry);
}
const QString saltName() {
  return QString::fromLatin1(kSaltEntry);
}

}  // namespace

QString hash(const QString& text) {
  return QString::fromStdString(security::sha256Hex(utf8(text)));
}

double passwordStrength(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype length = trimmed.size();  // UTF-16 code units
  if (length == 0) return 0;
  if (length <= 5) return 0.25;
  if (length <= 7) return 0.5;
  static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
  static const QRegularExpression digit(QStringLiteral("[0-9]"));
  return trimmed.contains(letter) && trimmed.contains(digit) ? 1 : 0.75;
}

bool isStrongPassword(const QString& text) {
  return passwordStrength(text) == 1;
}

QString makeSaltText() {
  Bytes random = security::secureRandomBytes(32);
  // The Secret Service keeps text only up to a U+0000, so a zero byte would silently shorten
  // the stored salt (to nothing, when it comes first). Zero bytes are drawn again.
  for (uint8_t& byte : random) {
    while (byte == 0) byte = security::secureRandomBytes(1)[0];
  }
  return QString::fromUtf8(reinterpret_cast<const char*>(random.data()),
                           static_cast<qsizetype>(random.size()));
}

// Arguments of an awaited call are named variables throughout: g++ 12 mishandles temporaries
// in a co_await expression whose coroutine ends in an exception after suspending.
QCoro::Task<void> storeRandomSalt() {
  const QString name = saltName();
  const QString salt = makeSaltText();
  co_await writeSecureData(name, salt);
}

QCoro::Task<std::optional<QString>> getSalt() {
  const QString name = saltName();
  co_return co_await getSecureData(name);
}

QCoro::Task<void> ensureSalt() {
  const std::optional<QString> salt = co_await getSalt();
  if (salt) co_return;
  co_await storeRandomSalt();
}

QCoro::Task<bool> hasPassword() {
  const QString name = passwordName();
  co_return co_await hasSecureKey(name);
}

QCoro::Task<bool> storePasswordFirst(QString password) {
  if (!isStrongPassword(password)) co_return false;
  try {
    // A first password only: one that exists seals keys, perhaps of another home folder.
    const bool exists = co_await hasPassword();
    if (exists) co_return false;
    co_await ensureSalt();
    const QString name = passwordName();
    const QString verifier =
        QString::fromStdString(security::passwordVerifier(security::secretUtf8(password)));
    co_await writeSecureData(name, verifier);
  } catch (const std::exception&) {
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> passwordCorrect(QString password) {
  // A password change cut short is finished first, towards whichever of its two passwords
  // this is; a password that is neither is still checked against the stored verifier.
  const std::optional<bool> settled = co_await settlePasswordChange(password);
  if (settled && *settled) co_return true;
  const QString name = passwordName();
  const std::optional<QString> verifier = co_await getSecureData(name);
  if (!verifier) co_return false;
  co_return security::verifierMatches(utf8(*verifier), security::secretUtf8(password));
}

QCoro::Task<bool> updatePassword(QString newPassword, QString oldPassword) {
  try {
    const bool correct = co_await passwordCorrect(oldPassword);
    if (!correct || !isStrongPassword(newPassword)) {
      co_return false;
    }
    const QString name = passwordName();
    const QString verifier =
        QString::fromStdString(security::passwordVerifier(security::secretUtf8(newPassword)));
    co_await writeSecureData(name, verifier);
  } catch (const std::exception&) {
    co_return false;
  }
  co_return true;
}

}  // namespace pellar::data
