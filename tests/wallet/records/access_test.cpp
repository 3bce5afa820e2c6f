// The access functions over the process's boxes.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThreadPool>

#include "core/common/error.h"
#include "core/store/store_fixtures.h"
#include "support/test_data.h"
#include "wallet/records/boxes.h"

namespace pellar::records {
namespace {

// Awaits the task and turns either outcome into a stored value: the result goes to `out`, whatever
// was thrown goes to `error`. Both are references, so they must outlive the coroutine; run() keeps
// them on its stack until waitFor returns.
template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>& out, std::exception_ptr& error) {
  try {
    out.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
}

// Runs a task to its end on an event loop; its exception reaches the caller (QCoro::waitFor
// alone would leave the loop waiting).
template <class T>
T run(QCoro::Task<T> task) {
  // QCoro::waitFor needs an application object for its event loop. It is made once, by the first
  // call that finds none, and its arguments are static because QCoreApplication keeps referring to
  // them for as long as it lives.
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "records_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }
  std::optional<T> out;
  std::exception_ptr error;
  QCoro::waitFor(capture(std::move(task), out, error));
  // Checked before `out` is read: after a throw `out` is empty, and dereferencing it would be
  // undefined.
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

// Gives the message of an Error thrown by `f`, or an empty string when nothing was thrown.
// Exceptions of other types pass through and fail the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Each test gets its own folder, but the box store is shared by the whole process. TearDown
// therefore closes it while `dir` and `lines` still exist, since gtest calls TearDown before it
// destroys the fixture's members.
class Access : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseBoxStore(dir.path(), [this](std::string_view l) { lines.emplace_back(l); });
  }
  void TearDown() override { closeBoxStore(); }
  // Closes every box and starts a new store over the same folder, as a new process would.
  void restart() {
    // The old store has to be closed before the new one starts on the same folder. Expectations
    // after a restart see what reached the files, not objects the test still holds.
    closeBoxStore();
    initialiseBoxStore(dir.path());
  }
  // A credential store that holds exactly `names`.
  SecureKeyTest holding(std::set<QString> names) {
    // `names` is captured by value, so the function does not depend on the argument. The captures
    // live in the function object rather than in the coroutine, so that object must outlive the
    // task; a temporary passed inside run(...) does, as it lasts to the end of the full
    // expression.
    return [names](QString name) -> QCoro::Task<bool> { co_return names.count(name) != 0; };
  }

  pellar::test::TempDir dir;
  std::vector<std::string> lines;
};

TEST_F(Access, InstitutionDetailsStoredTwiceLeaveTheLater) {
  using namespace institutionDetails;
  EXPECT_EQ(getInstitutionDetails("BANKDEFFXXX"), nullptr);
  storeInstitutionDetails(std::make_shared<InstitutionDetails>(
      "BANKDEFFXXX", "First", std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  auto later = std::make_shared<InstitutionDetails>("BANKDEFFXXX", "Second", "Street 1", "60311",
                                                    "Frankfurt", "DE");
  storeInstitutionDetails(later);
  // The same object may be stored again under another identifier: it is a plain value.
  auto copy = std::make_shared<InstitutionDetails>(*later);
  // Changing the identifier of the copy leaves `later` as it was, so the two stores go to two
  // different keys.
  copy->bankId = "OTHERBANKXX";
  storeInstitutionDetails(copy);
  restart();
  // Three stores leave two records, because the second one replaced the first under BANKDEFFXXX.
  EXPECT_EQ(institutionDetailsBox().length(), 2u);
  auto got = getInstitutionDetails("BANKDEFFXXX");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name, std::optional<std::string>("Second"));
  EXPECT_EQ(got->city, std::optional<std::string>("Frankfurt"));
  EXPECT_EQ(getInstitutionDetails("bankdeffxxx"), nullptr) << "keys are case-sensitive";
  // An identifier the file cannot hold as a key fails with a message and stores nothing.
  std::string longId(256, 'B');
  EXPECT_EQ(errorOf([&] {
              storeInstitutionDetails(std::make_shared<InstitutionDetails>(
                  longId, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
            }),
            "Cannot write a string key of 256 bytes: keys may have at most 255 bytes of UTF-8.");
  // Looking up the overlong identifier is not an error: it yields null like any unknown key.
  EXPECT_EQ(getInstitutionDetails(longId), nullptr);
  EXPECT_EQ(institutionDetailsBox().length(), 2u);
}

TEST_F(Access, DraftsAreKeyedByNameInCodeUnitOrder) {
  using namespace drafts;
  EXPECT_EQ(getDraftTransaction("a"), nullptr);
  // Stored out of order on purpose, so the sorted list below cannot come from the order of
  // insertion.
  for (const char* name : {"b", "a", "C"}) {
    storeDraftTransaction(
        std::make_shared<DraftTransaction>(name, Json{{"amount", name}}, "bank", 1700000000));
  }
  // The same name again replaces the draft.
  storeDraftTransaction(
      std::make_shared<DraftTransaction>("a", Json{{"amount", "2"}}, "user", 1700000001));
  restart();
  std::vector<std::string> names;
  for (const auto& d : allDraftTransactions()) names.push_back(d->name);
  // Upper case sorts first: "C" is 67, "a" 97 and "b" 98. The second store of "a" adds no entry.
  EXPECT_EQ(names, (std::vector<std::string>{"C", "a", "b"}));
  ASSERT_TRUE(getDraftTransaction("a"));
  EXPECT_EQ(getDraftTransaction("a")->type, "user");
  EXPECT_EQ(getDraftTransaction("a")->data.at("amount"), "2");
  EXPECT_EQ(getDraftTransaction("A"), nullptr) << "names are case-sensitive";

  EXPECT_EQ(errorOf([] {
              storeDraftTransaction(std::make_shared<DraftTransaction>(
                  std::string(256, 'd'), Json::object(), "user", 1700000000));
            }),
            "Cannot write a string key of 256 bytes: keys may have at most 255 bytes of UTF-8.");
  deleteDraftTransaction("b");
  // Deleting a name that is not there does nothing and does not throw.
  deleteDraftTransaction("no such draft");
  restart();
  EXPECT_EQ(draftTransactionBox().length(), 2u);
  EXPECT_EQ(getDraftTransaction("b"), nullptr);
}

TEST_F(Access, AccountsAreListedInKeyOrderWhenTheirSecretExists) {
  auto box = privateKeyBox();
  const std::string addrB = "PBbbbbbbbbbbbXYZ123456789012345678";
  const std::string addrA = "PAaaaaaaaaaaaXYZ123456789012345678";
  const std::string addrC = "PCccccccccccc123456789012345678901";
  // Put as b, a, c, so a listing of a before b shows key order. No test secret is ever offered for
  // c.
  for (const auto& [name, address] : {std::pair{"b", addrB}, {"a", addrA}, {"c", addrC}}) {
    std::string key = privatekey::getKeyFromAddress(address);
    box.put(key, std::make_shared<PrivateKey>(name, key, address));
  }
  // The credential store is asked by the same 12 characters that key the box, so these names must
  // match getKeyFromAddress.
  const QString keyA = QString::fromStdString(addrA.substr(0, 12));
  const QString keyB = QString::fromStdString(addrB.substr(0, 12));
  auto listed = run(data::getEncPrivateKeys(holding({keyA, keyB})));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]->name, "a");
  EXPECT_EQ(listed[1]->name, "b");
  EXPECT_EQ(privateKeyBox().length(), 3u) << "the account without a secret stays in the box";
  // One account with a secret is enough. A secret whose account is not in the box, as in the next
  // check, does not count.
  EXPECT_TRUE(run(data::hasPrivateKeys(holding({keyB}))));
  EXPECT_FALSE(run(data::hasPrivateKeys(holding({"PDdddddddddd"}))));
  EXPECT_FALSE(run(data::hasPrivateKeys(holding({}))));
  // A credential store that cannot answer passes its failure on.
  SecureKeyTest broken = [](QString) -> QCoro::Task<bool> {
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // error is then kept in the task and thrown where the task is awaited, not at the call itself.
    throw Error("The credential store is locked");
    co_return false;
  };
  EXPECT_THROW(run(data::getEncPrivateKeys(broken)), Error);
}

TEST_F(Access, AccountsSharingTheirFirst12CharactersOverwriteEachOther) {
  const std::string first = "PAaaaaaaaaaaa111111111111111111111";
  const std::string second = "PAaaaaaaaaaaa222222222222222222222";
  // Guards the premise: the addresses differ only after their twelfth character, so both records
  // go to one key.
  ASSERT_EQ(privatekey::getKeyFromAddress(first), privatekey::getKeyFromAddress(second));
  std::string key = privatekey::getKeyFromAddress(first);
  privateKeyBox().put(key, std::make_shared<PrivateKey>("first", key, first));
  privateKeyBox().put(key, std::make_shared<PrivateKey>("second", key, second));
  restart();
  auto got = privatekey::getPrivateKeyStorageFromKey(key);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name, "second");
  EXPECT_EQ(got->address, second);
  EXPECT_EQ(privateKeyBox().length(), 1u);
  EXPECT_EQ(privatekey::getPrivateKeyStorageFromKey("PZzzzzzzzzzz"), nullptr);
}

TEST_F(Access, StorageKeyIsTheFirst12Characters) {
  EXPECT_EQ(privatekey::getKeyFromAddress("PHxyzABCDEFGHJKLMNPQRSTUVWXYZ12345"), "PHxyzABCDEFG");
  EXPECT_EQ(privatekey::getKeyFromAddress("123456789012"), "123456789012");
  // Twelve characters is the lower limit: exactly twelve come back whole, eleven are refused.
  EXPECT_EQ(errorOf([] { privatekey::getKeyFromAddress("12345678901"); }),
            "An address has at least 12 characters.");
}

TEST_F(Access, RecordsAreSavedAndDeletedInPlace) {
  // An account renamed and saved again.
  std::string key = "PAaaaaaaaaaa";
  privateKeyBox().put(key, std::make_shared<PrivateKey>("old", key, key + "rest"));
  auto account = privatekey::getPrivateKeyStorageFromKey(key);
  account->name = "new";
  account->decryptedKey = "secret wif";  // in memory only
  // save() takes no key: the record writes itself back to the place where put() stored it.
  account->save();
  // A queued payment: saved with its commitment, then saved failed, then deleted.
  auto queued = std::make_shared<QueuedTransaction>(
      "id1",
      Json{{"address", "PXyz"}, {"amount", "1.5"}, {"type", "USER"}, {"data", Json::object()}},
      "cipher");
  queuedTransactionBox().put(queued->id, queued);
  queued->dataDropOutputTx = "ab12";
  queued->save();
  auto other = std::make_shared<QueuedTransaction>("id2", Json::object(), "c2");
  queuedTransactionBox().put(other->id, other);
  restart();
  auto renamed = privatekey::getPrivateKeyStorageFromKey(key);
  EXPECT_EQ(renamed->name, "new");
  EXPECT_EQ(renamed->decryptedKey, std::nullopt);
  auto q = queuedTransactionBox().get("id1");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->dataDropOutputTx, std::optional<std::string>("ab12"));
  // The mark was never set here, yet it reads back as false rather than as empty.
  EXPECT_EQ(q->failed, std::optional<bool>(false));
  // The fields keep the order they were given in; sorted by name, "data" would come before "type".
  EXPECT_EQ(q->data.dump(), R"({"address":"PXyz","amount":"1.5","type":"USER","data":{}})");
  // A record read from the file can be saved and deleted like one that was put by hand.
  q->failed = true;
  q->save();
  queuedTransactionBox().get("id2")->deleteFromBox();
  restart();
  EXPECT_EQ(queuedTransactionBox().keys(), std::vector<store::Key>{store::Key("id1")});
  EXPECT_EQ(queuedTransactionBox().get("id1")->failed, std::optional<bool>(true));
  // A draft opened again is deleted.
  auto draft = std::make_shared<DraftTransaction>("my draft", Json{{"debitorPartyName", "Alice"}},
                                                  "user", 1700000000);
  draftTransactionBox().put(draft->name, draft);
  draftTransactionBox().get("my draft")->deleteFromBox();
  restart();
  EXPECT_EQ(draftTransactionBox().length(), 0u);
}

