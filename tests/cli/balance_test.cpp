// `pellarx-cli balance` against a real pellar-devnet over TLS: the same figures as the
// wallet's balance lookup, for an address and for an account stored in the home folder's box
// file, and a clear error for an unknown account or both at once.
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QProcess>

#include "fetch_support.h"
#include "support/test_data.h"
#include "wallet/records/boxes.h"
#include "wallet/status/balance.h"

namespace pellar::status {
namespace {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

CliRun cli(const QStringList& args) {
  QProcess process;
  process.start(qEnvironmentVariable("PELLARX_CLI"), args);
  process.waitForFinished(30000);
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

TEST(BalanceCommand, PrintsTheSameFiguresForAnAddressAndForAStoredAccount) {
  test::QuietChain quiet;
  const auto holder = test::Account::fromSeed("status cli holder");
  test::DevnetProcess devnet({.funds = {{holder.address, 7}}});
  test::TempDir home;
  const QString ini = QString::fromStdString((home.path() / "pellarx.ini").string());
  std::ofstream(ini.toStdString()) << "";
  const QStringList common =
      devnet.commandLine() +
      QStringList{"--settings", ini, "--home", QString::fromStdString(home.path().string())};

  const auto expected = test::run(accountBalances(devnet.details(), {holder.address}));
  const std::string json = toJson(expected.front()).dump(2) + "\n";

  const CliRun byAddress =
      cli(QStringList{"balance", QString::fromStdString(holder.address)} + common);
  EXPECT_EQ(byAddress.status, 0) << byAddress.err;
  EXPECT_EQ(byAddress.out, json);

  // An account stored in the box file of the home folder, found by its storage key.
  records::initialiseBoxStore(home.path());
  const std::string key = privatekey::getKeyFromAddress(holder.address);
  records::privateKeyBox().put(
      key, std::make_shared<records::PrivateKey>("Holder account", key, holder.address));
  records::closeBoxStore();
  const CliRun byAccount =
      cli(QStringList{"balance", "--account", QString::fromStdString(key)} + common);
  EXPECT_EQ(byAccount.status, 0) << byAccount.err;
  EXPECT_EQ(byAccount.out, json);

  const CliRun unknown = cli(QStringList{"balance", "--account", "nosuchkey123"} + common);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(unknown.out.empty());
  EXPECT_NE(unknown.err.find("No account is stored under the key nosuchkey123"), std::string::npos)
      << unknown.err;

  const CliRun both = cli(QStringList{"balance", QString::fromStdString(holder.address),
                                      "--account", QString::fromStdString(key)} +
                          common);
  EXPECT_EQ(both.status, 1);
  EXPECT_NE(both.err.find("either ADDRESS or --account KEY"), std::string::npos) << both.err;

  const CliRun version = cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("pellarx-cli ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace pellar::status
