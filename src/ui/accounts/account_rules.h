#pragma once

// The input rules that the account screens and dialogs share, with their messages: the name
// of a new account, the name and key of an imported one, a new password and its
// confirmation; and how a failed account action is reported.

#include <exception>
#include <optional>
#include <utility>

#include <QString>
#include <QWidget>

#include "ui/forms/form_model.h"

namespace pellar::ui {

// Name lengths (UTF-16 code units): a new account needs more than 6, an import more than 5.
inline constexpr int kNewAccountNameMin = 7;
inline constexpr int kImportAccountNameMin = 6;

inline constexpr char kAccountNameTooShort[] = "Account name too short";
inline constexpr char kAccountNameTooSmall[] = "Account Name too small";
inline constexpr char kInvalidPrivateKey[] = "Invalid Private Key";
inline constexpr char kPrivateKeyAlreadyStored[] = "Private Key already stored";
inline constexpr char kWeakPassword[] = "Weak Password";
inline constexpr char kPasswordNotMatch[] = "Password not match";
inline constexpr char kCopiedToClipboard[] = "Copied to Clipboard!";

// The name in Fields::accountName when it is filled in and long enough for a new account;
// otherwise none, with "Please fill this field" or `tooShort` under the field.
std::optional<QString> newAccountName(const FormKey& form, const char* tooShort);

// The key and the name of an account to import (Fields::privateKey, Fields::accountName)
// when both are filled in, the name is long enough and the key is a WIF key of the network;
// otherwise none, with the first failing rule's message under its field.
std::optional<std::pair<QString, QString>> importedAccount(const FormKey& form);

// Whether Fields::password holds a strong password that Fields::confirmPassword repeats;
// otherwise "Weak Password" or "Password not match" under the field at fault.
bool newPasswordAccepted(const FormKey& form);

// A failed account action: one log line (the store's messages are fixed and free of
// secrets), then the held-box message that ends the program, or the message in a snack bar.
void reportAccountFailure(QWidget* context, const char* action, const std::exception& failure);

}  // namespace pellar::ui
