#include "wallet/ops/fetch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include "core/chain/opcodes.h"
#include "core/chain/script.h"
#include "core/chain/transaction.h"
#include "core/common/diagnostics.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "core/iso/iso_data.h"
#include "core/iso/payload.h"
#include "core/json/continuous_json_decoder.h"
#include "core/store/codec.h"
#include "core/store/frame.h"
#include "core/store/value.h"
#include "wallet/electrum/errors.h"
#include "wallet/logging/logging.h"
#include "wallet/ops/send.h"
#include "wallet/records/boxes.h"

namespace pellar::ops {

namespace {

// Marks a cache whose payments are kept per address. A cache without it was written when a
// payment was kept once, under the address fetched first; its heights are dropped once, so
// that every address reads its history again and gains the payments it was missing.
constexpr const char* kCacheLayoutKey = "cacheLayout";
constexpr const char* kPerAddress = "perAddress";

// The latest time a document can show (9999-12-31T23:59:59Z).
constexpr int64_t kLatestTime = 253402300799;
// Block heights are 32-bit in block headers; anything above is no height.
constexpr int64_t kHighestHeight = std::numeric_limits<int32_t>::max();

std::string shown(std::string_view untrusted) {
  return diagnostics::quote(untrusted, 100);
}

void say(const std::string& line) {
  qCWarning(logging::lcOps).noquote() << QString::fromStdString(line);
}

bool isTxid(std::string_view text) {
  // By table: every history entry's id is checked on every fetch.
  static constexpr auto kLowerHex = [] {
    std::array<bool, 256> table{};
    for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = true;
    for (char c = 'a'; c <= 'f'; ++c) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  if (text.size() != 64) return false;
  bool all = true;
  for (const char c : text) all &= kLowerHex[static_cast<unsigned char>(c)];
  return all;
}

// Whether the transaction's bytes hash to its id; a witness transaction's id leaves the
// witness out, so it is read whole when the plain hash does not match.
bool hashesTo(const std::string& rawHex, const std::string& txid) {
  Bytes raw;
  try {
    raw = hex::decode(rawHex);
  } catch (const std::exception&) {
    return false;
  }
  Bytes id = crypto::hash256(raw);
  std::reverse(id.begin(), id.end());
  if (hex::encode(id) == txid) return true;
  try {
    const Transaction tx = Transaction::fromBuffer(raw);
    return tx.hasWitnesses() && tx.getId() == txid;
  } catch (const std::exception&) {
    return false;
  }
}

// The heights map as stored, or an empty one when the key is absent or holds something else
// (a map that cannot be read only costs a full read of the histories, never a payment).
store::Map storedHeights(bool* present = nullptr) {
  const std::optional<store::Value> value = records::mapDataBox().get(kLastCachedHeightKey);
  if (present) *present = value.has_value();
  if (!value) return {};
  if (const auto* map = value->as<store::Map>()) return *map;
  return {};
}

std::optional<int64_t> integerOf(const store::Value& value) {
  if (const auto* i = value.as<int64_t>()) return *i;
  if (const auto* d = value.as<double>()) return static_cast<int64_t>(*d);
  return std::nullopt;
}

store::Value perAddressMarker() {
  return store::Value(store::Map{{store::Value(kPerAddress), store::Value(true)}});
}

// Drops the heights of a cache written by the old program and marks the cache as kept per
// address. Returns whether the marker is still to be written: a cache without heights yet
// gets it with its first heights (the marker only matters once there are heights).
bool prepareLayout() {
  store::Box& maps = records::mapDataBox();
  if (maps.containsKey(kCacheLayoutKey)) return false;
  if (!maps.containsKey(kLastCachedHeightKey)) return true;
  maps.putAll({{store::Key(kLastCachedHeightKey), store::Value(store::Map{})},
               {store::Key(kCacheLayoutKey), perAddressMarker()}});
  return false;
}

void ensurePerAddressLayout() {
  if (prepareLayout()) records::mapDataBox().put(store::Key(kCacheLayoutKey), perAddressMarker());
}

// The key of a payment of `address`: its txid, unless another address's payment holds that
// key already; then the txid and the address.
store::Key keyFor(const store::TypedBox<records::IsoDataRecord>& box,
                  const records::IsoDataRecord& record,
                  const std::unordered_set<std::string_view>& taken) {
  const store::Key plain(record.txid);
  const auto held = box.get(plain);
  if ((!held && !taken.count(record.txid)) || (held && held->address == record.address))
    return plain;
  return store::Key(record.txid + "/" + record.address);
}

// Raises the heights of the records' addresses in `heights`, each to no more than `cap`.
bool raiseHeights(store::Map& heights, const IsoDataList& records, int64_t cap) {
  bool raised = false;
  for (const auto& record : records) {
    if (!record->height) continue;
    const int64_t height = std::min(*record->height, cap);
    auto entry = std::find_if(heights.begin(), heights.end(), [&](const auto& e) {
      const auto* key = e.first.template as<std::string>();
      return key && *key == record->address;
    });
    if (entry == heights.end()) {
      heights.emplace_back(store::Value(record->address), store::Value(height));
      raised = true;
    } else if (const auto stored = integerOf(entry->second); !stored || *stored < height) {
      entry->second = store::Value(height);
      raised = true;
    }
  }
  return raised;
}

using Replacements = std::vector<std::pair<store::Key, std::shared_ptr<records::IsoDataRecord>>>;

// Writes new payments, and payments read again in place of their cached form, in one write.
// `frames` (one for each fresh payment, then one for each replaced one; empty for none) are
// the payments' frames made beforehand under their txids: a payment stored under another key
// is framed by the write.
void storeBatch(const IsoDataList& fresh, const Replacements& replaced,
                store::Durability durability = store::Durability::durable,
                const std::vector<ByteView>& frames = {}) {
  if (fresh.empty() && replaced.empty()) return;
  auto box = records::isoDataBox();
  std::vector<store::TypedBox<records::IsoDataRecord>::Framed> entries;
  entries.reserve(fresh.size() + replaced.size());
  std::unordered_set<std::string_view> taken;  // the txids of the records in `fresh`
  taken.reserve(fresh.size());
  for (const auto& record : fresh) {
    entries.push_back({keyFor(box, *record, taken), record, {}});
    taken.insert(record->txid);
  }
  for (const auto& [key, record] : replaced) entries.push_back({key, record, {}});
  if (frames.size() == entries.size()) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const store::Key& key = entries[i].key;
      if (!key.isInt() && key.string() == entries[i].record->txid) entries[i].frame = frames[i];
    }
  }
  box.putAllFramed(std::move(entries), durability);
}

// Raises the heights of the records' addresses, no higher than `cap`, in one write (with the
// layout marker when it is still to be written).
void storeHeights(const IsoDataList& records, int64_t cap,
                  store::Durability durability = store::Durability::durable,
                  bool withMarker = false) {
  bool present = false;
  store::Map heights = storedHeights(&present);
  std::vector<std::pair<store::Key, store::Value>> entries;
  if (withMarker) entries.emplace_back(store::Key(kCacheLayoutKey), perAddressMarker());
  if (raiseHeights(heights, records, cap) || !present)
    entries.emplace_back(store::Key(kLastCachedHeightKey), store::Value(std::move(heights)));
  records::mapDataBox().putAll(std::move(entries), durability);
}

// The payment a transaction carries for `address`, or none. Throws where the payload does not
// decode; the caller skips the transaction then.
std::shared_ptr<records::IsoDataRecord> decodePayment(const electrum::Tx& tx,
                                                      const std::string& address,
                                                      std::optional<int64_t> height) {
  const std::optional<Bytes> payload = isoPayloadOf(tx);
  if (!payload) return nullptr;
  iso::DataMain data = iso::DataMain::fromHex(*payload);
  const bool receiver = data.receiverTy == iso::getAddressIdentifier(address);
  return std::make_shared<records::IsoDataRecord>(
      iso::IsoData(std::move(data), receiver, tx.txid, tx.time, height, address));
}

std::string messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// A history entry to read: its id and the height the history gives, 0 when unconfirmed or
// not to be believed.
struct Wanted {
  std::string txid;
  int64_t height = 0;
};

// The index of the output whose data is a payment's: the first whose assembly text shows
// OP_RETURN, whatever the later ones carry (vout.size() when there is none).
size_t markedOutput(const std::vector<electrum::TxVout>& vout) {
  size_t at = 0;
  while (at < vout.size() && vout[at].scriptPubKey.asm_.find("OP_RETURN") == std::string::npos)
    ++at;
  return at;
}

// Drops, here and now, what the worker does not read of a transaction (isoPayloadOf and the
// checks of readAnswer): the fewer texts cross to the worker and back, the fewer cache misses
// their freeing costs. Only the first output marked OP_RETURN and input 0's unlocking script
// are kept.
void keepWhatIsRead(electrum::Tx& tx) {
  tx.hash.clear();
  tx.hash.shrink_to_fit();
  tx.blockhash.reset();
  const size_t marked = markedOutput(tx.vout);
  std::vector<electrum::TxVout> kept;
  if (marked < tx.vout.size()) {
    kept.push_back(std::move(tx.vout[marked]));
    kept.back().scriptPubKey.addresses.reset();
  }
  tx.vout = std::move(kept);
  if (tx.vin.size() > 1) tx.vin.resize(1);
  if (!tx.vin.empty()) {
    tx.vin[0].txid.reset();
    tx.vin[0].coinbase.reset();
    if (tx.vin[0].scriptSig) {
      tx.vin[0].scriptSig->asm_.clear();
      tx.vin[0].scriptSig->asm_.shrink_to_fit();
    }
  }
}

// One answer as the transaction it gives, or its text to read, or why it gives none.
struct TakenAnswer {
  std::optional<electrum::Tx> tx;
  // The verbose transaction as its JSON text (see keptTextOf), read off the event loop's
  // thread straight into the transaction.
  JsonValue text;
  std::string fault;  // when there is neither
};

// The answers of a fetch come as text: the event loop's thread only checks it, and the job
// that reads the batch (see DecodingJob) reads the transaction from it. An answer that comes
// built (the worker was behind as it arrived, or another request had waited longer) is taken
// apart here, where its values were made and are freed at once: a worker that read them first
// left the thread that frees them a cache miss for every value, several milliseconds for a
// thousand transactions.
TakenAnswer takeAnswer(electrum::JsonRpcPeer::Settled& answer) {
  TakenAnswer taken;
  if (answer.error) {
    taken.fault = "the server answered " + shown(messageOf(answer.error));
    return taken;
  }
  if (keptTextOf(answer.result)) {
    taken.text = std::move(answer.result);
    return taken;
  }
  try {
    taken.tx = electrum::Tx::fromJson(answer.result);
  } catch (const std::exception& e) {
    taken.fault = shown(e.what());
    return taken;
  }
  keepWhatIsRead(*taken.tx);
  return taken;
}

// One verbose transaction as answered, checked: the payment it carries for `address`, or
// none (a console line in `lines` says why when the server's answer is at fault).
std::shared_ptr<records::IsoDataRecord> readAnswer(const TakenAnswer& answer, const Wanted& wanted,
                                                   const std::string& address,
                                                   std::optional<int64_t> tip,
                                                   std::vector<std::string>& lines) {
  const std::string skipped = "Skipped transaction " + wanted.txid + " of " + address + ": ";
  std::optional<electrum::Tx> read;  // made here of the answer's text
  if (const auto* text = keptTextOf(answer.text)) {
    read = electrum::Tx::fromCheckedText(
        std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!read) {
      // What the quicker reading leaves: read from the text's values, which tell what is wrong.
      try {
        read = electrum::Tx::fromJson(decodeKeptText(*text));
      } catch (const std::exception& e) {
        lines.push_back(skipped + shown(e.what()));
        return nullptr;
      }
    }
  }
  if (!read && !answer.tx) {
    lines.push_back(skipped + answer.fault);
    return nullptr;
  }
  const electrum::Tx& tx = read ? *read : *answer.tx;
  if (tx.txid != wanted.txid) {
    lines.push_back(skipped + "the server answered another transaction, " + shown(tx.txid));
    return nullptr;
  }
  if (!hashesTo(tx.hex, tx.txid)) {
    lines.push_back(skipped + "its bytes are not hex text that hashes to its id");
    return nullptr;
  }
  if (tx.time && (*tx.time < 0 || *tx.time > kLatestTime)) {
    lines.push_back(skipped + "its time " + std::to_string(*tx.time) + " is not a time");
    return nullptr;
  }
  int64_t height = wanted.height;
  if (tx.height && *tx.height > 0) {
    const bool aboveTip = tip ? *tx.height > *tip : *tx.height > kHighestHeight;
    if (aboveTip || (wanted.height > 0 && *tx.height != wanted.height)) {
      lines.push_back("Transaction " + wanted.txid + " of " + address +
                      " is taken as unconfirmed: its height " + std::to_string(*tx.height) +
                      " is not the history's " + std::to_string(wanted.height) +
                      (tip ? " or is above the tip " + std::to_string(*tip) : ""));
      height = 0;
    } else {
      height = *tx.height;
    }
  } else if (tx.height) {
    height = *tx.height;
  }
  try {
    return decodePayment(tx, address, height);
  } catch (const std::exception&) {
    return nullptr;  // not a payment this system can read
  }
}

// One batch's answers read off the event loop's thread. Only what the job holds is touched
// there; the lines are said, and the payments stored, by the fetch once the job is done.
struct DecodedBatch {
  std::vector<std::shared_ptr<records::IsoDataRecord>> payments;  // for each answer, or none
  // Where each payment's frame under its txid is, made there too, in the buffer of the thread
  // that read it (none where that failed: the write then encodes, and fails, as any write
  // would).
  struct FrameAt {
    uint32_t buffer = 0;
    uint32_t offset = 0;
    uint32_t length = 0;  // 0: none
  };
  std::vector<FrameAt> frames;
  std::array<Bytes, 2> buffers;  // the decoding thread's, then the fetch's
  std::vector<std::string> lines;
  std::exception_ptr error;
  std::vector<TakenAnswer> answers;  // read, to be freed by the fetch

