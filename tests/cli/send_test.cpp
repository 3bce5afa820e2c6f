// pellarx-cli's send and queue commands as a user runs them, against a pellar-devnet over TLS
// and the real Secret Service (scripts/with-secret-service.sh). Sends cut short by SIGKILL at
// every step (the program ends itself at the step named by PELLARX_KILL_AT) are finished by
// `queue resume`, each payment reaching the chain exactly once; inputs the receiver's document
// could not carry are refused before anything is sent.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <nlohmann/json.hpp>

#include "core/crypto/hex.h"
#include "fetch_support.h"
#include "support/test_data.h"
#include "wallet/ops/send.h"
#include "wallet/security/secret_service_control.h"

namespace pellar::ops {
namespace {

using electrum::PellarElectrumClient;
using nlohmann::json;

constexpr const char* kPassword = "Crash test password 7";

struct Ended {
  bool killed = false;  // ended by a signal
  int exitCode = -1;
  std::string out;
  std::string err;
};

class SendCutShort : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::insideTestSecretService())
      GTEST_SKIP() << "runs inside scripts/with-secret-service.sh";
    control_ = test::run(PellarElectrumClient::connect(devnet().details()));
  }
  void TearDown() override {
    if (control_) control_->close();
  }

  test::DevnetProcess& devnet() { return devnet_; }

  // Starts pellarx-cli on the case's home folder and the devnet; `killAt` sets the kill point.
  void start(QProcess& p, QStringList args, const std::string& input, const char* killAt) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELLARX_PASSWORD", kPassword);
    env.remove("PELLARX_KILL_AT");
    if (killAt) env.insert("PELLARX_KILL_AT", killAt);
    p.setProcessEnvironment(env);
    args << "--home" << QString::fromStdString(home_.path().string()) << devnet().commandLine();
    p.start(qEnvironmentVariable("PELLARX_CLI"), args);
    ASSERT_TRUE(p.waitForStarted(10000));
    p.write(input.data(), static_cast<qint64>(input.size()));
    p.closeWriteChannel();
  }
  // Waits for the program to end, mining a block whenever the mempool holds a transaction of
  // the sender, so that a commitment the program waits for gets its block. The requests to the
  // chain run the event loop, and a program that ends meanwhile is reaped there: from then on
  // waitForFinished answers false at once, so the process's state is what says it has ended.
  Ended finish(QProcess& p, const std::string& sender) {
    QElapsedTimer timer;
    timer.start();
    while (!p.waitForFinished(300)) {
      if (p.state() == QProcess::NotRunning) break;
      if (timer.elapsed() > 120000) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << "pellarx-cli did not end: " << p.readAllStandardError().toStdString();
        break;
      }
      if (unconfirmed(sender)) test::run(test::mine(*control_));
    }
    return Ended{p.exitStatus() == QProcess::CrashExit, p.exitCode(),
                 p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
  }
  Ended cli(QStringList args, const std::string& sender, const std::string& input = {},
            const char* killAt = nullptr) {
    QProcess p;
    start(p, std::move(args), input, killAt);
    return finish(p, sender);
  }

  bool unconfirmed(const std::string& address) {
    for (const auto& h : test::run(control_->getHistory(getScriptHash(address))))
      if (h.height <= 0) return true;
    return false;
  }
  int64_t balance(const std::string& address) {
    const auto b = test::run(control_->getBalance(getScriptHash(address)));
    return b.confirmed + b.unconfirmed;
  }
  size_t historyLength(const std::string& address) {
    return test::run(control_->getHistory(getScriptHash(address))).size();
  }

  test::DevnetProcess devnet_{{.lifetimeSeconds = 300}};
  test::TempDir home_;
  std::unique_ptr<PellarElectrumClient> control_;
};

// A text with a control character is refused by payload encode and by send, naming the field,
// before a password is asked for or anything is broadcast.
TEST_F(SendCutShort, AControlCharacterIsRefusedByPayloadEncodeAndSendNamingTheField) {
  const test::Account sender = test::Account::fromSeed("control character sender");
  const test::Account receiver = test::Account::fromSeed("control character receiver");
  auto params = json::array({sender.address, "5"});
  test::run(control_->request("devnet.fund", std::move(params)));
  const json data{{"CdtTrfTxInf.Dbtr.Nm", "Alice"}, {"CdtTrfTxInf.Cdtr.Nm", "Bob\x0b Ltd"}};
  const std::string told =
      "The field CdtTrfTxInf.Cdtr.Nm holds the control character U+000B (character 4), which an "
      "XML document cannot carry";

  const Ended encoded = cli({"payload", "encode", "--type", "USER", "--address",
                             QString::fromStdString(receiver.address)},
                            sender.address, data.dump());
  EXPECT_EQ(encoded.exitCode, 1);
  EXPECT_NE(encoded.err.find(told), std::string::npos) << encoded.err;
  EXPECT_TRUE(encoded.out.empty()) << encoded.out;

  const Ended sent =
      cli({"send", "--account", QString::fromStdString(sender.address.substr(0, 12)), "--to",
           QString::fromStdString(receiver.address), "--amount", "1", "--type", "USER"},
          sender.address, data.dump());
  EXPECT_EQ(sent.exitCode, 1);
  EXPECT_NE(sent.err.find(told), std::string::npos) << sent.err;
  EXPECT_EQ(historyLength(sender.address), 1u);
  EXPECT_EQ(historyLength(receiver.address), 0u);
  const Ended listed = cli({"queue", "list"}, sender.address);
  EXPECT_EQ(json::parse(listed.out), json::array()) << listed.out;
}

