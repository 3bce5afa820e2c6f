#pragma once

// The user's one password: its strength rule, the stored verifier and the salt of the key
// vault, and the set-up test of the start-up screen.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

namespace pellar::data {

// Names of the credential-store entries.
inline constexpr char kPasswordEntry[] = "password";
inline constexpr char kSaltEntry[] = "salt";

// SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits. Used for ids, not
// for the password (that is stored as a salted, slow verifier).
QString hash(const QString& text);

// 0, 0.25, 0.5, 0.75 or 1 from the trimmed length and the mix of letters and digits; a
// password is strong when its score is 1.
double passwordStrength(const QString& text);
bool isStrongPassword(const QString& text);

// Stores the verifier of a strong password, and a salt when none is stored. False when the
// password is weak, when a password is stored already (every home folder on this computer
// shares the credential store, and its keys are sealed under that password), or when any
// step failed; steps done before a failure stay done. The salt is written first, so that a
// stored password always has its salt.
QCoro::Task<bool> storePasswordFirst(QString password);

// Makes a new salt text and stores it. Throws pellar::Error when the store fails.
QCoro::Task<void> storeRandomSalt();
// Stores a new salt only when none is stored: a salt that exists is never replaced, since
// every sealed key depends on it. Throws pellar::Error when the store fails.
QCoro::Task<void> ensureSalt();
// A new salt text: 32 random non-zero bytes read as UTF-8, malformed sequences replaced by
// U+FFFD.
QString makeSaltText();

// The stored salt text, or none.
QCoro::Task<std::optional<QString>> getSalt();

// Whether `password` matches the stored verifier; false when no password is stored. A
// password change cut short is finished first when `password` is its old or its new
// password (see settlePasswordChange), so that every key opens under the one given. Throws
// pellar::Error when the credential store is locked or unavailable.
QCoro::Task<bool> passwordCorrect(QString password);

// Stores the verifier of `newPassword` when `oldPassword` is correct and `newPassword` is
// strong. False otherwise and on any failure.
QCoro::Task<bool> updatePassword(QString newPassword, QString oldPassword);

// Re-encrypts every account key that opens under `oldPassword` for `newPassword`, one after
// the other, then stores the new verifier. A record of the change is stored first and
// removed last, so that a change cut short at any step is finished by the next check of
// either password. Throws pellar::Error ("Wrong Password", "Weak
// Password") before changing anything when the old password is wrong or the new one weak,
// and the store's message when a write fails; the keys already re-encrypted then get their
// old ciphertexts back (as far as the store takes writes), so that the old password, which
// the stored verifier still asks for, opens them.
QCoro::Task<void> changePassword(QString oldPassword, QString newPassword);

// Whether set-up is complete: a password is stored and at least one account. Throws
// pellar::Error with the store's message when the credential store is locked or missing, so
// that the start-up screen never mistakes an inaccessible wallet for a first run.
QCoro::Task<bool> isLoggedIn();

// Whether the credential store holds a password. Throws like isLoggedIn.
QCoro::Task<bool> hasPassword();

// How far set-up has come in this home folder: no password on this computer yet; a password
// (set here or in another home folder) but no account in this folder; or both.
enum class SetupState { noPassword, passwordOnly, complete };
// Throws like isLoggedIn.
QCoro::Task<SetupState> setupState();

}  // namespace pellar::data