  ByteView frameOf(size_t i) const {
    const FrameAt& at = frames[i];
    return at.length == 0 ? ByteView() : ByteView(buffers[at.buffer]).subspan(at.offset, at.length);
  }
};
using DecodedBatchPtr = std::shared_ptr<DecodedBatch>;

// Runs `work` on a thread of `pool`; the future holds what it returns. `work` reports its
// failures in what it returns: it does not throw.
template <class Work>
QFuture<std::invoke_result_t<Work&>> onWorker(QThreadPool& pool, Work work) {
  using Result = std::invoke_result_t<Work&>;
  auto promise = std::make_shared<QPromise<Result>>();
  QFuture<Result> future = promise->future();
  promise->start();
  pool.start([promise, work = std::move(work)]() mutable {
    promise->addResult(work());
    promise->finish();
  });
  return future;
}

// How much decoding a fetch has handed to the worker and not yet seen done, in estimated
// microseconds: the answers of each job times the time an answer took in the jobs before.
// The answers that arrive while the worker is more than kTextBacklog behind are built by the
// event loop's thread, the others come as text that the worker reads: on a fast connection
// the event loop reading the answers is the narrow part of a fetch, with large payments the
// worker is, and each then takes from the other what it can.
class DecodingLoad {
 public:
  static constexpr int64_t kTextBacklog = 1000;

