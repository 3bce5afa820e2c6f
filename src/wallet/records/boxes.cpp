#include "wallet/records/boxes.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QThreadPool>

#include "core/common/error.h"
#include "wallet/settings/settings.h"

namespace pellar::records {

namespace {

std::unique_ptr<store::BoxStore>& storeSlot() {
  static std::unique_ptr<store::BoxStore> store;
  return store;
}

}  // namespace

std::filesystem::path homeFolder() {
  return std::filesystem::path(settings::homeFolder().toStdU16String());
}

void registerAdapters(store::BoxStore& store) {
  store.registerAdapter<PrivateKey>(kPrivateKeyType);
  store.registerAdapter<InstitutionDetails>(kInstitutionDetailsType);
  store.registerAdapter<QueuedTransaction>(kQueuedTransactionType);
  store.registerAdapter<DraftTransaction>(kDraftTransactionType);
  store.registerAdapter<DataMainRecord>(kDataMainType);
  store.registerAdapter<IsoDataRecord>(kIsoDataType);
}

void initialiseBoxStore(const std::filesystem::path& home, store::LogSink log) {
  auto next = std::make_unique<store::BoxStore>(home, std::move(log));
  registerAdapters(*next);
  // The payments found on chain are most of what the program stores: they stay in their file
  // until asked for, and only their keys and addresses are kept in memory.
  next->setHolding(kIsoDataBox, store::Holding::recordsOnDisk);
  storeSlot() = std::move(next);
}

bool isBoxStoreInitialised() {
  return storeSlot() != nullptr;
}

store::BoxStore& boxStore() {
  if (!storeSlot()) throw Error("The box store is not initialised.");
  return *storeSlot();
}

void closeBoxStore() {
  storeSlot().reset();
}

store::TypedBox<PrivateKey> privateKeyBox() {
  return boxStore().openBox<PrivateKey>(kPrivateKeyBox);
}
store::TypedBox<InstitutionDetails> institutionDetailsBox() {
  return boxStore().openBox<InstitutionDetails>(kInstitutionDetailsBox);
}
store::TypedBox<QueuedTransaction> queuedTransactionBox() {
  store::Box& box = boxStore().openBox(kQueuedTransactionBox);
  // Its records carry encrypted account keys: a deleted one must not stay in the file.
  box.setCompactOnDelete(true);
  return store::TypedBox<QueuedTransaction>(box);
}
store::TypedBox<DraftTransaction> draftTransactionBox() {
  return boxStore().openBox<DraftTransaction>(kDraftTransactionBox);
}
store::TypedBox<IsoDataRecord> isoDataBox() {
  store::Box& box = boxStore().openBox(kIsoDataBox);
  store::TypedBox<IsoDataRecord> typed(box);
  // By address, with the txid and the height: what a fetch needs to know of what is cached
  // without reading the payments.
  if (!box.isGrouped())
    box.groupBy([](const store::Value& value) -> std::optional<store::GroupOf> {
      const auto record = value.asRecord<IsoDataRecord>();
      if (!record) return std::nullopt;
      return store::GroupOf{record->address, record->txid, record->height.value_or(0)};
    });
  return typed;
}
store::Box& mapDataBox() {
  return boxStore().openBox(kMapDataBox);
}

void onThreadPool(size_t count, const std::function<void(size_t)>& job) {
  if (count == 0) return;
  struct Shared {
    std::atomic<size_t> next{0};
    std::atomic<size_t> left{0};
    std::mutex mutex;
    std::condition_variable done;
  };
  auto shared = std::make_shared<Shared>();
  shared->left = count;
  // Each taker runs the next job not taken. A helper the pool starts only once every job is
  // taken finds none and leaves without touching `job`, which is gone by then.
  auto take = [shared, &job, count] {
    for (size_t i; (i = shared->next.fetch_add(1)) < count;) {
      job(i);
      if (shared->left.fetch_sub(1) == 1) {
        std::lock_guard lock(shared->mutex);
        shared->done.notify_all();
      }
    }
  };
  // A few helpers: the pool also decodes the answers of fetches, and each thread that decodes
  // keeps a heap of its own, which more threads would make the process's memory grow by.
  constexpr size_t kHelpers = 3;
  QThreadPool* pool = QThreadPool::globalInstance();
  const size_t helpers =
      std::min({count - 1, kHelpers, static_cast<size_t>(std::max(1, pool->maxThreadCount()) - 1)});
  for (size_t h = 0; h < helpers; ++h) pool->start(take);
  take();
  std::unique_lock lock(shared->mutex);
  shared->done.wait(lock, [&] { return shared->left.load() == 0; });
}

}  // namespace pellar::records

namespace pellar::institutionDetails {

std::shared_ptr<records::InstitutionDetails> getInstitutionDetails(const std::string& bankId) {
  return records::institutionDetailsBox().get(bankId);
}

void storeInstitutionDetails(const std::shared_ptr<records::InstitutionDetails>& details) {
  if (!details) throw Error("Cannot store empty institution details.");
  records::institutionDetailsBox().put(details->bankId, details);
}

}  // namespace pellar::institutionDetails

namespace pellar::privatekey {

std::shared_ptr<records::PrivateKey> getPrivateKeyStorageFromKey(const std::string& key) {
  return records::privateKeyBox().get(key);
}

std::string getKeyFromAddress(const std::string& address) {
  QString a = QString::fromStdString(address);
  if (a.size() < 12) throw Error("An address has at least 12 characters.");
  return a.left(12).toStdString();
}

}  // namespace pellar::privatekey

namespace pellar::drafts {

void storeDraftTransaction(const std::shared_ptr<records::DraftTransaction>& draft) {
  store::Key key(draft->name);
  key.checkWritable();
  records::draftTransactionBox().put(key, draft);
}

std::shared_ptr<records::DraftTransaction> getDraftTransaction(const QString& name) {
  return records::draftTransactionBox().get(store::Key(name.toStdString()));
}

std::vector<std::shared_ptr<records::DraftTransaction>> allDraftTransactions() {
  return records::draftTransactionBox().values();
}

void deleteDraftTransaction(const QString& name) {
  records::draftTransactionBox().deleteKey(store::Key(name.toStdString()));
}

}  // namespace pellar::drafts

namespace pellar::data {

QCoro::Task<std::vector<std::shared_ptr<records::PrivateKey>>> getEncPrivateKeys(
    records::SecureKeyTest hasSecureKey) {
  std::vector<std::shared_ptr<records::PrivateKey>> listed;
  // A copy of the list: the box may change while the credential store answers.
  for (auto& account : records::privateKeyBox().values()) {
    // Awaited into a variable: g++ 12 mishandles a throwing co_await inside a condition.
    const QString key = QString::fromStdString(account->key);
    const bool stored = co_await hasSecureKey(key);
    if (stored) listed.push_back(account);
  }
  co_return listed;
}

QCoro::Task<bool> hasPrivateKeys(records::SecureKeyTest hasSecureKey) {
  auto listed = co_await getEncPrivateKeys(std::move(hasSecureKey));
  co_return !listed.empty();
}

}  // namespace pellar::data
