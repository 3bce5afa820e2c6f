/*
 * Runs queued payments and keeps each stored record in step with what became of its payment. A
 * request gets an id and a record; a send registers that id in a set held by the process, hands
 * the record to completeTransaction, then deletes it or saves it with a reason. Retrying and
 * resuming both end in that same send, so one guard covers all three ways in. The record is shared
 * with the send code, which writes signed transactions into it and saves it through
 * saveQueuedTransaction; a resumed send starts from that state.
 */
#include "wallet/ops/queue.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <set>

#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "wallet/ops/send.h"
#include "wallet/ops/send_tracker.h"
#include "wallet/records/boxes.h"
#include "wallet/security/vault.h"

namespace pellar::ops {
namespace {

// Builds the text by recursion, straight into `out`. Whatever is not a text, a map or a list goes
// through dump(), so null gives "null" and true gives "true". An ordered_json keeps its entries in
// insertion order: the same entries in another order give another text, and so another queue id.
void appendText(std::string& out, const nlohmann::ordered_json& value) {
  if (value.is_string()) {
    out += value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ", ";
      first = false;
      out += key;
      out += ": ";
      appendText(out, item);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i) out += ", ";
      appendText(out, value[i]);
    }
    out += ']';
  } else {
    out += value.dump();
  }
}

// The ids of the sends now running. They live in memory only: after a restart the set is empty,
// and a record cut short counts as unfinished again.
std::set<std::string>& underWay() {
  static std::set<std::string> ids;
  return ids;
}

// Marks a record's send under way for as long as it lives; the tracker that screens watch
// hears of it too, so that a resumed or retried send shows as one under way.
struct UnderWay {
  std::string id;
  explicit UnderWay(std::string id_) : id(std::move(id_)) {
    // When the insert finds the id taken, the constructor throws and the destructor does not run,
    // so the id stays registered for the send that already holds it.
    if (!underWay().insert(id).second)
      throw Error("This payment is being sent already; it cannot be started twice");
    SendMonitor::instance().started(id);
  }
  ~UnderWay() {
    underWay().erase(id);
    SendMonitor::instance().finished(id);
  }
  UnderWay(const UnderWay&) = delete;
  UnderWay& operator=(const UnderWay&) = delete;
};

// A reason kept for the user: one line of bounded length, whatever a server put in it.
std::string reasonText(std::string_view what) {
  constexpr size_t kMaxReason = 400;
  std::string out;
  for (const char c : what) {
    // Checked before each character: a longer text keeps its first 400 bytes and gains the dots,
    // 403 bytes at most.
    if (out.size() >= kMaxReason) {
      out += "...";
      break;
    }
    // A plain char may be signed: bytes from 0x80 up, as in UTF-8 letters, would then be negative,
    // fall below 0x20 and turn into spaces.
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F) ? ' ' : c;
  }
  if (out.empty()) out = "The payment was not sent";
  return out;
}

void markFailed(const std::shared_ptr<records::QueuedTransaction>& record, std::string_view why) {
  record->failed = true;
  record->reason = reasonText(why);
  saveQueuedTransaction(record);
}

}  // namespace

void storeQueuedTransaction(const std::shared_ptr<records::QueuedTransaction>& record) {
  if (!record) throw Error("Cannot store an empty queued transaction");
  records::queuedTransactionBox().put(record->id, record);
}

void saveQueuedTransaction(const std::shared_ptr<records::QueuedTransaction>& record) {
  if (!record) throw Error("Cannot store an empty queued transaction");
  if (record->isInBox())
    record->save();
  else
    storeQueuedTransaction(record);
}

std::string requestText(const nlohmann::ordered_json& request) {
  std::string out;
  appendText(out, request);
  return out;
}

std::string submissionTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch());
  auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
  auto micros = sinceEpoch - seconds;
  if (micros.count() < 0) {  // before 1970: borrow a second so the fraction stays positive
    // The cast rounds toward zero: one microsecond before 1970 arrives as 0 seconds and -1
    // microseconds, and leaves as -1 second and 999999 microseconds.
    seconds -= std::chrono::seconds(1);
    micros += std::chrono::seconds(1);
  }
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  if (!localtime_r(&t, &local)) throw Error("The local time cannot be read");
  const auto ms = micros.count() / 1000;
  const auto us = micros.count() % 1000;
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03lld",
                        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, static_cast<long long>(ms));
  // Written from offset n, over the first text's closing zero. 123456 microseconds give ".123" and
  // then "456"; 123000 stop at ".123".
  if (us != 0 && n > 0)
    std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), "%03lld",
                  static_cast<long long>(us));
  return buffer;
}