  // Notes a job of `answers`; returns its estimate, for done().
  int64_t started(size_t answers) {
    const int64_t estimate = static_cast<int64_t>(answers) * perAnswer_.load();
    backlog_ += estimate;
    return estimate;
  }
  // A job of `answers` estimated at `estimate` took `micros`, and framed `bytes`.
  void done(int64_t estimate, size_t answers, int64_t micros, size_t bytes) {
    backlog_ -= estimate;
    if (answers == 0) return;
    perAnswer_ = std::max<int64_t>(1, micros / static_cast<int64_t>(answers));
    frameBytes_ = bytes / answers;
  }
  bool wantsText() const { return backlog_.load() <= kTextBacklog; }
  // The frame bytes per answer of the last job (at first, a short payment's and then some),
  // for a buffer's first size.
  size_t frameBytes() const { return frameBytes_.load(); }

 private:
  std::atomic<size_t> frameBytes_{2048};
  std::atomic<int64_t> backlog_{0};
  std::atomic<int64_t> perAnswer_{10};
};

// The one thread that decodes the fetches' answers. The application's pool hands each job to
// the thread that has waited longest, so the batches of one fetch went round all its threads,
// and each thread's allocator kept a heap of its own with the decoding's freed memory in it
// (several hundred KB each, left behind by every fetch of a large address). A second thread
// would cost a second such heap; instead the fetch's own thread, whose heap is there anyway,
// joins in on a batch whenever it would wait for it (see DecodingJob).
QThreadPool& decodingThread() {
  // Never destroyed: a job still running when the process ends keeps its pool.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pool;
}

// One batch's answers, read off the event loop's thread by the decoding thread, which takes
// them one after another from the first. The fetch's own thread joins in (work()) when it
// would otherwise wait for the job: then both take answers from the same count until none is
// left, and whichever reads the last one completes the job. Each answer's slots are written by
// the one thread that took it, and each thread frames its payments in a buffer of its own.
class DecodingJob {
 public:
  // Starts the job on the decoding thread.
  static std::shared_ptr<DecodingJob> start(std::vector<TakenAnswer> answers,
                                            std::vector<Wanted> wanted, std::string address,
                                            std::optional<int64_t> tip,
                                            std::shared_ptr<const store::TypeRegistry> registry,
                                            std::shared_ptr<DecodingLoad> load) {
    auto job =
        std::make_shared<DecodingJob>(std::move(answers), std::move(wanted), std::move(address),
                                      tip, std::move(registry), std::move(load));
    decodingThread().start([job] { job->work(kDecodingThread); });
    return job;
  }
  // The buffers the threads frame their payments in.
  static constexpr uint32_t kDecodingThread = 0;
  static constexpr uint32_t kFetchThread = 1;

