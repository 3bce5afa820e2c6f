// The tracker of sends under way and the status lines it reads from the queue box.
#include <gtest/gtest.h>

#include "support/test_data.h"
#include "wallet/ops/send_tracker.h"
#include "wallet/records/boxes.h"

namespace pellar::ops {
namespace {

std::shared_ptr<records::QueuedTransaction> queued(const std::string& id, const char* request) {
  return std::make_shared<records::QueuedTransaction>(id, records::Json::parse(request), "c");
}

TEST(SendTracker, StateFollowsTheMonitorTheCommitmentAndTheFailedMark) {
  auto record = queued("a", R"({"address":"D","amount":"1","data":{},"type":"USER"})");
  auto& monitor = SendMonitor::instance();
  int changes = 0;
  QObject::connect(&monitor, &SendMonitor::changed, &monitor, [&changes] { ++changes; });
  EXPECT_EQ(stateOf(*record), QString("Failed")) << "a record no send here is running";
  monitor.started("a");
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(monitor.isUnderWay("a"));
  EXPECT_EQ(stateOf(*record), QString("Sending"));
  record->dataDropOutputTx = "commitment";
  EXPECT_EQ(stateOf(*record), QString("Waiting for confirmation"));
  record->failed = true;
  EXPECT_EQ(stateOf(*record), QString("Failed"));
  record->failed = false;
  monitor.finished("a");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(monitor.underWayCount(), 0u);
  EXPECT_EQ(stateOf(*record), QString("Failed"));
  QObject::disconnect(&monitor, &SendMonitor::changed, &monitor, nullptr);
}

TEST(SendTracker, QueueLinesAreNewestFirstWithTheRequestsTexts) {
  test::TempDir dir;
  records::initialiseBoxStore(dir.path());
  const std::string hash(64, 'f');
  // Amounts stored as numbers by older requests read as their digits.
  records::queuedTransactionBox().put(
      hash + "2024-03-05 14:07:09.123",
      queued(hash + "2024-03-05 14:07:09.123",
             R"({"address":"DOld","amount":"5","data":{},"type":"USER"})"));
  records::queuedTransactionBox().put(
      std::string(64, '0') + "2024-03-05 14:07:10.001",
      queued(std::string(64, '0') + "2024-03-05 14:07:10.001",
             R"({"address":"DNew","amount":12,"data":{},"type":"BANK"})"));
  SendMonitor::instance().started(std::string(64, '0') + "2024-03-05 14:07:10.001");
  const std::vector<QueueLine> lines = queueLines();
  SendMonitor::instance().finished(std::string(64, '0') + "2024-03-05 14:07:10.001");
  records::closeBoxStore();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].receiver, QString("DNew"));
  EXPECT_EQ(lines[0].amount, QString("12"));
  EXPECT_EQ(lines[0].type, QString("BANK"));
  EXPECT_EQ(lines[0].state, QString("Sending"));
  EXPECT_EQ(lines[1].receiver, QString("DOld"));
  EXPECT_EQ(lines[1].state, QString("Failed"));
}

// What the queue view offers for each record: Retry and the reason for a failed one, Remove for
// any whose send is not running, and why a record neither failed nor running is there.
TEST(SendTracker, QueueLinesSayWhyAndWhatCanBeDone) {
  test::TempDir dir;
  records::initialiseBoxStore(dir.path());
  const auto put = [](const std::string& second, std::optional<bool> failed,
                      std::optional<std::string> reason) {
    const std::string id = std::string(64, 'a') + "2024-03-05 14:07:0" + second + ".000";
    auto record = queued(id, R"({"address":"D","amount":"1","data":{},"type":"USER"})");
    record->failed = failed;
    record->reason = std::move(reason);
    records::queuedTransactionBox().put(id, record);
    return id;
  };
  put("1", true, std::string("Not enough confirmed funds"));
  put("2", true, std::nullopt);   // failed before reasons were kept
  put("3", false, std::nullopt);  // cut short by the program's end
  const std::string running = put("4", false, std::nullopt);
  SendMonitor::instance().started(running);
  const std::vector<QueueLine> lines = queueLines();
  SendMonitor::instance().finished(running);
  records::closeBoxStore();
  ASSERT_EQ(lines.size(), 4u);
  // Newest first: the running one, the cut-short one, then the two failed.
  EXPECT_TRUE(lines[0].underWay);
  EXPECT_FALSE(lines[0].failed);
  EXPECT_EQ(lines[0].reason, QString());
  EXPECT_FALSE(lines[1].underWay);
  EXPECT_FALSE(lines[1].failed);
  EXPECT_EQ(lines[1].reason, QString::fromLatin1(kCutShort));
  EXPECT_TRUE(lines[2].failed);
  EXPECT_EQ(lines[2].reason, QString::fromLatin1(kNoReason));
  EXPECT_TRUE(lines[3].failed);
  EXPECT_EQ(lines[3].reason, QString("Not enough confirmed funds"));
}

}  // namespace
}  // namespace pellar::ops
