/*
 * Each call tests the state before touching the map and awaits nothing, so it completes without
 * the event loop.
 */
#include "wallet/security/memory_store.h"

namespace pellar::security {

QCoro::Task<StoreRead> MemoryStore::read(QString name) {
  if (state_ == State::missing) co_return StoreRead{StoreStatus::unavailable, {}};
  if (state_ == State::locked) co_return StoreRead{StoreStatus::notFound, {}};
  auto it = entries_.find(name);
  if (it == entries_.end()) co_return StoreRead{StoreStatus::notFound, {}};
  co_return StoreRead{StoreStatus::ok, it->second};
}

QCoro::Task<StoreStatus> MemoryStore::write(QString name, QString value) {
  if (state_ == State::missing) co_return StoreStatus::unavailable;
  if (state_ == State::locked) co_return StoreStatus::locked;
  // Tested before it drops: with 2, two writes see 2 and 1 and go on; the third sees 0, fails and
  // clears the counter.
  if (failOneAfter_ && (*failOneAfter_)-- == 0) {
    failOneAfter_.reset();
    co_return StoreStatus::unavailable;
  }
  // The single failure above returns first and so uses up none of this count, which stays at 0
  // once spent.
  if (writesLeft_) {
    if (*writesLeft_ <= 0) co_return StoreStatus::unavailable;
    --*writesLeft_;
  }
  entries_[name] = value;
  co_return StoreStatus::ok;
}

QCoro::Task<StoreStatus> MemoryStore::remove(QString name) {
  if (state_ == State::missing) co_return StoreStatus::unavailable;
  if (state_ == State::locked) co_return StoreStatus::locked;
  co_return entries_.erase(name) ? StoreStatus::ok : StoreStatus::notFound;
}

}  // namespace pellar::security
