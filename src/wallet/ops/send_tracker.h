#pragma once

// The payments handed to the send operation, as the user sees them: each SEND stores a
// queue record and starts the operation without waiting; the operation deletes the record
// when the payment went out or marks it failed. This module runs those operations, knows
// which of them are still under way in this process, and reads the queue box into the
// lines of a status list (the transactions screen's, the CLI's).

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include "core/chain/ecpair.h"
#include "wallet/electrum/client_details.h"
#include "wallet/records/records.h"

namespace pellar::ops {

inline constexpr char kSending[] = "Sending";
inline constexpr char kWaitingForConfirmation[] = "Waiting for confirmation";
inline constexpr char kFailed[] = "Failed";

// The sends under way in this process, by queue id; tells when one starts or ends.
class SendMonitor : public QObject {
  Q_OBJECT

 public:
  static SendMonitor& instance();
  bool isUnderWay(const std::string& id) const { return underWay_.count(id) > 0; }
  size_t underWayCount() const { return underWay_.size(); }

  void started(const std::string& id);
  void finished(const std::string& id);

 signals:
  void changed();

 private:
  std::set<std::string> underWay_;
};

// Runs the send of a stored queue record to its end: deletes the record when a transaction id
// comes back, marks it failed when none does, and leaves it as it is when the operation ends
// with an error (which is logged). Starts at once; nobody needs to wait for it.
QCoro::Task<void> runQueuedSend(electrum::ClientDetails details, ECPair keyPair,
                                std::shared_ptr<records::QueuedTransaction> record);

// One line of the status list.
struct QueueLine {
  std::string id;
  QString receiver;
  QString amount;         // whole coins, as typed
  QString type;           // "USER" or "BANK"
  QString state;          // kSending, kWaitingForConfirmation or kFailed
  bool underWay = false;  // a send of it runs here now: neither Retry nor Remove
  bool failed = false;    // marked failed: Retry and Remove
  QString reason;         // why it failed or stopped, for the user (never a secret)
};

// Stands in for a record's reason when it has none: one cut short by the program's end, which the
// next start resumes, or a failed one written before reasons were kept.
inline constexpr char kCutShort[] = "Cut short before it finished: it is resumed at the next start";
inline constexpr char kNoReason[] = "No reason was kept";

// The records of the queue box, newest first. A record whose send is under way here is
// "Sending", or "Waiting for confirmation" once its commitment is out; any other record
// (marked failed, or left behind by a send that ended in an error or with the program) is
// "Failed". Throws when the box cannot be read.
std::vector<QueueLine> queueLines();

// The state of one record as queueLines gives it.
QString stateOf(const records::QueuedTransaction& record);

}  // namespace pellar::ops
