#include "wallet/security/secure_store.h"

#include "core/common/error.h"
#include "wallet/security/keychain_store.h"

namespace pellar::security {

namespace {

std::shared_ptr<SecureStore>& installed() {
  static std::shared_ptr<SecureStore> store;
  return store;
}

[[noreturn]] void fail(StoreStatus status) {
  throw Error(messageFor(status));
}

}  // namespace

std::shared_ptr<SecureStore> currentStore() {
  auto& store = installed();
  if (!store) store = std::make_shared<KeychainStore>(QStringLiteral("PellarX"));
  return store;
}

void installStore(std::shared_ptr<SecureStore> store) {
  installed() = std::move(store);
}

const char* messageFor(Availability availability) {
  return availability == Availability::locked ? kStoreLocked : kStoreUnavailable;
}

const char* messageFor(StoreStatus status) {
  return status == StoreStatus::locked ? kStoreLocked : kStoreUnavailable;
}

QCoro::Task<Availability> checkStore(std::shared_ptr<SecureStore> store) {
  // Arguments of awaited calls are named variables: g++ 12 mishandles temporaries in a
  // co_await expression whose coroutine ends in an exception after suspending.
  const QString probe = QString::fromLatin1(kProbeName);
  const QString value = QStringLiteral("probe");
  const StoreStatus written = co_await store->write(probe, value);
  if (written == StoreStatus::locked) co_return Availability::locked;
  if (written != StoreStatus::ok) co_return Availability::unavailable;
  // A probe left behind is harmless, so the delete's answer does not decide anything.
  co_await store->remove(probe);
  co_return Availability::available;
}

QCoro::Task<Availability> checkStore() {
  std::shared_ptr<SecureStore> store = currentStore();
  co_return co_await checkStore(store);
}

}  // namespace pellar::security

namespace pellar::data {

using security::Availability;
using security::StoreStatus;

QCoro::Task<std::optional<QString>> getSecureData(QString name) {
  auto store = security::currentStore();
  security::StoreRead first = co_await store->read(name);
  if (first.status == StoreStatus::ok) co_return std::move(first.value);
  if (first.status != StoreStatus::notFound) security::fail(first.status);

  // "Not found" from a locked store means nothing. The probe write fails on a locked store;
  // on a desktop it may also make the store ask the user to unlock it, after which the entry
  // can be read, hence the second read.
  const Availability availability = co_await security::checkStore(store);
  if (availability != Availability::available) throw Error(security::messageFor(availability));
  security::StoreRead second = co_await store->read(name);
  if (second.status == StoreStatus::ok) co_return std::move(second.value);
  if (second.status == StoreStatus::notFound) co_return std::nullopt;
  security::fail(second.status);
}

QCoro::Task<void> writeSecureData(QString name, QString value) {
  auto store = security::currentStore();
  const StoreStatus status = co_await store->write(name, value);
  if (status != StoreStatus::ok) security::fail(status);
}

QCoro::Task<bool> hasSecureKey(QString name) {
  const std::optional<QString> value = co_await getSecureData(name);
  co_return value.has_value();
}

}  // namespace pellar::data