// A program that ends while the test is in a request to the chain is reaped on the event loop,
// not in waitForFinished: its end and its output are still seen, without the wait running out.
TEST_F(SendCutShort, AProgramThatEndsDuringARequestToTheChainIsSeenToEnd) {
  const test::Account sender = test::Account::fromSeed("ends during a request");
  QProcess p;
  start(p, {"queue", "list"}, {}, nullptr);
  QElapsedTimer timer;
  timer.start();
  while (p.state() != QProcess::NotRunning && timer.elapsed() < 60000)
    historyLength(sender.address);
  ASSERT_EQ(p.state(), QProcess::NotRunning) << "pellarx-cli queue list did not end in 60 s";

  const Ended listed = finish(p, sender.address);
  EXPECT_FALSE(listed.killed);
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(json::parse(listed.out), json::array()) << listed.out;
}

struct KillCase;
void PrintTo(const KillCase& c, std::ostream* os);

struct KillCase {
  const char* point;
  size_t payloadLength;  // of the remittance text: 0 for one transaction, else a data drop
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.point << (c.payloadLength ? " (data drop)" : " (one transaction)");
}

class AtEveryStep : public SendCutShort, public ::testing::WithParamInterface<KillCase> {};

TEST_P(AtEveryStep, TheResumedPaymentReachesTheChainExactlyOnce) {
  const KillCase& c = GetParam();
  const std::string name = std::string(c.point) + " " + std::to_string(c.payloadLength);
  const test::Account sender = test::Account::fromSeed("crash sender " + name);
  const test::Account receiver = test::Account::fromSeed("crash receiver " + name);
  const bool dataDrop = c.payloadLength > 0;

  const Ended imported = cli({"account", "import", "--name", "Crash test account"}, sender.address,
                             sender.key.toWIF() + "\n");
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  auto params = json::array({sender.address, "5"});
  test::run(control_->request("devnet.fund", std::move(params)));
  const int64_t funded = balance(sender.address);

  json data{{"CdtTrfTxInf.Dbtr.Nm", "Alice"}, {"CdtTrfTxInf.IntrBkSttlmAmt", "1"}};
  if (dataDrop) data["CdtTrfTxInf.RmtInf.Ustrd"] = std::string(c.payloadLength, 'x');
  const std::string storageKey = sender.address.substr(0, 12);
  const Ended cut = cli(
      {"send", "--account", QString::fromStdString(storageKey), "--to",
       QString::fromStdString(receiver.address), "--amount", "1.25", "--type", "USER", "--verbose"},
      sender.address, data.dump(), c.point);
  EXPECT_TRUE(cut.killed) << "the kill point was not reached: " << cut.exitCode << " " << cut.err;
  test::run(test::mine(*control_));

  const Ended listed = cli({"queue", "list"}, sender.address);
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  ASSERT_EQ(json::parse(listed.out).size(), 1u) << listed.out;  // the cut-short send is there

  const Ended resumed = cli({"queue", "resume"}, sender.address);
  EXPECT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
  test::run(test::mine(*control_));

  // Once: the receiver has the amount once, in one transaction, and the sender paid one fee
  // (and for a data-drop send, one commitment with its fee and locked value).
  EXPECT_EQ(balance(receiver.address), 1'250'000);
  EXPECT_EQ(historyLength(receiver.address), 1u);
  const int64_t spent = 1'250'000 + (dataDrop ? 2 * kFee + kDataDropOutputValue : kFee);
  EXPECT_EQ(balance(sender.address), funded - spent);
  EXPECT_EQ(historyLength(sender.address), dataDrop ? 3u : 2u);

  const Ended after = cli({"queue", "list"}, sender.address);
  ASSERT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(json::parse(after.out), json::array()) << after.out;
  // Nothing left to resume; a second resume sends nothing.
  const Ended again = cli({"queue", "resume"}, sender.address);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(balance(receiver.address), 1'250'000);
}

INSTANTIATE_TEST_SUITE_P(ShortAndDataDrop, AtEveryStep,
                         ::testing::Values(KillCase{"before-payment-broadcast", 0},
                                           KillCase{"after-payment-broadcast", 0},
                                           KillCase{"before-record-removal", 0},
                                           KillCase{"before-commitment-broadcast", 700},
                                           KillCase{"after-commitment-broadcast", 700},
                                           KillCase{"waiting", 700},
                                           KillCase{"before-payment-broadcast", 700},
                                           KillCase{"after-payment-broadcast", 700},
                                           KillCase{"before-record-removal", 700}),
                         [](const auto& info) {
                           std::string n = info.param.point;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n + (info.param.payloadLength == 0 ? "_short" : "_dataDrop");
                         });

}  // namespace
}  // namespace pellar::ops
