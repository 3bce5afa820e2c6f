#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QString>

#include "core/store/box_store.h"
#include "wallet/records/records.h"

namespace pellar::records {

// Names of the system's boxes.
inline constexpr std::string_view kPrivateKeyBox = "privateKey";
inline constexpr std::string_view kInstitutionDetailsBox = "institutionDetails";
inline constexpr std::string_view kQueuedTransactionBox = "queuedTransaction";
inline constexpr std::string_view kDraftTransactionBox = "draftTransactions";
inline constexpr std::string_view kIsoDataBox = "isoData";
inline constexpr std::string_view kMapDataBox = "mapData";
inline constexpr std::string_view kFetchedTxBox = "successFulFetchedTx";

// The folder of the box files: the --home option or "home" setting, else the user's
// documents folder.
std::filesystem::path homeFolder();

// Registers the six record types in the start-up order (PrivateKey 0, InstitutionDetails 1,
// QueuedTransaction 2, DraftTransaction 3, DataMain 5, IsoData 4).
void registerAdapters(store::BoxStore& store);

// The process's box store, made by initialiseBoxStore. Boxes opened through it stay open for
// the life of the process.
void initialiseBoxStore(const std::filesystem::path& home,
                        store::LogSink log = store::printToConsole);
bool isBoxStoreInitialised();
// Throws when initialiseBoxStore has not run.
store::BoxStore& boxStore();
// Closes every box and forgets the store (for tests and tools that switch folders).
void closeBoxStore();

// The typed boxes of the records. Each opens its box on first use; a box whose stored records
// do not fit their type fails to open, and so does every call on it.
store::TypedBox<PrivateKey> privateKeyBox();
store::TypedBox<InstitutionDetails> institutionDetailsBox();
store::TypedBox<QueuedTransaction> queuedTransactionBox();
store::TypedBox<DraftTransaction> draftTransactionBox();
store::TypedBox<IsoDataRecord> isoDataBox();
store::Box& mapDataBox();

// Runs the jobs on the application's thread pool, the calling thread taking its share, and
// returns when all have returned: a store::ParallelJobs, for reading many payments at once
// (see store::Box::groupValues).
void onThreadPool(size_t count, const std::function<void(size_t)>& job);

// Whether the credential store holds an entry of that name (the credential store's
// hasSecureKey); passed in, since the credential store builds on these records.
using SecureKeyTest = std::function<QCoro::Task<bool>(QString name)>;

}  // namespace pellar::records

namespace pellar::institutionDetails {

// The details stored under `bankId`, or nullptr.
std::shared_ptr<records::InstitutionDetails> getInstitutionDetails(const std::string& bankId);
// Stores `details` under its bankId, replacing an earlier record of that institution. Throws
// when the bankId cannot be a key (more than 255 bytes of UTF-8) or the write fails.
void storeInstitutionDetails(const std::shared_ptr<records::InstitutionDetails>& details);

}  // namespace pellar::institutionDetails

namespace pellar::privatekey {

// The account stored under the storage key `key`, or nullptr.
std::shared_ptr<records::PrivateKey> getPrivateKeyStorageFromKey(const std::string& key);
// The storage key of an address: its first 12 characters. Throws for a shorter address.
std::string getKeyFromAddress(const std::string& address);

}  // namespace pellar::privatekey

namespace pellar::drafts {

// Puts the draft into "draftTransactions" under its name, replacing a draft of that name.
// Throws pellar::Error when the name cannot be a key (more than 255 bytes of UTF-8) or the box
// fails.
void storeDraftTransaction(const std::shared_ptr<records::DraftTransaction>& draft);
// The draft of that name, or null.
std::shared_ptr<records::DraftTransaction> getDraftTransaction(const QString& name);
// Every draft in key order (names compared by UTF-16 code units).
std::vector<std::shared_ptr<records::DraftTransaction>> allDraftTransactions();
// Removes the draft of that name; nothing when there is none.
void deleteDraftTransaction(const QString& name);

}  // namespace pellar::drafts

namespace pellar::data {

// The accounts of "privateKey", in box order, whose credential-store entry exists.
QCoro::Task<std::vector<std::shared_ptr<records::PrivateKey>>> getEncPrivateKeys(
    records::SecureKeyTest hasSecureKey);
// Whether getEncPrivateKeys lists at least one account.
QCoro::Task<bool> hasPrivateKeys(records::SecureKeyTest hasSecureKey);

}  // namespace pellar::data