  DecodingJob(std::vector<TakenAnswer> answers, std::vector<Wanted> wanted, std::string address,
              std::optional<int64_t> tip, std::shared_ptr<const store::TypeRegistry> registry,
              std::shared_ptr<DecodingLoad> load)
      : answers_(std::move(answers)),
        wanted_(std::move(wanted)),
        address_(std::move(address)),
        tip_(tip),
        registry_(std::move(registry)),
        load_(std::move(load)),
        count_(answers_.size()),
        decoded_(std::make_shared<DecodedBatch>()),
        lines_(count_) {
    decoded_->payments.resize(count_);
    decoded_->frames.resize(count_);
    // Made here, on the thread that frees it, large enough that the worker need not grow it.
    decoded_->buffers[kDecodingThread].reserve(count_ * load_->frameBytes() / 4 * 5);
    estimate_ = load_->started(count_);
    promise_.start();
    if (count_ == 0) complete();
  }

  QFuture<DecodedBatchPtr> future() { return promise_.future(); }

  // Reads answers until none is left to take, framing their payments in buffer `who` (one
  // thread's own). Does not throw.
  void work(uint32_t who) {
    const auto start = std::chrono::steady_clock::now();
    size_t read = 0;
    for (size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) {
      if (!failed_.load(std::memory_order_relaxed)) readOne(i, who);
      ++read;
    }
    if (read == 0) return;
    micros_ += std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
    // What this thread wrote is seen by the one that completes. A thread that took no answer
    // touches nothing but the counts: the other may be completing the job meanwhile.
    if (finished_.fetch_add(read) + read == count_) complete();
  }

 private:
  void readOne(size_t i, uint32_t who) {
    try {
      auto payment = readAnswer(answers_[i], wanted_[i], address_, tip_, lines_[i]);
      if (payment) {
        Bytes& buffer = decoded_->buffers[who];
        const size_t at = buffer.size();
        try {
          const store::Value value(payment);
          const uint32_t length =
              store::appendFrame(buffer, store::Key(payment->txid), &value, *registry_);
          decoded_->frames[i] = {who, static_cast<uint32_t>(at), length};
        } catch (const std::exception&) {
        }
        // The views were needed for the document and the record; whoever reads them later
        // makes them again from the payload. Freed here, on the thread that made them.
        payment->data.releaseViews();
      }
      decoded_->payments[i] = std::move(payment);
    } catch (...) {
      std::lock_guard lock(errorMutex_);
      if (!decoded_->error) decoded_->error = std::current_exception();
      failed_ = true;
    }
  }

