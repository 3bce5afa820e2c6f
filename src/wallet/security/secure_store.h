#pragma once

// The operating system's credential store, seen through one small interface so that the
// password and key functions run unchanged against the real store and against memory.
//
// A locked store reads like an empty one (its reads answer "not found"), so "not found" is
// only believed after the store has shown that it accepts a write: see getSecureData.

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

namespace pellar::security {

// Messages of a store that cannot be used. They are shown to the user as they are.
inline constexpr char kStoreLocked[] =
    "The credential store is locked: unlock it and start PellarX again";
inline constexpr char kStoreUnavailable[] =
    "No credential store is available: PellarX needs the system's credential store";

// What one call of a store answered.
enum class StoreStatus {
  ok,
  notFound,     // no entry of that name (or a locked store that hides its entries)
  locked,       // the store refused access: locked, or the user declined to unlock it
  unavailable,  // no store, no connection to it, or any other failure
};

struct StoreRead {
  StoreStatus status = StoreStatus::unavailable;
  QString value;
};

// One credential store. Calls run on the Qt event loop; none of them throws for an answer of
// the store, they report it as a status.
class SecureStore {
 public:
  virtual ~SecureStore() = default;
  virtual QCoro::Task<StoreRead> read(QString name) = 0;
  // Replaces an entry of the same name in one step.
  virtual QCoro::Task<StoreStatus> write(QString name, QString value) = 0;
  // notFound when there was no such entry.
  virtual QCoro::Task<StoreStatus> remove(QString name) = 0;
};

// The store every function of the wallet uses. Until one is installed it is the system's
// credential store under the service name "PellarX".
std::shared_ptr<SecureStore> currentStore();
void installStore(std::shared_ptr<SecureStore> store);

enum class Availability { available, locked, unavailable };

// Whether the store accepts a write: writes and deletes a probe entry.
QCoro::Task<Availability> checkStore(std::shared_ptr<SecureStore> store);
QCoro::Task<Availability> checkStore();

// The message of a store that is not available (kStoreLocked or kStoreUnavailable).
const char* messageFor(Availability availability);
const char* messageFor(StoreStatus status);

// The name of the probe entry; no account's storage key can take this form.
inline constexpr char kProbeName[] = "store.probe";

}  // namespace pellar::security

namespace pellar::data {

// The value stored under `name`, or none when there is no such entry. Throws pellar::Error
// (kStoreLocked or kStoreUnavailable) when the store cannot be read or is locked, so that a
// locked store is never taken for an empty one.
QCoro::Task<std::optional<QString>> getSecureData(QString name);

// Stores `value` under `name`, replacing an earlier entry. Completes when the store has
// written it; throws pellar::Error when it could not.
QCoro::Task<void> writeSecureData(QString name, QString value);

// Whether an entry `name` exists; throws like getSecureData.
QCoro::Task<bool> hasSecureKey(QString name);

}  // namespace pellar::data
