#pragma once

#include <map>
#include <optional>

#include "wallet/security/secure_store.h"

namespace pellar::security {

// A credential store in memory, for tests. It can be put into the states a real store can be
// in: a locked one hides its entries from reads (as the Secret Service does) and refuses
// writes; a missing one fails every call.
class MemoryStore final : public SecureStore {
 public:
  enum class State { open, locked, missing };

  QCoro::Task<StoreRead> read(QString name) override;
  QCoro::Task<StoreStatus> write(QString name, QString value) override;
  QCoro::Task<StoreStatus> remove(QString name) override;

  void setState(State state) { state_ = state; }
  // After `count` more successful writes every write fails as `unavailable`; none lifts it.
  void failWritesAfter(std::optional<int> count) { writesLeft_ = count; }
  // The write after `count` more successful writes fails as `unavailable`; later ones succeed.
  void failOneWriteAfter(int count) { failOneAfter_ = count; }

  // What the store holds, whatever its state.
  const std::map<QString, QString>& entries() const { return entries_; }
  std::map<QString, QString>& entries() { return entries_; }

 private:
  State state_ = State::open;
  std::optional<int> writesLeft_;
  std::optional<int> failOneAfter_;
  std::map<QString, QString> entries_;
};

}  // namespace pellar::security
