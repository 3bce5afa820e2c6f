#pragma once

// The send queue: one QueuedTransaction per payment handed to the send operation, kept in the
// box "queuedTransaction" under its id. A record is stored before the send starts, saved again
// with each signed transaction before its broadcast and with the commitment's id once a
// data-drop commitment is out, and then deleted (the payment went out) or saved with `failed`
// true and its reason (it did not).
//
// A record that is neither deleted nor failed belongs to a send that was cut short (the
// program closed, crashed or lost its power): resuming it finishes the send from where it
// stopped, and the stored transactions make sure nothing is paid twice. A failed record stays
// until the user retries or removes it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QString>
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

// What the send page does with a stored record, and what resuming one does: runs
// completeTransaction for its request from the state the record holds, then deletes the
// record when a transaction id comes back, or sets `failed` with the reason and saves it when
// none does. An error (a bad request, the connection, a rejected broadcast) is saved the same
// way, its text as the reason, and then thrown. Throws at once, touching nothing, when the
// record's send is already under way in this process.
QCoro::Task<std::optional<std::string>> sendQueuedTransaction(
    electrum::ClientDetails details, ECPair keyPair,
    std::shared_ptr<records::QueuedTransaction> record);

// Whether a send of the record with this id runs in this process now.
bool isUnderWay(const std::string& id);

// Every record of the queue, in box order. Throws when the box cannot be read.
std::vector<std::shared_ptr<records::QueuedTransaction>> queuedTransactions();
// The records to resume: neither failed nor under way in this process.
std::vector<std::shared_ptr<records::QueuedTransaction>> unfinishedQueuedTransactions();
// The record stored under `id`, or none.
std::shared_ptr<records::QueuedTransaction> queuedTransaction(const std::string& id);

// The key pair of the account that queued the record, opened from the record's own sealed key
// with `password`; none when it does not open (a wrong password, a password changed since).
QCoro::Task<std::optional<ECPair>> queuedKeyPair(std::shared_ptr<records::QueuedTransaction> record,
                                                 QString password);

// A failed record sent again: `failed` and the reason cleared and saved, then
// sendQueuedTransaction. Transactions the earlier attempt stored are settled first, so a
// retry never pays twice. Throws when the send is under way.
QCoro::Task<std::optional<std::string>> retryQueuedTransaction(
    electrum::ClientDetails details, ECPair keyPair,
    std::shared_ptr<records::QueuedTransaction> record);

// Deletes the record from the queue. Throws pellar::Error when its send is under way here,
// or when it is not stored. Its coins and any commitment on chain are not touched.
void removeQueuedTransaction(const std::shared_ptr<records::QueuedTransaction>& record);

// The end of one resumed record.
struct ResumeOutcome {
  std::string id;                   // the record's queue id
  std::optional<std::string> txid;  // the payment's transaction, when it went out
  std::string error;                // why it did not (also the record's reason), else empty
};

// Resumes every unfinished record whose key opens under `password`, one after the other
// (records of one account share coins), and answers one outcome per record tried. Records
// whose key does not open are left as they are and reported with that error. `onEach`, when
// given, hears each outcome as it ends.
QCoro::Task<std::vector<ResumeOutcome>> resumeQueuedTransactions(
    electrum::ClientDetails details, QString password,
    std::function<void(const ResumeOutcome&)> onEach = {});

}  // namespace pellar::ops