  void complete() {
    for (auto& lines : lines_)
      decoded_->lines.insert(decoded_->lines.end(), std::make_move_iterator(lines.begin()),
                             std::make_move_iterator(lines.end()));
    // The transactions were made on the event loop's thread, in its part of the heap: they
    // are freed there. Freed on the worker, they took that part's lock from under the event
    // loop, which is busy reading the next answers into it.
    decoded_->answers = std::move(answers_);
    load_->done(estimate_, decoded_->payments.size(), micros_.load(),
                decoded_->buffers[0].size() + decoded_->buffers[1].size());
    promise_.addResult(std::move(decoded_));
    promise_.finish();
  }

  std::vector<TakenAnswer> answers_;
  const std::vector<Wanted> wanted_;
  const std::string address_;
  const std::optional<int64_t> tip_;
  const std::shared_ptr<const store::TypeRegistry> registry_;
  const std::shared_ptr<DecodingLoad> load_;
  const size_t count_;  // of the answers
  DecodedBatchPtr decoded_;
  std::vector<std::vector<std::string>> lines_;  // for each answer
  int64_t estimate_ = 0;
  std::atomic<size_t> next_{0};      // the next answer to take
  std::atomic<size_t> finished_{0};  // answers read
  std::atomic<int64_t> micros_{0};   // the time the threads took for them
  std::atomic<bool> failed_{false};
  std::mutex errorMutex_;
  QPromise<DecodedBatchPtr> promise_;
};

// Makes what `file` holds durable on a worker thread; the result is the failure, if any.
QFuture<std::exception_ptr> syncElsewhere(std::shared_ptr<store::io::File> file) {
  return onWorker(*QThreadPool::globalInstance(), [file = std::move(file)]() {
    std::exception_ptr error;
    try {
      file->sync();
    } catch (...) {
      error = std::current_exception();
    }
    return error;
  });
}

// Runs a read of cached payments on a worker thread. A read that fails there is left unread:
// the fetch then reads the payments itself, and meets the failure there if it lasts.
QFuture<std::shared_ptr<store::Box::GroupRead>> readElsewhere(
    std::shared_ptr<store::Box::GroupRead> read) {
  return onWorker(*QThreadPool::globalInstance(), [read = std::move(read)]() {
    try {
      read->run(records::onThreadPool);
    } catch (...) {
    }
    return read;
  });
}

// The cached payments of `address`: from `started` when it was begun and nothing was written
// to them since, else read now.
QCoro::Task<IsoDataList> cachedPayments(
    std::string address, std::optional<QFuture<std::shared_ptr<store::Box::GroupRead>>>& started) {
  auto box = records::isoDataBox();
  if (started) {
    auto& job = *started;
    const std::shared_ptr<store::Box::GroupRead> read = co_await job;
    started.reset();
    if (auto payments = box.finishGroupRead(address, *read)) co_return std::move(*payments);
  }
  co_return box.group(address, records::onThreadPool);
}

}  // namespace

size_t fetchBatchSize(size_t from, size_t total) {
  const size_t left = total > from ? total - from : 0;
  if (left > kFetchBatchSize) return kFetchBatchSize;
  return left <= kFetchSmallestBatch ? left : std::max(kFetchSmallestBatch, left / 2);
}

std::optional<Bytes> revealPayload(ByteView unlockingScript) {
  const auto chunks = script::decompile(unlockingScript);
  if (!chunks || chunks->size() < 2) return std::nullopt;
  Bytes payload;
  for (size_t i = 1; i + 1 < chunks->size(); ++i) {
    const script::Chunk& chunk = (*chunks)[i];
    if (chunk.isData()) {
      payload.insert(payload.end(), chunk.data().begin(), chunk.data().end());
      continue;
    }
    // A piece that one opcode pushes was written as that opcode.
    const uint8_t op = chunk.opcode();
    if (op == opcodes::OP_0) continue;
    if (op == opcodes::OP_1NEGATE) {
      payload.push_back(0x81);
    } else if (op >= opcodes::OP_1 && op <= opcodes::OP_16) {
      payload.push_back(static_cast<uint8_t>(op - opcodes::OP_1 + 1));
    } else {
      return std::nullopt;
    }
  }
  return payload;
}

std::optional<Bytes> isoPayloadOf(const electrum::Tx& tx) {
  const size_t at = markedOutput(tx.vout);
  if (at == tx.vout.size()) return std::nullopt;
  const std::string& script = tx.vout[at].scriptPubKey.hex;
  if (!hex::isHex(script)) return std::nullopt;
  Bytes data = iso::removeOpReturn(hex::decode(script));
  if (!iso::isIso(data)) return std::nullopt;
  if (data != iso::isoTransaction()) return data;
  // The marker alone: a reveal, whose payload is in the unlocking script of input 0. The
  // script's bytes are read, not its assembly text, which shows short pushes as numbers.
  if (tx.vin.empty() || !tx.vin[0].scriptSig || !hex::isHex(tx.vin[0].scriptSig->hex))
    return std::nullopt;
  return revealPayload(hex::decode(tx.vin[0].scriptSig->hex));
}

