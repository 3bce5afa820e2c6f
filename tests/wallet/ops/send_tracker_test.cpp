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

}  // namespace
}  // namespace pellar::ops
