#pragma once

// The send queue: one QueuedTransaction per payment handed to the send operation, kept in the
// box "queuedTransaction" under its id. A record is stored before the send starts, saved again
// with the commitment's id once a data-drop commitment is out, and then deleted (the payment
// went out) or saved with `failed` true (it did not). Nothing reads the queue back.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "core/chain/ecpair.h"
#include "wallet/electrum/client_details.h"
#include "wallet/records/records.h"

namespace pellar::ops {

// Puts the record into "queuedTransaction" under its id. Throws when the box cannot be opened
// or written.
void storeQueuedTransaction(const std::shared_ptr<records::QueuedTransaction>& record);
// Writes the record again: in place when it is stored, else under its id.
void saveQueuedTransaction(const std::shared_ptr<records::QueuedTransaction>& record);

// The text form of a payment request that its queue id is made from: "{", the entries as
// key ": " value joined by ", ", then "}"; a nested map the same way, texts bare, e.g.
// "{address: D..., amount: 1.5, data: {CdtTrfTxInf.RmtInf.Ustrd: Hi}, type: USER}".
std::string requestText(const nlohmann::ordered_json& request);

// Local date and time of a submission: "2024-03-05 14:07:09.123", with three more digits of
// microseconds when they are not zero ("2024-03-05 14:07:09.123456").
std::string submissionTime(std::chrono::system_clock::time_point time);

// The queue id of a request submitted at `time`: the lower-case hex SHA-256 of requestText
// followed directly by submissionTime.
std::string queuedTransactionId(const nlohmann::ordered_json& request,
                                std::chrono::system_clock::time_point time);

// A new record for a request: its id for `time`, the request, the account's encrypted key as
// the credential store holds it, no commitment yet, not failed.
std::shared_ptr<records::QueuedTransaction> makeQueuedTransaction(
    nlohmann::ordered_json request, std::string encryptedKey,
    std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

// What the send page does with a stored record: runs completeTransaction for its request, then
// deletes the record when a transaction id comes back, or sets `failed` and saves it when none
// does. An error (a bad request, the connection, a rejected broadcast) leaves the record as it
// is and is thrown.
QCoro::Task<std::optional<std::string>> sendQueuedTransaction(
    electrum::ClientDetails details, ECPair keyPair,
    std::shared_ptr<records::QueuedTransaction> record);

}  // namespace pellar::ops
