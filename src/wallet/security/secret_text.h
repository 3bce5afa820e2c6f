#pragma once

// The UTF-8 bytes of a secret held in a QString, as a SecretText.

#include <QByteArray>
#include <QScopeGuard>
#include <QString>

#include <sodium.h>

#include "wallet/security/cipher.h"

namespace pellar::security {

// The conversion's own buffer is wiped as well, once the SecretText is made from it.
inline SecretText secretUtf8(const QString& text) {
  QByteArray bytes = text.toUtf8();
  const auto wipeBytes = qScopeGuard([&bytes] {
    if (!bytes.isEmpty()) sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
  });
  return SecretText(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace pellar::security
