#pragma once

// The system clipboard, written only when the user asks for it. A secret (a private key the
// user copied) is taken off the clipboard again after a short time when the clipboard still
// holds it; something the user copied meanwhile is left alone.

#include <chrono>

#include <QString>

namespace pellar::ui::clipboard {

inline constexpr std::chrono::seconds kSecretLifetime{30};

void copy(const QString& text);
void copySecret(const QString& text);

// How long a secret stays (kSecretLifetime unless replaced; tests shorten it).
void setSecretLifetime(std::chrono::milliseconds lifetime);

}  // namespace pellar::ui::clipboard
