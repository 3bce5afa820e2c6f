/*
 * Runs queued payments and reports on them: a send is marked as under way in one process-wide
 * monitor for as long as its coroutine runs, and the queue view combines that mark with the stored
 * records. The marks live only in memory, so after a restart a stored record counts as stopped
 * until it is run again.
 */
#include "wallet/ops/send_tracker.h"

#include <algorithm>

#include "wallet/logging/logging.h"
#include "wallet/ops/queue.h"
#include "wallet/records/boxes.h"

namespace pellar::ops {

namespace {

// The queue id is a 64-digit hash followed by the local date and time of the submission.
constexpr size_t kHashDigits = 64;

// An id of 64 characters or fewer gives an empty string, which sorts last in the newest-first
// list.
std::string submittedAt(const std::string& id) {
  return id.size() > kHashDigits ? id.substr(kHashDigits) : std::string();
}

// A number comes back as its JSON text, so 1.5 gives "1.5"; a missing key or any other type gives
// a null QString.
QString textOf(const records::Json& request, const char* key) {
  if (!request.is_object()) return {};
  const auto it = request.find(key);
  if (it == request.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return it->is_number() ? QString::fromStdString(it->dump()) : QString();
}

}  // namespace

// Never deleted, so it stays usable while other statics are destroyed at exit.
SendMonitor& SendMonitor::instance() {
  static SendMonitor* monitor = new SendMonitor;
  return *monitor;
}

// The set changes before the signal, so a directly connected slot that calls queueLines() sees the
// new state.
void SendMonitor::started(const std::string& id) {
  underWay_.insert(id);
  emit changed();
}

void SendMonitor::finished(const std::string& id) {
  underWay_.erase(id);
  emit changed();
}

// Parameters are taken by value because they must outlive the suspension. Exceptions derived from
// std::exception end here as a log line, so finished() follows them too.
QCoro::Task<void> runQueuedSend(electrum::ClientDetails details, ECPair keyPair,
                                std::shared_ptr<records::QueuedTransaction> record) {
  const std::string id = record->id;
  SendMonitor::instance().started(id);
  try {
    const std::optional<std::string> txid =
        co_await ops::sendQueuedTransaction(details, keyPair, record);
    if (txid) {
      qCInfo(logging::lcOps, "payment sent in transaction %s", txid->c_str());
    } else {
      qCWarning(logging::lcOps, "the payment was not sent (short funds or a failed reveal)");
    }
  } catch (const std::exception& e) {
    qCWarning(logging::lcOps, "the send ended with an error: %s", e.what());
  }
  SendMonitor::instance().finished(id);
}

QString stateOf(const records::QueuedTransaction& record) {
  if (record.failed.value_or(false) || !SendMonitor::instance().isUnderWay(record.id)) {
    return QString::fromLatin1(kFailed);
  }
  // Once dataDropOutputTx is set, this stays at waiting, even while the reveal is being sent.
  return QString::fromLatin1(record.dataDropOutputTx ? kWaitingForConfirmation : kSending);
}

std::vector<QueueLine> queueLines() {
  std::vector<QueueLine> lines;
  for (const auto& record : records::queuedTransactionBox().values()) {
    if (!record) continue;
    QueueLine line{record->id, textOf(record->data, "address"), textOf(record->data, "amount"),
                   textOf(record->data, "type"), stateOf(*record)};
    line.underWay = SendMonitor::instance().isUnderWay(record->id);
    line.failed = !line.underWay && record->failed.value_or(false);
    // A stopped record without the failed flag and without a reason was interrupted, hence
    // kCutShort.
    if (!line.underWay) {
      line.reason = record->reason ? QString::fromStdString(*record->reason)
                                   : QString::fromLatin1(line.failed ? kNoReason : kCutShort);
    }
    lines.push_back(std::move(line));
  }
  // Compares the times as text; equal ones keep the box's order.
  std::stable_sort(lines.begin(), lines.end(), [](const QueueLine& a, const QueueLine& b) {
    return submittedAt(a.id) > submittedAt(b.id);
  });
  return lines;
}

}  // namespace pellar::ops
