// The pellar-devnet program itself, as `make run` and the wallet's tests start it.
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include "support/test_data.h"
#include "tls_client.h"
#include "tx_factory.h"

namespace pellar::devnet {
namespace {

using test::Json;
using test::TlsClient;

#ifdef PELLAR_DEVNET_PROGRAM

// Owns one started program together with what it has printed so far. These tests are built only
// when PELLAR_DEVNET_PROGRAM, the program to start, is defined.
struct Running {
  std::unique_ptr<QProcess> process;
  Json ready;
  std::string output;  // everything before the ready line

  Running() = default;
  // Declaring a destructor suppresses the implicit move, so it is asked for here. The moved-from
  // object has a null process, which the destructor skips.
  Running(Running&&) = default;
  // A failed test does not leave its server behind.
  ~Running() {
    if (process && process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
};

// Two starts with the same directory share certificate and state, which makes the second one a
// restart. The exit time of 120 seconds ends a server that nobody stops.
QStringList baseArgs(const pellar::test::TempDir& tmp) {
  return {"--port",           "0",
          "--cert-dir",       QString::fromStdString((tmp.path() / "certs").string()),
          "--state",          QString::fromStdString((tmp.path() / "state.json").string()),
          "--block-interval", "1",
          "--exit-after",     "120"};
}

// Starts the program and waits for its ready line.
Running start(const QStringList& args) {
  Running r;
  r.process = std::make_unique<QProcess>();
  r.process->setProgram(PELLAR_DEVNET_PROGRAM);
  r.process->setArguments(args);
  r.process->start();
  const bool ready = test::waitUntil(
      [&] {
        // Only complete lines are read, so the ready line is never parsed half-written. What
        // follows it stays in the pipe for stop to collect.
        while (r.process->canReadLine()) {
          const std::string line = r.process->readLine().toStdString();
          if (line.rfind("{\"event\":\"ready\"", 0) == 0) {
            r.ready = Json::parse(line);
            return true;
          }
          r.output += line;
        }
        // Also ends the wait when the program has quit early, instead of sitting out the 20
        // seconds. The ready value is then still null, which is why the check below looks at both.
        return r.process->state() == QProcess::NotRunning;
      },
      20000);
  EXPECT_TRUE(ready && r.ready.is_object())
      << r.output << r.process->readAllStandardError().toStdString();
  return r;
}

// Asks the program to end and returns its exit code, or -1 if it did not exit normally. A program
// that let SIGTERM kill it would give -1, so a 0 shows that it handled the signal. The output
// after the ready line goes to rest when that is given.
int stop(Running& r, std::string* rest = nullptr) {
  r.process->terminate();  // SIGTERM
  EXPECT_TRUE(test::waitUntil([&] { return r.process->state() == QProcess::NotRunning; }, 10000));
  if (rest) *rest = r.process->readAllStandardOutput().toStdString();
  return r.process->exitStatus() == QProcess::NormalExit ? r.process->exitCode() : -1;
}

QSslCertificate certificateAt(const std::string& path) {
  QFile file(QString::fromStdString(path));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
  return QSslCertificate(file.readAll(), QSsl::Pem);
}

TEST(Program, ServesFundsMinesAndKeepsItsStateAcrossARestart) {
  pellar::test::TempDir tmp;
  const test::Key alice = test::makeKey("alice");
  const test::Key bob = test::makeKey("bob");
  QStringList args = baseArgs(tmp);
  args << "--fund" << QString::fromStdString(alice.address + "=2.5");
  Running first = start(args);
  ASSERT_TRUE(first.ready.is_object());
  EXPECT_EQ(first.ready["host"], "127.0.0.1");
  // The --fund payment of a new chain is mined before the ready line is printed.
  EXPECT_EQ(first.ready["height"], 1);
  const auto port = first.ready["port"].get<quint16>();
  EXPECT_NE(port, 0);

  // The printed fingerprint is the SHA-256 of the written certificate's DER form.
  const QSslCertificate cert = certificateAt(first.ready["cert"]);
  ASSERT_FALSE(cert.isNull());
  EXPECT_EQ(first.ready["fingerprint"],
            "sha256:" + cert.digest(QCryptographicHash::Sha256).toHex().toStdString());
  EXPECT_NE(first.output.find(first.ready["fingerprint"].get<std::string>()), std::string::npos);

  TlsClient client;
  // The client is given the certificate read from the file, so connecting also shows that the
  // server presents that same one.
  ASSERT_TRUE(client.connect(port, cert)) << client.lastError();
  EXPECT_EQ(client.call("blockchain.scripthash.get_balance", {alice.scriptHash})["confirmed"],
            2'500'000);
  // The only entry is the --fund payment, whose transaction is then fetched to get a coin alice
  // can spend.
  const Json history = client.call("blockchain.scripthash.get_history", {alice.scriptHash});
  ASSERT_EQ(history.size(), 1u);
  const test::Coin coin = test::coinOf(
      Transaction::fromHex(
          client.call("blockchain.transaction.get", Json::array({history[0]["tx_hash"]}))
              .get<std::string>()),
      0);
  const Transaction tx = test::pay(alice, {coin}, bob.script, 1'000'000);
  EXPECT_EQ(client.call("blockchain.transaction.broadcast", {tx.toHex()}), tx.getId());
  // The block timer confirms it.
  ASSERT_TRUE(test::waitUntil(
      [&] {
        return client.call("blockchain.transaction.get", {tx.getId(), true}).contains("blockhash");
      },
      10000));

  std::string rest;
  EXPECT_EQ(stop(first, &rest), 0);
  EXPECT_NE(rest.find("stopped"), std::string::npos) << rest;

  Running second = start(baseArgs(tmp) << "--fund" << QString::fromStdString(bob.address + "=9"));
  ASSERT_TRUE(second.ready.is_object());
  // One block from the first --fund and one from the timer, both read back from the state file.
  EXPECT_EQ(second.ready["height"], 2);
  // Clients that pinned the certificate before the restart can still connect after it, as the next
  // lines do with the old one.
  EXPECT_EQ(second.ready["fingerprint"], first.ready["fingerprint"]);
  TlsClient again;
  ASSERT_TRUE(again.connect(second.ready["port"].get<quint16>(), cert)) << again.lastError();
  EXPECT_EQ(again.call("blockchain.transaction.get", {tx.getId(), true})["confirmations"], 1);
  EXPECT_EQ(again.call("blockchain.scripthash.get_balance", {bob.scriptHash})["confirmed"],
            1'000'000);  // --fund does not pay again on an existing chain
  EXPECT_EQ(stop(second), 0);
}

TEST(Program, StopsByItself) {
  pellar::test::TempDir tmp;
  // No --state is given here, so this start needs no state path.
  Running r = start({"--port", "0", "--quiet", "--exit-after", "1", "--cert-dir",
                     QString::fromStdString(tmp.path().string())});
  ASSERT_TRUE(r.ready.is_object());
  EXPECT_TRUE(r.output.empty()) << r.output;  // --quiet: only the ready line
  EXPECT_TRUE(test::waitUntil([&] { return r.process->state() == QProcess::NotRunning; }, 10000));
  EXPECT_EQ(r.process->exitCode(), 0);
}

TEST(Program, CommandLineErrorsAndHelp) {
  struct Case {
    QStringList args;
    int exitCode;
    const char* text;  // on stdout for help, stderr otherwise
  };
  // Exit code 2 is a command line that cannot be read, and 1 a failure after reading it, such as
  // an address that turns out invalid. --version wins over a bad port: the same 70000 gives 0 with
  // it and 2 without it.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: pellar-devnet"},
      {{"--help"}, 0, "--version"},
      {{"--version"}, 0, "pellar-devnet " PELLAR_TEST_VERSION "\n"},
      {{"--port", "70000", "--version"}, 0, "pellar-devnet " PELLAR_TEST_VERSION},
      {{"--port", "70000"}, 2, "--port takes a whole number"},
      {{"--fund", "nothing"}, 2, "ADDRESS=COINS"},
      {{"--faucet", "-1"}, 2, "not a number of coins"},
      {{"--sing"}, 2, "unknown option"},
      {{"--port", "0", "--fund", "Dnot-an-address=1", "--cert-dir", "/nonexistent/\x01"},
       1,
       "invalid address"},
  };
  for (const Case& c : cases) {
    QProcess p;
    p.start(PELLAR_DEVNET_PROGRAM, c.args);
    // Each of these runs must end by itself; one that went on to serve would fail here after ten
    // seconds.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), c.exitCode) << c.text;
    const std::string out =
        (c.exitCode == 0 ? p.readAllStandardOutput() : p.readAllStandardError()).toStdString();
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
}

#endif

}  // namespace
}  // namespace pellar::devnet