std::string queuedTransactionId(const nlohmann::ordered_json& request,
                                std::chrono::system_clock::time_point time) {
  const std::string text = requestText(request);
  const Bytes digest =
      crypto::sha256(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // Two equal requests have equal digests; the time keeps their records under separate keys in the
  // box.
  return hex::encode(digest) + submissionTime(time);
}

std::shared_ptr<records::QueuedTransaction> makeQueuedTransaction(
    nlohmann::ordered_json request, std::string encryptedKey,
    std::chrono::system_clock::time_point time) {
  std::string id = queuedTransactionId(request, time);
  return std::make_shared<records::QueuedTransaction>(std::move(id), std::move(request),
                                                      std::move(encryptedKey), std::nullopt, false);
}

QCoro::Task<std::optional<std::string>> sendQueuedTransaction(
    electrum::ClientDetails details, ECPair keyPair,
    std::shared_ptr<records::QueuedTransaction> record) {
  if (!record) throw Error("Cannot send an empty queued transaction");
  // Held until the coroutine returns or throws, so the id stays registered while the send is
  // suspended at the co_await below.
  const UnderWay guard(record->id);
  const Json request = record->data;
  std::optional<std::string> id;
  std::string error;
  try {
    id = co_await completeTransaction(std::move(details), request, std::move(keyPair), record);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The failure is saved before it is thrown. A save that fails is only logged, so the caller
  // still gets the send's own error: its text is kept, its type becomes Error.
  if (!error.empty()) {
    try {
      markFailed(record, error);
    } catch (const std::exception& e) {
      diagnostics::warning(diagnostics::Area::ops,
                           std::string("The queued payment could not be saved: ") + e.what());
    }
    throw Error(error);
  }
  if (id) {
    killPoint("before-record-removal");
    // The payment is out: a record that cannot be deleted is reported, not turned into a
    // failure of the send (its stored transaction is recognised when it is resumed).
    try {
      if (record->isInBox()) record->deleteFromBox();
    } catch (const std::exception& e) {
      diagnostics::warning(diagnostics::Area::ops,
                           std::string("The queued payment could not be deleted: ") + e.what());
    }
  } else {
    // No id and no exception: notSent left its reason in the record, but only in memory. This
    // cleans it and saves it.
    markFailed(record, record->reason.value_or("The payment was not sent"));
  }
  co_return id;
}

bool isUnderWay(const std::string& id) {
  return underWay().count(id) > 0;
}

std::vector<std::shared_ptr<records::QueuedTransaction>> queuedTransactions() {
  std::vector<std::shared_ptr<records::QueuedTransaction>> out;
  for (auto& record : records::queuedTransactionBox().values())
    if (record) out.push_back(std::move(record));
  return out;
}

std::vector<std::shared_ptr<records::QueuedTransaction>> unfinishedQueuedTransactions() {
  std::vector<std::shared_ptr<records::QueuedTransaction>> out;
  // A record without the flag counts as not failed.
  for (auto& record : queuedTransactions())
    if (!record->failed.value_or(false) && !isUnderWay(record->id)) out.push_back(record);
  return out;
}

std::shared_ptr<records::QueuedTransaction> queuedTransaction(const std::string& id) {
  return records::queuedTransactionBox().get(id);
}

QCoro::Task<std::optional<ECPair>> queuedKeyPair(std::shared_ptr<records::QueuedTransaction> record,
                                                 QString password) {
  if (!record) co_return std::nullopt;
  std::optional<QString> wif = co_await privatekey::decryptPrivateKey(
      QString::fromStdString(record->encryptedKey), password);
  if (!wif) co_return std::nullopt;
  std::optional<ECPair> keyPair = data::getECWallet(*wif);
  // Overwrites the decrypted key text once the key pair is made, so that this string no longer
  // holds it.
  wif->fill(QChar(0));
  co_return keyPair;
}

QCoro::Task<std::optional<std::string>> retryQueuedTransaction(
    electrum::ClientDetails details, ECPair keyPair,
    std::shared_ptr<records::QueuedTransaction> record) {
  if (!record) throw Error("Cannot retry an empty queued transaction");
  // The guard in sendQueuedTransaction would come too late: the record would already have been
  // changed and saved under the running send.
  if (isUnderWay(record->id))
    throw Error("This payment is being sent already; it cannot be started twice");
  record->failed = false;
  record->reason.reset();
  // Saved before the send starts: if the program ends midway, the record counts as unfinished and
  // is resumed, no longer as failed.
  saveQueuedTransaction(record);
  std::optional<std::string> id =
      co_await sendQueuedTransaction(std::move(details), std::move(keyPair), record);
  co_return id;
}

void removeQueuedTransaction(const std::shared_ptr<records::QueuedTransaction>& record) {
  if (!record) throw Error("Cannot remove an empty queued transaction");
  // A running send still saves its record, and saveQueuedTransaction would put a deleted one back
  // into the box.
  if (isUnderWay(record->id))
    throw Error("This payment is being sent now; it can be removed once its send has ended");
  if (!record->isInBox()) throw Error("This payment is not in the queue");
  record->deleteFromBox();
}

QCoro::Task<std::vector<ResumeOutcome>> resumeQueuedTransactions(
    electrum::ClientDetails details, QString password,
    std::function<void(const ResumeOutcome&)> onEach) {
  std::vector<ResumeOutcome> outcomes;
  const auto records = unfinishedQueuedTransactions();
  for (const auto& record : records) {
    ResumeOutcome outcome{record->id, std::nullopt, {}};
    // Another caller may have started it since the list was made.
    if (isUnderWay(record->id)) continue;
    // Another caller can start the record during this wait too. The guard in sendQueuedTransaction
    // then throws, and its text becomes this outcome's error.
    std::optional<ECPair> keyPair = co_await queuedKeyPair(record, password);
    if (!keyPair) {
      // The record is not marked failed, so a later resume under the right password finds it
      // again.
      outcome.error = "The payment's key does not open under this password";
    } else {
      try {
        outcome.txid = co_await sendQueuedTransaction(details, *keyPair, record);
        if (!outcome.txid) outcome.error = record->reason.value_or("The payment was not sent");
      } catch (const std::exception& e) {
        outcome.error = e.what();
      }
    }
    // Called before the outcome is moved into the list, while its texts are still in place.
    if (onEach) onEach(outcome);
    outcomes.push_back(std::move(outcome));
  }
  co_return outcomes;
}

}  // namespace pellar::ops
