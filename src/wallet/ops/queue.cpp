#include "wallet/ops/queue.h"

#include <cstdio>
#include <ctime>
#include <exception>

#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "core/crypto/hashes.h"
#include "core/crypto/hex.h"
#include "wallet/ops/send.h"
#include "wallet/records/boxes.h"

namespace pellar::ops {
namespace {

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
  const Json request = record->data;
  std::optional<std::string> id =
      co_await completeTransaction(std::move(details), request, std::move(keyPair), record);
  if (id) {
    // The payment is out: a record that cannot be deleted is reported, not turned into a
    // failure of the send.
    try {
      if (record->isInBox()) record->deleteFromBox();
    } catch (const std::exception& e) {
      diagnostics::warning(diagnostics::Area::ops,
                           std::string("The queued payment could not be deleted: ") + e.what());
    }
  } else {
    record->failed = true;
    saveQueuedTransaction(record);
  }
  co_return id;
}

}  // namespace pellar::ops