IsoDataList getAllIsoData(const std::string& address) {
  // Only this address's records are read from the file, through the box's grouping.
  return records::isoDataBox().group(address, records::onThreadPool);
}

int64_t getLastStoredHeight(const std::string& address) {
  const store::Map heights = storedHeights();
  const store::Value* height = store::mapFind(heights, address);
  if (height == nullptr) return 0;
  return integerOf(*height).value_or(0);
}

void storeListIsoData(const IsoDataList& records) {
  ensurePerAddressLayout();
  auto box = records::isoDataBox();
  // What each address holds already, and what this call adds.
  std::set<std::pair<std::string, std::string>> held;
  std::set<std::string> looked;
  IsoDataList fresh;
  for (const auto& record : records) {
    if (!record) continue;
    if (looked.insert(record->address).second)
      for (const auto& member : box.box().members(record->address))
        held.emplace(record->address, std::string(member.tag));
    if (!held.emplace(record->address, record->txid).second) continue;
    fresh.push_back(record);
  }
  if (!fresh.empty()) {
    storeBatch(fresh, {});
    storeHeights(fresh, std::numeric_limits<int64_t>::max());
  } else if (!records::mapDataBox().containsKey(kLastCachedHeightKey)) {
    // The key exists from the first store on.
    records::mapDataBox().put(kLastCachedHeightKey, store::Value(store::Map{}));
  }
}

