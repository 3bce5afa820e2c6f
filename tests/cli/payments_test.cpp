// pellarx-cli's payments and serve commands against a pellar-devnet over TLS: `payments`
// prints what the local API's routes answer (JSON, XML, CSV) and reads the cache it wrote;
// `serve` answers until SIGTERM or SIGINT and leaves its boxes closed.
#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QProcess>

#include "api_fixture.h"
#include "wallet/ops/fetch.h"

namespace pellar::api {
namespace {

// Runs pellarx-cli to its end; its standard output.
QByteArray cli(const QStringList& args, int* exitCode) {
  QProcess p;
  p.start(qEnvironmentVariable("PELLARX_CLI"), args);
  p.waitForFinished(60000);
  *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return p.readAllStandardOutput();
}

TEST_F(ApiOnDevnet, ThePaymentsCommandPrintsTheRouteBodies) {
  const QString bob = QString::fromStdString(chain_->bob.address);
  const HttpAnswer json = get("/api/json/" + chain_->bob.address);
  records::closeBoxStore();
  records::initialiseBoxStore(dir_.path() / "again", [](std::string_view) {});
  const HttpAnswer xml = get("/api/xml/" + chain_->bob.address);

  test::TempDir home;
  const QStringList common = QStringList{"--home", QString::fromStdString(home.path().string())} +
                             chain_->devnet.commandLine();
  int status = -1;
  EXPECT_EQ(cli(QStringList{"payments", bob} + common, &status), json.body);
  EXPECT_EQ(status, 0);
  // The second run reads the cache that the first one wrote: cached payments come first, in
  // key order, and nothing twice.
  const QByteArray second = cli(QStringList{"payments", bob} + common, &status);
  auto a = txidsIn(second), b = chain_->bobPayments;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(txidsIn(second), a);
  EXPECT_EQ(a, b);

  test::TempDir otherHome;
  EXPECT_EQ(cli(QStringList{"payments", bob, "--xml", "--home",
                            QString::fromStdString(otherHome.path().string())} +
                    chain_->devnet.commandLine(),
                &status),
            xml.body);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(cli(QStringList{"payments", "not-an-address"} + common, &status), "");
  EXPECT_EQ(status, 1);
}

// The list as the transactions screen exports it: one CSV line per payment of the history,
// in a block (the devnet mines each), under the header.
TEST_F(ApiOnDevnet, ThePaymentsCommandPrintsTheListAsCsv) {
  test::TempDir home;
  const QStringList common = QStringList{"--home", QString::fromStdString(home.path().string())} +
                             chain_->devnet.commandLine();
  int status = -1;
  const QByteArray csv =
      cli(QStringList{"payments", QString::fromStdString(chain_->bob.address), "--csv"} + common,
          &status);
  EXPECT_EQ(status, 0);
  QList<QByteArray> lines = csv.split('\n');
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.takeLast(), "");  // the last line ends in CRLF too
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.takeFirst(),
            "date,type,direction,debtor_bic,creditor_bic,debtor_account,creditor_account,amount,"
            "currency,txid,confirmations\r");
  std::vector<std::string> txids;
  for (const QByteArray& line : lines) {
    ASSERT_TRUE(line.endsWith('\r')) << line.toStdString();
    const QList<QByteArray> fields = line.chopped(1).split(',');
    ASSERT_EQ(fields.size(), 11) << line.toStdString();
    EXPECT_EQ(fields[8], "QTB");
    EXPECT_GE(fields[10].toInt(), 1) << line.toStdString();
    txids.push_back(fields[9].toStdString());
  }
  auto expected = chain_->bobPayments;
  std::sort(txids.begin(), txids.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(txids, expected);
  EXPECT_EQ(
      cli(QStringList{"payments", QString::fromStdString(chain_->bob.address), "--csv", "--xml"} +
              common,
          &status),
      "");
  EXPECT_EQ(status, 1);
}

TEST_F(ApiOnDevnet, TheServeCommandAnswersUntilItIsStopped) {
  for (const int signal : {SIGTERM, SIGINT}) {
    test::TempDir home;
    QProcess serve;
    serve.start(qEnvironmentVariable("PELLARX_CLI"),
                QStringList{"serve", "--port", "0", "--home",
                            QString::fromStdString(home.path().string())} +
                    chain_->devnet.commandLine());
    ASSERT_TRUE(serve.waitForStarted(10000));
    quint16 port = 0;
    ASSERT_TRUE(test::waitUntil([&] {
      if (!serve.canReadLine()) return false;
      const QByteArray line = serve.readLine().trimmed();
      EXPECT_TRUE(line.startsWith("Serving at http://localhost:")) << line.toStdString();
      port = static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
      return true;
    }));
    const HttpAnswer answer = test::exchange(
        port,
        HttpExchange::requestText(
            "GET", QByteArray::fromStdString("/api/json/" + chain_->bob.address), "localhost"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(txidsIn(answer.body), chain_->bobPayments);
    ::kill(static_cast<pid_t>(serve.processId()), signal);
    EXPECT_TRUE(serve.waitForFinished(10000));
    EXPECT_EQ(serve.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(serve.exitCode(), 0);
    // Its boxes were closed: another program can open them.
    records::closeBoxStore();
    records::initialiseBoxStore(home.path(), [](std::string_view) {});
    EXPECT_EQ(ops::getAllIsoData(chain_->bob.address).size(), 2u);
    records::closeBoxStore();
    records::initialiseBoxStore(dir_.path(), [](std::string_view) {});
  }
}

}  // namespace
}  // namespace pellar::api