TEST_F(Access, ADeletedQueuedPaymentLeavesNoEncryptedKeyInTheFile) {
  const std::string sealed = "c2VhbGVkIGtleSBvZiB0aGUgc2VuZGVy";
  // Searches the raw bytes of the box's file instead of asking the box, so remains of replaced or
  // deleted records are found too.
  auto fileHolds = [&](const std::string& text) {
    std::ifstream in(dir.path() / "queuedtransaction.cask", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return bytes.find(text) != std::string::npos;
  };
  auto queued = std::make_shared<QueuedTransaction>("id1", Json::object(), sealed);
  queuedTransactionBox().put(queued->id, queued);
  queued->dataDropOutputTx = "ab12";
  queued->save();  // a second copy of the key, in the frame this one replaced
  auto other = std::make_shared<QueuedTransaction>("id2", Json::object(), "b3RoZXI=");
  queuedTransactionBox().put(other->id, other);
  // Shows that the text is stored in a searchable form; without this the check after the deletion
  // could pass for the wrong reason.
  EXPECT_TRUE(fileHolds(sealed));
  queued->deleteFromBox();
  // Checked with the store still open: the deletion itself must clear both copies, not a later
  // close or restart.
  EXPECT_FALSE(fileHolds(sealed));
  EXPECT_TRUE(fileHolds("b3RoZXI="));
  // The file must still open after the clearing, with the other record intact.
  restart();
  EXPECT_EQ(queuedTransactionBox().keys(), std::vector<store::Key>{store::Key("id2")});
}

TEST_F(Access, IsoDataWithoutTimeOrHeightRoundTrips) {
  iso::DataMain d;
  d.version = 3;
  d.pacsType = 8;
  d.receiverTy = "DAbc12";
  // The same amount is given twice, once nested and once under its dotted path.
  d.setViews(Json{{"CdtTrfTxInf", {{"IntrBkSttlmAmt", 25}}}},
             Json{{"CdtTrfTxInf.IntrBkSttlmAmt", 25}});
  d.rawData = {0x4e, 0x36};
  auto r = std::make_shared<IsoDataRecord>(
      iso::IsoData(d, true, std::string(64, 'a'), std::nullopt, std::nullopt, "DAbc12xyz"));
  EXPECT_TRUE(r->xmlData.empty());
  isoDataBox().put(r->txid, r);
  restart();
  auto back = isoDataBox().get(std::string(64, 'a'));
  ASSERT_TRUE(back);
  // Missing time and height must come back as missing, not as zero.
  EXPECT_EQ(back->time, std::nullopt);
  EXPECT_EQ(back->height, std::nullopt);
  EXPECT_TRUE(back->receiver);
  EXPECT_EQ(back->data.data(), d.data());
}

TEST_F(Access, TheMapDataBoxHoldsPlainMaps) {
  store::Map heights = {{store::Value("PAddress1"), store::Value(120)}};
  mapDataBox().put("lastCachedHeight", store::Value(heights));
  restart();
  // The number has to return with its type as well as its value, since whole store values are
  // compared.
  EXPECT_EQ(*mapDataBox().get("lastCachedHeight"), store::Value(heights));
  // Opening a box creates its empty data file.
  boxStore().openBox(kFetchedTxBox);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "successfulfetchedtx.cask"));
}

