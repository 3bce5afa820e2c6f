#pragma once

#include "wallet/security/secure_store.h"

namespace pellar::security {

// The system's credential store through QtKeychain: Secret Service on Linux, the Credential
// Manager on Windows, the Keychain on macOS. Entries are kept under one service name. There
// is no fallback to a file: without a store every call answers `unavailable`.
class KeychainStore final : public SecureStore {
 public:
  explicit KeychainStore(QString service);

  QCoro::Task<StoreRead> read(QString name) override;
  QCoro::Task<StoreStatus> write(QString name, QString value) override;
  QCoro::Task<StoreStatus> remove(QString name) override;

  const QString& service() const { return service_; }

 private:
  QString service_;
};

}  // namespace pellar::security