namespace {

// getIsoTransaction, which reads the cached payments only when it has to: with `known`, a
// fetch that reads nothing from the chain while the address's cache is still at that version
// answers without its payments.
QCoro::Task<CachedPayments> fetchIsoTransaction(electrum::PellarElectrumClient& client,
                                                std::string address, FetchProgress progress,
                                                std::optional<uint64_t> known) {
  const std::string scriptHash = getScriptHash(address);
  // Asked first: the boxes are opened and read while the server looks the history up.
  auto askedHistory = client.getHistory(scriptHash);
  bool markerPending = false;
  int64_t last = 0;
  std::exception_ptr storeFailure;
  // The address's cached payments, read from the file meanwhile when they will be wanted.
  std::optional<QFuture<std::shared_ptr<store::Box::GroupRead>>> cachedRead;
  try {
    markerPending = prepareLayout();
    last = getLastStoredHeight(address);
    // Opened, and its payments grouped by address, meanwhile.
    const store::Box& opened = records::isoDataBox().box();
    if (!known || *known != opened.version(address))
      cachedRead = readElsewhere(opened.startGroupRead(address));
  } catch (...) {
    storeFailure = std::current_exception();
  }
  if (storeFailure) {
    // The history call still holds this coroutine's awaiter: let it end first.
    try {
      auto dropped = co_await askedHistory;
    } catch (...) {
    }
    std::rethrow_exception(storeFailure);
  }
  const auto history = co_await askedHistory;
  // Asked after the history, so that every height the history could show is at most the tip.
  std::optional<int64_t> tip;
  try {
    const int64_t height = co_await client.getTipHeight();
    tip = height;
  } catch (const electrum::RpcError& e) {
    say("The Electrum server does not tell its tip (" + shown(e.what()) + "): heights above " +
        std::to_string(kHighestHeight) + " are taken as unconfirmed");
  } catch (const electrum::TypeError& e) {
    say("The Electrum server does not tell its tip (" + shown(e.what()) + "): heights above " +
        std::to_string(kHighestHeight) + " are taken as unconfirmed");
  }

  // What the address holds, from the box's grouping: each payment's txid and height, without
  // reading the payments themselves (nothing is written before `wanted` is complete).
  auto box = records::isoDataBox();
  const std::vector<store::Box::Member> members = box.box().members(address);
  std::unordered_map<std::string_view, int64_t> cachedHeight;
  cachedHeight.reserve(members.size());
  for (const auto& member : members) cachedHeight.emplace(member.tag, member.mark);

  // The block at the last cached height is read again: it may have gained payments since.
  // A payment this address holds already is not read again, unless it was cached before its
  // block and now has one.
  std::vector<Wanted> wanted;
  std::unordered_set<std::string_view> seen;
  seen.reserve(history.size());
  for (const auto& entry : history) {
    if (!isTxid(entry.txHash)) {
      say("Skipped a history entry of " + address + ": its id " + shown(entry.txHash) +
          " is not 64 hex digits");
      continue;
    }
    int64_t height = entry.height;
    if (height > (tip ? *tip : kHighestHeight)) {
      say("Transaction " + entry.txHash + " of " + address +
          " is taken as unconfirmed: its height " + std::to_string(height) + " is above the tip " +
          std::to_string(tip.value_or(kHighestHeight)));
      height = 0;
    }
    // A payment still in the memory pool is read whatever the last cached height: a payment
    // that just left the send queue shows in the list at once.
    if ((height > 0 && height < last) || !seen.insert(entry.txHash).second) continue;
    if (const auto at = cachedHeight.find(entry.txHash); at != cachedHeight.end()) {
      if (height <= 0 || at->second > 0) continue;
    }
    wanted.push_back({entry.txHash, height});
  }

  CachedPayments out;
  if (wanted.empty()) {
    if (progress) progress(0, 0);
    if (markerPending) records::mapDataBox().put(store::Key(kCacheLayoutKey), perAddressMarker());
    out.version = box.box().version(address);
    if (!known || *known != out.version) {
      IsoDataList cached = co_await cachedPayments(address, cachedRead);
      out.payments = std::move(cached);
    }
    co_return out;
  }
  out.fetched = true;
  IsoDataList result = co_await cachedPayments(address, cachedRead);
  // Where each payment is in `result`, by the txid of the record there (which that record
  // holds: a record replaced in `result` has its key replaced with it).
  std::unordered_map<std::string_view, size_t> cachedAt;
  cachedAt.reserve(result.size() + wanted.size());
  for (size_t i = 0; i < result.size(); ++i) cachedAt.emplace(result[i]->txid, i);

  // The lowest confirmed height still to read after each position: heights stored while the
  // fetch goes on never pass it, so a fetch stopped half-way reads on from there.
  std::vector<int64_t> lowestAfter(wanted.size() + 1, std::numeric_limits<int64_t>::max());
  for (size_t i = wanted.size(); i-- > 0;)
    lowestAfter[i] =
        std::min(lowestAfter[i + 1],
                 wanted[i].height > 0 ? wanted[i].height : std::numeric_limits<int64_t>::max());

  const size_t total = wanted.size();
  if (progress) progress(0, total);

  // Batches are asked for kFetchBatchesAhead at a time, so that the server always has the next
  // ones to work on while one is decoded and stored, and what is left after the last answer
  // is one small batch.
  std::deque<QCoro::Task<std::vector<electrum::JsonRpcPeer::Settled>>> asked;
  std::deque<size_t> askedEnds;  // where each batch asked for ends
  size_t askedTo = 0;
  const auto load = std::make_shared<DecodingLoad>();
  // Why a batch could not be asked for (the connection closed meanwhile): the fetch fails once
  // the batches asked for before are in, and what they hold is stored.
  std::exception_ptr askFailure;
  auto askAhead = [&] {
    try {
      while (!askFailure && asked.size() < kFetchBatchesAhead && askedTo < total) {
        const size_t to = askedTo + fetchBatchSize(askedTo, total);
        std::vector<std::string> ids;
        ids.reserve(to - askedTo);
        for (size_t i = askedTo; i < to; ++i) ids.push_back(wanted[i].txid);
        asked.push_back(
            client.getTransactionResults(std::move(ids), [load] { return load->wantsText(); }));
        askedEnds.push_back(to);
        askedTo = to;
      }
    } catch (...) {
      askFailure = std::current_exception();
    }
  };
  askAhead();
  // The worker threads encode with their own copy of the record types.
  const auto registry = std::make_shared<const store::TypeRegistry>(records::boxStore().registry());
  std::exception_ptr failure;
  IsoDataList stored;   // whose heights are raised once, when the fetch ends or stops
  size_t from = 0;      // payments stored up to here
  size_t received = 0;  // answers taken up to here
  // Each batch is decoded on a worker thread while the event loop reads the next answers and
  // stores the batch before; batches are stored in their order.
  std::shared_ptr<DecodingJob> decoding;
  // The records are made durable behind the writes: after each batch is written, a flush of
  // what the file holds so far starts on a worker thread unless one is under way, so that
  // the flush left at the end covers the last batch or two.
  std::optional<QFuture<std::exception_ptr>> syncing;
  bool unsynced = false;    // records written since the last flush began
  bool syncFailed = false;  // then no height is raised: what was written may be lost
  auto syncEnded = [&](const std::exception_ptr& error) {
    syncing.reset();
    if (!error) return;
    if (!failure) failure = error;
    syncFailed = true;
  };
  auto syncBehind = [&] {
    if (syncing && syncing->isFinished()) syncEnded(syncing->result());
    // Once every answer is in, the flush at the end follows soon: one begun now would only
    // hold it up.
    if (syncing || !unsynced || syncFailed || received == total) return;
    try {
      syncing = syncElsewhere(records::isoDataBox().box().syncHandle());
      unsynced = false;
    } catch (...) {
      syncEnded(std::current_exception());
    }
  };
  while (!failure && (received < total || decoding)) {
    std::shared_ptr<DecodingJob> started;
    if (received < total && asked.empty()) {
      failure = askFailure;
    } else if (received < total) {
      std::vector<electrum::JsonRpcPeer::Settled> answers;
      auto& next = asked.front();
      try {
        answers = co_await next;
        // A call that failed for want of a connection fails the fetch: only the server's
        // own answers are a transaction's fault.
        for (const auto& answer : answers) {
          if (!answer.error) continue;
          try {
            std::rethrow_exception(answer.error);
          } catch (const electrum::RpcError&) {
          }
        }
      } catch (...) {
        failure = std::current_exception();
      }
      asked.pop_front();
      const size_t to = askedEnds.front();
      askedEnds.pop_front();
      if (!failure) {
        askAhead();
        std::vector<TakenAnswer> taken;
        taken.reserve(answers.size());
        for (auto& answer : answers) taken.push_back(takeAnswer(answer));
        answers = {};
        started = DecodingJob::start(
            std::move(taken),
            std::vector<Wanted>(wanted.begin() + static_cast<std::ptrdiff_t>(received),
                                wanted.begin() + static_cast<std::ptrdiff_t>(to)),
            address, tip, registry, load);
        received = to;
      }
    }
    // What was answered before a failure is still stored.
    if (decoding) {
      // This thread has nothing else to do until the batch is read: it reads what is left.
      decoding->work(DecodingJob::kFetchThread);
      auto job = decoding->future();
      const DecodedBatchPtr decoded = co_await job;
      decoding.reset();
      for (const auto& line : decoded->lines) say(line);
      try {
        if (decoded->error) std::rethrow_exception(decoded->error);
        IsoDataList fresh;
        Replacements replaced;
        std::vector<ByteView> freshFrames, replacedFrames;
        for (size_t i = 0; i < decoded->payments.size(); ++i) {
          auto& payment = decoded->payments[i];
          if (!payment) continue;
          if (const auto at = cachedAt.find(payment->txid); at != cachedAt.end()) {
            const auto& old = result[at->second];
            if (!old->key()) continue;
            replaced.emplace_back(*old->key(), payment);
            replacedFrames.push_back(decoded->frameOf(i));
            auto node = cachedAt.extract(at);
            node.key() = payment->txid;
            result[node.mapped()] = payment;
            cachedAt.insert(std::move(node));
          } else {
            cachedAt.emplace(payment->txid, result.size());
            result.push_back(payment);
            fresh.push_back(payment);
            freshFrames.push_back(decoded->frameOf(i));
          }
          stored.push_back(std::move(payment));
        }
        freshFrames.insert(freshFrames.end(), replacedFrames.begin(), replacedFrames.end());
        // Made durable all at once below, before any height is raised above them.
        storeBatch(fresh, replaced, store::Durability::deferred, freshFrames);
        unsynced = unsynced || !fresh.empty() || !replaced.empty();
        from = std::min(total, from + decoded->payments.size());
        syncBehind();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
      if (progress && !failure) progress(from, total);
    }
    if (started) {
      if (failure) {
        // Not to be stored: let the worker end before its batch is dropped.
        started->work(DecodingJob::kFetchThread);
        auto job = started->future();
        auto dropped = co_await job;
      } else {
        decoding = std::move(started);
      }
    }
  }
  // The heights of what is stored, no higher than what is still to read (a fetch that stopped
  // reads on from there), once the records are durable. The heights themselves need no flush
  // of their own: one lost in a crash only has the next fetch look at more of the history,
  // whose cached payments it does not ask for again.
  if (syncing) {
    auto& job = *syncing;
    const std::exception_ptr error = co_await job;
    syncEnded(error);
  }
  try {
    if (!syncFailed) {
      if (unsynced) records::isoDataBox().sync();
      storeHeights(stored, lowestAfter[from], store::Durability::deferred, markerPending);
    }
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) {
    // The batches asked for ahead still hold this coroutine's awaiters: let them end first.
    while (!asked.empty()) {
      try {
        auto& next = asked.front();
        auto dropped = co_await next;
      } catch (...) {
      }
      asked.pop_front();
    }
    std::rethrow_exception(failure);
  }
  out.version = records::isoDataBox().box().version(address);
  out.payments = std::move(result);
  co_return out;
}

}  // namespace

QCoro::Task<IsoDataList> getIsoTransaction(electrum::PellarElectrumClient& client,
                                           std::string address, FetchProgress progress) {
  CachedPayments found =
      co_await fetchIsoTransaction(client, std::move(address), std::move(progress), std::nullopt);
  co_return std::move(*found.payments);
}

QCoro::Task<CachedPayments> getIsoTransactionIfChanged(electrum::PellarElectrumClient& client,
                                                       std::string address, uint64_t known) {
  CachedPayments found = co_await fetchIsoTransaction(client, std::move(address), {}, known);
  co_return found;
}

QCoro::Task<IsoDataList> getDataListFromAddresses(electrum::ClientDetails details,
                                                  std::vector<std::string> addresses,
                                                  FetchListProgress progress) {
  auto client = co_await electrum::PellarElectrumClient::connect(details);
  IsoDataList all;
  try {
    for (size_t i = 0; i < addresses.size(); ++i) {
      FetchProgress part;
      if (progress)
        part = [&progress, i, n = addresses.size()](size_t done, size_t total) {
          progress(FetchProgressStep{i, n, done, total});
        };
      IsoDataList found = co_await getIsoTransaction(*client, addresses[i], part);
      all.insert(all.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
    }
  } catch (...) {
    client->close();
    throw;
  }
  client->close();
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    if (!a->time) return b->time.has_value();
    return b->time && *b->time < *a->time;
  });
  co_return all;
}

}  // namespace pellar::ops