// A plain TEST without the fixture, so no SetUp opens a store. Closing first makes the result
// independent of the tests that ran before.
TEST(BoxStoreSetup, UseBeforeInitialisationFails) {
  closeBoxStore();
  EXPECT_FALSE(isBoxStoreInitialised());
  EXPECT_EQ(errorOf([] { privateKeyBox(); }), "The box store is not initialised.");
}

// Jobs on the thread pool: each runs once and all have ended when the call returns, also when
// every thread of the pool is busy (the calling thread then runs them all).

TEST(ThreadPoolJobs, EachRunsOnceAndAllHaveEndedOnReturn) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{40}, size_t{1000}}) {
    SCOPED_TRACE(count);
    // One counter for each job, starting at zero: a skipped job leaves 0 and a repeated one gives
    // 2 or more.
    std::vector<std::atomic<int>> runs(count);
    onThreadPool(count, [&](size_t i) {
      // Jobs 0, 16, 32 and so on are slow, so a call that returned before they ended would leave
      // zeros behind.
      if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++runs[i];
    });
    // With a count of 0 this holds trivially; that round shows that the call returns without jobs.
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r == 1; }));
  }

  QThreadPool* pool = QThreadPool::globalInstance();
  std::atomic<bool> release{false};
  std::atomic<int> blocking{0};
  for (int i = 0; i < pool->maxThreadCount(); ++i)
    pool->start([&] {
      ++blocking;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  // Waits until the blockers are really running, not merely queued; otherwise a free pool thread
  // could take some of the jobs below.
  while (blocking < pool->maxThreadCount())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Sized beforehand, so each job writes its own element and needs no lock. An element left
  // untouched equals no running thread's id and fails the check.
  std::vector<std::thread::id> ranOn(50);
  onThreadPool(ranOn.size(), [&](size_t i) { ranOn[i] = std::this_thread::get_id(); });
  // Set only after onThreadPool has returned: if that call waited for a pool thread, the test
  // would hang here.
  release = true;
  // The blockers refer to `release` and `blocking` on this stack, so they must have ended before
  // the test returns.
  pool->waitForDone();
  EXPECT_TRUE(std::all_of(ranOn.begin(), ranOn.end(),
                          [](std::thread::id id) { return id == std::this_thread::get_id(); }));
}

}  // namespace
}  // namespace pellar::records
